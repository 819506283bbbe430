#include "Platform/Packages/Internal/BundleDownload.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Packages/Internal/RemoteFetch.h"

namespace Kelvane::Packages::Internal {

namespace {
constexpr int BundleTimeoutSeconds = 60;
}  // namespace

BundleDownload::BundleDownload(std::string packageName, std::vector<ManifestBundle> missing,
                               std::shared_ptr<PackageFileSystem> cache, std::shared_ptr<const IRemoteFileSource> source,
                               int maxConcurrent, int retries, Enqueue enqueue)
    : Downloader(packageName, static_cast<std::int32_t>(missing.size()), TotalBytesOf(missing)),
      _packageName(std::move(packageName)),
      _cache(std::move(cache)),
      _source(std::move(source)),
      _maxConcurrent(std::max(1, maxConcurrent)),
      _retries(std::max(0, retries)),
      _enqueue(std::move(enqueue)) {
    for (auto& bundle : missing) _waiting.emplace_back(std::move(bundle), 0);
}

std::int64_t BundleDownload::TotalBytesOf(const std::vector<ManifestBundle>& bundles) {
    return std::accumulate(bundles.begin(), bundles.end(), std::int64_t{0},
                           [](std::int64_t sum, const ManifestBundle& bundle) { return sum + bundle.size; });
}

void BundleDownload::BeginDownload() {
    if (_begun || IsDone()) return;
    _begun = true;
    MarkProcessing();
    _enqueue(std::dynamic_pointer_cast<PackageJob>(shared_from_this()));
}

void BundleDownload::Start(ManifestBundle bundle, int attempt) {
    auto transfer = std::make_unique<Transfer>();
    transfer->bundle = bundle;
    transfer->attempt = attempt + 1;
    transfer->work = BackgroundWork<bool>([bundle = std::move(bundle), cache = _cache, source = _source,
                                           packageName = _packageName] {
        if (!cache) throw InvalidOperationException("the package has no cache to download into");
        const auto bytes =
            FetchPackageFile(source.get(), cache->Remote(), packageName, bundle.fileName, BundleTimeoutSeconds);
        cache->StoreBundle(bundle, bytes);
        return true;
    }, WorkLength::WaitsLong);
    _running.push_back(std::move(transfer));
}

void BundleDownload::StartTransfers() {
    while (!_waiting.empty() && static_cast<int>(_running.size()) < _maxConcurrent) {
        auto [bundle, attempts] = std::move(_waiting.front());
        _waiting.pop_front();
        Start(std::move(bundle), attempts);
    }
}

// False when the bundle failed for good (the download has failed then).
bool BundleDownload::FinishTransfer(Transfer& transfer) {
    try {
        transfer.work.Take();
        ++_doneCount;
        _doneBytes += transfer.bundle.size;
        ReportProgress(_doneCount, _doneBytes);
        return true;
    } catch (const std::exception& error) {
        if (transfer.attempt <= _retries) {
            _waiting.emplace_back(transfer.bundle, transfer.attempt);
            return true;
        }
        Fail(fmt::format("Package '{}': the bundle '{}' could not be downloaded ({} tries): {}", _packageName,
                         transfer.bundle.fileName, transfer.attempt, MessageOf(error)));
        return false;
    }
}

bool BundleDownload::Advance() {
    for (auto it = _running.begin(); it != _running.end();) {
        if (!(*it)->work.IsReady()) {
            ++it;
            continue;
        }
        if (!IsDone()) FinishTransfer(**it);
        it = _running.erase(it);
    }
    if (IsDone()) return _running.empty();
    StartTransfers();
    if (_running.empty() && _waiting.empty()) {
        ReportProgress(_doneCount, _doneBytes);
        Succeed();
        return true;
    }
    return false;
}

}  // namespace Kelvane::Packages::Internal
