/*
 * Hands out two libcurl handles, each created on first use: one share handle for the whole process
 * and one multi handle for each thread. An atomic flag is read on every call, and while it is off
 * callers get null. Null also comes back when libcurl could not create or set up the handle, so
 * callers must cope with it at any time.
 */
#include "backend/shared_connections.h"

#include <array>
#include <atomic>
#include <mutex>

#include "backend/curl_setup.h"

namespace halvic {

namespace {

// Idle connections a thread keeps: the service and a few image hosts.
constexpr long kConnectionsPerThread = 8;

std::atomic<bool> g_sharing{true};

struct SessionShare {
    CURLSH* handle = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;  // one per kind of data, as libcurl asks

    // The mutex is chosen by the kind of data, so a DNS lookup does not wait for a TLS session. It
    // is taken exclusively even when libcurl asks for shared access.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<SessionShare*>(self)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<SessionShare*>(self)->locks[static_cast<std::size_t>(data)].unlock();
    }

    SessionShare() {
        ensure_curl_initialised();
        handle = curl_share_init();
        if (!handle) return;
        // The lock functions and their pointer are set before any data is shared, and the chain
        // stops at the first failure. As libcurl keeps this pointer, the object must not move.
        const bool ok = curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &SessionShare::lock) == CURLSHE_OK &&
                        curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &SessionShare::unlock) == CURLSHE_OK &&
                        curl_share_setopt(handle, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
                        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK &&
                        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
        if (!ok) {
            curl_share_cleanup(handle);
            handle = nullptr;  // requests go on without sharing
        }
    }
};

struct ThreadMulti {
    CURLM* handle = nullptr;
    ThreadMulti() {
        ensure_curl_initialised();
        handle = curl_multi_init();
        if (handle) curl_multi_setopt(handle, CURLMOPT_MAXCONNECTS, kConnectionsPerThread);
    }
    ~ThreadMulti() {
        if (handle) curl_multi_cleanup(handle);
    }
    ThreadMulti(const ThreadMulti&) = delete;
    ThreadMulti& operator=(const ThreadMulti&) = delete;
};

}  // namespace

CURLSH* shared_sessions() {
    if (!g_sharing.load()) return nullptr;
    // Never destroyed: easy handles on detached workers may use it until the process ends.
    static SessionShare* const share = new SessionShare();
    return share->handle;
}

CURLM* thread_multi_handle() {
    if (!g_sharing.load()) return nullptr;
    // Destroyed when the thread ends, which also closes its idle connections.
    thread_local ThreadMulti multi;
    return multi.handle;
}

// Handles that already exist are kept while sharing is off and handed out again once it is back
// on.
void set_connection_sharing(bool on) { g_sharing.store(on); }

}  // namespace halvic
