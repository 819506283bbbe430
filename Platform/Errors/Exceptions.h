#pragma once
// The error kinds every Kelvane layer raises. Messages are the system's fixed texts;
// the argument kinds also carry the name of the offending argument.

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace Kelvane {

class Exception : public std::exception {
public:
    explicit Exception(std::string message);

    const char* what() const noexcept override { return _message.c_str(); }
    const std::string& Message() const noexcept { return _message; }
    // Short type name as shown in logs, e.g. "InvalidOperationException".
    virtual const char* TypeName() const noexcept { return "Exception"; }
    // Return addresses captured when the error was made (may be empty).
    const std::vector<void*>& Trace() const noexcept { return _trace; }
    // The trace of the game script that raised the error ("stack traceback: ..."); empty for native errors.
    virtual std::string ScriptTrace() const { return {}; }

private:
    std::string _message;
    std::vector<void*> _trace;
};

#define KELVANE_EXCEPTION(Name, Base)                                    \
    class Name : public Base {                                           \
    public:                                                              \
        using Base::Base;                                                \
        const char* TypeName() const noexcept override { return #Name; } \
    }

class ArgumentException : public Exception {
public:
    ArgumentException(std::string message, std::string paramName)
        : Exception(std::move(message)), _paramName(std::move(paramName)) {}
    const std::string& ParamName() const noexcept { return _paramName; }
    const char* TypeName() const noexcept override { return "ArgumentException"; }

private:
    std::string _paramName;
};

KELVANE_EXCEPTION(ArgumentNullException, ArgumentException);
KELVANE_EXCEPTION(ArgumentOutOfRangeException, ArgumentException);
KELVANE_EXCEPTION(IndexOutOfRangeException, Exception);
KELVANE_EXCEPTION(InvalidOperationException, Exception);
KELVANE_EXCEPTION(NotSupportedException, Exception);
KELVANE_EXCEPTION(InvalidCastException, Exception);
KELVANE_EXCEPTION(IOException, Exception);
KELVANE_EXCEPTION(FileNotFoundException, IOException);
KELVANE_EXCEPTION(CryptographicException, Exception);

class OperationCanceledException : public Exception {
public:
    OperationCanceledException() : Exception("The operation was canceled.") {}
    using Exception::Exception;
    const char* TypeName() const noexcept override { return "OperationCanceledException"; }
};

#undef KELVANE_EXCEPTION

// The message of any error: Message() for ours, what() otherwise.
std::string MessageOf(const std::exception& error);
std::string MessageOf(const std::exception_ptr& error);

// Outside text as an error message shows it: whole when it has at most head + tail bytes, otherwise its first
// `head` and last `tail` bytes around "...", each cut moved to fall between UTF-8 characters.
std::string ShownInMessage(std::string_view text, std::size_t head, std::size_t tail);

// "Type: message" followed by the stack trace, one frame per line, where one was captured.
std::string FullText(const std::exception& error);
std::string FullText(const std::exception_ptr& error);

}  // namespace Kelvane
