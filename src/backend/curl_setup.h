// The libcurl set-up that every request to the service shares: one global initialisation,
// the compiled-in roots as the only trust, and the filter that keeps control characters
// out of header lines.
#pragma once

#include <chrono>
#include <string>

#include <curl/curl.h>

#include "backend/http.h"

namespace halvic {

void ensure_curl_initialised();

// False for a header whose name or value would let curl send a line of its choosing.
bool is_sendable_header(const HttpHeader& header);
// The line curl takes for a header ("Name;" stands for an empty value, "Name:" would remove it).
std::string curl_header_line(const HttpHeader& header);

// URL, no signals, http(s) only, no automatic redirects, the overall time-out, and TLS
// 1.2 or later verified against the compiled-in roots alone. False when curl refused an option.
bool set_common_options(CURL* easy, const std::string& url, std::chrono::milliseconds timeout);

}  // namespace halvic
