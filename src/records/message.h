// HalvicMessage, one chat message with its author and parts, and HalvicReplyRef, the short
// reference to the message it answers; their readers and the id rules of loaded lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/attachment.h"
#include "records/record_io.h"
#include "records/user.h"

namespace halvic {

struct HalvicReplyRef {
    std::string id;
    std::optional<std::string> content;
    std::optional<std::string> author_name;

    bool operator==(const HalvicReplyRef&) const = default;
};

struct HalvicMessage {
    std::string id;
    std::string channel_id;
    HalvicUser author;
    std::optional<HalvicReplyRef> reply_to;
    std::string content;
    std::vector<HalvicAttachment> attachments;
    std::optional<HalvicPoll> poll;
    std::vector<HalvicReaction> reactions;
    std::optional<bool> pinned;
    std::optional<std::int64_t> edited_at;  // only its presence is used
    std::int64_t created_at = 0;            // milliseconds since the Unix epoch

    bool operator==(const HalvicMessage&) const = default;
};

namespace records {
HALVIC_DESCRIBED_RECORD(HalvicReplyRef);
HALVIC_DESCRIBED_RECORD(HalvicMessage);
}  // namespace records

// Readers. Replies carry messages only in lists; events carry one message.
Result<std::vector<HalvicMessage>, ReadError> read_message_list_from_stream(json::Tokenizer& in);
Result<HalvicMessage, ReadError> read_message_from_value(const json::Value& value);
Result<std::optional<HalvicReplyRef>, ReadError> read_optional_reply_ref_from_stream(json::Tokenizer& in);
Result<std::optional<HalvicReplyRef>, ReadError> read_optional_reply_ref_from_value(const json::Value& value);

std::optional<std::size_t> match_message_field(std::string_view key);
std::optional<std::size_t> match_reply_ref_field(std::string_view key);

// The loaded messages of the open channel, oldest first. Ids are compared as whole texts,
// an empty id equal to an empty id.
// A new message whose id is already loaded is not added; returns whether it was.
bool add_new_message(std::vector<HalvicMessage>& loaded, HalvicMessage message);
// Replaces the first loaded message with the same id; returns whether one had it.
bool replace_message(std::vector<HalvicMessage>& loaded, HalvicMessage message);
// Removes every loaded message with this id; returns how many.
std::size_t remove_messages(std::vector<HalvicMessage>& loaded, std::string_view message_id);
// Puts an older page before the loaded messages, leaving out the ids already loaded.
void prepend_older_page(std::vector<HalvicMessage>& loaded, std::vector<HalvicMessage> page);

}  // namespace halvic
