#include "Platform/Packages/Internal/DeltaPreparation.h"

#include <fmt/format.h>

#include <vector>

#include "Platform/Async/RunInBackground.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Packages/Internal/BundleAccess.h"
#include "Platform/Packages/Internal/RemoteFetch.h"
#include "Platform/Zeltra/Log/Log.h"

namespace Kelvane::Packages::Internal {

namespace {

void WholeBecause(const DeltaSearch& search, const ManifestBundle& bundle, const std::string& why) {
    Zeltra::Log::Warning(fmt::format("Package '{}': the bundle '{}' will be downloaded whole: {}", search.packageName,
                                     bundle.fileName, why));
}

std::vector<ManifestBundle> MissingChunked(const DeltaSearch& search) {
    std::vector<ManifestBundle> missing;
    for (const auto& bundle : search.manifest->Manifest().bundles)
        if (bundle.layout == BundleLayout::Chunked && !LocateBundle(search.builtin, search.cache, bundle))
            missing.push_back(bundle);
    return missing;
}

// File work: the indexes the cache lacks are stored (the fetched bytes, checked), then the plans are made.
BundleDownload::DeltaPlans Plan(const DeltaSearch& search, const std::vector<ManifestBundle>& missing,
                                const std::vector<std::vector<std::uint8_t>>& fetched) {
    BundleDownload::DeltaPlans plans;
    if (missing.empty()) return plans;
    const IRangeCipher* cipher = nullptr;
    try {
        cipher = search.cache->Decryption().RangeCipher();
    } catch (const std::exception& error) {
        Zeltra::Log::Warning(fmt::format("Package '{}': no bundle is downloaded by its chunks: {}", search.packageName,
                                         MessageOf(error)));
        return plans;
    }
    std::vector<std::filesystem::path> roots{search.cache->Root()};
    if (search.builtin) roots.push_back(search.builtin->Root());
    for (std::size_t i = 0; i < missing.size(); ++i) {
        const auto& bundle = missing[i];
        try {
            if (!fetched[i].empty()) search.cache->StoreChunkIndex(bundle, fetched[i]);
            auto index = search.cache->ReadChunkIndex(bundle);
            if (!index) continue;  // its fetch failed, and was logged
            if (cipher == nullptr) throw InvalidOperationException("the decryption service reads no byte ranges");
            const auto held = Delta::HeldChunksUnder(roots, bundle.fileName);
            const auto needed = [cipher](StoredSpan wanted) { return cipher->Needed(wanted); };
            if (auto plan = Delta::PlanDelta(bundle, std::move(*index), held, needed))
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
    // With no chunk index on the device (a first install), nothing can be reused: no index is fetched.
    auto look = Async::RunInBackground([search] {
        const bool reusable =
            search.cache->HoldsChunkIndexes() || (search.builtin && search.builtin->HoldsChunkIndexes());
        auto missing = reusable ? MissingChunked(search) : std::vector<ManifestBundle>{};
        std::vector<bool> held;
        for (const auto& bundle : missing) held.push_back(search.cache->ReadChunkIndex(bundle).has_value());
        return std::pair{std::move(missing), std::move(held)};
    });
    auto [missing, held] = co_await look;
    std::vector<std::vector<std::uint8_t>> fetched(missing.size());
    for (std::size_t i = 0; i < missing.size(); ++i) {
        if (held[i]) continue;
        try {
            auto fetch = FetchPackageFile(search.source, search.cache->Remote(), search.packageName,
                                          missing[i].chunkIndex.fileName, search.timeoutSeconds, search.cancellation);
            fetched[i] = co_await fetch;
        } catch (const std::exception& error) {
            if (search.cancellation && search.cancellation->IsCancelled()) throw;
            WholeBecause(search, missing[i], "its chunk index could not be fetched: " + MessageOf(error));
        }
    }
    auto plan = Async::RunInBackground([search, missing = std::move(missing), fetched = std::move(fetched)] {
        return Plan(search, missing, fetched);
    });
    co_return co_await plan;
}

}  // namespace Kelvane::Packages::Internal
