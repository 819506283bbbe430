#pragma once
// The requests an HttpClient takes and what it hands back to their callbacks.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Net/TransferException.h"

namespace Kelvane::Net {

using RequestId = std::uint64_t;

// A small file (a version file, a manifest) fetched into memory.
struct MemoryRequest {
    std::string url = {};
    int timeoutSeconds = 0;  // whole request; 0: no limit beyond the stall limit
    // Bytes first to last (inclusive) only, asked with a Range header; a server that honours it answers 206 (the
    // result's status), one that ignores it sends the whole body with 200.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range = {};
};

// A file fetched to `target`. Bytes go to "<target>.part" and are hashed as they arrive; the part is renamed
// onto `target` only when the size and SHA-256 match what is expected. An interrupted part is resumed by the
// next request for the same target when the server still serves the same content.
struct FileRequest {
    std::string url = {};
    std::filesystem::path target = {};
    std::optional<std::uint64_t> expectedSize = {};
    std::string expectedSha256 = {};  // lower-case hex; empty: not checked
    int timeoutSeconds = 0;
    // Synced: the part's bytes are on disk before it gets the target's name, and the name before the request
    // succeeds. Unsynced: the verified part is renamed at once and reaches the disk with the system's write-back;
    // for callers that check the file again before they use it after a restart.
    bool syncBeforeRename = true;
};

struct FetchProgress {
    std::uint64_t bytesReceived = 0;  // of the whole file, resumed bytes included
    std::uint64_t bytesTotal = 0;     // 0 while unknown
};

struct FetchResult {
    bool succeeded = false;
    std::string error;                                 // why it failed, in words; empty on success
    TransferErrorKind kind = TransferErrorKind::None;  // what kind of failure
    long status = 0;                                   // the final HTTP status, 0 when no response came
    std::string body;                                  // memory requests only
    std::string etag;                                  // the response's validators, as sent
    std::string lastModified;
    std::uint64_t resumedFrom = 0;       // bytes of the file kept from an earlier try
    std::uint64_t bytesTransferred = 0;  // body bytes this request received
};

using CompletionCallback = std::function<void(FetchResult)>;
using ProgressCallback = std::function<void(const FetchProgress&)>;

}  // namespace Kelvane::Net
