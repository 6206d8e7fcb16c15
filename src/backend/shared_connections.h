// What requests share so that the next one to a host is cheap: TLS sessions and DNS
// answers across all threads (libcurl's share handle with its locks), and each thread's
// idle connections (one multi handle per thread whose connection cache outlives each
// transfer, so the jobs that follow on the same job worker reuse them) and easy handles. libcurl keys
// both by scheme, host, port and TLS settings, so nothing is reused across origins; the
// headers, and with them the credentials, are set per request as before.
//
// Connections are not pooled across threads: libcurl's shared connection cache
// (CURL_LOCK_DATA_CONNECT) is not safe between concurrent threads, a fault libcurl lists
// among its known bugs.
#pragma once

#include <curl/curl.h>

namespace halvic {

// For CURLOPT_SHARE: TLS sessions and DNS. Null while sharing is off.
CURLSH* shared_sessions();

// The calling thread's multi handle, whose idle connections later transfers on this
// thread reuse. Null while sharing is off (each transfer then has its own).
CURLM* thread_multi_handle();

// An easy handle for one transfer on the calling thread: one of the thread's idle ones
// while sharing is on (making and freeing a handle costs more than the reset that
// readies an old one), else a new one. Null when libcurl cannot make one.
CURL* take_easy_handle();
// Hands the handle back after its transfer (out of any multi handle): it is reset to
// libcurl's defaults, so the next transfer starts from nothing this one set, and kept
// for the thread's next transfer, or freed.
void give_back_easy_handle(CURL* easy);

// On unless turned off; the benchmark turns it off to measure what it saves.
void set_connection_sharing(bool on);

}  // namespace halvic
