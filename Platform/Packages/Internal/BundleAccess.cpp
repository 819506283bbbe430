#include "Platform/Packages/Internal/BundleAccess.h"

#include <fmt/format.h>

#include <functional>
#include <unordered_set>

#include "Platform/Async/ForEachIndex.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Packages/Chunks/ChunkedBundle.h"

namespace Kelvane::Packages::Internal {

namespace {

BundleLoadResult Loaded(BundleLoadResult result, const char* how) {
    if (!result.bundle) throw InvalidOperationException(fmt::format("the {} load gave no bundle", how));
    return result;
}

// A chunked bundle is read by byte ranges through the scheme's range cipher, with the file's own nonce.
std::unique_ptr<OpenBundle> OpenChunked(const BundleSource& source, const std::string& where) {
    const auto* cipher = source.fileSystem->Decryption().RangeCipher();
    if (cipher == nullptr)
        throw IOException(fmt::format("{} is chunked, and the decryption service reads only whole files; give the "
                                      "package a scheme's decryption service",
                                      where));
    try {
        return std::make_unique<OpenBundle>(std::make_unique<ChunkedBundle>(
            source.fileSystem->PathOf(source.bundle.fileName), *cipher, source.bundle.nonce));
    } catch (const std::exception& error) {
        throw IOException(fmt::format("{} could not be opened: {}", where, MessageOf(error)));
    }
}

bool IsChunked(const BundleSource& source) { return source.bundle.layout == BundleLayout::Chunked; }

// The regular load comes first: under XOR it streams, reading only what the archive needs, straight into the
// asset; the in-memory load is the fallback.
std::unique_ptr<OpenBundle> Open(const BundleSource& source, const std::string& where) {
    const BundleFileInfo info{.bundleName = source.bundle.fileName,
                              .fileLoadPath = source.fileSystem->PathOf(source.bundle.fileName).string(),
                              .fileLoadCRC = 0,
                              .nonce = source.bundle.nonce};
    const auto& decryption = source.fileSystem->Decryption();
    try {
        return std::make_unique<OpenBundle>(Loaded(decryption.LoadBundle(info), "regular"));
    } catch (const std::exception& first) {
        try {
            return std::make_unique<OpenBundle>(Loaded(decryption.LoadBundleFallback(info), "in-memory"));
        } catch (const std::exception& second) {
            throw IOException(fmt::format("{} could not be opened: {}; the in-memory load failed too: {}", where,
                                          MessageOf(first), MessageOf(second)));
        }
    }
}

// The bundle file is verified first (size and CRC-32 of the stored bytes against the manifest, once per run; a
// cached file was checked by size and SHA-256 before it got its hash name). Its entries are then read without
// libzip's CRC-32 pass over the same bytes: the file check guards the stored bytes, the archive's structure
// checks guard the decryption. Loads that did not verify the file keep the entry check (AssetBundle's default).
// A streamed bundle stays open for the next read of the file (OpenBundles); one that failed a read is closed.
std::string Where(const BundleSource& source, const std::string& packageName, const std::string& location) {
    return fmt::format("Package '{}': the bundle '{}' holding '{}'", packageName, source.bundle.fileName, location);
}

void Verify(const BundleSource& source, const std::string& where) {
    if (!source.fileSystem->VerifyBundle(source.bundle)) {
        if (source.fileSystem->Kind() == FileSystemKind::Cache)
            throw IOException(fmt::format("{} was damaged in the cache (wrong size or CRC-32) and has been deleted; "
                                          "it counts as missing until it is downloaded again.",
                                          where));
        throw IOException(
            fmt::format("{} is damaged in {} (wrong size or CRC-32).", where, source.fileSystem->Describe()));
    }
}

template <class T>
T WithBundle(const BundleSource& source, const std::string& packageName, const std::string& location,
             const std::function<T(const OpenBundle&)>& read) {
    const auto& fileName = source.bundle.fileName;
    const auto where = Where(source, packageName, location);
    Verify(source, where);
    auto& kept = source.fileSystem->KeptBundles();
    auto opened = kept.Take(fileName);
    if (!opened)
        opened = source.bundle.layout == BundleLayout::Chunked ? OpenChunked(source, where) : Open(source, where);
    try {
        T result = read(*opened);
        kept.Keep(fileName, std::move(opened));
        return result;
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

std::vector<ManifestBundle> MissingBundles(const std::shared_ptr<PackageFileSystem>& builtin,
                                           const std::shared_ptr<PackageFileSystem>& cache,
                                           const std::vector<ManifestBundle>& bundles, BundleCheck check) {
    const auto builtinNames = builtin ? builtin->FileNames() : std::unordered_set<std::string>{};
    const auto cacheNames = cache ? cache->FileNames() : std::unordered_set<std::string>{};
    std::vector<char> held(bundles.size(), 0);  // not vector<bool>: the checks write it from several threads
    std::vector<std::size_t> unchecked;
    for (std::size_t i = 0; i < bundles.size(); ++i) {
        const auto& bundle = bundles[i];
        if (builtinNames.contains(bundle.fileName) && builtin->HasBundle(bundle)) {
            held[i] = 1;
        } else if (!cacheNames.contains(bundle.fileName)) {
            continue;
        } else if (check == BundleCheck::Listing || cache->IsVerified(bundle.fileName)) {
            held[i] = 1;
        } else {
            unchecked.push_back(i);
        }
    }
    auto& executor = Async::Executor::Shared();
    Async::ForEachIndex(executor, unchecked.size(), executor.MaxThreads() - 1, [&](std::size_t k) {
        held[unchecked[k]] = cache->VerifyBundle(bundles[unchecked[k]]) ? 1 : 0;
    });
    std::vector<ManifestBundle> missing;
    for (std::size_t i = 0; i < bundles.size(); ++i)
        if (held[i] == 0) missing.push_back(bundles[i]);
    return missing;
}

std::shared_ptr<Zeltra::TextAsset> ReadTextAsset(const BundleSource& source, const std::string& packageName,
                                                 const std::string& location) {
    auto asset =
        WithBundle<std::shared_ptr<Zeltra::TextAsset>>(source, packageName, location, [&](const OpenBundle& opened) {
            if (IsChunked(source)) {
                auto bytes = opened.Chunked().ReadEntry(location);
                return bytes ? std::make_shared<Zeltra::TextAsset>(Zeltra::AssetBundle::AssetName(location),
                                                                   std::move(*bytes))
                             : nullptr;
            }
            // A bundle closed after this read gives the asset its buffer where it can instead of a copy.
            constexpr auto verified = Zeltra::EntryCheck::FileVerified;
            auto& bundle = opened.Bundle();
            return opened.IsStreamed() ? bundle.LoadText(location, verified) : bundle.TakeText(location, verified);
        });
    if (!asset) NotInBundle(source, packageName, location);
    return asset;
}

std::string ReadSceneData(const BundleSource& source, const std::string& packageName, const std::string& location) {
    auto data = WithBundle<std::optional<std::string>>(source, packageName, location, [&](const OpenBundle& opened) {
        if (IsChunked(source)) {
            auto bytes = opened.Chunked().ReadEntry(location);
            return bytes ? std::optional<std::string>(std::in_place, bytes->begin(), bytes->end()) : std::nullopt;
        }
        return opened.Bundle().LoadSceneData(location, Zeltra::EntryCheck::FileVerified);
    });
    if (!data) NotInBundle(source, packageName, location);
    return std::move(*data);
}

}  // namespace Kelvane::Packages::Internal
