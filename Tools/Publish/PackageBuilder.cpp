#include "Tools/Publish/PackageBuilder.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

#include "Platform/Zeltra/Files/ReadAll.h"
#include "Platform/Packages/Manifest/ManifestFile.h"
#include "Platform/Packages/PackageFileNames.h"
#include "Platform/Net/Sha256.h"
#include "Platform/Zeltra/Bundles/AssetBundle.h"
#include "Platform/Zeltra/Bundles/AssetBundleChecksum.h"
#include "Platform/Zeltra/Bundles/AssetBundleWriter.h"
#include "Platform/Zeltra/Files/AtomicFile.h"
#include "Tools/Publish/ChunkedBundleWriter.h"
#include "Tools/Publish/ReleasePublisher.h"
#include "Tools/Publish/VersionPublish.h"

namespace Kelvane::Packages {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Refuse(const std::string& message) { throw PackageBuildException(message); }

bool IsScene(std::string_view location) { return location.ends_with(Zeltra::AssetBundle::SceneExtension); }

std::string FolderOf(const std::string& location) {
    const auto slash = location.rfind('/');
    return slash == std::string::npos ? std::string() : location.substr(0, slash);
}

void RequireName(const std::string& value, const char* what) {
    if (!PackageFileNames::IsSafeName(value))
        Refuse(
            fmt::format("the {} '{}' is not usable: use letters, digits, '.', '_' and '-' (at most 128)", what, value));
}

std::vector<std::string> SourceLocations(const fs::path& source) {
    std::error_code error;
    if (!fs::is_directory(source, error)) Refuse(fmt::format("the source folder '{}' does not exist", source.string()));
    std::vector<std::string> locations;
    try {
        for (const auto& entry : fs::recursive_directory_iterator(source)) {
            if (entry.is_regular_file()) locations.push_back(entry.path().lexically_relative(source).generic_string());
        }
    } catch (const fs::filesystem_error& e) {
        Refuse(fmt::format("cannot read the source folder '{}': {}", source.string(), e.code().message()));
    }
    if (locations.empty()) Refuse(fmt::format("the source folder '{}' holds no files", source.string()));
    return locations;
}

// A scratch file for the encryption service, removed when done.
class ScratchFile {
public:
    ScratchFile() {
        static std::atomic<unsigned> counter{0};
        _path = fs::temp_directory_path() /
                fmt::format("kelvane-bundle-{}-{}.tmp", ::getpid(), counter.fetch_add(1, std::memory_order_relaxed));
    }
    ~ScratchFile() {
        std::error_code ignored;
        fs::remove(_path, ignored);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const fs::path& Path() const noexcept { return _path; }

private:
    fs::path _path;
};

// The source bytes taken into bundles, told to PackageBuildOptions::progress.
class BuildProgress {
public:
    BuildProgress(const std::vector<BundlePlan>& plans, const PackageBuildOptions& options)
        : _report(options.progress) {
        if (!_report) return;
        std::error_code error;
        for (const auto& plan : plans) {
            for (const auto& location : plan.locations) {
                const auto size = fs::file_size(options.source / location, error);
                if (!error) _total += size;
            }
        }
    }
    void Took(std::size_t bytes) {
        _done += bytes;
        if (_report) _report(_done, std::max(_total, _done));
    }

private:
    const std::function<void(std::uint64_t, std::uint64_t)>& _report;
    std::uint64_t _total = 0;
    std::uint64_t _done = 0;
};

std::vector<std::uint8_t> ReadSource(const std::string& location, const PackageBuildOptions& options,
                                     BuildProgress& progress) {
    try {
        auto bytes = Zeltra::ReadAll(options.source / location);
        progress.Took(bytes.size());
        return bytes;
    } catch (const Exception& e) {
        Refuse(fmt::format("cannot take '{}' into a bundle: {}", location, e.Message()));
    }
}

// A bundle's plain bytes, with its chunk index when it is chunked (format 2); the index names no nonce yet.
ChunkedBundleBytes PlainBytes(const BundlePlan& plan, const PackageBuildOptions& options, BuildProgress& progress) {
    if (options.formatVersion < 2) {
        Zeltra::AssetBundleWriter writer(plan.bundleName);
        for (const auto& location : plan.locations) writer.Add(location, ReadSource(location, options, progress));
        return {writer.ToBytes(), {}};
    }
    std::vector<ChunkedEntry> entries;
    for (const auto& location : plan.locations)
        entries.push_back({.location = location, .bytes = ReadSource(location, options, progress)});
    return ChunkedBundleWriter::Write(entries, {});
}

struct StoredBundleFile {
    std::vector<std::uint8_t> bytes;
    // The nonce the bundle was encrypted under; empty for none or the scheme's configured one.
    std::vector<std::uint8_t> nonce;
    // The chunk index published beside a chunked bundle; empty for a whole one.
    std::vector<std::uint8_t> index;
};

// The bundle's own nonce is chosen from its plain bytes before the nonce is written into them (a chunked bundle's
// index records it, so that its chunks decrypt without the manifest), then the bytes are encrypted under it.
StoredBundleFile StoredBundle(const BundlePlan& plan, const PackageBuildOptions& options, BuildProgress& progress) {
    auto plain = PlainBytes(plan, options, progress);
    if (!options.encryption) return {std::move(plain.plain), {}, std::move(plain.index)};
    ScratchFile scratch;
    try {
        // Format 1 manifests hold no nonce: their bundles stay under the scheme's configured one.
        auto nonce =
            options.formatVersion >= 2 ? options.encryption->NonceFor(plain.plain) : std::vector<std::uint8_t>{};
        if (!nonce.empty() && !plain.index.empty()) plain = ChunkedBundleWriter::WithNonce(plain, nonce);
        Zeltra::AtomicFile::Write(scratch.Path(), plain.plain);
        auto result = options.encryption->EncryptBundle({.bundleName = plan.bundleName,
                                                         .fileLoadPath = scratch.Path().string(),
                                                         .fileLoadCRC = Zeltra::AssetBundleChecksum::Of(plain.plain),
                                                         .nonce = std::move(nonce)});
        if (!result.encrypted) return {std::move(plain.plain), {}, std::move(plain.index)};
        return {std::move(result.encryptedData), std::move(result.nonce), std::move(plain.index)};
    } catch (const std::exception& e) {
        Refuse(fmt::format("cannot encrypt the bundle '{}': {}", plan.bundleName, MessageOf(e)));
    }
}

// Writes the file unless it already holds exactly these bytes; true when written.
bool WriteUnlessSame(const fs::path& target, std::span<const std::uint8_t> bytes) {
    std::error_code error;
    if (fs::is_regular_file(target, error) && fs::file_size(target, error) == bytes.size()) {
        const auto existing = Zeltra::ReadAll(target);
        if (std::equal(existing.begin(), existing.end(), bytes.begin(), bytes.end())) return false;
    }
    Zeltra::AtomicFile::Write(target, bytes);
    return true;
}

void CreateDirectory(const fs::path& directory, const char* what) {
    std::error_code error;
    fs::create_directories(directory, error);
    if (error || ::access(directory.c_str(), W_OK) != 0)
        Refuse(fmt::format("the {} '{}' is not writable: {}", what, directory.string(),
                           error ? error.message() : std::string("permission denied")));
}

struct StoredVersion {
    PackageManifest manifest;
    std::vector<std::uint8_t> manifestFile;
    std::map<std::string, std::vector<std::uint8_t>> bundles;  // by file name, with the chunk index files
};

// The bundles, then the manifest, then the signed release record, then (VersionPublish) the version file. The
// server tree's version (`serverTree`) refuses a changed manifest and gets the release record.
std::vector<std::string> WriteVersion(const fs::path& directory, const StoredVersion& stored,
                                      const PackageBuildOptions& options, bool serverTree,
                                      const VersionPublish& publish,
                                      const Core::Release::ReleaseRecord* release = nullptr) {
    std::vector<std::string> added;
    try {
        for (const auto& [fileName, bytes] : stored.bundles)
            if (WriteUnlessSame(directory / fileName, bytes) && PackageFileNames::IsBundleFileName(fileName))
                added.push_back(fileName);
        const auto manifestPath = directory / PackageFileNames::ManifestFileName(options.packageName, options.version);
        std::error_code error;
        if (serverTree && fs::exists(manifestPath, error) && Zeltra::ReadAll(manifestPath) != stored.manifestFile)
            Refuse(fmt::format("version '{}' of package '{}' already exists under '{}' with other content; build "
                               "a new version instead (clients may have it cached)",
                               options.version, options.packageName, directory.string()));
        WriteUnlessSame(manifestPath, stored.manifestFile);
        if (serverTree && release) ReleasePublisher::Write(directory, *release);
        publish.Commit();
    } catch (const PackageBuildException&) {
        throw;
    } catch (const Exception& e) {
        Refuse(fmt::format("cannot write the package under '{}': {}", directory.string(), e.Message()));
    }
    return added;
}

// The built-in copy holds one version: bundles of other versions are removed once the new one is complete.
void RemoveOtherBundles(const fs::path& directory, const StoredVersion& stored) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        const auto name = entry.path().filename().string();
        const bool bundleFile =
            PackageFileNames::IsBundleFileName(name) || name.ends_with(PackageFileNames::ChunkIndexExtension);
        if (bundleFile && !stored.bundles.contains(name)) fs::remove(entry.path(), error);
    }
}

}  // namespace

std::vector<BundlePlan> PackageBuilder::PlanBundles(std::vector<std::string> locations) {
    std::sort(locations.begin(), locations.end());
    std::map<std::string, BundlePlan> byName;
    for (auto& location : locations) {
        const bool scene = IsScene(location);
        auto name = scene ? location : FolderOf(location);
        if (name.empty()) name = "(root)";
        auto& plan = byName[(scene ? "scene:" : "folder:") + name];
        plan.bundleName = name;
        plan.isScene = scene;
        plan.locations.push_back(std::move(location));
    }
    std::vector<BundlePlan> plans;
    plans.reserve(byName.size());
    for (auto& [key, plan] : byName) plans.push_back(std::move(plan));
    return plans;
}

PackageBuildResult PackageBuilder::Build(const PackageBuildOptions& options) {
    RequireName(options.packageName, "package name");
    RequireName(options.version, "version");
    RequireName(options.platform, "platform folder");
    const auto packageDirectory = options.outRoot / options.platform / options.packageName;
    const VersionPublish publish(packageDirectory, options.packageName, options.version, options.rollback);
    const auto plans = PlanBundles(SourceLocations(options.source));

    StoredVersion stored;
    stored.manifest.packageName = options.packageName;
    stored.manifest.packageVersion = options.version;
    stored.manifest.scheme = options.scheme;
    stored.manifest.formatVersion = options.formatVersion;
    BuildProgress progress(plans, options);
    for (const auto& plan : plans) {
        auto [bytes, nonce, index] = StoredBundle(plan, options, progress);
        const auto sha256 = Net::Sha256::Hex(bytes);
        const auto bundleIndex = static_cast<std::int32_t>(stored.manifest.bundles.size());
        stored.manifest.bundles.push_back({.fileName = PackageFileNames::BundleFileName(sha256),
                                           .sha256 = sha256,
                                           .size = static_cast<std::int64_t>(bytes.size()),
                                           .crc = Zeltra::AssetBundleChecksum::Of(bytes),
                                           .dependencies = {},
                                           .nonce = std::move(nonce)});
        if (!index.empty()) {
            auto& bundle = stored.manifest.bundles.back();
            bundle.layout = BundleLayout::Chunked;
            bundle.chunkIndex = {.fileName = PackageFileNames::ChunkIndexFileName(sha256),
                                 .size = static_cast<std::int64_t>(index.size()),
                                 .sha256 = Net::Sha256::Hex(index)};
            stored.bundles.emplace(bundle.chunkIndex.fileName, std::move(index));
        }
        for (const auto& location : plan.locations)
            stored.manifest.assets.push_back({.location = location,
                                              .bundle = bundleIndex,
                                              .kind = plan.isScene ? AssetKind::Scene : AssetKind::TextAsset});
        stored.bundles.emplace(stored.manifest.bundles.back().fileName, std::move(bytes));
    }
    try {
        stored.manifestFile = ManifestFile::Store(stored.manifest, options.manifestProcess.get());
    } catch (const std::exception& e) {
        Refuse(fmt::format("cannot store the manifest of package '{}': {}", options.packageName, MessageOf(e)));
    }

    PackageBuildResult result;
    result.packageDirectory = packageDirectory;
    result.previousVersion = publish.Previous();
    result.wentBack = publish.GoesBack();
    CreateDirectory(result.packageDirectory, "output folder");
    // Signed before anything is written: a refused signing leaves the server tree as it was.
    if (options.release)
        result.release = ReleasePublisher::Sign(result.packageDirectory, options.packageName, options.version,
                                                stored.manifestFile, *options.release);
    result.addedBundles = WriteVersion(result.packageDirectory, stored, options, true, publish,
                                       result.release ? &*result.release : nullptr);
    if (options.builtinRoot) {
        const auto builtin = *options.builtinRoot / options.packageName;
        CreateDirectory(builtin, "built-in folder");
        // The built-in copy is whichever version the application ships with: it may go down.
        WriteVersion(builtin, stored, options, false,
                     VersionPublish(builtin, options.packageName, options.version, true));
        RemoveOtherBundles(builtin, stored);
    }
    result.manifest = std::move(stored.manifest);
    return result;
}

}  // namespace Kelvane::Packages
