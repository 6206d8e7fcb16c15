#include "app/job_starter.h"

#include "backend/message_jobs.h"
#include "backend/realtime.h"
#include "backend/server_jobs.h"
#include "backend/session_jobs.h"
#include "backend/spawn.h"

namespace halvic {

void JobStarter::login(const JobContext& context, std::string username, std::string password) {
    start_job(context, request_login, std::move(username), std::move(password));
}

void JobStarter::register_account(const JobContext& context, std::string username, std::string display_name,
                                  std::string email, std::string password) {
    start_job(context, request_register, std::move(username), std::move(display_name), std::move(email),
              std::move(password));
}

namespace {

class ProductionJobStarter final : public JobStarter {
public:
    void bootstrap(const JobContext& context, OptionalToken session_token) override {
        spawn_bootstrap(context, std::move(session_token));
    }
    void messages(const JobContext& context, std::string channel_id, OptionalToken session_token,
                  std::optional<std::int64_t> before) override {
        spawn_messages(context, std::move(channel_id), std::move(session_token), before);
    }
    void mark_read(const JobContext& context, std::string channel_id, OptionalToken session_token,
                   OptionalToken csrf_token) override {
        spawn_mark_read(context, std::move(channel_id), std::move(session_token), std::move(csrf_token));
    }
    void members(const JobContext& context, std::string server_id, OptionalToken session_token) override {
        start_job(context, request_members, std::move(server_id), std::move(session_token));
    }
    void server_summary(const JobContext& context, std::string server_id, OptionalToken session_token) override {
        spawn_server_summary(context, std::move(server_id), std::move(session_token));
    }
    void join_invite(const JobContext& context, std::string code_or_link, OptionalToken session_token,
                     OptionalToken csrf_token) override {
        spawn_join_invite(context, std::move(code_or_link), std::move(session_token), std::move(csrf_token));
    }
    void search(const JobContext& context, std::uint64_t sequence, std::string query,
                std::optional<std::string> server_id, std::optional<std::string> channel_id,
                OptionalToken session_token) override {
        start_job(context, request_search, std::move(query), std::move(server_id), std::move(channel_id),
                  std::move(session_token), sequence);
    }
    void logout(const JobContext& context, OptionalToken session_token, OptionalToken csrf_token) override {
        start_job(context, request_logout, std::move(session_token), std::move(csrf_token));
    }
    void realtime_session(const JobContext& context, std::string session_token) override {
        start_realtime_session(context, std::move(session_token));
    }
};

}  // namespace

std::shared_ptr<JobStarter> production_job_starter() { return std::make_shared<ProductionJobStarter>(); }

}  // namespace halvic
