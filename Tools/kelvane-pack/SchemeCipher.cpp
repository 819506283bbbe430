#include "SchemeCipher.h"

#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "PackCommand.h"
#include "Platform/Async/Exceptions.h"
#include "Platform/Zeltra/AtomicFile.h"
#include "Runtime/Encrypt/Bundle/FileBytes.h"
#include "Runtime/Encrypt/Config/AesConfig.h"
#include "Runtime/Encrypt/Config/ChaCha20Config.h"
#include "Runtime/Encrypt/Config/XorConfig.h"
#include "Runtime/Encrypt/Publish/PublisherScheme.h"

namespace Kelvane::Pack {

namespace {

using Core::Encrypt::Bundle::FileBytes;
using Core::Encrypt::Config::AesConfig;
using Core::Encrypt::Config::ChaCha20Config;
using Core::Encrypt::Config::XorConfig;

template <class TConfig>
std::string Generate() {
    TConfig config;
    config.RegenerateKey();
    // The data-asset file the built-in resources read: {"type": class name, "data": fields}.
    const nlohmann::json file{{"type", TConfig::ClassName}, {"data", config.ToJson()}};
    return file.dump(2) + "\n";
}

template <class TConfig>
std::shared_ptr<const TConfig> ReadConfig(const std::filesystem::path& configFile) {
    const auto source = configFile.string();
    nlohmann::json data;
    try {
        const auto bytes = FileBytes::ReadAll(configFile);
        data = nlohmann::json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception& e) {
        throw CommandError(fmt::format("{}: not a JSON key configuration ({})", source, e.what()));
    } catch (const Exception& e) {
        throw CommandError(fmt::format("cannot read the key configuration: {}", e.Message()));
    }
    auto config = std::make_shared<TConfig>();
    try {
        const auto type = data.is_object() ? data.find("type") : data.end();
        if (type == data.end() || !type->is_string() || type->get_ref<const std::string&>() != TConfig::ClassName)
            throw InvalidOperationException(fmt::format("{}: the file's \"type\" is not \"{}\"", source,
                                                        TConfig::ClassName));
        config->FromJson(data.contains("data") ? data["data"] : nlohmann::json(), source);
    } catch (const Exception& e) {
        throw CommandError(fmt::format("{} (expected a key configuration made by `kelvane-pack keygen --scheme {}`)",
                                       e.Message(), TConfig::SchemeName));
    }
    return config;
}

}  // namespace

const std::vector<std::string>& SchemeCipher::SchemeNames() {
    static const std::vector<std::string> names{"xor", "aes", "chacha20"};
    return names;
}

std::string SchemeCipher::GenerateKeyConfiguration(const std::string& scheme) {
    if (scheme == "xor") return Generate<XorConfig>();
    if (scheme == "aes") return Generate<AesConfig>();
    if (scheme == "chacha20") return Generate<ChaCha20Config>();
    throw CommandError(fmt::format("unknown scheme \"{}\" (use xor, aes or chacha20)", scheme));
}

Core::Encrypt::Publish::PublisherScheme SchemeCipher::LoadScheme(const std::string& scheme,
                                                                 const std::filesystem::path& configFile) {
    using Core::Encrypt::Publish::PublisherScheme;
    if (scheme == "xor") return PublisherScheme::Xor(ReadConfig<XorConfig>(configFile));
    if (scheme == "aes") return PublisherScheme::Aes(ReadConfig<AesConfig>(configFile));
    if (scheme == "chacha20") return PublisherScheme::ChaCha20(ReadConfig<ChaCha20Config>(configFile));
    throw CommandError(fmt::format("unknown scheme \"{}\" (use xor, aes or chacha20)", scheme));
}

SchemeCipher SchemeCipher::Load(const std::string& scheme, const std::filesystem::path& configFile) {
    auto publisher = std::make_shared<const Core::Encrypt::Publish::PublisherScheme>(LoadScheme(scheme, configFile));
    return {[publisher](std::vector<std::uint8_t> data) { return publisher->Encrypt(std::move(data)); },
            [publisher](std::vector<std::uint8_t> data) { return publisher->Decrypt(std::move(data)); }};
}

void SchemeCipher::EncryptFile(const std::filesystem::path& in, const std::filesystem::path& out) const {
    TransformFile(in, out, _encrypt);
}

void SchemeCipher::DecryptFile(const std::filesystem::path& in, const std::filesystem::path& out) const {
    TransformFile(in, out, _decrypt);
}

void SchemeCipher::TransformFile(const std::filesystem::path& in, const std::filesystem::path& out,
                                 const Transform& transform) {
    std::vector<std::uint8_t> input;
    try {
        input = FileBytes::ReadAll(in);
    } catch (const Exception& e) {
        throw CommandError(fmt::format("cannot read the input file: {}", e.Message()));
    }
    std::vector<std::uint8_t> output;
    try {
        output = transform(std::move(input));
    } catch (const Exception& e) {
        throw CommandError(fmt::format("{}: {}", in.string(), e.Message()));
    }
    try {
        Zeltra::AtomicFile::Write(out, output);
    } catch (const Exception& e) {
        throw CommandError(fmt::format("cannot write the output file: {}", e.Message()));
    }
}

}  // namespace Kelvane::Pack
