#include "app/dropped_files.h"

#include "records/ascii_case.h"
#include "records/hex.h"

namespace halvic {

namespace {

// The scheme of a URI ("https" of "https://..."), none when the text has none. A single
// letter before ":\" or ":/" is a drive of a Windows path, not a scheme.
std::optional<std::string_view> scheme_of(std::string_view text) {
    const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (text.empty() || !is_alpha(text[0])) return std::nullopt;
    std::size_t end = 1;
    while (end < text.size() && (is_alpha(text[end]) || (text[end] >= '0' && text[end] <= '9') || text[end] == '+' ||
                                 text[end] == '-' || text[end] == '.')) {
        ++end;
    }
    if (end == text.size() || text[end] != ':') return std::nullopt;
    if (end == 1 && end + 1 < text.size() && (text[end + 1] == '\\' || text[end + 1] == '/')) return std::nullopt;
    return text.substr(0, end);
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_digit_value(text[i + 1]);
        const int low = hex_digit_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // A NUL would end the path early when it is opened: another file than the one named.
        if (high == 0 && low == 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

}  // namespace

std::optional<std::string> dropped_item_path(std::string_view text) {
    if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
    const std::optional<std::string_view> scheme = scheme_of(text);
    if (!scheme) return std::string(text);
    if (!equals_ignoring_ascii_case(*scheme, "file")) return std::nullopt;
    std::string_view rest = text.substr(scheme->size() + 1);
    if (rest.starts_with("//")) {
        // file://host/path: only this machine's files.
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !equals_ignoring_ascii_case(host, "localhost")) return std::nullopt;
        rest.remove_prefix(slash);
    }
    if (!rest.starts_with('/')) return std::nullopt;
    return percent_decode(rest);
}

}  // namespace halvic
