/*
 * Lays out one chat message by passing a BodyWalk down through its parts. A part works out its
 * size, draws itself if the walk is drawing, and moves the walk's y on by the same height in both
 * modes. Picture sizes come from the loaded textures, looked up by resolved address. Clicks don't
 * edit the message: they start a job, set the lightbox address or open a link. Measuring runs the
 * same code without a writable app, so it can't start anything.
 */
#include "ui/views/message_body.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/client_app.h"
#include "app/image_request.h"
#include "imgui_internal.h"
#include "records/attachment.h"
#include "ui/kit/layout.h"
#include "ui/kit/widgets.h"

namespace halvic {

namespace {

constexpr float kImageMaxWidth = 360.0f;
constexpr float kImageMaxHeight = 240.0f;
constexpr float kImageRounding = 8.0f;
constexpr float kPollMargin = 10.0f;
// A minimum: an option whose text wraps to more lines gets a taller row.
constexpr float kPollOptionHeight = 28.0f;
const ImVec2 kReactionPadding(6.0f, 3.0f);

// One walk over the body's parts from the top: measuring only, or drawing too. Positions
// are relative to the body's top-left corner; each part is placed where the walk says.
struct BodyWalk {
    explicit BodyWalk(const ClientApp& state) : state(state) {}
    // Both modes read through this const reference. The pointer below gives write access to the
    // same object and doubles as the drawing flag, so app and palette may be dereferenced only
    // where drawing() holds.
    const ClientApp& state;
    ClientApp* app = nullptr;                // set when drawing
    const ThemePalette* palette = nullptr;  // set when drawing
    ImVec2 origin;
    float width = 0;
    float y = 0;
    // Read from the current ImGui style, so a context must be current even for measuring.
    ImVec2 spacing = ImGui::GetStyle().ItemSpacing;

    bool drawing() const { return app != nullptr; }
    void place(float x, float top) const { ImGui::SetCursorScreenPos(ImVec2(origin.x + x, origin.y + top)); }
    // Computes a point without moving the ImGui cursor, unlike place().
    ImVec2 screen(float x, float top) const { return ImVec2(origin.x + x, origin.y + top); }
    // A part of this height ends here; the next begins one item spacing below.
    void advance(float height) { y += height + spacing.y; }
    // Drops the spacing that advance() put after the last part. Parts of 16 and 20 points with a
    // spacing of 4 bring y to 44, and the height is 40.
    float height() const { return y > 0 ? y - spacing.y : 0; }
};

void header(BodyWalk& walk, const HalvicMessage& message) {
    const std::string_view name = pick_display_name(message.author);
    const std::string time = message_time_text(message.created_at);
    const bool edited = message.edited_at.has_value();
    const bool pinned = message.pinned.value_or(false);
    constexpr std::string_view kEdited = "(bearbeitet)";
    constexpr std::string_view kPin = "📌";

    const ImVec2 time_size = label_size(time, kTimePoints);
    const ImVec2 edited_size = edited ? label_size(kEdited, kEditedPoints) : ImVec2(0, 0);
    const ImVec2 pin_size = pinned ? label_size(kPin, kPinPoints) : ImVec2(0, 0);
    // The name is one line that leaves the time and the marks their room.
    const float name_width = walk.width - time_size.x - edited_size.x - pin_size.x - 3 * walk.spacing.x;
    // Three gaps are taken off even when the marks are missing. With width 400, texts of 30, 60
    // and 12 and a spacing of 8, the name gets 400 - 102 - 24 = 274 points.
    const ImVec2 name_size = one_line_label_size(name, name_width, kAuthorPoints);
    const float height = std::max({name_size.y, time_size.y, edited_size.y, pin_size.y});

    if (walk.drawing()) {
        const ThemePalette& palette = *walk.palette;
        // Left to right, sharing the line's bottom so that the smaller texts sit on it.
        float x = 0;
        auto next = [&](std::string_view text, ImVec2 size, const LabelStyle& style) {
            walk.place(x, walk.y + height - size.y);
            label(text, style);
            x += size.x + walk.spacing.x;
        };
        walk.place(x, walk.y + height - name_size.y);
        one_line_label(name, name_width, {kAuthorPoints, parse_hex_color(message.author.role_color, palette.text), true});
        x += name_size.x + walk.spacing.x;
        next(time, time_size, {kTimePoints, palette.text_muted});
        if (edited) next(kEdited, edited_size, {kEditedPoints, palette.text_muted});
        if (pinned) next(kPin, pin_size, {kPinPoints});
    }
    walk.advance(height);
}

void content(BodyWalk& walk, const std::string& text) {
    // Returning before advance() leaves no empty gap for a message that has only pictures or a
    // poll.
    if (text.empty()) return;
    // The wrap width here must equal the one given to label() below, or the text would outgrow the
    // height counted for it.
    const float height = label_size(text, kContentPoints, walk.width).y;
    if (walk.drawing()) {
        walk.place(0, walk.y);
        label(text, {kContentPoints, walk.palette->text, false, walk.width});
    }
    walk.advance(height);
}

std::string loading_text(const HalvicAttachment& attachment) { return "🖼 " + attachment.name + " wird geladen..."; }
std::string file_link_text(const HalvicAttachment& attachment) { return "📎 " + attachment.name; }

void attachment(BodyWalk& walk, const HalvicAttachment& item, std::size_t index) {
    const std::string url = attachment_address(walk.state, item.url);
    if (is_picture(item)) {
        // Textures and failures are looked up by the resolved address, not by the raw item.url.
        const auto texture = walk.state.textures.find(url);
        const bool known = texture != walk.state.textures.end();
        // keep_textures_within_budget sets the handle to 0 but leaves the entry with its width and
        // height. The row therefore keeps its height and needs no new measurement when a texture
        // is let go.
        const bool resident = known && texture->second.handle != 0;
        // Comes before the known case: a picture let go earlier whose new request failed takes no
        // room, while one still resident is shown despite an entry in failed_images.
        if (!resident && walk.state.failed_images.contains(url)) return;  // nothing at all
        if (known) {
            // A picture whose texture was let go far from the view keeps its place: a
            // card of its size stands in until the picture is back.
            const ImVec2 size = inline_image_size(texture->second.width, texture->second.height);
            if (walk.drawing()) {
                if (!resident) request_image(*walk.app, url);
                walk.place(0, walk.y);
                const ImVec2 at = ImGui::GetCursorScreenPos();
                // The click areas share one label, so the index is what tells two pictures of a
                // message apart.
                ImGui::PushID(static_cast<int>(index));
                const bool clicked = click_area("##message_image", size);
                ImGui::PopID();
                const ImVec2 end(at.x + size.x, at.y + size.y);
                ImDrawList* draw_list = ImGui::GetWindowDrawList();
                if (resident) {
                    draw_list->AddImageRounded(
                        reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture->second.handle)), at, end,
                        ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, kImageRounding);
                } else {
                    draw_list->AddRectFilled(at, end, to_imu32(walk.palette->bg_card), kImageRounding);
                }
                // Stores the resolved address, which is what the texture release code in the
                // message list compares with to keep the open picture.
                if (clicked) walk.app->lightbox_url = url;
            }
            walk.advance(size.y);
            return;
        }
        // No size is known yet, so a line of text holds the place. The row changes height once the
        // texture arrives, and the list measures it again because its count of textures has
        // changed.
        const std::string text = loading_text(item);
        const ImVec2 size = label_size(text, kAttachmentPoints);
        if (walk.drawing()) {
            request_image(*walk.app, url);
            walk.place(0, walk.y);
            label(text, {kAttachmentPoints, walk.palette->text_muted});
        }
        walk.advance(size.y);
        return;
    }
    const std::string text = file_link_text(item);
    const ImVec2 size = label_size(text, 0);
    if (walk.drawing()) {
        walk.place(0, walk.y);
        // Two files of the same name in one message are two links.
        ImGui::PushID(static_cast<int>(index));
        const bool clicked = link(text, walk.palette->accent);
        ImGui::PopID();
        // A click does nothing when the address may not be opened externally or no opener is set.
        if (clicked && may_open_externally(url) && walk.app->url_opener) walk.app->url_opener->open_url(url);
    }
    walk.advance(size.y);
}

// The card is as wide as the column, however narrow (never wider, or it would run under
// the list's scroll bar); the question and the options wrap inside it.
void poll(BodyWalk& walk, const HalvicMessage& message, const HalvicPoll& poll) {
    // Extra room above the card, added to y directly so that it counts towards the body's height.
    walk.y += 4.0f;
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const float frame_width = walk.width;
    const float inner_width = std::max(frame_width - 2 * kPollMargin, 1.0f);
    // At least 1, because ImGui's AddText stops wrapping at a wrap width of 0.
    const float option_text_width = std::max(inner_width - 2 * padding.x, 1.0f);
    const float question_height = label_size(poll.question, kAuthorPoints, inner_width).y;
    std::vector<std::string> texts;
    std::vector<float> text_heights;
    // Must add up to what the drawing branch steps through. With a question of 16, a spacing of 4
    // and two options of 28: 16 + 4 + 4 = 24, plus 2 * 32 = 88, less the last spacing = 84, and
    // 104 with both margins.
    float inner = question_height + walk.spacing.y + 4.0f;
    for (const HalvicPollOption& option : poll.options) {
        texts.push_back(poll_option_label(poll, option));
        text_heights.push_back(label_size(texts.back(), 0, option_text_width).y);
        inner += std::max(kPollOptionHeight, text_heights.back() + 2 * padding.y) + walk.spacing.y;
    }
    if (!poll.options.empty()) inner -= walk.spacing.y;
    const float frame_height = inner + 2 * kPollMargin;

    if (walk.drawing()) {
        const ThemePalette& palette = *walk.palette;
        ImDrawList* draw_list = ImGui::GetWindowDrawList();
        const ImVec2 top_left = walk.screen(0, walk.y);
        // Painted first, since the draw list puts later shapes on top and this one would otherwise
        // cover the texts.
        draw_list->AddRectFilled(top_left, ImVec2(top_left.x + frame_width, top_left.y + frame_height),
                                 to_imu32(palette.bg_card), 8.0f);
        // A local position inside the card. walk.y stays at the card's top until advance() adds
        // the whole frame height.
        float y = walk.y + kPollMargin;
        walk.place(kPollMargin, y);
        label(poll.question, {kAuthorPoints, palette.text, true, inner_width});
        y += question_height + walk.spacing.y + 4.0f;
        ImGui::PushID("poll");
        for (std::size_t i = 0; i < poll.options.size(); ++i) {
            const HalvicPollOption& option = poll.options[i];
            const std::string& text = texts[i];
            const float height = std::max(kPollOptionHeight, text_heights[i] + 2 * padding.y);
            walk.place(kPollMargin, y);
            const ImVec2 at = ImGui::GetCursorScreenPos();
            ImGui::PushID(static_cast<int>(i));
            // The selectable has no visible label. The wrapped text is painted over it afterwards,
            // centred in height: a text of 13 in a row of 28 starts 7.5 points down.
            const bool clicked = selectable("##poll_vote", option.voted, ImGuiSelectableFlags_NoPadWithHalfSpacing,
                                            ImVec2(inner_width, height));
            ImGui::PopID();
            draw_list->AddText(ImGui::GetFont(), ImGui::GetFontSize(),
                               ImVec2(at.x + padding.x, at.y + (height - text_heights[i]) * 0.5f),
                               to_imu32(palette.text), text.data(), text.data() + text.size(), option_text_width);
            if (clicked) {
                ClientApp& app = *walk.app;
                // Sends the option's own index field, not its position i in the list. The
                // highlight follows option.voted, which this click doesn't change.
                start_job(app, JobRequest::PollVote{message.id, option.index, app.prefs.session_token,
                                                    app.prefs.csrf_token});
            }
            y += height + walk.spacing.y;
        }
        ImGui::PopID();
    }
    walk.advance(frame_height);
}

void reactions(BodyWalk& walk, const HalvicMessage& message) {
    if (message.reactions.empty()) return;
    const float chip_height = ImGui::GetTextLineHeight() + 2 * kReactionPadding.y;
    float x = 0;
    // Pushed when measuring too, so a return added before the matching PopID would unbalance the
    // ID stack in both modes.
    ImGui::PushID("reactions");
    for (std::size_t i = 0; i < message.reactions.size(); ++i) {
        const HalvicReaction& reaction = message.reactions[i];
        const std::string text = reaction_label(reaction);
        const ImVec2 text_size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
        const float chip_width = text_size.x + 2 * kReactionPadding.x;
        // Wraps in both modes, or the heights would differ. In a width of 200 with a spacing of 8,
        // chips of 90 start at 0 and 98, and the third would end at 286, so it begins a new line.
        // The x > 0 test keeps a chip wider than the column from leaving an empty line before it.
        if (x > 0 && x + chip_width > walk.width) {
            walk.advance(chip_height);
            x = 0;
        }
        if (walk.drawing()) {
            walk.place(x, walk.y);
            const ImVec2 at = ImGui::GetCursorScreenPos();
            ImGui::PushID(static_cast<int>(i));
            // The chip is exactly its own size: no half item spacing around it, so that its
            // left edge lines up with the text above.
            const bool clicked = selectable("##reaction", reaction.me, ImGuiSelectableFlags_NoPadWithHalfSpacing,
                                            ImVec2(chip_width, chip_height));
            ImGui::PopID();
            ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + kReactionPadding.x, at.y + kReactionPadding.y),
                                                to_imu32(walk.palette->text), text.data(), text.data() + text.size());
            if (clicked) {
                ClientApp& app = *walk.app;
                start_job(app, JobRequest::ToggleReaction{message.id, reaction.emoji, app.prefs.session_token,
                                                          app.prefs.csrf_token});
            }
        }
        x += chip_width + walk.spacing.x;
    }
    ImGui::PopID();
    // The loop advances only when it wraps, so the last line of chips is counted here.
    walk.advance(chip_height);
}

// The order of the calls is the order on screen. The message list measures a row again only when
// its RowSignature, its pictures or the width change, so new content that affects the height must
// also be covered by signature_of.
float walk_body(BodyWalk& walk, const HalvicMessage& message) {
    header(walk, message);
    content(walk, message.content);
    for (std::size_t i = 0; i < message.attachments.size(); ++i) attachment(walk, message.attachments[i], i);
    if (message.poll) poll(walk, message, *message.poll);
    reactions(walk, message);
    return walk.height();
}

}  // namespace

std::string message_time_text(std::int64_t created_at) {
    if (created_at < 1) return {};
    // The check above keeps the remainder from being negative. For 86,340,000 ms this is 86340, or
    // 23:59 UTC: the hour becomes (23 + 1) % 24 = 0 and the text "00:59".
    const std::int64_t seconds = (created_at / 1000) % 86400;
    const int hour = static_cast<int>((seconds / 3600 + 1) % 24);
    const int minute = static_cast<int>((seconds % 3600) / 60);
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
    return text;
}

ImVec2 inline_image_size(std::uint32_t width, std::uint32_t height) {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    if (width == 0 || height == 0) return ImVec2(1, 1);  // never delivered; kept clickable
    // The tighter limit wins: 1000 x 500 gives min(0.36, 0.48, 1) and is shown at 360 x 180, while
    // 100 x 50 keeps its size.
    const float scale = std::min({kImageMaxWidth / w, kImageMaxHeight / h, 1.0f});
    // A sliver still gets one point to click on.
    return ImVec2(std::max(w * scale, 1.0f), std::max(h * scale, 1.0f));
}

std::string attachment_address(const ClientApp& app, std::string_view url) {
    // Without a service the base is empty. Code that looks up a message's textures has to build
    // its key through this function, as the message list does.
    return resolve_attachment_url(app.jobs.service ? std::string_view(app.jobs.service->base_url) : std::string_view(),
                                  url);
}

float measure_message_body(const ClientApp& app, const HalvicMessage& message, float width) {
    // app and palette stay null, which makes this a measuring walk. The origin is left at zero
    // because nothing is placed.
    BodyWalk walk(app);
    walk.width = width;
    return walk_body(walk, message);
}

float draw_message_body(ClientApp& app, const HalvicMessage& message, const ThemePalette& palette, float width) {
    BodyWalk walk(app);
    walk.app = &app;
    walk.palette = &palette;
    // Taken once before the walk, since the parts move the cursor. Afterwards the cursor is
    // wherever the last part left it, so the caller positions what follows itself.
    walk.origin = ImGui::GetCursorScreenPos();
    walk.width = width;
    return walk_body(walk, message);
}

}  // namespace halvic
