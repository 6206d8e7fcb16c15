// UrlOpener: hands a link to the desktop's default handler and goes on at once; whether
// the handler succeeds is not reported.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace halvic {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open_url(const std::string& url) = 0;
};

// Whether a URL may go to a handler process at all: not empty, not starting with "-" and
// free of control bytes (below 32, or 127), so that it stays one harmless argument.
bool url_is_passable(std::string_view url);

// xdg-open, else gio open, with the URL as one argument and no shell.
std::shared_ptr<UrlOpener> desktop_url_opener();

}  // namespace halvic
