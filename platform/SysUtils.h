#pragma once
// The class library's exception family. Messages are GBK text like every
// other text of the program; what() gives them as UTF-8 for Qt and logs.
#include <stdexcept>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string ansiMessage);
    const std::string& Message() const { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    std::string message_;
    std::string utf8_;
};

// A number text that the integer conversion rejects.
class EConvertError : public Exception { using Exception::Exception; };
// Open, read, write or close of a file failed.
class EInOutError : public Exception { using Exception::Exception; };
// A file could not be opened for reading.
class EFOpenError : public Exception { using Exception::Exception; };
// A file could not be created.
class EFCreateError : public Exception { using Exception::Exception; };
// An operating-system call failed.
class EOSError : public Exception { using Exception::Exception; };
// A picture file that its reader cannot decode.
class EInvalidGraphic : public Exception { using Exception::Exception; };

// Text quoted in a message: in double quotes, cut to a few hundred
// characters so that a box never grows wider than the screen.
std::string QuoteForMessage(const std::string& ansi);
// The same cut without the quotes.
std::string CutForMessage(const std::string& ansi);

// "'%s' is not a valid integer value"
[[noreturn]] void RaiseConvertError(const std::string& text);

// The class library's strict integer conversion: optional sign and decimal
// digits within the 32-bit range, else EConvertError.
int StrToInt(const std::string& s);
