#include "Platform/Packages/Internal/BundleAccess.h"

#include <fmt/format.h>

#include <functional>

#include "Platform/Async/Exceptions.h"

namespace Kelvane::Packages::Internal {

namespace {

// Bundles up to this size are read whole into memory (one read, then the scheme's in-memory decryption); larger
// ones go through the service's regular load, which streams under XOR so memory stays bounded.
constexpr std::int64_t MemoryLoadLimit = 8 << 20;

// The opened bundle, closed (and its stream released) when done with.
class OpenBundle {
public:
    explicit OpenBundle(BundleLoadResult result) : _result(std::move(result)) {}
    ~OpenBundle() {
        if (_result.bundle) _result.bundle->Unload(false);
        if (_result.managedStream) _result.managedStream->Close();
    }
    OpenBundle(const OpenBundle&) = delete;
    OpenBundle& operator=(const OpenBundle&) = delete;
    Zeltra::AssetBundle& Bundle() const { return *_result.bundle; }

private:
    BundleLoadResult _result;
};

BundleLoadResult Loaded(BundleLoadResult result, const char* how) {
    if (!result.bundle) throw InvalidOperationException(fmt::format("the {} load gave no bundle", how));
    return result;
}

template <class T>
T WithBundle(const BundleSource& source, const std::string& packageName, const std::string& location,
             const std::function<T(Zeltra::AssetBundle&)>& read) {
    const auto& fileName = source.bundle.fileName;
    const auto where = fmt::format("Package '{}': the bundle '{}' holding '{}'", packageName, fileName, location);
    if (!source.fileSystem->VerifyBundle(source.bundle)) {
        if (source.fileSystem->Kind() == FileSystemKind::Cache)
            throw IOException(fmt::format("{} was damaged in the cache (wrong size or CRC-32) and has been deleted; "
                                          "it counts as missing until it is downloaded again.",
                                          where));
        throw IOException(fmt::format("{} is damaged in {} (wrong size or CRC-32).", where,
                                      source.fileSystem->Describe()));
    }
    const BundleFileInfo info{.bundleName = fileName,
                              .fileLoadPath = source.fileSystem->PathOf(fileName).string(),
                              .fileLoadCRC = 0};
    const auto& decryption = source.fileSystem->Decryption();
    const auto regular = [&] { return Loaded(decryption.LoadBundle(info), "regular"); };
    const auto inMemory = [&] { return Loaded(decryption.LoadBundleFallback(info), "in-memory"); };
    const bool small = source.bundle.size <= MemoryLoadLimit;
    std::optional<OpenBundle> opened;
    try {
        opened.emplace(small ? inMemory() : regular());
    } catch (const std::exception& first) {
        try {
            opened.emplace(small ? regular() : inMemory());
        } catch (const std::exception& second) {
            throw IOException(fmt::format("{} could not be opened: {}; the {} load failed too: {}", where,
                                          MessageOf(first), small ? "regular" : "in-memory", MessageOf(second)));
        }
    }
    try {
        return read(opened->Bundle());
    } catch (const Exception& error) {
        throw IOException(fmt::format("{} could not be read: {}", where, error.Message()));
    }
}

[[noreturn]] void NotInBundle(const BundleSource& source, const std::string& packageName, const std::string& location) {
    throw IOException(fmt::format("Package '{}': the bundle '{}' does not hold '{}' although the manifest says so.",
                                  packageName, source.bundle.fileName, location));
}

}  // namespace

std::optional<BundleSource> LocateBundle(const std::shared_ptr<PackageFileSystem>& builtin,
                                         const std::shared_ptr<PackageFileSystem>& cache,
                                         const ManifestBundle& bundle) {
    if (builtin && builtin->HasBundle(bundle)) return BundleSource{builtin, bundle};
    if (cache && cache->HasBundle(bundle)) return BundleSource{cache, bundle};
    return std::nullopt;
}

std::shared_ptr<Zeltra::TextAsset> ReadTextAsset(const BundleSource& source, const std::string& packageName,
                                                 const std::string& location) {
    auto asset = WithBundle<std::shared_ptr<Zeltra::TextAsset>>(
        source, packageName, location, [&](Zeltra::AssetBundle& bundle) { return bundle.LoadText(location); });
    if (!asset) NotInBundle(source, packageName, location);
    return asset;
}

std::string ReadSceneData(const BundleSource& source, const std::string& packageName, const std::string& location) {
    auto data = WithBundle<std::optional<std::string>>(
        source, packageName, location, [&](Zeltra::AssetBundle& bundle) { return bundle.LoadSceneData(location); });
    if (!data) NotInBundle(source, packageName, location);
    return std::move(*data);
}

}  // namespace Kelvane::Packages::Internal
