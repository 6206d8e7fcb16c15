// The small records of a message: attached files, polls with their options and emoji
// reactions; their readers, the shown values, and the attachment's form in a send body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_io.h"

namespace halvic {

struct HalvicAttachment {
    std::string id;
    std::string url;
    std::string name;
    std::optional<std::uint64_t> size;
    std::optional<std::string> mime;
    std::optional<std::string> kind;

    bool operator==(const HalvicAttachment&) const = default;
};

struct HalvicPollOption {
    std::uint64_t index = 0;
    std::string text;
    std::uint64_t votes = 0;
    bool voted = false;

    bool operator==(const HalvicPollOption&) const = default;
};

struct HalvicPoll {
    std::string question;
    std::optional<bool> multi;
    std::uint64_t total_votes = 0;
    std::vector<HalvicPollOption> options;

    bool operator==(const HalvicPoll&) const = default;
};

struct HalvicReaction {
    std::string emoji;
    std::uint64_t count = 0;
    bool me = false;

    bool operator==(const HalvicReaction&) const = default;
};

namespace records {
HALVIC_DESCRIBED_RECORD(HalvicAttachment);
HALVIC_DESCRIBED_RECORD(HalvicPollOption);
HALVIC_DESCRIBED_RECORD(HalvicPoll);
HALVIC_DESCRIBED_RECORD(HalvicReaction);
}  // namespace records

// Readers
Result<HalvicAttachment, ReadError> read_attachment_from_stream(json::Tokenizer& in);
Result<std::vector<HalvicAttachment>, ReadError> read_attachment_list_from_stream(json::Tokenizer& in);
Result<std::vector<HalvicAttachment>, ReadError> read_attachment_list_from_value(const json::Value& value);
Result<std::optional<HalvicPoll>, ReadError> read_optional_poll_from_stream(json::Tokenizer& in);
Result<std::optional<HalvicPoll>, ReadError> read_optional_poll_from_value(const json::Value& value);
Result<std::vector<HalvicPollOption>, ReadError> read_poll_option_list_from_stream(json::Tokenizer& in);
Result<std::vector<HalvicPollOption>, ReadError> read_poll_option_list_from_value(const json::Value& value);
Result<std::vector<HalvicReaction>, ReadError> read_reaction_list_from_stream(json::Tokenizer& in);
Result<std::vector<HalvicReaction>, ReadError> read_reaction_list_from_value(const json::Value& value);

// Key matchers: the field's index in declaration order, or none for a skipped key.
std::optional<std::size_t> match_attachment_field(std::string_view key);
std::optional<std::size_t> match_poll_field(std::string_view key);
std::optional<std::size_t> match_poll_option_field(std::string_view key);
std::optional<std::size_t> match_reaction_field(std::string_view key);

// Whether the message view shows the attachment inline as a picture: by kind "image",
// else by a media type beginning "image/", else by the file name's extension.
bool is_picture(const HalvicAttachment& attachment);

// Where the file is fetched: absolute http(s) URLs unchanged, "/..." after the base URL,
// and any other text after the base URL and a "/", so that a relative text can never
// continue the base URL's host ("@evil.example/x", ".evil.example/x").
std::string resolve_attachment_url(std::string_view base_url, std::string_view url);

// Whether a resolved URL may be handed to the system's default handler: it begins,
// ignoring ASCII case, with "https://", "http://" or "mailto:".
bool may_open_externally(std::string_view url);

// An option's share of the poll in percent, computed in single precision and rounded
// half to even (1 of 8 votes gives 12); a poll without votes divides by 1.
float poll_option_percent(const HalvicPoll& poll, const HalvicPollOption& option);
// "{text}  ({votes} · {percent}%)", with "✓ " in front when the user voted for it.
std::string poll_option_label(const HalvicPoll& poll, const HalvicPollOption& option);
// "{emoji} {count}".
std::string reaction_label(const HalvicReaction& reaction);

// The attachments of a new message's body: all six members, null where absent; written
// with records::write_compact their keys come out in ascending byte order.
json::Value attachment_json_value(const HalvicAttachment& attachment);
json::Value attachment_list_json_value(const std::vector<HalvicAttachment>& attachments);

}  // namespace halvic
