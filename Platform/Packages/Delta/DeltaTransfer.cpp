#include "Platform/Packages/Delta/DeltaTransfer.h"

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "Platform/Async/Executor.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Packages/Delta/DeltaRebuild.h"
#include "Platform/Zeltra/Log/Log.h"

namespace Kelvane::Packages::Delta {

namespace {

class DeltaTransfer : public std::enable_shared_from_this<DeltaTransfer> {
public:
    DeltaTransfer(DeltaTransferRequest request, RemoteDownloadProgress progress, RemoteDownloadCallback done)
        : _request(std::move(request)),
          _progress(std::move(progress)),
          _done(std::move(done)),
          _fetched(_request.plan->ranges.size()) {}

    void Begin() {
        if (_fetched.empty()) return Ended();  // every chunk is on the device
        LaunchMore();
    }

private:
    // Starts ranges while places are free and nothing has failed.
    void LaunchMore() {
        std::vector<std::size_t> starting;
        {
            std::lock_guard lock(_mutex);
            while (_inFlight < std::max(1, _request.maxInFlight) && _next < _fetched.size() && !Stopped()) {
                starting.push_back(_next++);
                ++_inFlight;
            }
        }
        const auto& ranges = _request.plan->ranges;
        for (const auto i : starting)
            _request.source->FetchRange(
                _request.whole.url, ranges[i].offset, ranges[i].End() - 1, _request.whole.timeoutSeconds,
                [self = shared_from_this(), i](RemoteFetchResult result) { self->Answered(i, std::move(result)); },
                _request.whole.cancellation);
    }

    bool Stopped() const { return !_fallbackBecause.empty() || !_cancelled.empty(); }

    void Answered(std::size_t i, RemoteFetchResult result) {
        const auto& range = _request.plan->ranges[i];
        bool ended = false;
        {
            std::lock_guard lock(_mutex);
            --_inFlight;
            if (!result.succeeded && result.kind == Net::TransferErrorKind::Cancelled) {
                _cancelled = result.error;
            } else if (!result.succeeded) {
                if (_fallbackBecause.empty()) _fallbackBecause = "a range request failed: " + result.error;
            } else if (result.httpStatus != 206) {
                if (_fallbackBecause.empty())
                    _fallbackBecause = fmt::format("the server answered a Range request with HTTP {} instead of 206",
                                                   result.httpStatus);
            } else if (result.bytes.size() != range.length) {
                if (_fallbackBecause.empty())
                    _fallbackBecause =
                        fmt::format("the server sent {} bytes for a range of {}", result.bytes.size(), range.length);
            } else {
                _received += result.bytes.size();
                _fetched[i] = std::move(result.bytes);
            }
            ended = _inFlight == 0 && (Stopped() || _next == _fetched.size());
        }
        if (_progress) _progress(_received.load());
        if (ended) return Ended();
        LaunchMore();
    }

    void Ended() {
        if (!_cancelled.empty())
            return _done({.succeeded = false, .error = _cancelled, .kind = Net::TransferErrorKind::Cancelled});
        if (!_fallbackBecause.empty()) return Fallback(_fallbackBecause);
        Async::Executor::Shared().Submit([self = shared_from_this()] {
            const auto& request = self->_request;
            const auto* cipher = request.cache->Decryption().RangeCipher();
            try {
                if (cipher == nullptr) throw InvalidOperationException("the decryption service reads no byte ranges");
                Rebuild(*request.plan, self->_fetched, request.whole.target, *cipher);
            } catch (const std::exception& error) {
                return self->Fallback(MessageOf(error));
            }
            self->_done({.succeeded = true, .error = {}});
        });
    }

    void Fallback(const std::string& because) {
        Zeltra::Log::Warning(fmt::format("Package '{}': the bundle '{}' is downloaded whole instead of by its "
                                         "missing chunks: {}",
                                         _request.packageName, _request.plan->bundle.fileName, because));
        const auto before = _received.load();
        RemoteDownloadProgress progress;
        if (_progress) progress = [outer = _progress, before](std::uint64_t received) { outer(before + received); };
        _request.source->Download(_request.whole, std::move(progress), _done);
    }

    const DeltaTransferRequest _request;
    const RemoteDownloadProgress _progress;
    const RemoteDownloadCallback _done;
    std::mutex _mutex;  // guards what follows
    std::vector<std::vector<std::uint8_t>> _fetched;
    std::size_t _next = 0;
    int _inFlight = 0;
    std::string _fallbackBecause;
    std::string _cancelled;
    std::atomic<std::uint64_t> _received{0};
};

}  // namespace

void StartDeltaTransfer(DeltaTransferRequest request, RemoteDownloadProgress progress, RemoteDownloadCallback done) {
    const auto transfer = std::make_shared<DeltaTransfer>(std::move(request), std::move(progress), std::move(done));
    transfer->Begin();
}

}  // namespace Kelvane::Packages::Delta
