/*
 * Checks a URL and passes it to one of two desktop launchers, trying the second when starting the
 * first reports false.
 */
#include "platform/url_opener.h"

#include "platform/process_spawn.h"

namespace halvic {

namespace {

class DesktopUrlOpener final : public UrlOpener {
public:
    void open_url(const std::string& url) override {
        if (!url_is_passable(url)) return;
        if (launch_program({"xdg-open", url})) return;
        launch_program({"gio", "open", url});
    }
};

}  // namespace

bool url_is_passable(std::string_view url) {
    // A leading "-" would read as an option of the handler.
    if (url.empty() || url.front() == '-') return false;
    // Read as unsigned char because a signed one makes UTF-8 bytes from 0x80 up negative, hence
    // below 32.
    for (unsigned char c : url) {
        if (c < 32 || c == 127) return false;
    }
    return true;
}

std::shared_ptr<UrlOpener> desktop_url_opener() { return std::make_shared<DesktopUrlOpener>(); }

}  // namespace halvic
