#pragma once
// The exception classes of the original runtime: a general Exception carrying a user-readable
// message, and the descendants that the device and file code raise.
#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

// input/output failures; ErrorCode keeps its default 0 when created with a message alone
class EInOutError : public Exception {
public:
    using Exception::Exception;
    int ErrorCode = 0;
};

// invalid date/time parts, and text formatting errors
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// malformed input files (the HEX loader)
class EFormatError : public Exception {
public:
    using Exception::Exception;
};
