#include "Platform/Net/Transfer.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Net/HttpErrors.h"

namespace Kelvane::Net {

namespace {

static_assert(CURL_ERROR_SIZE <= 256, "Transfer::_errorBuffer holds CURL_ERROR_SIZE bytes");

// Loopback never goes through a proxy, whatever the environment says.
constexpr const char* kNoProxy = "127.0.0.1,localhost,::1";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// Header lines arrive with their CRLF; it is cut so that an ETag can be compared and later sent
// back as If-Range.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// "bytes 100-199/200" starts at 100.
std::optional<std::uint64_t> RangeStart(std::string_view contentRange) {
    if (!StartsWithNoCase(contentRange, "bytes ")) return std::nullopt;
    contentRange.remove_prefix(6);
    std::uint64_t start = 0;
    const auto [end, error] = std::from_chars(contentRange.data(), contentRange.data() + contentRange.size(), start);
    if (error != std::errc{} || end == contentRange.data() + contentRange.size() || *end != '-') return std::nullopt;
    return start;
}

// curl_easy_setopt is variadic and converts nothing, so numeric options must be passed as long
// (1L, static_cast<long>); an int could be misread.
template <typename T>
void Set(CURL* easy, CURLoption option, T value) {
    if (curl_easy_setopt(easy, option, value) != CURLE_OK) {
        throw InvalidOperationException(fmt::format("libcurl refused option {}", static_cast<int>(option)));
    }
}

}  // namespace

Transfer::Transfer(RequestId id, MemoryRequest request, const HttpSettings& settings)
    : _id(id),
      _url(std::move(request.url)),
      _server(HostOf(_url)),
      _toFile(false),
      _timeoutSeconds(request.timeoutSeconds),
      _memoryRange(request.range),
      _settings(settings) {}

Transfer::Transfer(RequestId id, FileRequest request, const HttpSettings& settings)
    : _id(id),
      _url(request.url),
      _server(HostOf(_url)),
      _toFile(true),
      _file(std::move(request)),
      _timeoutSeconds(_file.timeoutSeconds),
      _settings(settings) {}

// libcurl does not copy the header list, so it is freed only after the handle that refers to it.
Transfer::~Transfer() {
    if (_easy != nullptr) curl_easy_cleanup(_easy);
    curl_slist_free_all(_headers);
}

std::optional<FetchResult> Transfer::Prepare(const TransferContext& context) {
    _easy = curl_easy_init();
    if (_easy == nullptr) return Result(false, "libcurl could not create a transfer for " + _url);
    if (_toFile) {
        std::error_code error;
        std::filesystem::create_directories(_file.target.parent_path(), error);
        _partial.emplace(_file.target);
        _sink = std::make_unique<FileSink>(context.writers, *_partial, _hash, _settings.diskQueueBytes,
                                           [resume = context.resume, id = _id] { resume(id); });
        _offset = ResumePoint();
        if (_file.expectedSize && _offset == *_file.expectedSize) {
            _received = _offset;
            return Complete();
        }
    }
    Configure(context.multiplexed);
    _lastActivity = std::chrono::steady_clock::now();
    _windowStart = _lastActivity;
    return std::nullopt;
}

// The bytes of an earlier try that this one keeps; their hash is taken up again from the part on disk.
std::uint64_t Transfer::ResumePoint() {
    const auto kept = _partial->Resumable();
    if (kept == 0) return 0;
    const bool fits = !_file.expectedSize || kept <= *_file.expectedSize;
    if (fits && _partial->HashExisting(_hash, kept)) return kept;
    // A part longer than the expected size cannot be a prefix of the file. The hash is reset too,
    // because a read that failed midway may already have fed it some bytes.
    _partial->Discard();
    _hash.Reset();
    return 0;
}

void Transfer::Configure(bool multiplexed) {
    Set(_easy, CURLOPT_URL, _url.c_str());
    Set(_easy, CURLOPT_PRIVATE, this);
    Set(_easy, CURLOPT_NOSIGNAL, 1L);
    Set(_easy, CURLOPT_PROTOCOLS_STR, "http,https");
    Set(_easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // HTTP/2 over HTTPS when the server offers it. To a server that multiplexes, a request waits for a connection
    // being set up rather than opening one of its own.
    Set(_easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    Set(_easy, CURLOPT_PIPEWAIT, multiplexed ? 1L : 0L);
    Set(_easy, CURLOPT_FOLLOWLOCATION, 1L);
    Set(_easy, CURLOPT_MAXREDIRS, static_cast<long>(_settings.maxRedirects));
    Set(_easy, CURLOPT_SSL_VERIFYPEER, 1L);
    Set(_easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!_settings.caBundle.empty()) Set(_easy, CURLOPT_CAINFO, _settings.caBundle.c_str());
    Set(_easy, CURLOPT_NOPROXY, kNoProxy);
    Set(_easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(_settings.connectTimeoutSeconds));
    if (_settings.tcpFastOpen) Set(_easy, CURLOPT_TCP_FASTOPEN, 1L);
    Set(_easy, CURLOPT_TIMEOUT, static_cast<long>(std::max(0, _timeoutSeconds)));
    Set(_easy, CURLOPT_NOPROGRESS, 0L);
    Set(_easy, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
    Set(_easy, CURLOPT_XFERINFODATA, this);
    Set(_easy, CURLOPT_BUFFERSIZE, 256L * 1024L);
    Set(_easy, CURLOPT_ERRORBUFFER, _errorBuffer);
    Set(_easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    Set(_easy, CURLOPT_HEADERDATA, this);
    Set(_easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    Set(_easy, CURLOPT_WRITEDATA, this);
    if (_memoryRange) {
        const auto range = fmt::format("{}-{}", _memoryRange->first, _memoryRange->second);
        Set(_easy, CURLOPT_RANGE, range.c_str());
    }
    if (_offset > 0) {
        const auto range = fmt::format("{}-", _offset);
        Set(_easy, CURLOPT_RANGE, range.c_str());
        _headers = curl_slist_append(_headers, ("If-Range: " + _partial->Saved().IfRange()).c_str());
        Set(_easy, CURLOPT_HTTPHEADER, _headers);
    }
}

std::size_t Transfer::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    const std::string_view line(data, size * count);
    if (StartsWithNoCase(line, "HTTP/")) {  // a new response (after a redirect or an interim answer)
        transfer._etag.clear();
        transfer._lastModified.clear();
        transfer._contentRange.clear();
    } else if (StartsWithNoCase(line, "etag:")) {
        transfer._etag = Trimmed(line.substr(5));
    } else if (StartsWithNoCase(line, "last-modified:")) {
        transfer._lastModified = Trimmed(line.substr(14));
    } else if (StartsWithNoCase(line, "content-range:")) {
        transfer._contentRange = Trimmed(line.substr(14));
    }
    // Any other count makes libcurl abort the transfer.
    return size * count;
}

std::size_t Transfer::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(data), size * count);
    if (!transfer._begun) {
        transfer._begun = true;
        if (!transfer.Begin()) return CURL_WRITEFUNC_ERROR;
    }
    if (transfer._sink && !transfer._sink->HasRoom()) {
        transfer._paused = true;
        return CURL_WRITEFUNC_PAUSE;  // delivered again on Resume()
    }
    return transfer.Store(bytes) ? bytes.size() : CURL_WRITEFUNC_ERROR;
}

// libcurl calls this at least about once a second, also while nothing arrives: the stall limit and the minimum rate
// are checked here (libcurl's own low-speed limit averages over several seconds and reacts late).
int Transfer::OnProgress(void* self, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
    auto& transfer = *static_cast<Transfer*>(self);
    if (transfer.KeepsPace(std::chrono::steady_clock::now())) return 0;
    // The connection is suspect (an address gone, a link that lost its way): the next try must not be handed it
    // from the pool, where it would stall again while TCP backs off. Read by libcurl when the transfer ends.
    curl_easy_setopt(transfer._easy, CURLOPT_FORBID_REUSE, 1L);
    return 1;  // aborts the transfer
}

// Both count from the moment the request is sent (setting the connection up is bounded by the connect timeout)
// and not while the transfer waits for the disk.
bool Transfer::KeepsPace(std::chrono::steady_clock::time_point now) {
    long requestBytes = 0;
    curl_easy_getinfo(_easy, CURLINFO_REQUEST_SIZE, &requestBytes);
    if (requestBytes == 0 || _paused) {
        _lastActivity = _windowStart = now;
        _lastSeen = _windowBytes = _transferred;
        return true;
    }
    if (_transferred != _lastSeen) {
        _lastSeen = _transferred;
        _lastActivity = now;
    } else if (now - _lastActivity >= std::chrono::seconds(_settings.stallSeconds)) {
        _failure = TransportError(CURLE_OPERATION_TIMEDOUT,
                                  fmt::format("No data received for {} seconds", _settings.stallSeconds), 0, _url);
        _failureKind = TransferErrorKind::Network;
        return false;
    }
    const auto window = std::chrono::seconds(_settings.minRateWindowSeconds);
    if (_settings.minBytesPerSecond == 0 || now - _windowStart < window) return true;
    const auto wanted = _settings.minBytesPerSecond * static_cast<std::uint64_t>(_settings.minRateWindowSeconds);
    if (_transferred - _windowBytes < wanted) {
        _failure = TooSlowError(_settings.minBytesPerSecond, _settings.minRateWindowSeconds, _url);
        _failureKind = TransferErrorKind::TooSlow;
        return false;
    }
    _windowStart = now;
    _windowBytes = _transferred;
    return true;
}

// The response's headers are in: decides whether its body is wanted and where it goes.
bool Transfer::Begin() {
    curl_easy_getinfo(_easy, CURLINFO_RESPONSE_CODE, &_status);
    if (_status < 200 || _status >= 300) {
        _failure = HttpStatusError(_status, _url);
        _failureKind = TransferErrorKind::HttpStatus;
        return false;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (!_toFile) {
        _total = length > 0 ? static_cast<std::uint64_t>(length) : 0;
        return true;
    }
    return BeginFile(length);
}

// The part is opened by the sink's writing item; a failure to open it fails the transfer at its next chunk or at its
// end, as a failed write does.
bool Transfer::BeginFile(std::int64_t length) {
    const auto name = _file.target.filename().string();
    if (_status == 206) {
        const auto& saved = _partial->Saved();
        const bool sameContent = !saved.etag.empty() && !_etag.empty() ? saved.etag == _etag : true;
        if (RangeStart(_contentRange) != _offset || !sameContent) {
            _failure = fmt::format("The server answered the resume of {} with other content ({}) for {}", name,
                                   _contentRange.empty() ? "no Content-Range" : _contentRange, _url);
            _failureKind = TransferErrorKind::HashMismatch;
            _discardOnFailure = true;
            return false;
        }
        _received = _offset;
        _total = length >= 0 ? _offset + static_cast<std::uint64_t>(length) : 0;
    } else {
        // The whole body: the range was ignored or the content changed. Start the file again.
        _offset = 0;
        _received = 0;
        _hash.Reset();
        _total = length >= 0 ? static_cast<std::uint64_t>(length) : 0;
    }
    if (_file.expectedSize && _total != 0 && _total != *_file.expectedSize) {
        _failure = SizeMismatchError(_file.target, *_file.expectedSize, _total);
        _failureKind = TransferErrorKind::SizeMismatch;
        _discardOnFailure = true;
        return false;
    }
    if (_status == 206) {
        _sink->Continue();
    } else {
        _sink->Restart(Validator{_etag, _lastModified, _total});
    }
    if (_total == 0 && _file.expectedSize) _total = *_file.expectedSize;
    return true;
}

bool Transfer::Store(std::span<const std::uint8_t> bytes) {
    if (_toFile) {
        if (_file.expectedSize && _received + bytes.size() > *_file.expectedSize) {
            _failure = SizeMismatchError(_file.target, *_file.expectedSize, _received + bytes.size());
            _failureKind = TransferErrorKind::SizeMismatch;
            _discardOnFailure = true;
            return false;
        }
        if (const int error = _sink->Error(); error != 0) {
            _failure = WriteError(_partial->PartPath(), error);
            _failureKind = TransferErrorKind::DiskWrite;
            return false;
        }
        _sink->Push(bytes);
    } else {
        if (_body.size() + bytes.size() > _settings.maxMemoryBodyBytes) {
            _failure = fmt::format("Response larger than {} bytes for {}", _settings.maxMemoryBodyBytes, _url);
            _failureKind = TransferErrorKind::SizeMismatch;
            return false;
        }
        _body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    _received += bytes.size();
    _transferred += bytes.size();
    return true;
}

std::optional<FetchResult> Transfer::Finish(int curlCode) {
    if (_failure.empty() && curlCode == CURLE_OK && !_begun) {  // an empty body never reached OnBody
        _begun = true;
        Begin();
    }
    if (_sink) {
        _sink->Complete();
        if (const int error = _sink->Error(); error != 0 && _failure.empty()) {
            _failure = WriteError(_partial->PartPath(), error);
            _failureKind = TransferErrorKind::DiskWrite;
        }
    }
    if (!_failure.empty()) return Fail(std::move(_failure), _failureKind, _discardOnFailure);
    if (curlCode != CURLE_OK) {
        long osErrno = 0;
        curl_easy_getinfo(_easy, CURLINFO_OS_ERRNO, &osErrno);
        if (curlCode == CURLE_PEER_FAILED_VERIFICATION) {
            return Fail(CertificateError(_errorBuffer, _url), TransferErrorKind::Certificate, false);
        }
        return Fail(TransportError(curlCode, _errorBuffer, osErrno, _url), TransferErrorKind::Network, false);
    }
    if (!_toFile) return Result(true, {});
    if (auto failed = Verify()) return failed;
    if (_file.syncBeforeRename) return std::nullopt;
    try {
        _partial->CommitUnsynced();
    } catch (const std::exception& error) {
        return Committed(MessageOf(error));
    }
    return Committed({});
}

FetchResult Transfer::Committed(std::string error) {
    if (!error.empty()) return Fail(std::move(error), TransferErrorKind::DiskWrite, false);
    return Result(true, {});
}

// Every byte is in: the part may become the target only when its size and hash are the expected ones.
std::optional<FetchResult> Transfer::Verify() {
    if (_file.expectedSize && _received != *_file.expectedSize) {
        return Fail(SizeMismatchError(_file.target, *_file.expectedSize, _received), TransferErrorKind::SizeMismatch,
                    true);
    }
    const auto actual = _hash.FinishHex();
    if (!_file.expectedSha256.empty() && actual != _file.expectedSha256) {
        return Fail(HashMismatchError(_file.target, _file.expectedSha256, actual), TransferErrorKind::HashMismatch,
                    true);
    }
    return std::nullopt;
}

// A part found complete on disk: verified and committed at once.
FetchResult Transfer::Complete() {
    if (auto failed = Verify()) return std::move(*failed);
    try {
        _partial->Commit();
    } catch (const std::exception& error) {
        return Fail(MessageOf(error), TransferErrorKind::DiskWrite, false);
    }
    return Result(true, {});
}

FetchResult Transfer::Fail(std::string error, TransferErrorKind kind, bool discardPart) {
    if (_partial) {
        if (discardPart) {
            _partial->Discard();
        } else {
            _partial->Close();
        }
    }
    return Result(false, std::move(error), kind);
}

FetchResult Transfer::Result(bool succeeded, std::string error, TransferErrorKind kind) {
    FetchResult result;
    result.succeeded = succeeded;
    result.error = std::move(error);
    result.kind = kind;
    result.status = _status;
    if (succeeded) result.body = std::move(_body);
    result.etag = _etag;
    result.lastModified = _lastModified;
    result.resumedFrom = _status == 206 ? _offset : 0;
    result.bytesTransferred = _transferred;
    return result;
}

void Transfer::Resume() {
    _paused = false;
    if (_easy != nullptr) curl_easy_pause(_easy, CURLPAUSE_CONT);
}

bool Transfer::Multiplexed() const {
    long version = 0;
    curl_easy_getinfo(_easy, CURLINFO_HTTP_VERSION, &version);
    return version >= CURL_HTTP_VERSION_2_0;
}

void Transfer::Abandon() noexcept {
    // Writers may still hold chunks for the part, so its file is closed only once they are done.
    if (_sink) _sink->WaitIdle();
    if (_partial) _partial->Close();
}

std::optional<FetchProgress> Transfer::TakeProgress() {
    // _reported starts at the largest value, so the first call gives a progress even at 0 bytes.
    if (_received == _reported) return std::nullopt;
    _reported = _received;
    return FetchProgress{_received, _total};
}

}  // namespace Kelvane::Net
