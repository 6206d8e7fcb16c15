#include "ui/views/message_list.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "imgui.h"
#include "imgui_internal.h"
#include "records/attachment.h"
#include "ui/kit/layout.h"
#include "ui/kit/widgets.h"
#include "ui/shell/frame_pacing.h"
#include "ui/shell/texture_budget.h"
#include "ui/views/message_body.h"

namespace halvic {

namespace {

constexpr float kRowMarginX = 18.0f;
constexpr float kRowMarginY = 5.0f;
constexpr float kAvatarSize = 34.0f;
constexpr float kAvatarGap = 6.0f;
constexpr float kReplyIndent = 44.0f;
constexpr float kReplyPoints = 11.5f;
constexpr float kListTopSpace = 10.0f;
constexpr float kLoadOlderGap = 8.0f;
constexpr float kListBottomSpace = 8.0f;
constexpr const char* kLoadOlder = "Ältere Nachrichten laden";
// The time a frame spends measuring rows at a new width beyond those in view: a new width
// costs a long channel a few frames of this much each instead of one frame of all rows.
// The clock is read every few rows.
constexpr auto kRemeasureTimePerFrame = std::chrono::microseconds(1000);
constexpr int kRowsBetweenClockReadings = 16;

// What of a message can change its row's height, read in constant time per part; a
// change of any of it has the row measured again. An edit always brings a new edit time.
struct RowSignature {
    std::size_t content_size = 0;
    std::optional<std::int64_t> edited_at;
    std::size_t author_size = 0;
    bool pinned = false;
    std::size_t attachments = 0;
    std::uint64_t reactions = 0;
    std::size_t poll_options = 0;
    std::size_t poll_question = 0;
    std::uint64_t poll_option_texts = 0;
    std::size_t reply = 0;  // 0: none
    bool operator==(const RowSignature&) const = default;
};

RowSignature signature_of(const HalvicMessage& message) {
    RowSignature s;
    s.content_size = message.content.size();
    s.edited_at = message.edited_at;
    const HalvicUser& author = message.author;
    s.author_size = author.display_name.size() * 961u + author.username.size() * 31u +
                    (author.nickname ? author.nickname->size() + 1 : 0);
    s.pinned = message.pinned.value_or(false);
    s.attachments = message.attachments.size();
    for (const HalvicReaction& reaction : message.reactions) {
        s.reactions = s.reactions * 1000003u + reaction.emoji.size() * 131u + reaction.count + 1u;
    }
    if (message.poll) {
        // The options wrap, so their texts and counts can change their heights.
        s.poll_options = message.poll->options.size() + 1;
        s.poll_question = message.poll->question.size();
        std::uint64_t options = message.poll->total_votes;
        for (const HalvicPollOption& option : message.poll->options) {
            options = options * 1000003u + option.text.size() * 131u + option.votes * 2u + (option.voted ? 1u : 0u);
        }
        s.poll_option_texts = options;
    }
    if (const auto& reply = message.reply_to) {
        s.reply = 1 + (reply->content ? reply->content->size() + 1 : 0) * 7919u +
                  (reply->author_name ? reply->author_name->size() + 1 : 0);
    }
    return s;
}

bool has_pictures(const HalvicMessage& message) {
    return std::any_of(message.attachments.begin(), message.attachments.end(),
                       [](const HalvicAttachment& a) { return is_picture(a); });
}

struct CachedRow {
    std::string id;
    RowSignature signature;
    bool pictures = false;
    bool measured = false;
    float measured_width = 0;  // the height holds for this width; at another it is a guess
    float height = 0;
};

// What pictures show: a loaded texture, a failure or the loading line. Textures only
// arrive and failures only accumulate, except where release_unused_textures takes
// textures away, which counts as a change of its own.
struct ImageEpoch {
    std::size_t textures = 0;
    std::size_t failed = 0;
    std::uint64_t releases = 0;
    bool operator==(const ImageEpoch&) const = default;
};

std::uint64_t g_texture_releases = 0;

struct ListCache {
    ImGuiContext* context = nullptr;
    std::string channel_id;
    // The loaded list as last seen: where its elements live, how many, the first and last
    // ids. Any insertion, removal or replacement of the whole list changes one of them.
    const HalvicMessage* data = nullptr;
    float width = -1;
    ImageEpoch epoch;
    std::vector<CachedRow> rows;
    std::vector<float> offsets;  // rows.size() + 1 tops, relative to the first row
    float last_scroll = 0;       // of the scroll area at the end of the last frame
    float last_scroll_max = 0;   // of the scroll area in the last frame
    // Textures that stayed over the budget with nothing to let go (all on screen): the
    // resident total and view they did so at, so that the same frame is not worked out again.
    std::size_t over_budget_total = 0;
    float over_budget_view = -1;
    // The row at the top of the view in the last frame and where it began in the scroll
    // area's content, so that rows put in front of it (an older page) or grown above it
    // move the view with it.
    std::string anchor_id;
    std::size_t anchor_index = 0;  // where it was in the rows then
    float anchor_top = 0;
    float anchor_rows_top = 0;    // where the rows began then (below the load-older button)
    float anchor_into = 0;        // how far the view's top lay below the row's top
    bool at_end = false;          // the view was at the end of the list
    bool layout_changed = false;  // the offsets were worked out again in this frame
    std::size_t rows_at_other_width = 0;
};

ListCache g_cache;
MessageListStats g_stats;

float row_height(const ClientApp& app, const HalvicMessage& message, float width) {
    float height = 2 * kRowMarginY;
    if (message.reply_to) height += label_size(reply_line_text(*message.reply_to), kReplyPoints).y + ImGui::GetStyle().ItemSpacing.y;
    const float body_width = std::max(width - 2 * kRowMarginX - kAvatarSize - kAvatarGap, 1.0f);
    height += std::max(kAvatarSize, measure_message_body(app, message, body_width));
    return height;
}

// Measures the row at that width; true when its height changed.
bool measure_row(const ClientApp& app, const HalvicMessage& message, CachedRow& row, float width) {
    const float height = row_height(app, message, width);
    const bool changed = !row.measured || height != row.height;
    row.height = height;
    row.measured = true;
    row.measured_width = width;
    ++g_stats.rows_measured;
    ++g_stats.rows_measured_total;
    return changed;
}

void update_offsets(ListCache& cache) {
    const float gap = ImGui::GetStyle().ItemSpacing.y;
    cache.offsets.resize(cache.rows.size() + 1);
    float y = 0;
    for (std::size_t i = 0; i < cache.rows.size(); ++i) {
        cache.offsets[i] = y;
        y += cache.rows[i].height + gap;
    }
    cache.offsets[cache.rows.size()] = y;
}

// The first row whose bottom lies below `y` (offsets relative to the first row).
std::size_t first_row_below(const std::vector<float>& offsets, float y) {
    const auto it = std::upper_bound(offsets.begin() + 1, offsets.end(), y);
    return static_cast<std::size_t>(it - offsets.begin()) - 1;
}

// Brings the cache in line with the loaded messages: rows of messages already known keep
// their heights (an older page put in front measures only its own rows), changed ones are
// measured again, and the offset table follows.
void sync_cache(const ClientApp& app, const std::string& channel_id, float width) {
    ListCache& cache = g_cache;
    if (cache.context != ImGui::GetCurrentContext() || cache.channel_id != channel_id) {
        cache = ListCache{};
        cache.context = ImGui::GetCurrentContext();
        cache.channel_id = channel_id;
    }
    cache.width = width;
    const ImageEpoch epoch{app.textures.size(), app.failed_images.size(), g_texture_releases};
    const bool images_changed = epoch != cache.epoch;
    cache.epoch = epoch;

    const std::vector<HalvicMessage>& messages = app.messages;
    bool aligned = cache.data == messages.data() && cache.rows.size() == messages.size() &&
                   (messages.empty() ||
                    (cache.rows.front().id == messages.front().id && cache.rows.back().id == messages.back().id));
    bool changed = !aligned;
    if (!aligned) {
        // Rows that stay where they were at either end (an older page in front, a new
        // message at the end, one deleted) are kept as they are; the middle is matched
        // by id.
        std::vector<CachedRow>& old = cache.rows;
        std::size_t prefix = 0;
        while (prefix < old.size() && prefix < messages.size() && old[prefix].id == messages[prefix].id) ++prefix;
        std::size_t suffix = 0;
        while (suffix < old.size() - prefix && suffix < messages.size() - prefix &&
               old[old.size() - 1 - suffix].id == messages[messages.size() - 1 - suffix].id) {
            ++suffix;
        }
        std::unordered_map<std::string_view, std::size_t> known;
        for (std::size_t i = prefix; i < old.size() - suffix; ++i) known.emplace(old[i].id, i);
        std::vector<CachedRow> rows;
        rows.reserve(messages.size());
        for (std::size_t i = 0; i < prefix; ++i) rows.push_back(std::move(old[i]));
        for (std::size_t i = prefix; i < messages.size() - suffix; ++i) {
            auto it = known.find(messages[i].id);
            if (it != known.end()) {
                const std::size_t from = it->second;
                known.erase(it);  // a second message of that id is new
                rows.push_back(std::move(old[from]));
            } else {
                rows.push_back(CachedRow{});
                rows.back().id = messages[i].id;
            }
        }
        for (std::size_t i = old.size() - suffix; i < old.size(); ++i) rows.push_back(std::move(old[i]));
        cache.rows = std::move(rows);
        cache.data = messages.data();
    }

    // New and changed rows are measured at once; rows only measured at another width
    // keep that height as a guess until remeasure_for_width gets to them.
    g_stats.rows_measured = 0;
    cache.rows_at_other_width = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        CachedRow& row = cache.rows[i];
        const HalvicMessage& message = messages[i];
        RowSignature signature = signature_of(message);
        const bool stale = !row.measured || signature != row.signature || (images_changed && row.pictures);
        if (!stale) {
            cache.rows_at_other_width += row.measured_width != width;
            continue;
        }
        row.signature = signature;
        row.pictures = has_pictures(message);
        changed = measure_row(app, message, row, width) || changed;
    }
    cache.layout_changed = changed || cache.offsets.size() != cache.rows.size() + 1;
    if (cache.layout_changed) update_offsets(cache);
}

// The rows that meet a view of that height from `view_top` down (offsets relative to the
// first row), as [first, last).
std::pair<std::size_t, std::size_t> rows_in_view(const std::vector<float>& offsets, float view_top, float view_height) {
    const std::size_t count = offsets.size() - 1;
    std::size_t first = first_row_below(offsets, view_top);
    std::size_t last = first;
    while (last < count && offsets[last] < view_top + view_height) ++last;
    return {first, last};
}

// Measures the rows of [first, last) that hold a height for another width; true when
// there were any.
bool measure_rows_at_other_width(const ClientApp& app, ListCache& cache, std::size_t first, std::size_t last) {
    bool measured = false;
    for (std::size_t i = first; i < last; ++i) {
        CachedRow& row = cache.rows[i];
        if (row.measured_width == cache.width) continue;
        measure_row(app, app.messages[i], row, cache.width);
        --cache.rows_at_other_width;
        measured = true;
    }
    return measured;
}

// The index of the last frame's top row, when it is still in the list.
std::optional<std::size_t> anchor_row(const ListCache& cache) {
    if (cache.anchor_id.empty()) return std::nullopt;
    if (cache.anchor_index < cache.rows.size() && cache.rows[cache.anchor_index].id == cache.anchor_id) {
        return cache.anchor_index;
    }
    const auto row = std::find_if(cache.rows.begin(), cache.rows.end(),
                                  [&](const CachedRow& r) { return r.id == cache.anchor_id; });
    if (row == cache.rows.end()) return std::nullopt;
    return static_cast<std::size_t>(row - cache.rows.begin());
}

// Where this frame's view will begin (relative to the first row) as the last frame left
// it: at the end, or with its top row where it was on screen.
float expected_view_top(const ListCache& cache, bool at_end, float rows_top, float view_height) {
    const float content_height = rows_top + cache.offsets.back() + kListBottomSpace;
    const float scroll_max = std::max(content_height - view_height, 0.0f);
    float scroll = scroll_max;
    if (!at_end) {
        const auto anchor = anchor_row(cache);
        scroll = anchor ? rows_top + cache.offsets[*anchor] + cache.anchor_into : 0.0f;
    }
    return std::clamp(scroll, 0.0f, scroll_max) - rows_top;
}

// After a new width: the rows this frame's view will show are measured at once, then as
// many of the others as the frame's time allows, nearest the view first; the rest keep their guesses for the
// frames that follow, which the list asks for.
void remeasure_for_width(const ClientApp& app, ListCache& cache, float rows_top, float view_height, bool at_end) {
    if (cache.rows_at_other_width == 0) return;
    std::size_t first = 0, last = 0;
    bool measured = false;
    // Measured rows change where the view's end lies, and which rows it then meets.
    for (bool again = true; again;) {
        std::tie(first, last) = rows_in_view(cache.offsets, expected_view_top(cache, at_end, rows_top, view_height), view_height);
        again = measure_rows_at_other_width(app, cache, first, last);
        if (again) update_offsets(cache);
        measured = measured || again;
    }
    const Clock::time_point until = Clock::now() + kRemeasureTimePerFrame;
    bool out_of_time = false;
    int since_reading = 0;
    std::size_t above = first, below = last;
    auto measure_one = [&](std::size_t i) {
        if (!measure_rows_at_other_width(app, cache, i, i + 1)) return;
        measured = true;
        if (++since_reading < kRowsBetweenClockReadings) return;
        since_reading = 0;
        out_of_time = Clock::now() >= until;
    };
    while (!out_of_time && cache.rows_at_other_width > 0 && (above > 0 || below < cache.rows.size())) {
        if (above > 0) measure_one(--above);
        if (!out_of_time && below < cache.rows.size()) measure_one(below++);
    }
    if (measured) {
        update_offsets(cache);
        cache.layout_changed = true;
    }
}

void draw_quick_reactions(ClientApp& app, const HalvicMessage& message) {
    for (const char* emoji : kQuickReactions) {
        if (ImGui::MenuItem(emoji)) {
            start_job(app, JobRequest::ToggleReaction{message.id, emoji, app.prefs.session_token, app.prefs.csrf_token});
        }
    }
}

constexpr const char* kReply = "Antworten";
constexpr const char* kReact = "Reagieren";
constexpr const char* kTogglePin = "Anpinnen / Lösen";
constexpr const char* kCopyText = "Text kopieren";
constexpr const char* kEdit = "Bearbeiten";
constexpr const char* kDelete = "Löschen";

void draw_message_row(ClientApp& app, const HalvicMessage& message, const ThemePalette& palette,
                      const std::string& channel_id, const std::string& own_user_id, float width, float height) {
    const ImVec2 row = ImGui::GetCursorScreenPos();
    push_text_id(message.id);
    float y = kRowMarginY;
    if (message.reply_to) {
        const std::string text = reply_line_text(*message.reply_to);
        ImGui::SetCursorScreenPos(ImVec2(row.x + kRowMarginX + kReplyIndent, row.y + y));
        label(text, {kReplyPoints, palette.text_muted});
        y += label_size(text, kReplyPoints).y + ImGui::GetStyle().ItemSpacing.y;
    }
    ImGui::SetCursorScreenPos(ImVec2(row.x + kRowMarginX, row.y + y));
    paint_avatar(pick_display_name(message.author), message.author.banner_color, kAvatarSize, palette.accent,
                 std::nullopt);
    ImGui::SetCursorScreenPos(ImVec2(row.x + kRowMarginX + kAvatarSize + kAvatarGap, row.y + y));
    const float body_width = std::max(width - 2 * kRowMarginX - kAvatarSize - kAvatarGap, 1.0f);
    draw_message_body(app, message, palette, body_width);

    // A secondary click anywhere on the row opens its menu.
    const ImVec2 row_max(row.x + width, row.y + height);
    if (ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(row, row_max) &&
        ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
        ImGui::OpenPopup("message_menu");
    }
    if (ImGui::BeginPopup("message_menu")) {
        draw_message_menu_items(app, message, palette, channel_id, own_user_id);
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

void draw_load_older_button(ClientApp& app, const std::string& channel_id, float width) {
    const float button_width = label_size(kLoadOlder).x + 2 * ImGui::GetStyle().FramePadding.x;
    ImGui::SetCursorPos(ImVec2(std::max((width - button_width) * 0.5f, 0.0f), kListTopSpace));
    if (ImGui::Button(kLoadOlder) && !app.messages.empty()) {
        start_job(app, JobRequest::Messages{channel_id, app.prefs.session_token, app.messages.front().created_at});
    }
}

// Past the texture budget, the pictures farthest from the view give up their textures
// (the one in the lightbox and those on screen never do).
void keep_textures_within_budget(ClientApp& app, ListCache& cache, float view_top, float view_bottom) {
    std::size_t resident = 0;
    for (const auto& [url, texture] : app.textures) {
        if (texture.handle != 0) resident += texture_bytes(texture.width, texture.height);
    }
    if (resident <= kTextureBudgetBytes) return;
    if (resident == cache.over_budget_total && view_top == cache.over_budget_view) return;
    std::unordered_map<std::string, float> nearest;  // by resolved URL
    for (std::size_t i = 0; i < cache.rows.size() && i < app.messages.size(); ++i) {
        if (!cache.rows[i].pictures) continue;
        const float top = cache.offsets[i];
        const float bottom = cache.offsets[i + 1];
        const float distance = bottom < view_top ? view_top - bottom : top > view_bottom ? top - view_bottom : 0.0f;
        for (const HalvicAttachment& attachment : app.messages[i].attachments) {
            if (!is_picture(attachment)) continue;
            auto [it, inserted] = nearest.try_emplace(attachment_address(app, attachment.url), distance);
            if (!inserted) it->second = std::min(it->second, distance);
        }
    }
    std::vector<ImageTexture*> candidates;
    std::vector<ResidentTexture> figures;
    for (auto& [url, texture] : app.textures) {
        if (texture.handle == 0) continue;
        ResidentTexture figure;
        figure.bytes = texture_bytes(texture.width, texture.height);
        if (auto it = nearest.find(url); it != nearest.end()) figure.distance = it->second;
        figure.kept = app.lightbox_url == url;
        candidates.push_back(&texture);
        figures.push_back(figure);
    }
    for (std::size_t index : textures_to_let_go(figures)) {
        if (app.toolkit) app.toolkit->release_texture(candidates[index]->handle);
        candidates[index]->handle = 0;
        resident -= figures[index].bytes;
    }
    cache.over_budget_total = resident;
    cache.over_budget_view = view_top;
}

// Keeps the row that was at the top of the view where it was on screen when rows in
// front of it or above it changed: an older page put in front, a picture above it that
// loaded, a new width. The scroll position changes by as much as the row moved.
void follow_anchor_row(ListCache& cache, ImGuiWindow* area, float rows_top) {
    if (!cache.layout_changed && rows_top == cache.anchor_rows_top) return;
    const auto row = anchor_row(cache);
    if (!row) return;
    const float top = rows_top + cache.offsets[*row];
    const float moved = top - cache.anchor_top;
    if (moved != 0) area->Scroll.y = std::clamp(area->Scroll.y + moved, 0.0f, std::max(area->ScrollMax.y, 0.0f));
}

}  // namespace

std::string reply_line_text(const HalvicReplyRef& reply) {
    return "↳ " + reply.author_name.value_or("Antwort") + ": " + reply.content.value_or(std::string());
}

std::vector<std::string> message_menu_items(const HalvicMessage& message, const std::string& own_user_id) {
    std::vector<std::string> items{kReply, kReact, kTogglePin};
    if (!message.content.empty()) items.emplace_back(kCopyText);
    if (message.author.id == own_user_id) {
        items.emplace_back(kEdit);
        items.emplace_back(kDelete);
    }
    return items;
}

// What the menu offers is decided by message_menu_items alone.
void draw_message_menu_items(ClientApp& app, const HalvicMessage& message, const ThemePalette& palette,
                             const std::string& channel_id, const std::string& own_user_id) {
    for (const std::string& item : message_menu_items(message, own_user_id)) {
        if (item == kReact) {
            if (ImGui::BeginMenu(kReact)) {
                draw_quick_reactions(app, message);
                ImGui::EndMenu();
            }
            continue;
        }
        if (item == kEdit) ImGui::Separator();  // the own message's items
        const bool danger = item == kDelete;
        if (danger) ImGui::PushStyleColor(ImGuiCol_Text, to_imu32(palette.danger));
        const bool chosen = ImGui::MenuItem(item.c_str());
        if (danger) ImGui::PopStyleColor();
        if (!chosen) continue;
        if (item == kReply) {
            app.replying_to = message;
            app.focus_target = FocusTarget::Draft;
        } else if (item == kTogglePin) {
            start_job(app, JobRequest::TogglePin{message.id, channel_id, app.prefs.session_token, app.prefs.csrf_token});
        } else if (item == kCopyText) {
            if (app.toolkit) app.toolkit->copy_to_clipboard(message.content);
        } else if (item == kEdit) {
            app.draft = message.content;
            app.editing = message;
            app.focus_target = FocusTarget::Draft;
        } else if (item == kDelete) {
            start_job(app, JobRequest::DeleteMessage{message.id, app.prefs.session_token, app.prefs.csrf_token});
        }
    }
}

void draw_message_list(ClientApp& app, const ThemePalette& palette, const std::string& channel_id, float height) {
    // The rows are measured at the width they get: without the scroll bar while the list
    // fits, with it once it does not (measured again once when that changes). Every row
    // is at least its avatar high, so a long list is known to scroll before it is measured.
    const float outer_width = ImGui::GetContentRegionAvail().x;
    const float button_band = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y + kLoadOlderGap;
    const float rows_top = kListTopSpace + (app.has_more ? button_band : 0.0f);
    const float lowest_row = 2 * kRowMarginY + kAvatarSize + ImGui::GetStyle().ItemSpacing.y;
    ListCache& cache = g_cache;
    const bool same_list = cache.context == ImGui::GetCurrentContext() && cache.channel_id == channel_id;
    const bool scrolls =
        (same_list && !cache.offsets.empty() && rows_top + cache.offsets.back() + kListBottomSpace > height) ||
        rows_top + static_cast<float>(app.messages.size()) * lowest_row + kListBottomSpace > height;
    const float width = std::max(outer_width - (scrolls ? ImGui::GetStyle().ScrollbarSize : 0.0f), 1.0f);
    const bool asked_to_end = std::exchange(app.scroll_to_bottom, false);
    sync_cache(app, channel_id, width);
    remeasure_for_width(app, cache, rows_top, height, asked_to_end || cache.at_end);
    const std::size_t count = cache.rows.size();
    const float content_height = rows_top + cache.offsets[count] + kListBottomSpace;

    // The content height is known before the area begins, so that the end of the list is
    // reached in this very frame: when asked to (once), or when the list was at its end
    // and grew.
    ImGui::SetNextWindowContentSize(ImVec2(0, content_height));
    ImGui::BeginChild("message_list", ImVec2(0, height), false, ImGuiWindowFlags_NoBackground);
    ImGuiWindow* area = ImGui::GetCurrentWindow();
    // At the end in the last frame, or now (a list that got shorter leaves the toolkit's
    // scroll position clamped to its new end).
    const bool was_at_end =
        area->Scroll.y >= cache.last_scroll_max - 1.0f || area->Scroll.y >= area->ScrollMax.y - 1.0f;
    // The toolkit keeps the scroll position at whole points: the part of a point it
    // dropped from where the list left it is given back, so that a row kept in its
    // place stays exactly there.
    if (area->Scroll.y == std::floor(cache.last_scroll)) area->Scroll.y = std::min(cache.last_scroll, area->ScrollMax.y);
    if (asked_to_end || was_at_end) {
        area->Scroll.y = area->ScrollMax.y;
    } else {
        follow_anchor_row(cache, area, rows_top);
    }
    const std::string own_user_id = app.user ? app.user->id : std::string();

    if (app.has_more) draw_load_older_button(app, channel_id, width);

    // Only the rows that meet the visible part. A view that went where the last frame
    // did not expect (the wheel, the scroll bar) may meet rows still to be measured at this
    // width: they are measured now, and the area gets the height they make in the next frame.
    const float view_top = area->Scroll.y - rows_top;
    const float view_bottom = view_top + ImGui::GetWindowHeight();
    auto [first, last] = rows_in_view(cache.offsets, view_top, view_bottom - view_top);
    bool height_to_correct = false;
    while (measure_rows_at_other_width(app, cache, first, last)) {
        update_offsets(cache);
        std::tie(first, last) = rows_in_view(cache.offsets, view_top, view_bottom - view_top);
        height_to_correct = true;
    }
    if (first < count) {
        cache.anchor_id = cache.rows[first].id;
        cache.anchor_index = first;
        cache.anchor_top = rows_top + cache.offsets[first];
        cache.anchor_rows_top = rows_top;
        cache.anchor_into = view_top - cache.offsets[first];
    } else {
        cache.anchor_id.clear();
    }
    keep_textures_within_budget(app, cache, view_top, view_bottom);
    // The rows are copied first, so that whatever a row's menu changes in the application
    // during the frame leaves the rows being drawn as they were.
    const std::vector<HalvicMessage> visible(app.messages.begin() + static_cast<std::ptrdiff_t>(first),
                                             app.messages.begin() + static_cast<std::ptrdiff_t>(last));
    const std::vector<float> tops(cache.offsets.begin() + static_cast<std::ptrdiff_t>(first),
                                  cache.offsets.begin() + static_cast<std::ptrdiff_t>(last + 1));
    for (std::size_t i = 0; i < visible.size(); ++i) {
        ImGui::SetCursorPos(ImVec2(0, rows_top + tops[i]));
        const float row_height = tops[i + 1] - tops[i] - ImGui::GetStyle().ItemSpacing.y;
        draw_message_row(app, visible[i], palette, channel_id, own_user_id, width, row_height);
    }
    g_stats.rows_drawn = visible.size();
    g_stats.rows_at_other_width = cache.rows_at_other_width;
    g_stats.content_height = content_height;
    cache.last_scroll = area->Scroll.y;
    cache.last_scroll_max = area->ScrollMax.y;
    cache.at_end = area->Scroll.y >= area->ScrollMax.y - 1.0f;
    if (cache.rows_at_other_width > 0 || height_to_correct) ask_for_next_frame();
    ImGui::EndChild();
}

void release_unused_textures(ClientApp& app) {
    // Looked at only when the loaded list or the textures changed.
    static const void* last_data = nullptr;
    static std::size_t last_size = 0, last_textures = 0;
    if (app.textures.empty()) {
        last_textures = 0;
        return;
    }
    if (app.messages.data() == last_data && app.messages.size() == last_size && app.textures.size() == last_textures) return;
    std::set<std::string> shown;
    for (const HalvicMessage& message : app.messages) {
        for (const HalvicAttachment& attachment : message.attachments) {
            if (is_picture(attachment)) shown.insert(attachment_address(app, attachment.url));
        }
    }
    // The picture the lightbox shows stays while it is open.
    if (app.lightbox_url) shown.insert(*app.lightbox_url);
    for (auto it = app.textures.begin(); it != app.textures.end();) {
        if (shown.contains(it->first)) {
            ++it;
            continue;
        }
        if (app.toolkit && it->second.handle != 0) app.toolkit->release_texture(it->second.handle);
        it = app.textures.erase(it);
        ++g_texture_releases;
    }
    last_data = app.messages.data();
    last_size = app.messages.size();
    last_textures = app.textures.size();
}

const MessageListStats& last_message_list_stats() { return g_stats; }

}  // namespace halvic
