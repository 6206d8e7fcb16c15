/*
 * Turns each kind of JobRequest into a running job. The visitor in start picks a dispatch overload
 * by the type held in the request, and that overload moves the fields into a job function together
 * with the context. Nearly all go through queue_job in the Requests lane; uploads use Transfers
 * and images use Images. Marking a channel read and the realtime session have their own entry
 * points instead of queue_job. The starter's only state is a reference to the environment, which
 * the image job and the update check are given as a pointer.
 */
#include "app/job_starter.h"

#include <type_traits>
#include <utility>
#include <variant>

#include "app/fetch_image.h"
#include "backend/job_queue.h"
#include "backend/message_jobs.h"
#include "backend/realtime.h"
#include "backend/server_jobs.h"
#include "backend/session_jobs.h"
#include "backend/update_check.h"

namespace halvic {
namespace {

// Keeps no record of what it has started: once an overload has handed a job over, the starter is
// not needed by it. A new kind of request needs its own dispatch overload here, since std::visit
// must compile for every alternative.
class ProductionJobStarter final : public JobStarter {
public:
    // Stores a reference, not a copy, so the environment must live longer than this object and
    // than the jobs started through it.
    explicit ProductionJobStarter(const Environment& environment) : environment_(environment) {}

    void start(const JobContext& c, JobRequest request) override {
        // The request was taken by value, so its fields can be moved out here. The generic lambda
        // is compiled once for each alternative, and overload resolution then finds the right
        // dispatch without any switch.
        std::visit([&](auto& r) { dispatch(c, std::move(r)); }, request.value);
    }

private:
    using R = JobRequest;
    using enum JobLane;

    // Each overload takes its request by value and so owns the strings it moves on; the caller
    // keeps nothing the job depends on.
    void dispatch(const JobContext& c, R::Bootstrap r) {
        queue_job(Requests, c, request_bootstrap, std::move(r.session_token));
    }
    void dispatch(const JobContext& c, R::Login r) {
        queue_job(Requests, c, request_login, std::move(r.username), std::move(r.password));
    }
    // The arguments are matched to the job function by position: user name, display name, email,
    // password. Two of the same type in the wrong order would still compile, so check the order
    // against the function's declaration when either side changes. The same holds for the other
    // overloads.
    void dispatch(const JobContext& c, R::Register r) {
        queue_job(Requests, c, request_register, std::move(r.username), std::move(r.display_name), std::move(r.email),
                  std::move(r.password));
    }
    void dispatch(const JobContext& c, R::Logout r) {
        queue_job(Requests, c, request_logout, std::move(r.session_token), std::move(r.csrf_token));
    }
    void dispatch(const JobContext& c, R::SaveProfile r) {
        queue_job(Requests, c, request_save_profile, std::move(r.display_name), std::move(r.status),
                  std::move(r.custom_status), std::move(r.bio), std::move(r.session_token), std::move(r.csrf_token));
    }
    void dispatch(const JobContext& c, R::Friends r) {
        queue_job(Requests, c, request_friends, std::move(r.session_token));
    }
    void dispatch(const JobContext& c, R::AddFriend r) {
        queue_job(Requests, c, request_add_friend, std::move(r.username), std::move(r.session_token),
                  std::move(r.csrf_token));
    }
    void dispatch(const JobContext& c, R::RespondFriend r) {
        queue_job(Requests, c, request_respond_friend, std::move(r.user_id), std::move(r.action),
                  std::move(r.session_token), std::move(r.csrf_token));
    }
    void dispatch(const JobContext& c, R::OpenDm r) {
        queue_job(Requests, c, request_open_dm, std::move(r.user_id), std::move(r.session_token),
                  std::move(r.csrf_token));
    }
    // The channel and the token are moved, while the position to read before is passed as it
    // stands.
    void dispatch(const JobContext& c, R::Messages r) {
        queue_job(Requests, c, request_messages, std::move(r.channel_id), r.before, std::move(r.session_token));
    }
    void dispatch(const JobContext& c, R::Pins r) {
        queue_job(Requests, c, request_pins, std::move(r.channel_id), std::move(r.session_token));
    }
    // Goes through queue_mark_read rather than queue_job, so no lane is chosen here.
    void dispatch(const JobContext& c, R::MarkRead r) {
        queue_mark_read(c, std::move(r.channel_id), std::move(r.session_token), std::move(r.csrf_token));
    }
    void dispatch(const JobContext& c, R::SendMessage r) {
        queue_job(Requests, c, request_send_message, std::move(r.channel_id), std::move(r.content),
                  std::move(r.attachments), std::move(r.reply_to_id), std::move(r.session_token),
                  std::move(r.csrf_token));
    }
    void dispatch(const JobContext& c, R::EditMessage r) {
        queue_job(Requests, c, request_edit_message, std::move(r.message_id), std::move(r.content),
                  std::move(r.session_token), std::move(r.csrf_token));
    }
    void dispatch(const JobContext& c, R::DeleteMessage r) {
        queue_job(Requests, c, request_delete_message, std::move(r.message_id), std::move(r.session_token),
                  std::move(r.csrf_token));
    }
    // Here the message comes before the channel, unlike in the overloads that begin with a
    // channel.
    void dispatch(const JobContext& c, R::TogglePin r) {
        queue_job(Requests, c, request_toggle_pin, std::move(r.message_id), std::move(r.channel_id),
                  std::move(r.session_token), std::move(r.csrf_token));
    }
    void dispatch(const JobContext& c, R::ToggleReaction r) {
        queue_job(Requests, c, request_toggle_reaction, std::move(r.message_id), std::move(r.emoji),
                  std::move(r.session_token), std::move(r.csrf_token));
    }
    void dispatch(const JobContext& c, R::PollVote r) {
        queue_job(Requests, c, request_poll_vote, std::move(r.message_id), r.option_index, std::move(r.session_token),
                  std::move(r.csrf_token));
    }
    void dispatch(const JobContext& c, R::CreatePoll r) {
        queue_job(Requests, c, request_create_poll, std::move(r.channel_id), std::move(r.question),
                  std::move(r.options), r.multi, std::move(r.session_token), std::move(r.csrf_token));
    }
    // The sequence number goes last, after the token, and is handed on unchanged along with the
    // query it belongs to.
    void dispatch(const JobContext& c, R::Search r) {
        queue_job(Requests, c, request_search, std::move(r.query), std::move(r.server_id), std::move(r.channel_id),
                  std::move(r.session_token), r.sequence);
    }
    // The one request placed in the Transfers lane.
    void dispatch(const JobContext& c, R::Upload r) {
        queue_job(Transfers, c, request_upload, std::move(r.path), std::move(r.session_token), std::move(r.csrf_token));
    }
    void dispatch(const JobContext& c, R::Discover r) {
        queue_job(Requests, c, request_discover, std::move(r.session_token));
    }
    // The public flag follows both tokens, although it describes the server like the name and the
    // template do.
    void dispatch(const JobContext& c, R::CreateServer r) {
        queue_job(Requests, c, request_create_server, std::move(r.name), std::move(r.template_name),
                  std::move(r.session_token), std::move(r.csrf_token), r.is_public);
    }
    void dispatch(const JobContext& c, R::ServerSummary r) {
        queue_job(Requests, c, request_server_summary, std::move(r.server_id), std::move(r.session_token));
    }
    void dispatch(const JobContext& c, R::Members r) {
        queue_job(Requests, c, request_members, std::move(r.server_id), std::move(r.session_token));
    }
    void dispatch(const JobContext& c, R::CreateChannel r) {
        queue_job(Requests, c, request_create_channel, std::move(r.server_id), std::move(r.name),
                  std::move(r.channel_type), std::move(r.session_token), std::move(r.csrf_token));
    }
    void dispatch(const JobContext& c, R::CreateInvite r) {
        queue_job(Requests, c, request_create_invite, std::move(r.server_id), std::move(r.session_token),
                  std::move(r.csrf_token));
    }
    void dispatch(const JobContext& c, R::JoinInvite r) {
        queue_job(Requests, c, request_join_invite, std::move(r.code_or_link), std::move(r.session_token),
                  std::move(r.csrf_token));
    }
    void dispatch(const JobContext& c, R::JoinPublic r) {
        queue_job(Requests, c, request_join_public, std::move(r.server_id), std::move(r.session_token),
                  std::move(r.csrf_token));
    }
    void dispatch(const JobContext& c, R::LeaveServer r) {
        queue_job(Requests, c, request_leave_server, std::move(r.server_id), std::move(r.session_token),
                  std::move(r.csrf_token));
    }
    // A request from request_image arrives with its URL already in images_in_flight, and
    // fetch_image takes it out when it ends. If the job were dropped here, the URL would stay
    // claimed and request_image would not start it again.
    void dispatch(const JobContext& c, R::FetchImage r) {
        // The pointer is to the environment itself, not to the reference member, so the lambda
        // captures no this and the job may outlive the starter.
        const Environment* environment = &environment_;
        // The wrapper is needed to pass the starter's environment. Queued by its name alone,
        // fetch_image would lack its last argument, since default arguments do not apply through a
        // function pointer.
        queue_job(Images, c, [environment](JobContext context, std::string url, OptionalToken token) {
            fetch_image(std::move(context), std::move(url), std::move(token), *environment);
        }, std::move(r.url), std::move(r.session_token));
    }
    // Captures the environment as the image job does, but runs in the Requests lane. The manual
    // flag is passed through to the check.
    void dispatch(const JobContext& c, R::UpdateCheck r) {
        const Environment* environment = &environment_;
        queue_job(Requests, c, [environment](JobContext context, bool manual) {
            check_for_update(std::move(context), manual, *environment);
        }, r.manual);
    }
    // Starts the session directly instead of queueing it in one of the lanes used above.
    void dispatch(const JobContext& c, R::RealtimeSession r) { start_realtime_session(c, std::move(r.session_token)); }

    const Environment& environment_;
};

}  // namespace

// The shared pointer owns the starter but not the environment. A temporary passed here would be
// gone once the calling expression ends, leaving the starter with a dangling reference.
std::shared_ptr<JobStarter> production_job_starter(const Environment& environment) {
    return std::make_shared<ProductionJobStarter>(environment);
}

}  // namespace halvic
