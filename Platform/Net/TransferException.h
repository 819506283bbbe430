#pragma once
// What a failed transfer was, beside its text: the kind a caller can act on (a server that refused, content
// that is not what was expected, a disk that refused the bytes), kept as the failure travels up as an exception.

#include <exception>
#include <string>

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Net {

enum class TransferErrorKind {
    None,          // succeeded, or a failure of no kind below
    Network,       // no answer: the connection, the name, a stall or a timeout
    TooSlow,       // the server sent too few bytes a second for too long (HttpSettings::minBytesPerSecond)
    Certificate,   // the server's HTTPS certificate was refused (another CA, expired, another host)
    HttpStatus,    // the server answered with an error status
    SizeMismatch,  // the bytes are not as many as expected
    HashMismatch,  // the bytes are not the expected ones
    DiskWrite,     // the part or the file could not be written (a full disk, a file-size limit)
    Cancelled,
};

class TransferException : public IOException {
public:
    TransferException(std::string message, TransferErrorKind kind, long httpStatus = 0)
        : IOException(std::move(message)), _kind(kind), _httpStatus(httpStatus) {}
    const char* TypeName() const noexcept override { return "TransferException"; }

    TransferErrorKind Kind() const noexcept { return _kind; }
    // The status of the server's last answer (the refusing one when Kind() is HttpStatus); 0 when none came.
    long HttpStatus() const noexcept { return _httpStatus; }

private:
    TransferErrorKind _kind;
    long _httpStatus;
};

// `error` again with `message` in place of its own: a TransferException keeps its kind and status, any other
// error becomes an IOException.
[[noreturn]] inline void RethrowWithMessage(const std::exception_ptr& error, std::string message) {
    try {
        std::rethrow_exception(error);
    } catch (const TransferException& transfer) {
        throw TransferException(std::move(message), transfer.Kind(), transfer.HttpStatus());
    } catch (...) {
        throw IOException(std::move(message));
    }
}

}  // namespace Kelvane::Net
