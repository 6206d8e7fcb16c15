// ReadError: the failure of a record read. Its text follows the reading rules' templates
// and is never shown to the user; callers only tell success from failure.
#pragma once

#include <exception>
#include <string>

namespace halvic {

struct ReadError {
    std::string text;
};

// Thrown inside a read and caught by the reader entry points; never crosses them.
class ReadFailure : public std::exception {
public:
    explicit ReadFailure(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

}  // namespace halvic
