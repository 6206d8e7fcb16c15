// JobStarter: the jobs that the application core starts by itself (after a result, an
// event or a shared action). Production starts each on a detached thread of its own;
// tests install a recorder so that no network is needed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "backend/job_context.h"

namespace halvic {

using OptionalToken = std::optional<std::string>;

class JobStarter {
public:
    virtual ~JobStarter() = default;

    virtual void bootstrap(const JobContext& context, OptionalToken session_token) = 0;
    // The newest page when `before` is none, else the page older than that creation time.
    virtual void messages(const JobContext& context, std::string channel_id, OptionalToken session_token,
                          std::optional<std::int64_t> before) = 0;
    virtual void mark_read(const JobContext& context, std::string channel_id, OptionalToken session_token,
                           OptionalToken csrf_token) = 0;
    virtual void members(const JobContext& context, std::string server_id, OptionalToken session_token) = 0;
    virtual void server_summary(const JobContext& context, std::string server_id, OptionalToken session_token) = 0;
    virtual void join_invite(const JobContext& context, std::string code_or_link, OptionalToken session_token,
                             OptionalToken csrf_token) = 0;
    // `sequence` comes back with the result, so that only the newest search is shown.
    virtual void search(const JobContext& context, std::uint64_t sequence, std::string query,
                        std::optional<std::string> server_id, std::optional<std::string> channel_id,
                        OptionalToken session_token) = 0;
    virtual void logout(const JobContext& context, OptionalToken session_token, OptionalToken csrf_token) = 0;
    // Advances the session generation, installs a fresh outbox and starts the realtime
    // thread of the new session.
    virtual void realtime_session(const JobContext& context, std::string session_token) = 0;

    // The sign-in card's two requests. Not pure: every starter but a test's recorder
    // starts the real job on its own thread.
    virtual void login(const JobContext& context, std::string username, std::string password);
    virtual void register_account(const JobContext& context, std::string username, std::string display_name,
                                  std::string email, std::string password);
};

// The one that really starts the jobs.
std::shared_ptr<JobStarter> production_job_starter();

}  // namespace halvic
