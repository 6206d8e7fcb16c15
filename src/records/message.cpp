/*
 * Maps chat messages and reply references to their JSON keys, reads them, and edits the loaded
 * message list. The two descriptions drive the generic record walk, so the readers only pick the
 * target type and the input, a tokenizer or a parsed value. A failed read comes back as a
 * ReadError in the Result. The list functions tell messages apart by id alone.
 */
#include "records/message.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <unordered_set>

#include "records/field_match.h"

namespace halvic {

namespace records {
template <>
const RecordDescription<HalvicReplyRef>& description_of<HalvicReplyRef>() {
    // Static because the description keeps only a span onto this array. No field is marked
    // required, so a missing key leaves the member at its default.
    static constexpr std::array fields{
        field<&HalvicReplyRef::id>("id"),
        field<&HalvicReplyRef::content>("content"),
        field<&HalvicReplyRef::author_name>("author_name"),
    };
    static constexpr RecordDescription<HalvicReplyRef> description{"HalvicReplyRef", fields};
    return description;
}

template <>
const RecordDescription<HalvicMessage>& description_of<HalvicMessage>() {
    // The order is part of the format: the array form is read by position, so its third element is
    // the author, and the writer emits the keys in this order. Null is accepted for the optional
    // members only.
    static constexpr std::array fields{
        field<&HalvicMessage::id>("id"),
        field<&HalvicMessage::channel_id>("channel_id"),
        field<&HalvicMessage::author>("author"),
        field<&HalvicMessage::reply_to>("reply_to"),
        field<&HalvicMessage::content>("content"),
        field<&HalvicMessage::attachments>("attachments"),
        field<&HalvicMessage::poll>("poll"),
        field<&HalvicMessage::reactions>("reactions"),
        field<&HalvicMessage::pinned>("pinned"),
        field<&HalvicMessage::edited_at>("edited_at"),
        field<&HalvicMessage::created_at>("created_at"),
    };
    static constexpr RecordDescription<HalvicMessage> description{"HalvicMessage", fields};
    return description;
}
}  // namespace records

using MessageList = std::vector<HalvicMessage>;

Result<MessageList, ReadError> read_message_list_from_stream(json::Tokenizer& in) {
    return records::read_at<MessageList>(in);
}
Result<HalvicMessage, ReadError> read_message_from_value(const json::Value& value) {
    return records::read_value_as<HalvicMessage>(value);
}
Result<std::optional<HalvicReplyRef>, ReadError> read_optional_reply_ref_from_stream(json::Tokenizer& in) {
    return records::read_at<std::optional<HalvicReplyRef>>(in);
}
Result<std::optional<HalvicReplyRef>, ReadError> read_optional_reply_ref_from_value(const json::Value& value) {
    return records::read_value_as<std::optional<HalvicReplyRef>>(value);
}

std::optional<std::size_t> match_message_field(std::string_view key) {
    return records::match_field<HalvicMessage>(key);
}
std::optional<std::size_t> match_reply_ref_field(std::string_view key) {
    return records::match_field<HalvicReplyRef>(key);
}

namespace {
auto find_by_id(std::vector<HalvicMessage>& loaded, std::string_view id) {
    return std::find_if(loaded.begin(), loaded.end(), [&](const HalvicMessage& m) { return m.id == id; });
}
}  // namespace

bool add_new_message(std::vector<HalvicMessage>& loaded, HalvicMessage message) {
    if (find_by_id(loaded, message.id) != loaded.end()) return false;
    loaded.push_back(std::move(message));
    return true;
}

bool replace_message(std::vector<HalvicMessage>& loaded, HalvicMessage message) {
    const auto it = find_by_id(loaded, message.id);
    if (it == loaded.end()) return false;
    *it = std::move(message);
    return true;
}

std::size_t remove_messages(std::vector<HalvicMessage>& loaded, std::string_view message_id) {
    // message_id must not view an id held in loaded, because erase_if moves later messages over
    // removed ones while it is still comparing.
    return std::erase_if(loaded, [&](const HalvicMessage& m) { return m.id == message_id; });
}

void prepend_older_page(std::vector<HalvicMessage>& loaded, std::vector<HalvicMessage> page) {
    // The views point into the ids of loaded, so they are used only before the insert changes that
    // list. With c and d loaded, a page of a, b, c shrinks to a, b and the list becomes a, b, c,
    // d.
    std::unordered_set<std::string_view> known;
    for (const HalvicMessage& m : loaded) known.insert(m.id);
    std::erase_if(page, [&](const HalvicMessage& m) { return known.contains(m.id); });
    loaded.insert(loaded.begin(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
}

}  // namespace halvic
