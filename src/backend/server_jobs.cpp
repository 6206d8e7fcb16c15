/*
 * Carries out the server actions as single HTTP exchanges: a job builds a request from the
 * context's service and its tokens, sends it, reads the reply and passes the outcome on through
 * send_job_result. The GET jobs give up silently when the request fails, while the POST jobs turn
 * the failure into a notice. Creating a server and both ways of joining one go through
 * post_for_server, because their replies have the same shape. Nothing is kept between jobs; texts
 * and tokens arrive by value, so a job does not depend on its caller's variables.
 */
#include "backend/server_jobs.h"

#include <utility>

#include "backend/http.h"
#include "records/unicode_text.h"
#include "records/envelopes.h"

namespace halvic {

namespace {

// Fills the CSRF place of the GET requests, which only read.
const OptionalToken kNoToken;

void notice(const JobContext& context, std::string text) { send_job_result(context, JobResult::Notice{std::move(text)}); }

// Only the id is encoded. The rest goes in untouched and must bring its own leading "/": "s1" and
// "/leave" give "/api/servers/s1/leave".
std::string server_path(std::string_view server_id, std::string_view rest) {
    return "/api/servers/" + percent_encode(server_id) + std::string(rest);
}

// One pass from left to right; text that only meets through a removal stays.
std::string remove_all(std::string_view text, std::string_view needle) {
    // An empty needle would be found at every position without moving "from" forward, so the loop
    // below would never end.
    if (needle.empty()) return std::string(text);
    std::string out;
    std::size_t from = 0;
    // The search resumes behind the match in the original text, not in the result: taking "ab" out
    // of "aabb" keeps "a", skips to position 3 and then keeps "b", which leaves "ab".
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, from)) {
        out.append(text.substr(from, at - from));
        from = at + needle.size();
    }
    out.append(text.substr(from));
    return out;
}

// POSTs the body and reads a ServerResp: the server; a notice for a failed request.
std::optional<HalvicServer> post_for_server(const JobContext& context, const std::string& path,
                                            const OptionalToken& session_token, const OptionalToken& csrf_token,
                                            const json::Value& body) {
    auto sent = send_json(build_request(*context.service, "POST", path, session_token, csrf_token), body);
    if (!sent) {
        notice(context, api_error_text(sent.error()));
        return std::nullopt;
    }
    auto reply = read_server_resp_from_stream(**sent);
    // An unreadable reply raises no notice, so an empty return does not tell the caller whether
    // the user has been told anything.
    if (!reply) return std::nullopt;
    return std::move(reply->server);
}

}  // namespace

void request_discover(JobContext context, OptionalToken session_token) {
    auto sent = send_request(build_request(*context.service, "GET", "/api/servers/discover", session_token, kNoToken));
    if (!sent) return;
    auto reply = read_discover_resp_from_stream(**sent);
    if (!reply) return;
    send_job_result(context, JobResult::DiscoverLoaded{std::move(reply->servers)});
}

void request_create_server(JobContext context, std::string name, std::string template_name, OptionalToken session_token,
                           OptionalToken csrf_token, bool is_public) {
    json::Value body = json::Value::object();
    body["is_public"] = is_public;
    // Only the name is trimmed; the template goes out as given. A name of nothing but blanks is
    // still sent, as an empty text.
    body["name"] = std::string(trim_white_space(name));
    body["template"] = std::move(template_name);
    auto server = post_for_server(context, "/api/servers", session_token, csrf_token, body);
    if (server) send_job_result(context, JobResult::ServerLoaded{std::move(*server)});
}

void request_server_summary(JobContext context, std::string server_id, OptionalToken session_token) {
    auto sent = send_request(
        build_request(*context.service, "GET", server_path(server_id, "/summary"), session_token, kNoToken));
    if (!sent) return;
    auto reply = read_server_resp_from_stream(**sent);
    if (!reply) return;
    // The same result as for creating or joining a server, so the receiver needs one way of taking
    // in a server, whichever job fetched it.
    send_job_result(context, JobResult::ServerLoaded{std::move(reply->server)});
}

void request_members(JobContext context, std::string server_id, OptionalToken session_token) {
    auto sent = send_request(
        build_request(*context.service, "GET", server_path(server_id, "/details"), session_token, kNoToken));
    if (!sent) return;
    auto reply = read_server_details_resp_from_stream(**sent);
    if (!reply) return;
    // The id can be given away here because the path was built from it earlier; the result needs
    // it to say whose members these are.
    send_job_result(context, JobResult::MembersLoaded{std::move(server_id), std::move(reply->members)});
}

void request_create_channel(JobContext context, std::string server_id, std::string name, std::string channel_type,
                            OptionalToken session_token, OptionalToken csrf_token) {
    json::Value body = json::Value::object();
    body["name"] = std::string(trim_white_space(name));
    body["type"] = std::move(channel_type);
    auto sent = send_json(
        build_request(*context.service, "POST", server_path(server_id, "/channels"), session_token, csrf_token), body);
    if (!sent) {
        notice(context, api_error_text(sent.error()));
        return;
    }
    auto reply = read_channel_created_resp_from_stream(**sent);
    if (!reply) return;
    // The reply brings the server along with the channel, and both are passed on in one result so
    // that they arrive together.
    send_job_result(context, JobResult::ChannelCreated{std::move(reply->server), std::move(reply->channel)});
}

std::string invite_link(std::string_view base_url, std::string_view code) {
    return std::string(base_url) + "/invite/" + std::string(code);
}

void request_create_invite(JobContext context, std::string server_id, OptionalToken session_token,
                           OptionalToken csrf_token) {
    auto sent = send_json(
        build_request(*context.service, "POST", server_path(server_id, "/invites"), session_token, csrf_token),
        json::Value::object());
    if (!sent) {
        notice(context, api_error_text(sent.error()));
        return;
    }
    // read_invite_code works on a complete text, so the body is collected first instead of being
    // parsed from the stream.
    const std::optional<std::string> body = (*sent)->read_all();
    if (!body) return;
    const std::optional<std::string> code = read_invite_code(*body);
    if (!code) return;
    send_job_result(context, JobResult::InviteLinkCreated{invite_link(context.service->base_url, *code)});
}

std::string clean_invite_code(std::string_view typed, std::string_view base_url) {
    std::string code(trim_white_space(typed));
    code = remove_all(code, std::string(base_url) + "/invite/");
    code = remove_all(code, "halvic://invite/");
    code = remove_all(code, "/invite/");
    // Slashes and blanks at the ends go alternately until neither is left, so that a
    // text of nothing but blanks and slashes never becomes a code ("/ //" included).
    std::string_view rest = code;
    // Starting from npos guarantees a first round; after that the loop ends once a round removes
    // nothing. "/ /abc/" becomes "/abc" in the first round and "abc" in the second, and the third
    // confirms it.
    for (std::size_t before = std::string_view::npos; before != rest.size();) {
        before = rest.size();
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
        rest = trim_white_space(rest);
    }
    // "rest" only points into the local "code", so the result has to be a copy.
    return std::string(rest);
}

std::string joined_server_text(std::string_view server_name) {
    return "Server " + std::string(server_name) + " beigetreten.";
}

void request_join_invite(JobContext context, std::string code_or_link, OptionalToken session_token,
                         OptionalToken csrf_token) {
    const std::string code = clean_invite_code(code_or_link, context.service->base_url);
    // Without a code the path would lack the part that names the invite, so no request is made.
    if (code.empty()) return;
    auto server = post_for_server(context, "/api/invites/" + percent_encode(code) + "/join", session_token,
                                  csrf_token, json::Value::object());
    if (!server) return;
    // Must come before the next line, which moves the server and its name away.
    notice(context, joined_server_text(server->name));
    send_job_result(context, JobResult::ServerLoaded{std::move(*server)});
}

// Unlike joining by invite, success brings no notice here, just the loaded server.
void request_join_public(JobContext context, std::string server_id, OptionalToken session_token,
                         OptionalToken csrf_token) {
    auto server =
        post_for_server(context, server_path(server_id, "/join-public"), session_token, csrf_token, json::Value::object());
    if (server) send_job_result(context, JobResult::ServerLoaded{std::move(*server)});
}

void request_leave_server(JobContext context, std::string server_id, OptionalToken session_token,
                          OptionalToken csrf_token) {
    auto sent = send_json(
        build_request(*context.service, "POST", server_path(server_id, "/leave"), session_token, csrf_token),
        json::Value::object());
    if (!sent) {
        notice(context, api_error_text(sent.error()));
        return;
    }
    // The body of the reply is left unread: that the request did not fail is enough, and the id
    // comes from the job itself.
    send_job_result(context, JobResult::ServerLeft{std::move(server_id)});
}

}  // namespace halvic
