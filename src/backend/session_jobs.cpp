/*
 * Runs the requests for signing in and out, the start-up state, the own profile, friends and
 * direct messages, and reports through send_job_result. Sign-in and registration differ only in
 * their bodies, paths and fallback text and end in send_auth_outcome. Jobs that change the friends
 * do not patch a list themselves; they queue request_friends, which fetches it anew. How failures
 * show differs by job: bootstrap and the two auth jobs put them into their result, others raise a
 * notice, and some stay silent.
 */
#include "backend/session_jobs.h"

#include <utility>

#include "backend/http.h"
#include "backend/job_queue.h"
#include "records/unicode_text.h"
#include "records/envelopes.h"

namespace halvic {

namespace {

// Fills the CSRF place of the GET requests, and both token places at sign-in and registration,
// where no session exists yet.
const OptionalToken kNoToken;

// Every member goes in as text, which suits all bodies here; a body with a flag or a number has to
// be built directly on json::Value.
json::Value object_of(std::initializer_list<std::pair<const char*, std::string>> members) {
    json::Value body = json::Value::object();
    for (const auto& [key, value] : members) body[key] = value;
    return body;
}

std::string trimmed(std::string_view text) { return std::string(trim_white_space(text)); }

// The text is copied into the result, so constants and short-lived error texts can both be passed.
void notice(const JobContext& context, std::string_view text) {
    send_job_result(context, JobResult::Notice{std::string(text)});
}

// Sign-in and registration share their reply: the tokens, or the job's own text.
void send_auth_outcome(const JobContext& context, SendOutcome sent, std::string_view unreadable_text) {
    if (!sent) {
        send_job_result(context, JobResult::AuthFailed{api_error_text(sent.error())});
        return;
    }
    std::optional<std::string> body = (*sent)->read_all();
    // A body that could not be read is turned into a ReadError, so that it shares the branch below
    // with a body that holds no usable tokens.
    auto tokens = body ? read_session_tokens(*body) : Result<SessionTokens, ReadError>(Failure{ReadError{}});
    if (!tokens) {
        // The request itself went through, so there is no request error to show; the caller's text
        // says which of the two actions failed.
        send_job_result(context, JobResult::AuthFailed{std::string(unreadable_text)});
        return;
    }
    send_job_result(context, JobResult::LoggedIn{std::move(tokens->session_token), std::move(tokens->csrf_token)});
}

}  // namespace

void request_bootstrap(JobContext context, OptionalToken session_token) {
    auto sent = send_request(build_request(*context.service, "GET", "/api/bootstrap", session_token, kNoToken));
    if (!sent) {
        // Tells a connection that failed from a service that answered with an error; only the
        // first sets the flag in the result.
        const bool unreachable = sent.error().kind == RequestError::Kind::Transport;
        send_job_result(context, JobResult::BootstrapDone{fail_with(api_error_text(sent.error())), unreachable});
        return;
    }
    auto reply = read_bootstrap_response_from_stream(**sent);
    if (!reply) {
        // A reply past its limit is the service's doing, not a lost connection: asking
        // again would only bring it again.
        const bool broken_off = (*sent)->failure().has_value() && !(*sent)->too_long();
        // A reply that arrived whole but cannot be parsed has no stream failure, so its flag is
        // false as well. Only one cut short within its limit gives true.
        send_job_result(context, JobResult::BootstrapDone{fail_with(std::string(kInvalidServerReplyText)), broken_off});
        return;
    }
    BootstrapResponse response = std::move(reply).value();
    // Copied here rather than by the GUI thread, which hands them to the workspace cache.
    SharedServers copies = response.authenticated ? share_copies(response.servers) : SharedServers{};
    // The copies had to be made before this line, since it moves the response, servers included,
    // into the result. Without a signed-in user they are empty.
    send_job_result(context, JobResult::BootstrapDone{std::move(response), false, std::move(copies)});
}

void request_login(JobContext context, std::string username, std::string password) {
    // The user name is trimmed, but the password goes out exactly as typed, because blanks may
    // belong to it.
    const json::Value body = object_of({{"password", std::move(password)}, {"username", trimmed(username)}});
    auto sent = send_json(build_request(*context.service, "POST", "/api/auth/login", kNoToken, kNoToken), body);
    send_auth_outcome(context, std::move(sent), kSignInReplyFailedText);
}

void request_register(JobContext context, std::string username, std::string display_name, std::string email,
                      std::string password) {
    // As at sign-in, everything but the password is trimmed.
    const json::Value body = object_of({{"display_name", trimmed(display_name)},
                                        {"email", trimmed(email)},
                                        {"password", std::move(password)},
                                        {"username", trimmed(username)}});
    auto sent = send_json(build_request(*context.service, "POST", "/api/auth/register", kNoToken, kNoToken), body);
    send_auth_outcome(context, std::move(sent), kRegistrationReplyFailedText);
}

// The outcome is dropped on purpose: neither a refusal nor a lost connection is reported, so
// nothing can wait for this job to answer.
void request_logout(JobContext context, OptionalToken session_token, OptionalToken csrf_token) {
    (void)send_json(build_request(*context.service, "POST", "/api/auth/logout", session_token, csrf_token),
                    json::Value::object());
}

void request_save_profile(JobContext context, std::string display_name, std::string status,
                          std::string custom_status, std::string bio, OptionalToken session_token,
                          OptionalToken csrf_token) {
    // The four texts are sent as given, without trimming, and an empty one is sent as an empty
    // text rather than left out.
    const json::Value body = object_of({{"bio", std::move(bio)},
                                        {"custom_status", std::move(custom_status)},
                                        {"display_name", std::move(display_name)},
                                        {"status", std::move(status)}});
    auto sent = send_json(build_request(*context.service, "PATCH", "/api/users/me", session_token, csrf_token), body);
    if (!sent) {
        notice(context, api_error_text(sent.error()));
        return;
    }
    auto reply = read_profile_resp_from_stream(**sent);
    if (!reply) return;
    // Waits until the reply has been read, so the user is not told of a saved profile that
    // ProfileSaved cannot then deliver.
    notice(context, kProfileSavedText);
    send_job_result(context, JobResult::ProfileSaved{std::move(reply->user)});
}

// Also queued by request_add_friend and request_respond_friend, so a change to its parameters must
// be carried over to their queue_job calls.
void request_friends(JobContext context, OptionalToken session_token) {
    auto sent = send_request(build_request(*context.service, "GET", "/api/friends", session_token, kNoToken));
    if (!sent) return;
    auto reply = read_friends_resp_from_stream(**sent);
    if (!reply) return;
    send_job_result(context, JobResult::FriendsLoaded{std::move(reply->friends)});
}

std::string clean_friend_name(std::string_view typed) {
    // Trimming comes first because a blank before the "@" would hide it from the loop: "  @@eva "
    // becomes "@@eva" and then "eva". A lone "@" leaves an empty name.
    std::string_view name = trim_white_space(typed);
    while (!name.empty() && name.front() == '@') name.remove_prefix(1);
    return std::string(name);
}

void request_add_friend(JobContext context, std::string username, OptionalToken session_token,
                        OptionalToken csrf_token) {
    std::string name = clean_friend_name(username);
    if (name.empty()) return;
    auto sent = send_json(build_request(*context.service, "POST", "/api/friends/request", session_token, csrf_token),
                          object_of({{"username", std::move(name)}}));
    if (!sent) {
        notice(context, api_error_text(sent.error()));
        return;
    }
    notice(context, kFriendRequestSentText);
    // The token is moved only now, after the request above has used it. The reload is a GET, so
    // the CSRF token is not passed on.
    queue_job(JobLane::Requests, context, request_friends, std::move(session_token));
}

void request_respond_friend(JobContext context, std::string user_id, std::string action, OptionalToken session_token,
                            OptionalToken csrf_token) {
    (void)send_json(build_request(*context.service, "POST", "/api/friends/respond", session_token, csrf_token),
                    object_of({{"action", std::move(action)}, {"user_id", std::move(user_id)}}));
    // Queued even if the answer could not be sent: no notice is raised, and the reloaded list
    // shows what the service actually holds.
    queue_job(JobLane::Requests, context, request_friends, std::move(session_token));
}

void request_open_dm(JobContext context, std::string user_id, OptionalToken session_token, OptionalToken csrf_token) {
    auto sent = send_json(build_request(*context.service, "POST", "/api/dms", session_token, csrf_token),
                          object_of({{"user_id", std::move(user_id)}}));
    if (!sent) {
        notice(context, api_error_text(sent.error()));
        return;
    }
    auto reply = read_dm_resp_from_stream(**sent);
    if (!reply) return;
    // The conversation is identified by the reply's own data; the user id was already given away
    // to the request body.
    send_job_result(context, JobResult::DmOpened{std::move(reply->dm)});
}

}  // namespace halvic
