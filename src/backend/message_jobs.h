// The jobs that read and change messages: history pages, pinned messages, search,
// sending, editing, deleting, pins, reactions, polls, read marks and uploads. Each runs
// on a job worker (see job_queue.h), sends at most one request and hands its outcome
// back with send_job_result. A change that succeeds has no result of its own: the
// service announces it on the realtime connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/job_context.h"
#include "backend/session_jobs.h"
#include "records/attachment.h"

namespace halvic {

// The upload's own texts for a file that never reached the service.
inline constexpr std::string_view kUploadUnreadableText = "Datei konnte nicht gelesen werden.";
inline constexpr std::string_view kUploadEmptyText = "Datei ist leer.";

// JobResult::MessagesLoaded (older = a "before" value was given), or nothing.
void request_messages(JobContext context, std::string channel_id, std::optional<std::int64_t> before,
                      OptionalToken session_token);
// JobResult::PinsLoaded, or nothing.
void request_pins(JobContext context, std::string channel_id, OptionalToken session_token);
// Nothing on success; a notice on failure.
void request_send_message(JobContext context, std::string channel_id, std::string content,
                          std::vector<HalvicAttachment> attachments, std::optional<std::string> reply_to_id,
                          OptionalToken session_token, OptionalToken csrf_token);
void request_create_poll(JobContext context, std::string channel_id, std::string question,
                         std::vector<std::string> options, bool multi, OptionalToken session_token,
                         OptionalToken csrf_token);
void request_edit_message(JobContext context, std::string message_id, std::string content, OptionalToken session_token,
                          OptionalToken csrf_token);
void request_delete_message(JobContext context, std::string message_id, OptionalToken session_token,
                            OptionalToken csrf_token);
// No result; on success the channel's pinned messages are read again.
void request_toggle_pin(JobContext context, std::string message_id, std::string channel_id, OptionalToken session_token,
                        OptionalToken csrf_token);
// No result whatever happens.
void request_toggle_reaction(JobContext context, std::string message_id, std::string emoji, OptionalToken session_token,
                             OptionalToken csrf_token);
void request_poll_vote(JobContext context, std::string message_id, std::uint64_t option_index,
                       OptionalToken session_token, OptionalToken csrf_token);
void request_mark_read(JobContext context, std::string channel_id, OptionalToken session_token,
                       OptionalToken csrf_token);
// JobResult::SearchLoaded carrying `sequence`, so that the caller can keep only the
// answer to its latest search; at once and without a request for a blank query.
// Scope: the server when one is given, otherwise the channel when one is given.
void request_search(JobContext context, std::string query, std::optional<std::string> server_id,
                    std::optional<std::string> channel_id, OptionalToken session_token, std::uint64_t sequence);
// Always exactly one JobResult::UploadFinished. The file is streamed from disk.
void request_upload(JobContext context, std::string path, OptionalToken session_token, OptionalToken csrf_token);

// The query part of a search request ("/api/search?q=..."), or none for a blank query.
std::optional<std::string> search_path(std::string_view query, const std::optional<std::string>& server_id,
                                       const std::optional<std::string>& channel_id);
// The MIME type sent for a file name, from its extension (ASCII case ignored).
std::string upload_mime_type(std::string_view file_name);
// The name sent for a path: its last component with invalid UTF-8 replaced by U+FFFD,
// or "anhang.bin" when it has none. Not yet percent-encoded.
std::string upload_file_name(std::string_view path);

// Queues request_mark_read for the job workers, at most one at a time per channel:
// requests that come meanwhile are sent as one more, with the newest tokens, when it
// ends. A burst of new messages in the open channel thus costs two requests.
void queue_mark_read(const JobContext& context, std::string channel_id, OptionalToken session_token,
                     OptionalToken csrf_token);

}  // namespace halvic
