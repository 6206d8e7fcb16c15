// Fuzzes the rules for where requests and the realtime connection may go and what they
// carry there: build_request's credentials, the redirect chain of a request
// (follow_redirect) and that of the WebSocket handshake (redirect_target and the
// handshake headers). Every decision is checked against curl's own URL parser, so that
// a URL the two read differently cannot carry a token to another host.
//
// Input: lines. The first byte chooses the service origin, the method, the tokens and
// whether there is a body; the first line (after that byte) is the path or URL of the
// request, every further line a redirect: its first byte picks the status, the rest is
// the Location.
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/http.h"
#include "backend/job_context.h"
#include "backend/realtime.h"
#include "backend/realtime_url.h"

namespace {

using namespace halvic;

// Aborting makes the fuzzer keep the input as a crash. The detail is printed with an explicit
// length because a string_view need not end in a null byte.
[[noreturn]] void broken(const char* what, std::string_view detail) {
    std::fprintf(stderr, "fuzz_redirects: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// Equality covers all three parts, so http and https on the same host and port count as different
// origins.
struct CurlOrigin {
    std::string scheme, host, port;
    bool operator==(const CurlOrigin&) const = default;
};

// Scheme, host (lower case) and port as curl reads the URL; none when curl refuses it.
std::optional<CurlOrigin> curl_origin(const std::string& url) {
    CURLU* handle = curl_url();
    if (!handle) return std::nullopt;
    std::optional<CurlOrigin> out;
    // Without the flag curl would refuse schemes it does not support, and wss URLs could not be
    // compared on a build that lacks them.
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            // Copies the strings, so they can be freed below whatever happens next.
            CurlOrigin origin{scheme, host, {}};
            if (curl_url_get(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
                origin.port = port;
            } else {
                origin.port = "443";  // wss: unknown to curl, 443 by the realtime rules
            }
            // Host names ignore case, and one of the bases has a capital letter. Only ASCII
            // letters are changed, independent of the locale.
            for (char& c : origin.host) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            for (char& c : origin.scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            out = std::move(origin);
        }
        // The pointers start as null and curl_free accepts null, so this also holds when only some
        // of the parts were read.
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(handle);
    return out;
}

// A URL curl could not read matches nothing, not even another unreadable one. The scheme is left
// out of the comparison.
bool same_host_and_port(const std::optional<CurlOrigin>& a, const std::optional<CurlOrigin>& b) {
    return a && b && a->host == b->host && a->port == b->port;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool has_credentials(const HttpRequest& request) {
    return std::any_of(request.headers.begin(), request.headers.end(), [](const HttpHeader& h) { return h.credential; });
}

// Gives at least one line, empty for empty input, which the caller's front() and begin() + 1
// depend on. A final newline adds an empty last line. The cap of 8 leaves one request line and up
// to seven redirects, which bounds the work per input.
std::vector<std::string_view> lines_of(std::string_view input) {
    std::vector<std::string_view> out;
    for (std::size_t begin = 0; begin <= input.size() && out.size() < 8;) {
        const std::size_t end = std::min(input.find('\n', begin), input.size());
        out.push_back(input.substr(begin, end - begin));
        begin = end + 1;
    }
    return out;
}

constexpr std::array<const char*, 3> kBases{"https://halvic.example", "https://127.0.0.1:8443", "https://Chat.example:9"};
constexpr std::array<const char*, 4> kMethods{"GET", "POST", "PATCH", "DELETE"};
// 200 is in the list so that answers which are no redirect are tried as well.
constexpr std::array<long, 7> kStatuses{301, 302, 303, 307, 308, 300, 200};

void check_request_chain(const std::string& base, std::uint8_t choice, std::string_view target,
                         const std::vector<std::string_view>& redirects) {
    const ServiceConfig service{base};
    // The bits of choice: 0x04 the session token, 0x08 the csrf token, 0x10 and 0x20 the method,
    // 0x40 the body. For example 0x5C sets both tokens and the body, and (0x5C >> 4) & 3 = 1 picks
    // POST; 0x5C % 3 = 2 has picked the third base.
    const std::optional<std::string> session = (choice & 0x04) ? std::optional<std::string>("s") : std::nullopt;
    const std::optional<std::string> csrf = (choice & 0x08) ? std::optional<std::string>("c") : std::nullopt;
    HttpRequest request = build_request(service, kMethods[(choice >> 4) & 3], target, session, csrf);
    const std::optional<CurlOrigin> service_origin = curl_origin(base);

    // Checked in both directions: credentials may go only to the service's own URL, and that URL
    // must carry them when there is a token. Otherwise a build_request that never attached any
    // would pass.
    if (has_credentials(request)) {
        if (!is_service_url(request.url, base)) broken("credentials for a URL that is not the service's", request.url);
        // A URL curl cannot read is never sent (a transport error); one it reads must be
        // the service's origin.
        const auto read_by_curl = curl_origin(request.url);
        if (read_by_curl && !(*read_by_curl == *service_origin)) {
            broken("credentials for a URL that curl reads as another origin", request.url);
        }
    } else if (is_service_url(request.url, base) && (session || csrf)) {
        broken("the service's own URL without its credentials", request.url);
    }

    std::optional<std::string> body;
    if (choice & 0x40) body = "{}";
    // A copy, because follow_redirect rewrites request.url, while the rule for the body compares
    // each hop with the first URL.
    const std::string first_url = request.url;
    for (const std::string_view line : redirects) {
        // An empty line ends the chain, which also makes reading line[0] below valid.
        if (line.empty()) break;
        // The cast keeps bytes above 127 from becoming a negative index. The byte '1' is 49, and
        // 49 % 7 = 0 gives 301; '0' is 48 and gives 200.
        const long status = kStatuses[static_cast<unsigned char>(line[0]) % kStatuses.size()];
        const std::string next(line.substr(1));
        // follow_redirect changes the request and the body in place, so the state before the hop
        // is saved for the comparisons below.
        const HttpRequest before = request;
        const bool had_body = body.has_value();
        // A refused redirect ends the chain. A status that is no redirect only skips its line, and
        // the next one is tried on the same request.
        if (!follow_redirect(request, body, status, next, first_url)) {
            if (!is_redirect_status(status)) continue;
            break;
        }
        if (!is_redirect_status(status)) broken("followed an answer that is no redirect", next);
        if (request.url != next) broken("the next hop is not the Location", next);
        if (starts_with(before.url, "https://") && !starts_with(next, "https://")) broken("from https to http", next);
        // From here on curl_origin(next) has a value, so the checks below may dereference it.
        if (!curl_origin(next)) broken("followed a Location curl cannot read", next);
        if (has_credentials(request)) {
            // Credentials can only be lost along the chain: once a hop has dropped them, a later
            // hop back to the service must not restore them.
            if (!has_credentials(before)) broken("credentials came back", next);
            if (!is_service_url(next, base) || !(*curl_origin(next) == *service_origin)) {
                broken("credentials carried to another origin", next);
            }
        }
        // A body survives only a 307 or 308, with its method unchanged, and only at the origin of
        // the first URL. Comparing with the first URL rather than the previous hop catches a body
        // that drifts away over several hops.
        if (body) {
            if (!had_body || (status != 307 && status != 308)) broken("a body appeared", next);
            if (request.method != before.method) broken("a body under another method", next);
            const auto first = curl_origin(first_url);
            if (!first || !(*first == *curl_origin(next))) broken("a body carried to another origin", next);
        }
        // These three statuses turn any method into GET, so a Content-Type left behind would
        // describe a body that is gone.
        if (status == 301 || status == 302 || status == 303) {
            if (request.method != "GET" || body || request.has_header("Content-Type")) broken("not a bodiless GET", next);
        }
    }
}

void check_realtime_chain(const std::string& base, std::string_view first, const std::vector<std::string_view>& redirects) {
    const std::string home = realtime_url(base);
    const std::optional<CurlOrigin> home_origin = curl_origin(home);
    // Sending no token is acceptable for any URL, so only headers with Authorization are checked:
    // first by the client's own origin rule, then by curl's reading. A URL curl refuses passes the
    // second check.
    const auto check_headers = [&](const std::string& url) {
        const auto headers = realtime_handshake_headers(url, base, "token");
        const bool authorized = std::any_of(headers.begin(), headers.end(), [](const WsHeader& h) { return h.name == "Authorization"; });
        if (!authorized) return;
        if (!same_ws_origin(url, home)) broken("the token for another realtime origin", url);
        const auto read_by_curl = curl_origin(url);
        if (read_by_curl && !same_host_and_port(read_by_curl, home_origin)) {
            broken("the token for a URL that curl reads as another origin", url);
        }
    };
    // Any URL the thread could be handed, then a chain of redirects from its own.
    check_headers(std::string(first));
    std::string url = home;
    for (const std::string_view line : redirects) {
        // The first byte is the status in the request chain; it is skipped here so that both
        // chains see the same Location.
        const std::string_view location = line.empty() ? line : line.substr(1);
        // Resolved against the current URL, not home, so a relative Location follows the hops made
        // so far. A refused one leaves url as it was, and the next line is tried from there.
        const auto next = redirect_target(url, location);
        if (!next) continue;
        const auto parsed = parse_ws_url(*next);
        if (!parsed) broken("a redirect target that does not parse", *next);
        // Parsing the target and printing it again must give the same text, so no second spelling
        // of a URL gets through.
        if (parsed->text() != *next) broken("a redirect target that is not in its own form", *next);
        if (!starts_with(*next, "wss://")) broken("a redirect away from wss", *next);
        for (const char c : *next) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte <= 0x20 || byte == 0x7F) broken("a redirect target with a blank or control byte", *next);
        }
        // Covers a Location that begins with two slashes too: it has to be refused or stay at the
        // current origin.
        if (!location.empty() && location.front() == '/' && !same_ws_origin(*next, url)) {
            broken("a path redirect that changed the origin", *next);
        }
        // Resolving an absolute target once more must give it back unchanged; otherwise the URL
        // that was checked and the one used later could differ.
        if (redirect_target(url, *next) != next) broken("a redirect target that moves again", *next);
        check_headers(*next);
        url = *next;
    }
}

}  // namespace

// libFuzzer calls this once before the first input, so curl's global setup is done before any URL
// is parsed.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The choice byte must exist; an input of just that byte is valid and gives an empty request
    // line.
    if (size == 0) return 0;
    const std::uint8_t choice = data[0];
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::vector<std::string_view> lines = lines_of(input);
    // Both chains run on the same base and the same lines. The lines are views into data, which
    // stays valid for the whole call.
    const std::string base = kBases[choice % kBases.size()];
    const std::vector<std::string_view> redirects(lines.begin() + 1, lines.end());
    check_request_chain(base, choice, lines.front(), redirects);
    check_realtime_chain(base, lines.front(), redirects);
    return 0;
}
