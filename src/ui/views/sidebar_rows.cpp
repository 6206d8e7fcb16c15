/*
 * Turns client state into selection flags, label texts and a row order, with no drawing calls. The
 * sidebar asks for the row list first, then builds a label for each visible row into a reused
 * buffer. Rows hold indices into the server's vectors, so they are valid only while those vectors
 * keep their order and length.
 */
#include "ui/views/sidebar_rows.h"

#include <charconv>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace halvic {

namespace {

void append_number(std::string& out, std::uint64_t value) {
    // The longest 64-bit value has 20 digits, so the conversion cannot run out of room; no
    // terminator is written, hence the append by range.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

bool has_category(const HalvicChannel& channel) { return channel.category_id && !channel.category_id->empty(); }

}  // namespace

bool home_button_selected(const ClientApp& app) { return !app.selected_server_id && app.view == MainView::Friends; }

bool discover_button_selected(const ClientApp& app) {
    return !app.selected_server_id && app.view == MainView::Discover;
}

bool server_button_selected(const ClientApp& app, const std::string& server_id) {
    return app.selected_server_id && *app.selected_server_id == server_id;
}

bool friends_entry_selected(const ClientApp& app) { return app.view == MainView::Friends; }

std::uint64_t server_unread_sum(const HalvicServer& server) { return unread_sum(server); }

// The count must stay the last part: draw_channel_row takes every byte after prefix and name as
// the tail to keep whole. A count of 3 adds 7 bytes, as the bullet takes three.
void channel_row_label(const HalvicChannel& channel, std::uint64_t unread, bool selected, std::string& out) {
    out.clear();
    out += channel_row_prefix(channel);
    out += channel.name;
    if (unread != 0 && !selected) {
        out += "  \xE2\x80\xA2 ";  // two spaces, a bullet, a space
        append_number(out, unread);
    }
}

void dm_row_label(const HalvicDm& dm, std::string& out) {
    out.clear();
    out += dm.name;
    if (dm.unread_count > 0) {
        out += "  (";
        append_number(out, dm.unread_count);
        out += ')';
    }
}

std::string category_heading(std::string_view name) {
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
    // The root locale keeps the result independent of the system language: "i" becomes "I" under
    // Turkish settings too.
    text.toUpper(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

void channel_list_rows(const HalvicServer& server, std::vector<ChannelListRow>& out) {
    out.clear();
    const std::vector<HalvicChannel>& channels = server.channels;
    const std::vector<HalvicCategory>& categories = server.categories;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        if (!has_category(channels[c])) out.push_back({ChannelListRow::Kind::Channel, c});
    }
    for (std::size_t k = 0; k < categories.size(); ++k) {
        out.push_back({ChannelListRow::Kind::Category, k});
        for (std::size_t c = 0; c < channels.size(); ++c) {
            // The has_category test matters when a category's own id is empty; without it,
            // channels already listed at the top would appear again.
            if (channels[c].category_id && *channels[c].category_id == categories[k].id && has_category(channels[c])) {
                out.push_back({ChannelListRow::Kind::Channel, c});
            }
        }
    }
    // The rest: channels whose id was not listed above (their category is none of the
    // server's). The few candidates are checked against the listed ids one by one.
    const std::size_t listed = out.size();
    // With channels a (no category), b (in k1) and c (in an unknown one), the rows are a, k1, b,
    // c.
    for (std::size_t c = 0; c < channels.size(); ++c) {
        if (!has_category(channels[c])) continue;
        bool named = false;
        for (const HalvicCategory& category : categories) {
            if (category.id == *channels[c].category_id) {
                named = true;
                break;
            }
        }
        if (named) continue;
        bool drawn = false;
        // Only rows from before this pass are compared, so a channel repeating a listed id is
        // dropped.
        for (std::size_t r = 0; r < listed && !drawn; ++r) {
            drawn = out[r].kind == ChannelListRow::Kind::Channel && channels[out[r].index].id == channels[c].id;
        }
        if (!drawn) out.push_back({ChannelListRow::Kind::Channel, c});
    }
}

}  // namespace halvic
