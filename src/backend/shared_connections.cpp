#include "backend/shared_connections.h"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "backend/curl_setup.h"

namespace halvic {

namespace {

// Idle connections a thread keeps: the service and a few image hosts.
constexpr long kConnectionsPerThread = 8;
// Idle easy handles a thread keeps: a thread has one transfer at a time, rarely two.
constexpr std::size_t kEasyHandlesPerThread = 2;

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
    std::vector<CURL*> idle_easy;  // reset, in no multi handle
    ThreadMulti() {
        ensure_curl_initialised();
        handle = curl_multi_init();
        if (handle) curl_multi_setopt(handle, CURLMOPT_MAXCONNECTS, kConnectionsPerThread);
    }
    ~ThreadMulti() {
        for (CURL* easy : idle_easy) curl_easy_cleanup(easy);
        if (handle) curl_multi_cleanup(handle);
    }
    ThreadMulti(const ThreadMulti&) = delete;
    ThreadMulti& operator=(const ThreadMulti&) = delete;
};

ThreadMulti& this_thread_multi() {
    thread_local ThreadMulti multi;
    return multi;
}

}  // namespace

CURLSH* shared_sessions() {
    if (!g_sharing.load()) return nullptr;
    // Never destroyed: easy handles on detached workers may use it until the process ends.
    static SessionShare* const share = new SessionShare();
    return share->handle;
}

CURLM* thread_multi_handle() {
    if (!g_sharing.load()) return nullptr;
    return this_thread_multi().handle;
}

CURL* take_easy_handle() {
    if (g_sharing.load()) {
        std::vector<CURL*>& idle = this_thread_multi().idle_easy;
        if (!idle.empty()) {
            CURL* easy = idle.back();
            idle.pop_back();
            return easy;
        }
    }
    ensure_curl_initialised();
    return curl_easy_init();
}

void give_back_easy_handle(CURL* easy) {
    if (!easy) return;
    if (g_sharing.load()) {
        std::vector<CURL*>& idle = this_thread_multi().idle_easy;
        if (idle.size() < kEasyHandlesPerThread) {
            curl_easy_reset(easy);
            idle.push_back(easy);
            return;
        }
    }
    curl_easy_cleanup(easy);
}

// Handles that already exist are kept while sharing is off and handed out again once it is back
// on.
void set_connection_sharing(bool on) { g_sharing.store(on); }

}  // namespace halvic
