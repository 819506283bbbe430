#pragma once
// Shared pieces of the scheme and service tests: a temporary resources root holding the key configurations,
// real bundles made with the engine's writer, encrypted with the primitives.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Platform/Zeltra/Bundles/AssetBundleChecksum.h"
#include "Platform/Zeltra/Bundles/AssetBundleWriter.h"
#include "Platform/Zeltra/Objects/Object.h"
#include "Platform/Zeltra/Resources/Resources.h"
#include "Runtime/Encrypt/Config/KeyConfig.h"
#include "Runtime/Encrypt/Config/KeyJson.h"
#include "tests/Support/TempDirectory.h"

namespace EncryptTest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(std::string_view text) { return {text.begin(), text.end()}; }

inline Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Bytes that differ from offset to offset, so a misplaced key byte shows.
inline Bytes Pattern(std::size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

using Kelvane::Testing::TempDirectory;

// A key configuration file as the built-in resources hold it.
inline std::string ConfigAsset(std::string_view className, const nlohmann::json& data) {
    return nlohmann::json{{"type", className}, {"data", data}}.dump(2);
}

inline std::string Base64(const Bytes& bytes) { return Kelvane::Core::Encrypt::Config::KeyJson::ToBase64(bytes); }

// The key material the fixture installs.
struct TestKeys {
    Bytes xorKey = Pattern(23, 1);  // a length that does not divide the file sizes
    Bytes aesKey = Pattern(32, 2);
    Bytes aesIv = Pattern(16, 3);
    Bytes chaChaKey = Pattern(32, 4);
    Bytes chaChaNonce = Pattern(12, 5);
};

// A small real bundle with one text asset.
struct TestBundle {
    static constexpr std::string_view AssetName = "Assets/UI/hello.txt";
    static constexpr std::string_view Text = "hello from the bundle";

    static Bytes Make() {
        Zeltra::AssetBundleWriter writer("ui");
        writer.AddText(std::string(AssetName), Text);
        writer.Add("Assets/UI/filler.bin", Pattern(5000, 9));
        return writer.ToBytes();
    }
};

// A temporary built-in resources root holding the three key configurations. Configurations loaded by earlier
// tests of the process are destroyed, so every test loads them again from its own root.
class ResourcesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Zeltra::Resources::SetRoot(_dir / "Resources");
        WriteConfig("XorConfig", {{"key", Base64(_keys.xorKey)}});
        WriteConfig("AesConfig", {{"key", Base64(_keys.aesKey)}, {"iv", Base64(_keys.aesIv)}});
        WriteConfig("ChaCha20Config", {{"key", Base64(_keys.chaChaKey)}, {"nonce", Base64(_keys.chaChaNonce)}});
        Forget<Kelvane::Core::Encrypt::Config::XorConfig>();
        Forget<Kelvane::Core::Encrypt::Config::AesConfig>();
        Forget<Kelvane::Core::Encrypt::Config::ChaCha20Config>();
    }

    std::filesystem::path ConfigFile(std::string_view className) const {
        return _dir / "Resources" / "EncryptConfigs" / (std::string(className) + ".asset.json");
    }
    void WriteConfig(std::string_view className, const nlohmann::json& data) const {
        WriteFile(ConfigFile(className), ConfigAsset(className, data));
    }
    void RemoveConfig(std::string_view className) const { std::filesystem::remove(ConfigFile(className)); }

    template <class T>
    static void Forget() {
        if (auto loaded = T::Instance()) Zeltra::Object::DestroyImmediate(loaded);
    }

    TestKeys _keys;
    TempDirectory _dir;
};

}  // namespace EncryptTest
