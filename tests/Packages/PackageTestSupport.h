#pragma once
// Shared pieces of the package manager tests: the three schemes with their publisher and run-time services,
// source folders built into real packages by the builder, a local remote source, and a manager driven by the
// engine's test frame driver.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Packages/ResourcePackageManager.h"
#include "Runtime/Encrypt/Bundle/DecryptionServices.h"
#include "Runtime/Encrypt/Manifest/ManifestRestore.h"
#include "Tools/Publish/PackageBuilder.h"
#include "Tools/Publish/PublisherScheme.h"
#include "tests/Support/TestDriver.h"
#include "tests/Support/TempDirectory.h"

namespace PackagesTest {

using namespace Kelvane;
using namespace Kelvane::Packages;
using Bytes = std::vector<std::uint8_t>;
using Kelvane::Testing::TempDirectory;

// A file that cannot be opened reads as empty, so test for existence where a missing file and an
// empty one must be told apart.
inline Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates missing parent folders and replaces old content. The data is on disk when the function
// returns, since the stream closes at its end.
inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string TextOf(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// A scheme on both sides: the publisher's services that build packages and the run-time ones that read them.
struct Scheme {
    // Names the scheme to the builder and to FindScheme, so it must be one of SchemeNames().
    std::string name;
    // Supplies the services for both bundles and manifests at build time.
    std::shared_ptr<const Core::Encrypt::Publish::PublisherScheme> publisher;
    // Reads bundles; it is passed when file system parameters are created.
    std::shared_ptr<const IDecryptionServices> decryption;
    // Reads manifests; it is added to those parameters separately, as ManifestServices.
    std::shared_ptr<const IManifestRestoreServices> restore;
};

// The ChaCha20 scheme over the given key material (another process can read the same keys from its JSON).
inline Scheme MakeChaCha20Scheme(const std::shared_ptr<Core::Encrypt::Config::ChaCha20Config>& config) {
    using namespace Core::Encrypt;
    // The publisher gets its keys by reading the config's JSON, while the run-time services get
    // the config itself. Both sides so work from the same keys, and the JSON form is exercised on
    // the way.
    return {"chacha20",
            std::make_shared<const Publish::PublisherScheme>(
                "chacha20", FindScheme("chacha20")->readKeys(config->ToJson(), "test keys")),
            std::make_shared<Bundle::ChaCha20DecryptionServices>(config),
            std::make_shared<Manifest::ChaCha20ManifestRestore>(config)};
}

// A scheme with fresh random key material.
inline Scheme MakeScheme(const std::string& name) {
    using namespace Core::Encrypt;
    // Generic over the config type, since the three configs are separate classes that each offer
    // ToJson().
    const auto publisher = [&](const auto& config) {
        return std::make_shared<const Publish::PublisherScheme>(
            name, FindScheme(name)->readKeys(config->ToJson(), "test keys"));
    };
    if (name == "xor") {
        auto config = std::make_shared<Config::XorConfig>();
        // Must come before publisher(config), which writes the keys to JSON at that moment; keys
        // made later would not reach the publisher.
        config->RegenerateKey();
        return {name, publisher(config), std::make_shared<Bundle::XorDecryptionServices>(config),
                std::make_shared<Manifest::XorManifestRestore>(config)};
    }
    if (name == "aes") {
        auto config = std::make_shared<Config::AesConfig>();
        config->RegenerateKey();
        return {name, publisher(config), std::make_shared<Bundle::AesDecryptionServices>(config),
                std::make_shared<Manifest::AesManifestRestore>(config)};
    }
    // Reached by every name other than "xor" and "aes".
    auto config = std::make_shared<Config::ChaCha20Config>();
    config->RegenerateKey();
    return MakeChaCha20Scheme(config);
}

inline const std::vector<std::string>& SchemeNames() {
    // Created on the first call, so the list is ready however early the parameterized tests ask
    // for it.
    static const std::vector<std::string> names{"xor", "aes", "chacha20"};
    return names;
}

// Code and list share a folder and therefore a bundle, the key lies in a second folder, and the
// scene has a bundle of its own. A full download of these files thus counts three; moving a
// location to another folder changes that number.
inline constexpr const char* CodeLocation = "Assets/HotUpdate/Compiled/HotUpdate.Code.dll.bytes";
inline constexpr const char* ListLocation = "Assets/HotUpdate/Compiled/AOT.bytes";
inline constexpr const char* KeyLocation = "Assets/HotUpdate/Shadrel/DynamicSecretKey.bytes";
inline constexpr const char* SceneLocation = "Assets/HotUpdate/Main/Scene/Game.zeltra";
// Tests count its two root objects and look the scene up by its name.
inline constexpr const char* SceneJson = R"({"name": "Game", "objects": [{"name": "World"}, {"name": "Canvas"}]})";

// A source folder with files at their package locations.
inline void WriteSource(const std::filesystem::path& source, const std::map<std::string, std::string>& files) {
    // The location is the path below the source folder and later the address used for loading.
    // Files already there stay unless they are named again.
    for (const auto& [location, content] : files) WriteFile(source / location, Bytes(content.begin(), content.end()));
}

inline std::map<std::string, std::string> GameFiles(const std::string& codeText = "code v1") {
    return {
        {CodeLocation, codeText}, {ListLocation, "aot list"}, {KeyLocation, "dynamic key"}, {SceneLocation, SceneJson}};
}

// Without builtin, the package goes to the output root alone; with it, a copy is also placed there
// for packages that ship with the application.
inline PackageBuildResult BuildVersion(const std::filesystem::path& source, const std::filesystem::path& root,
                                       const std::string& version, const Scheme& scheme,
                                       std::optional<std::filesystem::path> builtin = std::nullopt,
                                       const std::string& packageName = "main") {
    PackageBuildOptions options;
    options.source = source;
    options.outRoot = root;
    options.version = version;
    options.packageName = packageName;
    options.scheme = scheme.name;
    // Both services come from one publisher, so bundles and manifest are written with the keys
    // that scheme.decryption and scheme.restore hold.
    options.encryption = scheme.publisher->EncryptionServices();
    options.manifestProcess = scheme.publisher->ManifestProcessServices();
    options.builtinRoot = std::move(builtin);
    return PackageBuilder::Build(options);
}

// Serves files of a directory at "local://<file name>", counting what it is asked for.
class LocalFileSource final : public IRemoteFileSource {
public:
    explicit LocalFileSource(std::filesystem::path directory) : _directory(std::move(directory)) {}
    void Fetch(const std::string& url, int, RemoteFetchCallback done,
               std::shared_ptr<RemoteCancellation>) const override {
        ++fetches;
        auto name = url.substr(std::string("local://").size());
        name = name.substr(0, name.find('?'));
        const auto path = _directory / name;
        if (!std::filesystem::is_regular_file(path))
            return done({.succeeded = false, .bytes = {}, .error = "HTTP 404 Not Found: " + url});
        done({.succeeded = true, .bytes = ReadFile(path), .error = {}});
    }
    mutable std::atomic<int> fetches{0};

private:
    std::filesystem::path _directory;
};

class LocalRemoteServices final : public IRemoteServices {
public:
    // Main and fallback URL are the same, so a file missing for one is missing for the other.
    std::string GetRemoteMainURL(const std::string& fileName) const override { return "local://" + fileName; }
    std::string GetRemoteFallbackURL(const std::string& fileName) const override { return "local://" + fileName; }
};

// A manager over the test's cache and built-in roots, its update run by the engine's test frame driver.
class ManagerFixture : public ::testing::Test {
protected:
    void SetUp() override { NewRun(); }

    // A fresh manager, as after a restart of the application.
    void NewRun(std::shared_ptr<const IRemoteFileSource> source = nullptr,
                std::optional<std::chrono::milliseconds> longestWaitForWork = std::nullopt) {
        manager.reset();
        PackageManagerSettings settings;
        settings.cacheRoot = temp / "cache";
        settings.builtinRoot = temp / "builtin";
        settings.remoteSource = std::move(source);
        settings.versionFreshnessStep = freshnessStep;
        settings.longestWaitForWork = longestWaitForWork;
        manager = std::make_unique<ResourcePackageManager>(settings);
        manager->Initialize();
    }

    // Runs frames until the operation is done (file work runs on workers, so frames wait for real I/O).
    template <class Operation>
    void Await(const std::shared_ptr<Operation>& operation) {
        // Limits the wait by real time, not by frames, since workers need an unknown number of
        // frames; a stuck operation fails the test instead of hanging it.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!operation->IsDone() && std::chrono::steady_clock::now() < limit) {
            driver.Step();
            // The pause leaves the workers time; without it the loop would spin through empty
            // frames.
            if (!operation->IsDone()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // This leaves only Await, not the test that called it, so callers go on after a timeout.
        // ASSERT_TRUE also requires the function to return void.
        ASSERT_TRUE(operation->IsDone()) << "the operation did not finish";
    }

    // The package comes back initialized but without an active manifest: call
    // UpdatePackageManifestAsync before loading. A failed initialization is reported, and the
    // package is returned all the same.
    std::shared_ptr<Package> OpenOffline(const Scheme& scheme, const std::string& name = "main") {
        auto package = manager->CreatePackage(name);
        auto builtin = FileSystemParameters::CreateDefaultBuiltinFileSystemParameters(scheme.decryption);
        builtin->AddParameter(FileSystemParameters::ManifestServices, scheme.restore);
        Expect(package->InitializeAsync(OfflinePlayModeParameters{*builtin}), OperationStatus::Succeeded);
        return package;
    }

    // `remote` names the server's URLs; none: LocalRemoteServices.
    std::shared_ptr<Package> OpenOnline(const Scheme& scheme, bool withBuiltin, const std::string& name = "main",
                                        std::shared_ptr<const IRemoteServices> remote = nullptr) {
        auto package = manager->CreatePackage(name);
        if (!remote) remote = std::make_shared<LocalRemoteServices>();
        auto cache = FileSystemParameters::CreateDefaultCacheFileSystemParameters(std::move(remote), scheme.decryption);
        cache.AddParameter(FileSystemParameters::ManifestServices, scheme.restore);
        cache.AddParameter(FileSystemParameters::InstallClearModeName, InstallClearMode::ClearNothing);
        OnlinePlayModeParameters online{cache, std::nullopt};
        if (withBuiltin) {
            online.builtinFileSystemParameters =
                FileSystemParameters::CreateDefaultBuiltinFileSystemParameters(scheme.decryption);
            online.builtinFileSystemParameters->AddParameter(FileSystemParameters::ManifestServices, scheme.restore);
            online.builtinFileSystemParameters->AddParameter(FileSystemParameters::CopyBuiltinPackageManifest, true);
        }
        Expect(package->InitializeAsync(online), OperationStatus::Succeeded);
        return package;
    }

    template <class Operation>
    void Expect(const std::shared_ptr<Operation>& operation, OperationStatus status) {
        Await(operation);
        // The operation's error is added to the output, so a wrong status explains itself.
        EXPECT_EQ(operation->Status(), status) << operation->Error();
    }

    std::string LoadText(Package& package, const std::string& location) {
        auto handle = package.LoadTextAssetAsync(location);
        Await(handle);
        auto asset = handle->GetTextAsset();
        // A failed load returns its error as text, so comparing the result with the expected
        // content prints the cause. The text is copied because the handle is released before it is
        // returned.
        std::string text = asset ? std::string(asset->text()) : "<failed: " + handle->Error() + ">";
        handle->Release();
        return text;
    }

    std::filesystem::path ServerDirectory(const std::string& name = "main") const {
        return temp / "server" / "Android" / name;
    }
    std::filesystem::path CacheDirectory(const std::string& name = "main") const { return temp / "cache" / name; }
    std::filesystem::path BuiltinDirectory(const std::string& name = "main") const { return temp / "builtin" / name; }

    Zeltra::TestDriver driver;
    TempDirectory temp{"kelvane-packages"};
    std::chrono::seconds freshnessStep{60};  // of the next NewRun's manager
    std::unique_ptr<ResourcePackageManager> manager;
};

}  // namespace PackagesTest
