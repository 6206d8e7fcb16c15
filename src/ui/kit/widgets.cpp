#include "ui/kit/widgets.h"

#include <charconv>
#include <vector>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "imgui.h"
#include "records/unicode_text.h"
#include "ui/kit/layout.h"

namespace halvic {

namespace {

constexpr float kRailButtonSize = 46.0f;
constexpr const char* kDefaultInitials = "HL";

// The name's code points with their byte ranges; a byte that is not valid UTF-8 is one
// replacement character that is never white space.
struct CodePoint {
    char32_t value;
    std::size_t begin, end;
};

std::vector<CodePoint> code_points(std::string_view text) {
    std::vector<CodePoint> out;
    for (std::size_t offset = 0; offset < text.size();) {
        const Utf8Step step = utf8_step_at(text, offset);
        out.push_back({step.code_point, offset, step.end});
        offset = step.end;
    }
    return out;
}

std::string upper_cased(const std::u32string& characters) {
    icu::UnicodeString text;
    for (char32_t c : characters) text.append(static_cast<UChar32>(c));
    text.toUpper(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

void paint_avatar(std::string_view name, const std::optional<std::string>& banner_color, float size, Rgba fallback,
                  std::optional<bool> presence) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    const ImVec2 max(min.x + size, min.y + size);
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    draw_list->AddRectFilled(min, max, to_imu32(parse_hex_color(banner_color, fallback)), 0.34f * size);
    const ImVec2 centre((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    paint_text_centred(draw_list, centre, 0.38f * size, kWidgetWhite, initials_of(name));
    if (presence) {
        const ImVec2 dot(max.x - 3.0f, max.y - 3.0f);
        draw_list->AddCircleFilled(dot, 4.5f, to_imu32(kPresenceRing));
        draw_list->AddCircleFilled(dot, 3.2f, to_imu32(*presence ? kPresenceOnline : kPresenceOffline));
    }
}

Rgba rail_label_colour(Rgba fill) {
    // White labels vanish on a light fill (the paper theme's cards, a pale banner colour):
    // there the theme's text colour is used instead.
    const float luminance = (0.2126f * fill.r + 0.7152f * fill.g + 0.0722f * fill.b) / 255.0f;
    return luminance > 0.6f ? installed_palette().text : kWidgetWhite;
}

RailButtonResponse draw_rail_button(std::string_view label, bool selected, Rgba selected_fill, Rgba fill,
                                    std::uint64_t unread) {
    RailButtonResponse response;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    response.clicked = click_area("##rail_button", ImVec2(kRailButtonSize, kRailButtonSize));
    response.hovered = ImGui::IsItemHovered();
    const ImVec2 max(min.x + kRailButtonSize, min.y + kRailButtonSize);
    const ImVec2 centre((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    if (selected) {
        draw_list->AddRectFilled(min, max, to_imu32(selected_fill), 14.0f);
        // The pill sits left of the button, in the rail's margin.
        draw_list->PushClipRectFullScreen();
        draw_list->AddRectFilled(ImVec2(min.x - 8.0f, centre.y - 12.0f), ImVec2(min.x - 4.0f, centre.y + 12.0f),
                                 to_imu32(selected_fill), 2.0f);
        draw_list->PopClipRect();
    } else {
        draw_list->AddRectFilled(min, max, to_imu32(fill), response.hovered ? 14.0f : 22.0f);
    }
    paint_text_centred(draw_list, centre, 14.5f, rail_label_colour(selected ? selected_fill : fill), label);
    if (!selected && unread > 0) {
        const ImVec2 badge(max.x - 5.0f, min.y + 5.0f);
        draw_list->PushClipRectFullScreen();
        draw_list->AddCircleFilled(badge, 8.0f, to_imu32(kUnreadBadge));
        paint_text_centred(draw_list, badge, 9.5f, kWidgetWhite, unread_badge_text(unread));
        draw_list->PopClipRect();
    }
    return response;
}

std::string unread_badge_text(std::uint64_t unread) {
    if (unread == 0) return {};
    if (unread >= 10) return "9+";
    return std::string(1, static_cast<char>('0' + unread));
}

std::string initials_of(std::string_view name) {
    if (name.empty()) return kDefaultInitials;
    // The first character of each word, at most two words. The name is stepped through in
    // place, not copied (an avatar is painted every frame), and only until a second word
    // begins: a name of one word is read to its end.
    std::u32string firsts, leading;
    bool in_word = false;
    for (std::size_t offset = 0; offset < name.size() && firsts.size() < 2;) {
        const Utf8Step step = utf8_step_at(name, offset);
        const bool space = step.valid && is_white_space(step.code_point);
        if (!space && !in_word) firsts.push_back(step.code_point);
        if (leading.size() < 2) leading.push_back(step.code_point);
        in_word = !space;
        offset = step.end;
    }
    return upper_cased(firsts.size() == 2 ? firsts : leading);
}

Rgba parse_hex_color(const std::optional<std::string>& text, Rgba default_colour) {
    if (!text) return default_colour;
    const std::vector<CodePoint> characters = code_points(*text);
    std::size_t first = 0, last = characters.size();
    while (first < last && is_white_space(characters[first].value)) ++first;
    while (last > first && is_white_space(characters[last - 1].value)) --last;
    if (first == last) return default_colour;
    std::string_view rest(text->data() + characters[first].begin, characters[last - 1].end - characters[first].begin);
    while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
    if (rest.size() != 6) return default_colour;
    // One "+" in front is accepted, as by the usual unsigned number readers.
    std::string_view digits = rest.front() == '+' ? rest.substr(1) : rest;
    if (digits.empty() || digits.front() == '+' || digits.front() == '-') return default_colour;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (error != std::errc() || end != digits.data() + digits.size()) return default_colour;
    return rgb_hex(value);
}

}  // namespace halvic
