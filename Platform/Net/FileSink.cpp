#include "Platform/Net/FileSink.h"

#include <algorithm>
#include <utility>

#include "Platform/Net/Sha256.h"
#include "Platform/Async/WorkGroup.h"

namespace Kelvane::Net {

FileSink::FileSink(Async::WorkGroup& writers, PartialDownload& part, Sha256& hash, std::size_t maxQueued,
                   std::function<void()> onRoom)
    : _writers(writers),
      _part(part),
      _hash(hash),
      _maxQueued(std::max<std::size_t>(maxQueued, 1)),
      _onRoom(std::move(onRoom)) {}

FileSink::~FileSink() { WaitIdle(); }

void FileSink::Restart(Validator validator) {
    Open([this, validator = std::move(validator)] { return _part.Restart(validator); });
}

void FileSink::Continue() {
    Open([this] { return _part.Continue(); });
}

void FileSink::Open(std::function<int()> open) {
    std::lock_guard lock(_mutex);
    _open = std::move(open);
}

bool FileSink::HasRoom() {
    std::lock_guard lock(_mutex);
    // Checked before a push, so the last chunk may overshoot: with a limit of 100 and 99 queued, a
    // chunk of 16 is still taken.
    if (_queued < _maxQueued) return true;
    // Set under the same lock as the check, so Drain cannot free the room unnoticed in between.
    _paused = true;
    return false;
}

void FileSink::Push(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(_mutex);
    if (_error != 0) return;
    _chunks.emplace_back(bytes.begin(), bytes.end());
    _queued += bytes.size();
    Submit();
}

void FileSink::Submit() {
    if (_draining) return;
    _draining = true;
    _writers.Submit([this] { Drain(); });
}

int FileSink::Error() const {
    std::lock_guard lock(_mutex);
    return _error;
}

void FileSink::WaitIdle() {
    std::unique_lock lock(_mutex);
    _idle.wait(lock, [this] { return !_draining; });
}

void FileSink::Complete() {
    std::unique_lock lock(_mutex);
    _idle.wait(lock, [this] { return !_draining; });
    if (!_open) return;
    const auto open = std::exchange(_open, nullptr);
    lock.unlock();
    const int error = open();
    lock.lock();
    if (error != 0 && _error == 0) _error = error;
}

void FileSink::Drain() {
    std::unique_lock lock(_mutex);
    while (_open || !_chunks.empty()) {
        if (_open) {
            const auto open = std::exchange(_open, nullptr);
            lock.unlock();
            const int error = open();
            lock.lock();
            if (error != 0 && _error == 0) _error = error;
            continue;
        }
        auto chunk = std::move(_chunks.front());
        _chunks.pop_front();
        const bool failed = _error != 0;
        lock.unlock();
        int error = 0;
        if (!failed) {
            _hash.Update(chunk);
            error = _part.Write(chunk);
        }
        lock.lock();
        _queued -= chunk.size();
        if (error != 0 && _error == 0) _error = error;
        if (_paused && (_queued <= _maxQueued / 2 || _error != 0)) {
            _paused = false;
            lock.unlock();
            _onRoom();
            lock.lock();
        }
    }
    _draining = false;
    _idle.notify_all();
}

}  // namespace Kelvane::Net
