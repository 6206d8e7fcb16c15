// The jobs that open and close a session and serve the own account and the friends.
// Each runs on a job worker (see job_queue.h), sends at most one request and hands
// its outcome back with send_job_result.
#pragma once

#include <optional>
#include <string>

#include "backend/job_context.h"

namespace halvic {

// The texts the user sees for these jobs' outcomes.
inline constexpr std::string_view kProfileSavedText = "Profil gespeichert.";
inline constexpr std::string_view kFriendRequestSentText = "Freundschaftsanfrage gesendet.";

// Always exactly one JobResult::BootstrapDone.
void request_bootstrap(JobContext context, OptionalToken session_token);
// Always exactly one JobResult::LoggedIn or JobResult::AuthFailed.
void request_login(JobContext context, std::string username, std::string password);
void request_register(JobContext context, std::string username, std::string display_name, std::string email,
                      std::string password);
// Sends the sign-out and ends without a result, whatever happens.
void request_logout(JobContext context, OptionalToken session_token, OptionalToken csrf_token);
// A notice and then JobResult::ProfileSaved; a notice alone on failure; nothing when the
// reply cannot be read.
void request_save_profile(JobContext context, std::string display_name, std::string status,
                          std::string custom_status, std::string bio, OptionalToken session_token,
                          OptionalToken csrf_token);
// JobResult::FriendsLoaded, or nothing.
void request_friends(JobContext context, OptionalToken session_token);
// A notice; on success also a friends reload as a job of its own. Nothing at all for
// a name that is empty once cleaned.
void request_add_friend(JobContext context, std::string username, OptionalToken session_token,
                        OptionalToken csrf_token);
// No result of its own; always reloads the friends.
void request_respond_friend(JobContext context, std::string user_id, std::string action, OptionalToken session_token,
                            OptionalToken csrf_token);
// JobResult::DmOpened, or a notice on failure, or nothing for an unreadable reply.
void request_open_dm(JobContext context, std::string user_id, OptionalToken session_token, OptionalToken csrf_token);

// The name a friend request sends: trimmed, then every leading "@" removed.
std::string clean_friend_name(std::string_view typed);

}  // namespace halvic
