#include "Platform/Packages/Internal/DeltaPreparation.h"

#include <fmt/format.h>

#include <optional>
#include <utility>
#include <vector>

#include "Platform/Async/RunInBackground.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Packages/Internal/BundleAccess.h"
#include "Platform/Packages/Internal/RemoteFetch.h"
#include "Platform/Zeltra/Log/Log.h"

namespace Kelvane::Packages::Internal {

namespace {

using IndexBytes = std::vector<std::uint8_t>;

void WholeBecause(const DeltaSearch& search, const ManifestBundle& bundle, const std::string& why) {
    Zeltra::Log::Warning(fmt::format("Package '{}': the bundle '{}' will be downloaded whole: {}", search.packageName,
                                     bundle.fileName, why));
}

// What the device offers: the chunks of every bundle the cache and the built-in copy hold with their indexes, and
// the chunked bundles it lacks, each with its index when the cache holds that.
struct Holdings {
    std::shared_ptr<const Delta::HeldChunks> held;
    std::vector<ManifestBundle> missing;
    std::vector<std::optional<IndexBytes>> indexes;
};

Holdings Look(const DeltaSearch& search) {
    std::vector<ManifestBundle> chunked;
    for (const auto& bundle : search.manifest->Manifest().bundles)
        if (bundle.layout == BundleLayout::Chunked) chunked.push_back(bundle);
    Holdings found;
    // The listing only: this runs before the prompt, and the downloader's look checks the contents. A damaged
    // bundle found then is downloaded whole.
    found.missing = MissingBundles(search.builtin, search.cache, chunked, BundleCheck::Listing);
    if (found.missing.empty()) return found;
    std::vector<std::filesystem::path> roots{search.cache->Root()};
    if (search.builtin) roots.push_back(search.builtin->Root());
    found.held = std::make_shared<const Delta::HeldChunks>(Delta::HeldChunksUnder(roots, {}));
    if (found.held->empty()) {
        found.missing.clear();  // nothing to reuse (a first install without a built-in copy): nothing is fetched
        return found;
    }
    for (const auto& bundle : found.missing) found.indexes.push_back(search.cache->ReadChunkIndex(bundle));
    return found;
}

// File work: a plan for each missing bundle whose index is in hand. A fetched index is checked against the
// manifest; it is stored with its bundle once that is in place (BundleDownload.h).
BundleDownload::DeltaPlans Plan(const DeltaSearch& search, const Holdings& found) {
    BundleDownload::DeltaPlans plans;
    if (found.missing.empty()) return plans;
    const IRangeCipher* cipher = nullptr;
    try {
        cipher = search.cache->Decryption().RangeCipher();
        if (cipher == nullptr) throw InvalidOperationException("the decryption service reads no byte ranges");
    } catch (const std::exception& error) {
        Zeltra::Log::Warning(fmt::format("Package '{}': no bundle is downloaded by its chunks: {}", search.packageName,
                                         MessageOf(error)));
        return plans;
    }
    const auto needed = [cipher](StoredSpan wanted) { return cipher->Needed(wanted); };
    for (std::size_t i = 0; i < found.missing.size(); ++i) {
        const auto& bundle = found.missing[i];
        if (!found.indexes[i]) continue;  // its fetch failed, and was logged
        try {
            const auto& bytes = *found.indexes[i];
            if (!PackageFileSystem::IsChunkIndexOf(bundle, bytes))
                throw IOException(fmt::format("its chunk index '{}' does not have the size and SHA-256 the manifest "
                                              "gives",
                                              bundle.chunkIndex.fileName));
            if (auto plan = Delta::PlanDelta(bundle, bytes, *found.held, needed))
                plans.emplace(bundle.fileName, std::make_shared<const Delta::DeltaPlan>(std::move(*plan)));
        } catch (const std::exception& error) {
            WholeBecause(search, bundle, MessageOf(error));
        }
    }
    return plans;
}

}  // namespace

Async::Task<BundleDownload::DeltaPlans> PrepareDeltas(DeltaSearch search) {
    if (!search.cache || !search.source) co_return BundleDownload::DeltaPlans{};
    auto look = Async::RunInBackground([search] { return Look(search); });
    auto found = co_await look;
    if (found.missing.empty()) co_return BundleDownload::DeltaPlans{};
    // The indexes the cache lacks are fetched together: the transport keeps to its limits.
    std::vector<std::pair<std::size_t, Async::Task<IndexBytes>>> fetches;
    for (std::size_t i = 0; i < found.missing.size(); ++i) {
        if (found.indexes[i]) continue;
        fetches.emplace_back(i, FetchPackageFile(search.source, search.cache->Remote(), search.packageName,
                                                 found.missing[i].chunkIndex.fileName, search.timeoutSeconds,
                                                 search.cancellation));
    }
    for (auto& [i, fetch] : fetches) {
        try {
            found.indexes[i] = co_await fetch;
        } catch (const std::exception& error) {
            if (search.cancellation && search.cancellation->IsCancelled()) throw;
            WholeBecause(search, found.missing[i], "its chunk index could not be fetched: " + MessageOf(error));
        }
    }
    auto plan = Async::RunInBackground([search, found = std::move(found)] { return Plan(search, found); });
    co_return co_await plan;
}

}  // namespace Kelvane::Packages::Internal
