#pragma once
// The disk side of one download. The network thread says how the part is opened (started again or continued) and
// hands over each chunk it receives; an executor item opens the part, hashes the chunks and appends them to it, in
// order, so the network thread neither creates files, hashes nor waits for the disk. When more than `maxQueued`
// bytes wait, the transfer pauses until half of them are written.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "Platform/Net/PartialDownload.h"

namespace Kelvane::Async {
class WorkGroup;
}

namespace Kelvane::Net {

class Sha256;

class FileSink {
public:
    // `onRoom` runs on the writing item's thread when a paused transfer may go on.
    FileSink(Async::WorkGroup& writers, PartialDownload& part, Sha256& hash, std::size_t maxQueued,
             std::function<void()> onRoom);
    // Waits until every chunk handed over is written.
    ~FileSink();
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    // Network thread, before the first chunk: the part is started again from zero with `validator` as its record,
    // or continued after its bytes on disk, by the item writing the first chunk (or by Complete when none came). A
    // failure to open it is the sink's Error().
    void Restart(Validator validator);
    void Continue();
    // Network thread. False when too much waits already: the caller pauses until `onRoom`.
    bool HasRoom();
    void Push(std::span<const std::uint8_t> bytes);
    // The errno of the opening or the first write that failed, 0 while none did. Later chunks are dropped.
    int Error() const;
    // Returns once every chunk handed over is hashed and written (or dropped after an error).
    void WaitIdle();
    // The body is complete: WaitIdle, then the part is opened on this thread if no chunk came to open it.
    void Complete();

private:
    void Open(std::function<int()> open);
    void Submit();  // under the lock
    void Drain();

    Async::WorkGroup& _writers;
    PartialDownload& _part;
    Sha256& _hash;
    std::size_t _maxQueued;
    std::function<void()> _onRoom;

    mutable std::mutex _mutex;
    std::condition_variable _idle;
    std::function<int()> _open;  // set until the writing item has opened the part
    std::deque<std::vector<std::uint8_t>> _chunks;
    std::size_t _queued = 0;
    bool _draining = false;
    bool _paused = false;
    int _error = 0;
};

}  // namespace Kelvane::Net
