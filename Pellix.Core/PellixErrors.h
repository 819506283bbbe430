#pragma once
// The error kinds the serializer raises. Each derives from the standard exception that fits it and from
// PellixError, so a front end can catch every serializer failure with one handler.

#include <stdexcept>
#include <string>

namespace Pellix::Core {

class PellixError {
public:
    virtual ~PellixError() = default;

    virtual const char* what() const noexcept = 0;
    // Short type name as shown in logs, e.g. "ArgumentOutOfRangeError".
    virtual const char* TypeName() const noexcept = 0;

protected:
    PellixError() = default;
    PellixError(const PellixError&) = default;
    PellixError& operator=(const PellixError&) = default;
};

// A one-byte read (header, boolean, 8-bit integer, optional flag) on exhausted data.
class IndexOutOfRangeError : public std::out_of_range, public PellixError {
public:
    explicit IndexOutOfRangeError(const std::string& message) : std::out_of_range(message) {}
    const char* what() const noexcept override { return std::out_of_range::what(); }
    const char* TypeName() const noexcept override { return "IndexOutOfRangeError"; }
};

// A read needing more bytes than remain, an impossible length, a position or count outside its range.
class ArgumentOutOfRangeError : public std::out_of_range, public PellixError {
public:
    ArgumentOutOfRangeError(const std::string& message, std::string paramName)
        : std::out_of_range(message), _paramName(std::move(paramName)) {}
    const char* what() const noexcept override { return std::out_of_range::what(); }
    const char* TypeName() const noexcept override { return "ArgumentOutOfRangeError"; }
    const std::string& ParamName() const noexcept { return _paramName; }

private:
    std::string _paramName;
};

class ArgumentError : public std::invalid_argument, public PellixError {
public:
    ArgumentError(const std::string& message, std::string paramName)
        : std::invalid_argument(message), _paramName(std::move(paramName)) {}
    const char* what() const noexcept override { return std::invalid_argument::what(); }
    const char* TypeName() const noexcept override { return "ArgumentError"; }
    const std::string& ParamName() const noexcept { return _paramName; }

private:
    std::string _paramName;
};

class ArgumentNullError : public ArgumentError {
public:
    explicit ArgumentNullError(std::string paramName)
        : ArgumentError("Value cannot be null. (Parameter '" + paramName + "')", paramName) {}
    ArgumentNullError(const std::string& message, std::string paramName)
        : ArgumentError(message, std::move(paramName)) {}
    const char* TypeName() const noexcept override { return "ArgumentNullError"; }
};

class InvalidOperationError : public std::logic_error, public PellixError {
public:
    explicit InvalidOperationError(const std::string& message) : std::logic_error(message) {}
    const char* what() const noexcept override { return std::logic_error::what(); }
    const char* TypeName() const noexcept override { return "InvalidOperationError"; }
};

class InvalidCastError : public std::logic_error, public PellixError {
public:
    explicit InvalidCastError(const std::string& message) : std::logic_error(message) {}
    const char* what() const noexcept override { return std::logic_error::what(); }
    const char* TypeName() const noexcept override { return "InvalidCastError"; }
};

class NotSupportedError : public std::logic_error, public PellixError {
public:
    explicit NotSupportedError(const std::string& message) : std::logic_error(message) {}
    const char* what() const noexcept override { return std::logic_error::what(); }
    const char* TypeName() const noexcept override { return "NotSupportedError"; }
};

// The general serializer error: a type without a registered serializer, an unknown type id.
class SerializerError : public std::runtime_error, public PellixError {
public:
    explicit SerializerError(const std::string& message) : std::runtime_error(message) {}
    const char* what() const noexcept override { return std::runtime_error::what(); }
    const char* TypeName() const noexcept override { return "SerializerError"; }
};

}  // namespace Pellix::Core
