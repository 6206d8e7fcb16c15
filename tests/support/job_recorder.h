// A job starter for tests: keeps every JobRequest it is asked to start as a value, in
// order, and starts nothing. `name_of` gives each request's job name for short checks.
#pragma once

#include <array>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/job_starter.h"

namespace halvic::testing {

// The job's name, one per JobRequest alternative in declaration order.
inline std::string_view name_of(const JobRequest& request) {
    static constexpr std::array<std::string_view, std::variant_size_v<JobRequest::Variant>> kNames = {
        "bootstrap",      "login",           "register",       "logout",        "save_profile",
        "friends",        "add_friend",      "respond_friend", "open_dm",       "messages",
        "pins",           "mark_read",       "send_message",   "edit_message",  "delete_message",
        "toggle_pin",     "toggle_reaction", "poll_vote",      "create_poll",   "search",
        "upload",         "discover",        "create_server",  "server_summary", "members",
        "create_channel", "create_invite",   "join_invite",    "join_public",   "leave_server",
        "fetch_image",    "update_check",    "realtime_session"};
    return kNames[request.value.index()];
}

class JobRecorder : public JobStarter {
public:
    void start(const JobContext&, JobRequest request) override { requests.push_back(std::move(request)); }

    // The requests of one kind, in order.
    template <class T>
    std::vector<T> of() const {
        std::vector<T> out;
        for (const JobRequest& r : requests) {
            if (r.is<T>()) out.push_back(r.as<T>());
        }
        return out;
    }

    std::vector<JobRequest> requests;
};

}  // namespace halvic::testing

namespace halvic {
// How GoogleTest shows a request in a failed comparison.
inline void PrintTo(const JobRequest& request, std::ostream* out) { *out << testing::name_of(request); }
}  // namespace halvic
