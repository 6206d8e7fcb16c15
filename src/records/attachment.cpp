/*
 * Names the JSON fields of attachments, polls, poll options and reactions in one table per record,
 * and instantiates the generic reading and key-matching templates for those types. The remaining
 * functions are independent of reading and work on filled records: they decide how an attachment
 * is shown, fetched and opened, build the poll and reaction labels, and turn attachments back into
 * JSON for sending. The poll label takes its number from poll_option_percent, and a list of
 * attachments is built from the single-attachment form.
 */
#include "records/attachment.h"

#include <array>
#include <charconv>
#include <cmath>

#include "records/ascii_case.h"
#include "records/field_match.h"

namespace halvic {

namespace records {
// Both the field table and the description are static, so the returned reference stays valid after
// the call.
template <>
const RecordDescription<HalvicAttachment>& description_of<HalvicAttachment>() {
    // Keep the entries in the order of the struct's members: match_attachment_field reports a key
    // by its index, "id" as 0 and "kind" as 5.
    static constexpr std::array fields{
        field<&HalvicAttachment::id>("id"),
        field<&HalvicAttachment::url>("url"),
        field<&HalvicAttachment::name>("name"),
        field<&HalvicAttachment::size>("size", {FieldKind::Defaulted, CountName::U64}),
        field<&HalvicAttachment::mime>("mime"),
        field<&HalvicAttachment::kind>("kind"),
    };
    static constexpr RecordDescription<HalvicAttachment> description{"HalvicAttachment", fields};
    return description;
}

template <>
const RecordDescription<HalvicPollOption>& description_of<HalvicPollOption>() {
    static constexpr std::array fields{
        field<&HalvicPollOption::index>("index"),
        field<&HalvicPollOption::text>("text"),
        field<&HalvicPollOption::votes>("votes"),
        field<&HalvicPollOption::voted>("voted"),
    };
    static constexpr RecordDescription<HalvicPollOption> description{"HalvicPollOption", fields};
    return description;
}

template <>
const RecordDescription<HalvicPoll>& description_of<HalvicPoll>() {
    // The entries of "options" are HalvicPollOption records, so a change to that record's table
    // also changes how a poll is read.
    static constexpr std::array fields{
        field<&HalvicPoll::question>("question"),
        field<&HalvicPoll::multi>("multi"),
        field<&HalvicPoll::total_votes>("total_votes"),
        field<&HalvicPoll::options>("options"),
    };
    static constexpr RecordDescription<HalvicPoll> description{"HalvicPoll", fields};
    return description;
}

template <>
const RecordDescription<HalvicReaction>& description_of<HalvicReaction>() {
    static constexpr std::array fields{
        field<&HalvicReaction::emoji>("emoji"),
        field<&HalvicReaction::count>("count"),
        field<&HalvicReaction::me>("me"),
    };
    static constexpr RecordDescription<HalvicReaction> description{"HalvicReaction", fields};
    return description;
}
}  // namespace records

using AttachmentList = std::vector<HalvicAttachment>;
using PollOptionList = std::vector<HalvicPollOption>;
using ReactionList = std::vector<HalvicReaction>;

// The readers only fix the type to read. The stream forms take it from a tokenizer, the value
// forms from JSON that is already parsed.
Result<HalvicAttachment, ReadError> read_attachment_from_stream(json::Tokenizer& in) {
    return records::read_at<HalvicAttachment>(in);
}
Result<AttachmentList, ReadError> read_attachment_list_from_stream(json::Tokenizer& in) {
    return records::read_at<AttachmentList>(in);
}
Result<AttachmentList, ReadError> read_attachment_list_from_value(const json::Value& value) {
    return records::read_value_as<AttachmentList>(value);
}
Result<std::optional<HalvicPoll>, ReadError> read_optional_poll_from_stream(json::Tokenizer& in) {
    return records::read_at<std::optional<HalvicPoll>>(in);
}
Result<std::optional<HalvicPoll>, ReadError> read_optional_poll_from_value(const json::Value& value) {
    return records::read_value_as<std::optional<HalvicPoll>>(value);
}
Result<PollOptionList, ReadError> read_poll_option_list_from_stream(json::Tokenizer& in) {
    return records::read_at<PollOptionList>(in);
}
Result<PollOptionList, ReadError> read_poll_option_list_from_value(const json::Value& value) {
    return records::read_value_as<PollOptionList>(value);
}
Result<ReactionList, ReadError> read_reaction_list_from_stream(json::Tokenizer& in) {
    return records::read_at<ReactionList>(in);
}
Result<ReactionList, ReadError> read_reaction_list_from_value(const json::Value& value) {
    return records::read_value_as<ReactionList>(value);
}

std::optional<std::size_t> match_attachment_field(std::string_view key) {
    return records::match_field<HalvicAttachment>(key);
}
std::optional<std::size_t> match_poll_field(std::string_view key) { return records::match_field<HalvicPoll>(key); }
std::optional<std::size_t> match_poll_option_field(std::string_view key) {
    return records::match_field<HalvicPollOption>(key);
}
std::optional<std::size_t> match_reaction_field(std::string_view key) {
    return records::match_field<HalvicReaction>(key);
}

namespace {

// The largest 64-bit value has 20 digits, so 24 bytes suffice and the error code of to_chars needs
// no check.
std::string decimal(std::uint64_t value) {
    char digits[24];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

}  // namespace

// The three tests add up and none rules a picture out: kind "file" with the name "a.PNG" still
// counts as one. Kind and media type are compared with exact case; only the name is lowered first.
bool is_picture(const HalvicAttachment& attachment) {
    if (attachment.kind && *attachment.kind == "image") return true;
    if (attachment.mime && attachment.mime->starts_with("image/")) return true;
    const std::string name = lowercase_ascii(attachment.name);
    for (std::string_view extension : {".png", ".jpg", ".jpeg", ".webp", ".gif"}) {
        if (name.ends_with(extension)) return true;
    }
    return false;
}

std::string resolve_attachment_url(std::string_view base_url, std::string_view url) {
    if (url.starts_with("http://") || url.starts_with("https://")) return std::string(url);
    std::string out(base_url);
    if (!url.starts_with('/') && !out.ends_with('/')) out.push_back('/');
    out += url;
    return out;
}

// A list of what is allowed, so relative texts and every other scheme are refused.
bool may_open_externally(std::string_view url) {
    return starts_with_ignoring_ascii_case(url, "https://") || starts_with_ignoring_ascii_case(url, "http://") ||
           starts_with_ignoring_ascii_case(url, "mailto:");
}

float poll_option_percent(const HalvicPoll& poll, const HalvicPollOption& option) {
    // Without this, an option with 0 votes in a poll of 0 would compute 0/0 and show NaN; now it
    // gives 0.
    const float divisor = poll.total_votes == 0 ? 1.0f : static_cast<float>(poll.total_votes);
    const float percent = static_cast<float>(option.votes) / divisor * 100.0f;
    // The default rounding mode takes an exact half to the even neighbour.
    return std::nearbyint(percent);
}

// With 3 of 8 votes, the text "Ja" and the user's own vote, the label is "✓ Ja  (3 · 38%)".
std::string poll_option_label(const HalvicPoll& poll, const HalvicPollOption& option) {
    char digits[64];
    // The percentage is already whole, so precision 0 only drops the decimal point and does not
    // round again.
    const auto end = std::to_chars(digits, digits + sizeof digits, poll_option_percent(poll, option),
                                   std::chars_format::fixed, 0)
                         .ptr;
    std::string label = option.voted ? "\xE2\x9C\x93 " : "";  // "✓ "
    label += option.text;
    label += "  (";
    label += decimal(option.votes);
    label += " \xC2\xB7 ";  // " · "
    label.append(digits, end);
    label += "%)";
    return label;
}

std::string reaction_label(const HalvicReaction& reaction) { return reaction.emoji + " " + decimal(reaction.count); }

json::Value attachment_json_value(const HalvicAttachment& attachment) {
    // Null stands for an absent text only; an empty string is sent as an empty string.
    const auto text_or_null = [](const std::optional<std::string>& text) {
        return text ? json::Value(*text) : json::Value(nullptr);
    };
    json::Value object = json::Value::object();
    object["id"] = attachment.id;
    object["kind"] = text_or_null(attachment.kind);
    object["mime"] = text_or_null(attachment.mime);
    object["name"] = attachment.name;
    // Tests whether a size is present, not its value: a file of 0 bytes is written as 0, not null.
    object["size"] = attachment.size ? json::Value(*attachment.size) : json::Value(nullptr);
    object["url"] = attachment.url;
    return object;
}

json::Value attachment_list_json_value(const std::vector<HalvicAttachment>& attachments) {
    // Starting from an array makes an empty list come out as [] and not as null.
    json::Value list = json::Value::array();
    for (const HalvicAttachment& attachment : attachments) list.push_back(attachment_json_value(attachment));
    return list;
}

}  // namespace halvic
