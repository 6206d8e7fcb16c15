// The jobs that find, create, read, join and leave servers and that create channels and
// invite links. Each runs on a job worker (see job_queue.h), sends at most one
// request and hands its outcomes back with send_job_result, in the order listed.
#pragma once

#include <string>
#include <string_view>

#include "backend/job_context.h"
#include "backend/session_jobs.h"

namespace halvic {

// JobResult::DiscoverLoaded, or nothing.
void request_discover(JobContext context, OptionalToken session_token);
// JobResult::ServerLoaded; a notice on failure; nothing for an unreadable reply.
void request_create_server(JobContext context, std::string name, std::string template_name, OptionalToken session_token,
                           OptionalToken csrf_token, bool is_public);
// JobResult::ServerLoaded, or nothing.
void request_server_summary(JobContext context, std::string server_id, OptionalToken session_token);
// JobResult::MembersLoaded with the job's own server id, or nothing.
void request_members(JobContext context, std::string server_id, OptionalToken session_token);
// JobResult::ChannelCreated (the channel may be none); a notice on failure.
void request_create_channel(JobContext context, std::string server_id, std::string name, std::string channel_type,
                            OptionalToken session_token, OptionalToken csrf_token);
// JobResult::InviteLinkCreated; a notice on failure; nothing for any other reply shape.
void request_create_invite(JobContext context, std::string server_id, OptionalToken session_token,
                           OptionalToken csrf_token);
// "Server {name} beigetreten." and then JobResult::ServerLoaded; a notice on failure;
// nothing at all when the typed text holds no code.
void request_join_invite(JobContext context, std::string code_or_link, OptionalToken session_token,
                         OptionalToken csrf_token);
// JobResult::ServerLoaded; a notice on failure.
void request_join_public(JobContext context, std::string server_id, OptionalToken session_token,
                         OptionalToken csrf_token);
// JobResult::ServerLeft with the job's server id for any accepted reply; a notice on failure.
void request_leave_server(JobContext context, std::string server_id, OptionalToken session_token,
                          OptionalToken csrf_token);

// The code in a typed invite code or link (the service's link, a "halvic://invite/"
// link, "/invite/..."), not yet encoded; empty when there is none.
std::string clean_invite_code(std::string_view typed, std::string_view base_url);
// "{base_url}/invite/{code}", the code as the service gave it.
std::string invite_link(std::string_view base_url, std::string_view code);
// "Server {name} beigetreten."
std::string joined_server_text(std::string_view server_name);

}  // namespace halvic
