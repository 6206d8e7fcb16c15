#include "backend/message_jobs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "backend/http.h"
#include "backend/job_queue.h"
#include "backend/upload.h"
#include "platform/posix_io.h"
#include "records/ascii_case.h"
#include "records/envelopes.h"
#include "records/json_source.h"
#include "records/unicode_text.h"

namespace halvic {

namespace {

// Fills the csrf_token place in the GET requests, whose jobs are handed a session token only.
const OptionalToken kNoToken;

// Success stays silent here, so a caller that needs a follow-up step must test the outcome itself,
// as request_toggle_pin does.
void notice_on_failure(const JobContext& context, const SendOutcome& sent) {
    if (!sent) send_job_result(context, JobResult::Notice{api_error_text(sent.error())});
}

// Only the id is percent-encoded. The rest is appended as it stands, so it must already be valid
// in a URL: "c1" and "/read" give "/api/channels/c1/read".
std::string channel_path(std::string_view channel_id, std::string_view rest) {
    return "/api/channels/" + percent_encode(channel_id) + std::string(rest);
}

std::string message_path(std::string_view message_id, std::string_view rest) {
    return "/api/messages/" + percent_encode(message_id) + std::string(rest);
}

// The single way out of request_upload. Every return there must be preceded by exactly one call,
// or the GUI thread would get no outcome, or two, for one upload.
void upload_finished(const JobContext& context, Result<HalvicAttachment> outcome) {
    send_job_result(context, JobResult::UploadFinished{std::move(outcome)});
}

// Reads the rest of the file into memory; for files whose size the system does not tell
// (pipes, pseudo files that report 0 bytes).
std::optional<std::string> read_rest(int fd) {
    std::string all;
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t got = read_some(fd, buffer.data(), buffer.size());
        if (got == 0) return all;
        // A read error discards what was collected so far, so that a truncated file is never
        // uploaded as if it were whole.
        if (got < 0) return std::nullopt;
        all.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

}  // namespace

void request_messages(JobContext context, std::string channel_id, std::optional<std::int64_t> before,
                      OptionalToken session_token) {
    std::string path = channel_path(channel_id, "/messages?limit=60");
    // Without a value the parameter is left out altogether. Channel "c1" with 1200 gives
    // "/api/channels/c1/messages?limit=60&before=1200".
    if (before) path += "&before=" + std::to_string(*before);
    auto sent = send_request(build_request(*context.service, "GET", path, session_token, kNoToken));
    if (!sent) return;
    auto reply = read_message_page_resp_from_stream(**sent);
    if (!reply) return;
    // The id can be moved out now because the path was built from it earlier. It travels with the
    // page so that the receiver can tell which channel an answer belongs to, even when it arrives
    // late.
    send_job_result(context, JobResult::MessagesLoaded{std::move(channel_id), std::move(reply->messages),
                                                       before.has_value(), reply->has_more});
}

void request_pins(JobContext context, std::string channel_id, OptionalToken session_token) {
    // Pinned messages come from the same path as the history, selected by the query parameter, but
    // the reply has a reader of its own.
    auto sent = send_request(
        build_request(*context.service, "GET", channel_path(channel_id, "/messages?pinned=1"), session_token, kNoToken));
    if (!sent) return;
    auto reply = read_pinned_messages_resp_from_stream(**sent);
    if (!reply) return;
    send_job_result(context, JobResult::PinsLoaded{std::move(channel_id), std::move(reply->messages)});
}

void request_send_message(JobContext context, std::string channel_id, std::string content,
                          std::vector<HalvicAttachment> attachments, std::optional<std::string> reply_to_id,
                          OptionalToken session_token, OptionalToken csrf_token) {
    json::Value body = json::Value::object();
    body["attachments"] = attachment_list_json_value(attachments);
    body["content"] = std::move(content);
    // The key is absent, not null, when the message answers no other one.
    if (reply_to_id) body["reply_to_id"] = std::move(*reply_to_id);
    notice_on_failure(context, send_json(build_request(*context.service, "POST", channel_path(channel_id, "/messages"),
                                                       session_token, csrf_token),
                                         body));
}

void request_create_poll(JobContext context, std::string channel_id, std::string question,
                         std::vector<std::string> options, bool multi, OptionalToken session_token,
                         OptionalToken csrf_token) {
    // A poll is posted to the same path as an ordinary message. The question, the options in the
    // caller's order and the multi flag are nested under "poll".
    json::Value poll = json::Value::object();
    poll["multi"] = multi;
    poll["options"] = json::Value::array();
    for (std::string& option : options) poll["options"].push_back(std::move(option));
    poll["question"] = std::move(question);
    json::Value body = json::Value::object();
    body["content"] = "";
    body["poll"] = std::move(poll);
    notice_on_failure(context, send_json(build_request(*context.service, "POST", channel_path(channel_id, "/messages"),
                                                       session_token, csrf_token),
                                         body));
}

void request_edit_message(JobContext context, std::string message_id, std::string content, OptionalToken session_token,
                          OptionalToken csrf_token) {
    json::Value body = json::Value::object();
    body["content"] = std::move(content);
    notice_on_failure(context, send_json(build_request(*context.service, "PATCH", message_path(message_id, ""),
                                                       session_token, csrf_token),
                                         body));
}

void request_delete_message(JobContext context, std::string message_id, OptionalToken session_token,
                            OptionalToken csrf_token) {
    // Same path as an edit; only the method tells them apart. An empty JSON object goes along as
    // the body, since the request is sent through send_json.
    notice_on_failure(context, send_json(build_request(*context.service, "DELETE", message_path(message_id, ""),
                                                       session_token, csrf_token),
                                         json::Value::object()));
}

void request_toggle_pin(JobContext context, std::string message_id, std::string channel_id, OptionalToken session_token,
                        OptionalToken csrf_token) {
    auto sent = send_json(
        build_request(*context.service, "POST", message_path(message_id, "/pin"), session_token, csrf_token),
        json::Value::object());
    if (!sent) return;
    queue_job(JobLane::Requests, context, request_pins, std::move(channel_id), std::move(session_token));
}

void request_toggle_reaction(JobContext context, std::string message_id, std::string emoji, OptionalToken session_token,
                             OptionalToken csrf_token) {
    json::Value body = json::Value::object();
    body["emoji"] = std::move(emoji);
    (void)send_json(
        build_request(*context.service, "POST", message_path(message_id, "/reactions"), session_token, csrf_token),
        body);
}

void request_poll_vote(JobContext context, std::string message_id, std::uint64_t option_index,
                       OptionalToken session_token, OptionalToken csrf_token) {
    json::Value body = json::Value::object();
    body["option_index"] = option_index;
    (void)send_json(
        build_request(*context.service, "POST", message_path(message_id, "/poll-vote"), session_token, csrf_token),
        body);
}

// Must return normally even when the request fails: run_mark_read_line has to get past this call
// to send the waiting tokens or to remove the channel's entry from the map.
void request_mark_read(JobContext context, std::string channel_id, OptionalToken session_token,
                       OptionalToken csrf_token) {
    (void)send_json(build_request(*context.service, "POST", channel_path(channel_id, "/read"), session_token, csrf_token),
                    json::Value::object());
}

std::optional<std::string> search_path(std::string_view query, const std::optional<std::string>& server_id,
                                       const std::optional<std::string>& channel_id) {
    // The view points into the caller's query, so it is valid only as long as that text is.
    const std::string_view trimmed = trim_white_space(query);
    if (trimmed.empty()) return std::nullopt;
    std::string path = "/api/search?q=" + percent_encode(trimmed);
    // The server takes precedence and a channel given with it is ignored: " hi " with server "s1"
    // and channel "c1" gives "/api/search?q=hi&server_id=s1".
    if (server_id) {
        path += "&server_id=" + percent_encode(*server_id);
    } else if (channel_id) {
        path += "&channel_id=" + percent_encode(*channel_id);
    }
    return path;
}

void request_search(JobContext context, std::string query, std::optional<std::string> server_id,
                    std::optional<std::string> channel_id, OptionalToken session_token, std::uint64_t sequence) {
    const std::optional<std::string> path = search_path(query, server_id, channel_id);
    if (!path) {
        // The empty list carries the sequence as well, so that it can be told apart from answers
        // to earlier searches that are still on their way.
        send_job_result(context, JobResult::SearchLoaded{{}, sequence});
        return;
    }
    auto sent = send_request(build_request(*context.service, "GET", *path, session_token, kNoToken));
    if (!sent) return;
    auto reply = read_search_resp_from_stream(**sent);
    if (!reply) return;
    send_job_result(context, JobResult::SearchLoaded{std::move(reply->results), sequence});
}

std::string upload_mime_type(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
    const std::string extension = lowercase_ascii(file_name.substr(dot + 1));
    struct Entry {
        std::string_view extension, mime;
    };
    static constexpr Entry kTable[] = {
        {"png", "image/png"},        {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"}, {"jfif", "image/jpeg"},
        {"gif", "image/gif"},        {"webp", "image/webp"}, {"pdf", "application/pdf"},
        {"mp4", "video/mp4"},        {"mov", "video/mp4"},   {"mp3", "audio/mpeg"},  {"wav", "audio/mpeg"},
        {"ogg", "audio/mpeg"},       {"m4a", "audio/mpeg"},
    };
    for (const Entry& entry : kTable) {
        if (entry.extension == extension) return std::string(entry.mime);
    }
    return "application/octet-stream";
}

std::string upload_file_name(std::string_view path) {
    const std::string name = std::filesystem::path(std::string(path)).filename().string();
    // A path that ends in a slash has no last component: "/tmp/" gives the fallback name,
    // "/tmp/a.png" gives "a.png".
    if (name.empty()) return "anhang.bin";
    return replace_invalid_utf8(name);
}

void request_upload(JobContext context, std::string path, OptionalToken session_token, OptionalToken csrf_token) {
    // Closed automatically on every return below. It must stay open until send_file_request is
    // done with it.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // The order matters: fstat needs a valid descriptor, and info may be read only after fstat has
    // succeeded. Asking the descriptor instead of the path means the check and the later reading
    // concern the same file, even if the path is replaced meanwhile. Directories need their own
    // test because opening one for reading succeeds.
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode)) {
        upload_finished(context, fail_with(std::string(kUploadUnreadableText)));
        return;
    }
    // A regular file of known size goes out straight from disk. Anything else (a pipe, a
    // pseudo file that claims 0 bytes) is read whole first, as it cannot be sized.
    std::optional<std::string> in_memory;
    std::uint64_t size = 0;
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        size = static_cast<std::uint64_t>(info.st_size);
    } else {
        in_memory = read_rest(file.get());
        if (!in_memory) {
            upload_finished(context, fail_with(std::string(kUploadUnreadableText)));
            return;
        }
        size = in_memory->size();
    }
    // Tested after both routes, so a pseudo file that claims 0 bytes but yields 300 passes with
    // size 300, and only a file that really gave nothing is refused.
    if (size == 0) {
        upload_finished(context, fail_with(std::string(kUploadEmptyText)));
        return;
    }

    const std::string name = upload_file_name(path);
    const std::string mime = upload_mime_type(name);
    HttpRequest request = build_request(*context.service, "POST", "/api/upload", session_token, csrf_token);
    // Header values are not a place for arbitrary UTF-8, so the name is percent-encoded here,
    // once; upload_file_name leaves that to its caller.
    request.add_header("X-File-Name", percent_encode(name));
    request.add_header("X-File-Mime", mime);
    request.add_header("Content-Type", mime);

    std::optional<std::string> reply_body;
    if (in_memory) {
        auto sent = send_request(std::move(request), std::move(*in_memory));
        if (!sent) {
            upload_finished(context, fail_with(api_error_text(sent.error())));
            return;
        }
        reply_body = (*sent)->read_all();
    } else {
        auto sent = send_file_request(request, file.get(), size);
        if (!sent) {
            // Sending from disk can fail on either side, and the two need different texts: the
            // local file could not be read, or the request itself failed.
            upload_finished(context, fail_with(sent.error().file_unreadable ? std::string(kUploadUnreadableText)
                                                                            : api_error_text(sent.error().request)));
            return;
        }
        // A reply that overflowed is incomplete and is not parsed. It leaves reply_body unset and
        // so ends in the invalid-reply text below.
        if (!sent->overflowed) reply_body = std::move(sent->body);
    }
    if (!reply_body) {
        upload_finished(context, fail_with(std::string(kInvalidUploadReplyText)));
        return;
    }
    json::MemorySource source(*reply_body);
    auto reply = read_up_resp_from_stream(source);
    if (!reply) {
        upload_finished(context, fail_with(std::string(kInvalidUploadReplyText)));
        return;
    }
    upload_finished(context, std::move(reply->file));
}

namespace {

// Mark-read requests per channel (and service): at most one under way, and at most one
// more waiting with the newest tokens. A burst of new messages in the open channel thus
// costs two requests, not one per message.
struct MarkReadTokens {
    OptionalToken session_token;
    OptionalToken csrf_token;
};
// While an entry exists without waiting tokens, a request is under way and nothing follows it yet.
struct MarkReadLine {
    std::optional<MarkReadTokens> waiting;
};
// The mutex guards the map and the waiting tokens inside it. It is held only for short looks and
// changes, never during a request.
struct MarkReadLines {
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, MarkReadLine> by_channel;  // present: one under way
};

MarkReadLines& mark_read_lines() {
    static MarkReadLines* const lines = new MarkReadLines();  // used by workers until the process ends
    return *lines;
}

// Sends for one channel until no tokens are waiting. If calls A, B and C come while A's request is
// still running, B waits and C replaces it, so two requests go out, with the tokens of A and C.
void run_mark_read_line(JobContext context, std::string channel_id, OptionalToken session_token, OptionalToken csrf_token) {
    const std::pair<std::string, std::string> key{context.service->base_url, channel_id};
    MarkReadLines& lines = mark_read_lines();
    for (;;) {
        // Both tokens are moved away here and refilled below before the next round; the channel id
        // is passed as a copy because each round needs it.
        request_mark_read(context, channel_id, std::move(session_token), std::move(csrf_token));
        std::lock_guard lock(lines.mutex);
        const auto line = lines.by_channel.find(key);
        // Looking for waiting tokens and erasing the entry happen under one lock. A concurrent
        // spawn_mark_read therefore either leaves its tokens in time to be seen here, or finds no
        // entry and starts a new job; no request is lost in between.
        if (line == lines.by_channel.end() || !line->second.waiting) {
            if (line != lines.by_channel.end()) lines.by_channel.erase(line);
            return;
        }
        session_token = std::move(line->second.waiting->session_token);
        csrf_token = std::move(line->second.waiting->csrf_token);
        // Without this the same line would count as waiting again after the next request, and the
        // loop would not end.
        line->second.waiting.reset();
    }
}

}  // namespace

void queue_mark_read(const JobContext& context, std::string channel_id, OptionalToken session_token, OptionalToken csrf_token) {
    MarkReadLines& lines = mark_read_lines();
    {
        std::lock_guard lock(lines.mutex);
        auto [line, first] = lines.by_channel.try_emplace({context.service->base_url, channel_id});
        if (!first) {
            line->second.waiting = MarkReadTokens{std::move(session_token), std::move(csrf_token)};
            return;
        }
    }
    queue_job(JobLane::Requests, context, run_mark_read_line, std::move(channel_id), std::move(session_token),
              std::move(csrf_token));
}

}  // namespace halvic
