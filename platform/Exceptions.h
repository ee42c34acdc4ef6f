#pragma once
// The exception classes of the original runtime: a general Exception carrying a user-readable
// message, and the descendants that the device and file code raise. A message is either one text
// whatever the language (a system's own error text) or an English and a Russian twin.
#include <exception>
#include <string>

#include "texts/LocStr.h"

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(message), FMessageRu(std::move(message)) {}
    Exception(std::string english, std::string russian) : FMessage(std::move(english)), FMessageRu(std::move(russian)) {}
    explicit Exception(const TLocStr& text) : FMessage(Localize(text, "en")), FMessageRu(Localize(text, "ru")) {}
    // the English text (or the one text)
    const std::string& Message() const noexcept { return FMessage; }
    // the text in the user's language ("ru" exactly selects Russian, as Localize does)
    const std::string& Message(const std::string& lang) const noexcept { return lang == "ru" ? FMessageRu : FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

protected:
    void SetMessages(std::string english, std::string russian)
    {
        FMessage = std::move(english);
        FMessageRu = std::move(russian);
    }

private:
    std::string FMessage;
    std::string FMessageRu;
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
