#pragma once
// One request as the transport thread runs it: its libcurl easy handle, the bytes it receives (into memory, or
// hashed into a resumable part file) and the result it ends with. Only the transport thread touches a Transfer,
// apart from its finishing on the executor once libcurl is done with it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Net/Fetch.h"
#include "Platform/Net/FileSink.h"
#include "Platform/Net/HttpSettings.h"
#include "Platform/Net/PartialDownload.h"
#include "Platform/Net/Sha256.h"

typedef void CURL;
struct curl_slist;

namespace Kelvane::Async {
class WorkGroup;
}

namespace Kelvane::Net {

// What a transfer needs from the worker that runs it.
struct TransferContext {
    Async::WorkGroup& writers;              // hash and write downloaded bytes
    std::function<void(RequestId)> resume;  // continue a transfer paused while its bytes wait for the disk
    // The server multiplexes: wait for a connection to it being set up rather than open another.
    bool multiplexed = false;
};

class Transfer {
public:
    Transfer(RequestId id, MemoryRequest request, const HttpSettings& settings);
    Transfer(RequestId id, FileRequest request, const HttpSettings& settings);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    RequestId Id() const noexcept { return _id; }
    CURL* Handle() const noexcept { return _easy; }
    // The file a download writes; nullptr for a fetch into memory.
    const std::filesystem::path* Target() const noexcept { return _toFile ? &_file.target : nullptr; }

    // Sets the handle up. A result when the request is settled without the network (a complete part on disk).
    std::optional<FetchResult> Prepare(const TransferContext& context);
    // The result once libcurl is done with the handle; nullopt for a verified file to be synced before its rename,
    // which waits for Part() to be committed and then ends with Committed().
    std::optional<FetchResult> Finish(int curlCode);
    PartialDownload& Part() { return *_partial; }
    // The result after the commit: `error` is its failure, empty when the file has its target's name.
    FetchResult Committed(std::string error);
    // Continues after a pause for the disk.
    void Resume();
    // Cancelled: stops writing; a part stays for a later try.
    void Abandon() noexcept;
    // The progress when it moved since the last call.
    std::optional<FetchProgress> TakeProgress();
    // "host:port" of the server asked; transfers to one server share its connections.
    const std::string& Server() const noexcept { return _server; }
    // True once the answer's headers are in (or the transfer ended): from then on Multiplexed() tells.
    bool Answered() const noexcept { return _begun; }
    // True when the answer came over a connection that multiplexes (HTTP/2).
    bool Multiplexed() const;

private:
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
    static int OnProgress(void* self, std::int64_t downloadTotal, std::int64_t downloaded, std::int64_t, std::int64_t);
    void Configure(bool multiplexed);
    // The stall limit and the minimum rate; false (with the failure set) when the transfer is to be given up.
    bool KeepsPace(std::chrono::steady_clock::time_point now);
    std::uint64_t ResumePoint();
    bool Begin();
    bool BeginFile(std::int64_t length);
    bool Store(std::span<const std::uint8_t> bytes);
    // The size and hash check of a complete part: its failure, nullopt when the part may be committed.
    std::optional<FetchResult> Verify();
    FetchResult Complete();
    FetchResult Fail(std::string error, TransferErrorKind kind, bool discardPart);
    FetchResult Result(bool succeeded, std::string error, TransferErrorKind kind = TransferErrorKind::None);

    RequestId _id;
    std::string _url;
    std::string _server;
    bool _toFile;
    FileRequest _file;
    int _timeoutSeconds;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> _memoryRange;  // memory requests asking for a range
    HttpSettings _settings;

    CURL* _easy = nullptr;
    curl_slist* _headers = nullptr;
    char _errorBuffer[256] = {};

    std::optional<PartialDownload> _partial;
    Sha256 _hash;
    std::unique_ptr<FileSink> _sink;  // after the part and the hash it writes to: it goes first
    std::string _body;

    std::uint64_t _offset = 0;    // where the asked-for range starts
    std::uint64_t _received = 0;  // bytes of the whole file we hold
    std::uint64_t _total = 0;
    std::uint64_t _transferred = 0;  // body bytes of this request
    std::uint64_t _reported = ~std::uint64_t{0};
    std::uint64_t _lastSeen = 0;                         // bytes at the last stall check
    bool _paused = false;                                // waiting for the disk: the server is not to blame
    std::chrono::steady_clock::time_point _windowStart;  // of the minimum-rate window
    std::uint64_t _windowBytes = 0;                      // _transferred when the window started
    std::chrono::steady_clock::time_point _lastActivity;
    bool _begun = false;
    std::string _failure;
    TransferErrorKind _failureKind = TransferErrorKind::None;
    bool _discardOnFailure = false;

    long _status = 0;
    std::string _etag;
    std::string _lastModified;
    std::string _contentRange;
};

}  // namespace Kelvane::Net
