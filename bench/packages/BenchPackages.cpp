// Manifest loads and text asset loads of ours against the peer, in one run:
//   BM_ManifestLoad/Pellix/100000   restore (XOR) + decode a stored manifest of 100,000 assets in 10,000 bundles
//   BM_ManifestLoad/Json/100000     nlohmann-json parsing the same manifest as JSON into the same records
//   BM_TextAssetLoad/<Scheme>/N     a text asset load through the manager (offline package, update driven here),
//                                   from a bundle stored whole (format 1)
//   BM_TextAssetLoad/Raw/<Scheme>/N the peer: read the bundle file and decrypt it with the bare cipher call
//   BM_TextAssetLoad/Chunked/<Scheme>/N  the same load from a chunked, compressed bundle (format 2), against the
//                                   format 1 row of its scheme

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "BenchSchemes.h"
#include "Platform/Packages/Manifest/ManifestCodec.h"
#include "Platform/Packages/Manifest/ManifestFile.h"
#include "Platform/Packages/Manifest/ManifestJson.h"
#include "Platform/Packages/PackageFileNames.h"
#include "Platform/Packages/ResourcePackageManager.h"
#include "Platform/Net/Sha256.h"
#include "Platform/Zeltra/Files/AtomicFile.h"
#include "Platform/Zeltra/Files/ReadAll.h"
#include "Platform/Zeltra/Resources/TextAsset.h"
#include "Tools/Publish/PackageBuilder.h"

namespace PackagesBench {
namespace {

using namespace Kelvane::Packages;
namespace fs = std::filesystem;

PackageManifest LargeManifest(int assets, int bundles) {
    PackageManifest manifest{
        .packageName = "main", .packageVersion = "1.0.0", .scheme = "xor", .bundles = {}, .assets = {}};
    for (int i = 0; i < bundles; ++i) {
        const auto sha = Kelvane::Net::Sha256::Hex(std::span(reinterpret_cast<const std::uint8_t*>(&i), sizeof i));
        manifest.bundles.push_back({PackageFileNames::BundleFileName(sha), sha, 100000 + i,
                                    static_cast<std::uint32_t>(i * 2654435761U),
                                    i > 0 ? std::vector<std::int32_t>{i - 1} : std::vector<std::int32_t>{}});
    }
    for (int i = 0; i < assets; ++i)
        manifest.assets.push_back({fmt::format("Assets/HotUpdate/Content/Folder{}/Asset{}.bytes", i % bundles, i),
                                   i % bundles, i % 10 == 0 ? AssetKind::Scene : AssetKind::TextAsset});
    return manifest;
}

void ManifestLoadPellix(benchmark::State& state) {
    const auto scheme = MakeBenchScheme("xor");
    const auto manifest = LargeManifest(static_cast<int>(state.range(0)), static_cast<int>(state.range(0) / 10));
    // Stored once, outside the timed loop. Store and Restore must use services of one BenchScheme,
    // because another call of MakeBenchScheme would bring a different key.
    const auto stored = ManifestFile::Store(manifest, scheme.publisher->ManifestProcessServices().get());
    for (auto _ : state) {
        auto loaded = ManifestFile::Restore(stored, scheme.restore.get(), "main", "bench.manifest");
        benchmark::DoNotOptimize(loaded.assets.data());
    }
    // Counts the stored form, while the JSON benchmark counts its own text. Compare the two by
    // time per load, not by bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stored.size()));
}

void ManifestLoadJson(benchmark::State& state) {
    const auto manifest = LargeManifest(static_cast<int>(state.range(0)), static_cast<int>(state.range(0) / 10));
    const auto json = ManifestJson::ToJson(manifest, -1);
    for (auto _ : state) {
        auto loaded = ManifestJson::FromJson(json);
        benchmark::DoNotOptimize(loaded.assets.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}

constexpr const char* Location = "Assets/HotUpdate/Compiled/HotUpdate.Code.dll.bytes";

// A built package of one text asset of `size` random bytes, opened offline by a manager updated by hand.
struct TextPackage {
    TextPackage(const std::string& schemeName, std::size_t size, int formatVersion = 1)
        : root(fs::temp_directory_path() / fmt::format("kelvane-bench-{}-{}", ::getpid(), schemeName)),
          scheme(MakeBenchScheme(schemeName)) {
        fs::remove_all(root);
        std::mt19937 random(7);
        std::vector<std::uint8_t> content(size);
        for (auto& byte : content) byte = static_cast<std::uint8_t>(random());
        fs::create_directories((root / "source" / Location).parent_path());
        Zeltra::AtomicFile::Write(root / "source" / Location, content);
        PackageBuildOptions options;
        options.source = root / "source";
        options.outRoot = root / "server";
        options.version = "1.0";
        options.scheme = schemeName;
        options.encryption = scheme.publisher->EncryptionServices();
        options.builtinRoot = root / "builtin";
        options.formatVersion = formatVersion;
        const auto built = PackageBuilder::Build(options);
        bundlePath = root / "builtin" / "main" / built.manifest.bundles[0].fileName;

        PackageManagerSettings settings;
        settings.cacheRoot = root / "cache";
        settings.builtinRoot = root / "builtin";
        settings.updateWithEngine = false;
        manager = std::make_unique<ResourcePackageManager>(settings);
        package = manager->CreatePackage("main");
        auto builtin = FileSystemParameters::CreateDefaultBuiltinFileSystemParameters(scheme.decryption);
        Run(package->InitializeAsync(OfflinePlayModeParameters{*builtin}));
        Run(package->UpdatePackageManifestAsync("1.0", 60));
    }
    ~TextPackage() {
        manager.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    template <class Operation>
    void Run(const std::shared_ptr<Operation>& operation) {
        while (!operation->IsDone()) manager->Update();
    }

    fs::path root;
    // Kept for the life of the package: the bundle was encrypted with this key, and the raw
    // benchmark decrypts with the same publisher.
    BenchScheme scheme;
    fs::path bundlePath;
    std::unique_ptr<ResourcePackageManager> manager;
    std::shared_ptr<Package> package;
};

void TextAssetLoadOfFormat(benchmark::State& state, const std::string& schemeName, int formatVersion) {
    TextPackage text(schemeName, static_cast<std::size_t>(state.range(0)), formatVersion);
    for (auto _ : state) {
        auto handle = text.package->LoadTextAssetAsync(Location);
        text.Run(handle);
        if (!handle->GetTextAsset()) state.SkipWithError(handle->Error().c_str());
        benchmark::DoNotOptimize(handle->GetTextAsset()->bytes().data());
        handle->Release();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void TextAssetLoad(benchmark::State& state, const std::string& schemeName) {
    TextAssetLoadOfFormat(state, schemeName, 1);
}

void TextAssetLoadChunked(benchmark::State& state, const std::string& schemeName) {
    TextAssetLoadOfFormat(state, schemeName, 2);
}

// Sets up the same kind of package as the managed benchmark, then bypasses the manager. The
// difference between the two times is what the manager adds.
void TextAssetLoadRaw(benchmark::State& state, const std::string& schemeName) {
    TextPackage text(schemeName, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto plain = text.scheme.publisher->Decrypt(Zeltra::ReadAll(text.bundlePath));
        benchmark::DoNotOptimize(plain.data());
    }
    // Counts plain content bytes, as the managed benchmark does, so the two rates compare directly
    // whatever the size of the bundle file.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

constexpr std::int64_t OneMiB = 1 << 20;

[[maybe_unused]] const bool registered = [] {
    benchmark::RegisterBenchmark("BM_ManifestLoad/Pellix", ManifestLoadPellix)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ManifestLoad/Json", ManifestLoadJson)->Arg(100000)->Unit(benchmark::kMillisecond);
    for (const auto& [name, scheme] : {std::pair{"Xor", "xor"}, {"Aes", "aes"}, {"ChaCha20", "chacha20"}}) {
        benchmark::RegisterBenchmark(fmt::format("BM_TextAssetLoad/{}", name).c_str(), TextAssetLoad, scheme)
            ->Arg(OneMiB)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(fmt::format("BM_TextAssetLoad/Raw/{}", name).c_str(), TextAssetLoadRaw, scheme)
            ->Arg(OneMiB)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(fmt::format("BM_TextAssetLoad/Chunked/{}", name).c_str(), TextAssetLoadChunked,
                                     scheme)
            ->Arg(OneMiB)
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

}  // namespace
}  // namespace PackagesBench

// Large buffers come from the heap and are reused, on every thread alike: otherwise whichever side happens to get
// fresh mapped pages for its 1 MiB arrays pays page faults the other does not. (These settle the C library's
// allocator, in a build without mimalloc; mimalloc keeps freed memory for reuse by itself.)
int main(int argc, char** argv) {
    ::mallopt(M_MMAP_THRESHOLD, 256 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
    benchmark::Initialize(&argc, argv);
    // Initialize has already taken out the flags it knows, so anything left is a mistake: a
    // misspelled filter stops here instead of starting the full set.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
