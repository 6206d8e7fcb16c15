/*
 * Gives the views their building blocks on top of the immediate-mode toolkit: panels, painted
 * frames, rows, scroll areas, widgets and one-line texts. Frames and scroll areas keep what their
 * end call needs on two stacks shared by the whole program, so each begin needs its end, innermost
 * first. Text runs through FontScope, which picks the font, and note_text, which asks for missing
 * glyphs; the order matters, as characters are noted for the font current at that moment. Texts
 * held to one line are measured and cut by fit_one_line before they are drawn.
 */
#include "ui/kit/layout.h"

#include <array>
#include <cfloat>
#include <string_view>

#include "imgui_internal.h"
#include "misc/cpp/imgui_stdlib.h"
#include "records/unicode_text.h"
#include "ui/shell/fonts.h"

namespace halvic {

namespace {

// The part of a widget label that is shown: up to "##".
std::string_view visible_label(const char* label) {
    // "Save##profile" gives "Save". Without "##", find returns npos and substr keeps the whole
    // text.
    const std::string_view text(label);
    return text.substr(0, text.find("##"));
}

// Panels stay where they are in the window order when clicked, so they do not rise over an open
// dialog.
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoFocusOnAppearing;

// Frames nest; the depth of a view's frames is small, and a fixed stack keeps the
// splitters' buffers between frames instead of allocating them every time.
struct OpenFrame {
    ImDrawListSplitter splitter;
    ImDrawList* draw_list = nullptr;
    ImVec2 start;
    // A copy, because callers pass a temporary to begin_frame and the style is needed again in
    // end_frame.
    FrameStyle style;
};
// Bounds both stacks below. Raise it if views nest deeper; the begin functions assert on it.
constexpr std::size_t kMaxFrameDepth = 16;
std::array<OpenFrame, kMaxFrameDepth> g_frames;
std::size_t g_frame_depth = 0;

struct OpenScrollArea {
    // Taken in begin_scroll_area, before new content can move the bottom, and used in
    // end_scroll_area.
    bool was_at_bottom = false;
    ScrollAreaOptions options;
};
std::array<OpenScrollArea, kMaxFrameDepth> g_scroll_areas;
std::size_t g_scroll_depth = 0;

void paint_frame(ImDrawList* draw_list, const Rect& rect, const FrameStyle& style) {
    if (style.fill) draw_list->AddRectFilled(rect.min, rect.max, to_imu32(*style.fill), style.rounding);
    if (style.outline_width > 0) {
        // The stroke lies inside the rectangle, half a line in from its edge.
        const float half = style.outline_width * 0.5f;
        draw_list->AddRect(ImVec2(rect.min.x + half, rect.min.y + half), ImVec2(rect.max.x - half, rect.max.y - half),
                           to_imu32(style.outline), style.rounding, 0, style.outline_width);
    }
}

}  // namespace

// ---- Panels -------------------------------------------------------------------------------

void begin_panel(const char* id, Rect rect, const FrameStyle& frame, PanelEdge separator_edge) {
    ImGui::SetNextWindowPos(rect.min);
    ImGui::SetNextWindowSize(ImVec2(rect.width(), rect.height()));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, frame.fill ? to_imu32(*frame.fill) : IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imu32(frame.outline));
    // The toolkit's window padding is one value per axis; our panels' margins are too.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(frame.inner.left, frame.inner.top));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, frame.outline_width);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, frame.rounding);
    // The toolkit's own minimum window size would otherwise widen a panel that is narrower than
    // it.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::Begin(id, nullptr, kPanelFlags);
    // Popped as soon as Begin has read them, so that windows and children opened inside the panel
    // do not inherit them.
    ImGui::PopStyleVar(4);
    ImGui::PopStyleColor(2);
    if (separator_edge != PanelEdge::None) {
        ImDrawList* draw_list = ImGui::GetWindowDrawList();
        const float x = separator_edge == PanelEdge::Right ? rect.max.x - 0.5f : rect.min.x + 0.5f;
        // The window's own clip rectangle is drawn in by part of its padding and would cut off a
        // line at the very edge. This one replaces it with the full panel for the one line.
        draw_list->PushClipRect(rect.min, rect.max);
        draw_list->AddLine(ImVec2(x, rect.min.y), ImVec2(x, rect.max.y), ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
        draw_list->PopClipRect();
    }
}

// Needed after every begin_panel, which does not report whether the panel is visible.
void end_panel() { ImGui::End(); }

// ---- Frames -------------------------------------------------------------------------------

void begin_frame(const FrameStyle& style, std::optional<float> content_width) {
    IM_ASSERT(g_frame_depth < kMaxFrameDepth && "frames nested too deeply");
    OpenFrame& frame = g_frames[g_frame_depth++];
    // Kept for end_frame, so that the splitter is merged into the same list it split.
    frame.draw_list = ImGui::GetWindowDrawList();
    frame.style = style;
    frame.start = ImGui::GetCursorScreenPos();
    // Content goes to the upper channel; the fill is painted below it once its size is known.
    frame.splitter.Split(frame.draw_list, 2);
    frame.splitter.SetCurrentChannel(frame.draw_list, 1);
    // Two groups: the outer one measures the content with its margins, the inner one the content
    // alone. end_frame closes them in reverse and reads each one's size in between.
    ImGui::BeginGroup();
    ImGui::SetCursorScreenPos(ImVec2(frame.start.x + style.inner.left, frame.start.y + style.inner.top));
    ImGui::BeginGroup();
    if (content_width) {
        // Claims the width without adding a line.
        ImGui::Dummy(ImVec2(*content_width, 0));
        // The cursor returns to the content's start, so the first real item lies over the empty
        // one.
        ImGui::SetCursorScreenPos(ImVec2(frame.start.x + style.inner.left, frame.start.y + style.inner.top));
    }
}

// Closes the inner group, adds the right and bottom margins as an empty item at the content's far
// corner, then closes the outer group to learn the full size. With margins of 8 and content of 208
// x 40 from (0, 0), the content ends at (216, 48) and the frame at (224, 56).
Rect end_frame() {
    IM_ASSERT(g_frame_depth > 0);
    OpenFrame& frame = g_frames[--g_frame_depth];
    ImGui::EndGroup();
    const ImVec2 content_max = ImGui::GetItemRectMax();
    ImGui::SetCursorScreenPos(content_max);
    ImGui::Dummy(ImVec2(frame.style.inner.right, frame.style.inner.bottom));
    ImGui::EndGroup();
    const Rect rect{frame.start, ImGui::GetItemRectMax()};
    // The lower channel has to be current before painting, or the fill would cover the content.
    // Nested frames work because the inner one is merged before the outer one changes its channel.
    frame.splitter.SetCurrentChannel(frame.draw_list, 0);
    paint_frame(frame.draw_list, rect, frame.style);
    frame.splitter.Merge(frame.draw_list);
    return rect;
}

// ---- Rows ---------------------------------------------------------------------------------

RightToLeftRow::RightToLeftRow(float right, float height)
    : left_(ImGui::GetCursorScreenPos().x), right_(right), top_(ImGui::GetCursorScreenPos().y), height_(height) {}

// Call it just before drawing an item of exactly this size. With the right edge at 300, a height
// of 32 and a spacing of 8, an item of 20 x 20 goes to x 280, 6 below the top, and the next one
// ends at 272.
void RightToLeftRow::place(ImVec2 item_size) {
    right_ -= item_size.x;
    ImGui::SetCursorScreenPos(ImVec2(right_, top_ + (height_ - item_size.y) * 0.5f));
    right_ -= ImGui::GetStyle().ItemSpacing.x;
}

void RightToLeftRow::finish() {
    // A zero-width item at the band's full height ends the line below the band.
    ImGui::SetCursorScreenPos(ImVec2(left_, top_));
    // The items were placed at positions of their own, so the last one alone would not tell the
    // layout how tall the row is.
    ImGui::Dummy(ImVec2(0, height_));
}

// A negative edge stands for the right end of the available content region.
WrappingRow::WrappingRow(float right_edge)
    : right_(right_edge >= 0 ? right_edge : ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x) {}

// Call it before each item, with nothing drawn in between, since it reads the rectangle of the
// last item. If that ended at 180 and the spacing is 8, an item 60 wide reaches 248 and stays in a
// row that ends at 250; one 70 wide reaches 258 and starts a new line. An item wider than the row
// gets a line of its own.
void WrappingRow::next(float item_width) {
    if (first_) {
        first_ = false;
        return;
    }
    const float after_last = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
    if (after_last + item_width <= right_) ImGui::SameLine();
}

// ---- Scroll areas -------------------------------------------------------------------------

void begin_scroll_area(const char* id, const ScrollAreaOptions& options) {
    IM_ASSERT(g_scroll_depth < kMaxFrameDepth);
    OpenScrollArea& area = g_scroll_areas[g_scroll_depth++];
    area.options = options;
    ImGui::BeginChild(id, options.size, false, ImGuiWindowFlags_NoBackground);
    // The scroll values are those of the last frame, before this frame's content.
    area.was_at_bottom = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f;
    // Given a target, the area goes there, and end_scroll_area then leaves out the sticking to the
    // bottom, which would override it.
    if (options.scroll_to) ImGui::SetScrollY(*options.scroll_to);
}

void end_scroll_area() {
    IM_ASSERT(g_scroll_depth > 0);
    const OpenScrollArea& area = g_scroll_areas[--g_scroll_depth];
    // An explicit request for the bottom wins. Otherwise the area follows growing content only if
    // it stood at the bottom before this frame's content, so a reader who has scrolled up is left
    // in place.
    if (area.options.scroll_to_bottom || (area.options.stick_to_bottom && area.was_at_bottom && !area.options.scroll_to)) {
        // Refers to the cursor's position, so it has to come after all the content and before
        // EndChild.
        ImGui::SetScrollHereY(1.0f);
    }
    ImGui::EndChild();
}

// ---- Widgets ------------------------------------------------------------------------------

bool begin_menu_button(const char* label) {
    note_text(visible_label(label));
    // The label is both the button's id and the popup's.
    if (ImGui::Button(label)) ImGui::OpenPopup(label);
    // Read now, because the items drawn inside the popup replace the button as the last item.
    const ImVec2 below(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y);
    // On false there is no popup to close: end_menu_button is called only after true.
    if (!ImGui::IsPopupOpen(label)) return false;
    ImGui::SetNextWindowPos(below, ImGuiCond_Appearing);
    return ImGui::BeginPopup(label);
}

void end_menu_button() { ImGui::EndPopup(); }

// Hashes the bytes by length, so the text needs no terminator and a "###" in it has no special
// meaning. The caller pops the id. Equal texts give equal ids, so repeated ones need a further id
// around them.
void push_text_id(std::string_view text) {
    ImGui::PushID(static_cast<int>(ImHashData(text.data(), text.size())));
}

bool link(std::string_view text, Rgba colour, float points) {
    FontScope font(points);
    // Size 0 keeps the font the scope above has just set.
    const ImVec2 size = label_size(text, 0);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    push_text_id(text);
    const bool clicked = click_area("##link", size);
    ImGui::PopID();
    // Asks about the click area, which is still the last item here.
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    draw_list->AddText(at, to_imu32(colour), text.data(), text.data() + text.size());
    if (hovered) {
        draw_list->AddLine(ImVec2(at.x, at.y + size.y), ImVec2(at.x + size.x, at.y + size.y), to_imu32(colour), 1.0f);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    return clicked;
}

// Runs the toolkit's input field on the caller's string and reports what happened. State from
// before the widget call is saved first, as the call itself changes it: whether the field was
// active, the text when Escape is pressed, and the activation request.
TextFieldResponse text_field(const char* id, std::string& text, const TextFieldOptions& options) {
    TextFieldResponse response;
    const ImGuiID widget_id = ImGui::GetID(id);
    // Asked before the widget runs, because Escape ends the editing within that call.
    const bool was_active = ImGui::GetActiveID() == widget_id;
    const bool escape = escape_pressed();
    // What Escape would take away: the toolkit reverts to the text it started editing with.
    std::string kept;
    if (was_active && escape) kept = text;

    FontScope font(options.points);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, options.margin);
    // The well of a text field is the extreme background in every state.
    const ImU32 well = to_imu32(installed_palette().bg_rail);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, well);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, well);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, well);
    ImGui::SetNextItemWidth(options.width < 0 ? -FLT_MIN : options.width);
    // Focused as keyboard navigation would, so that the field starts editing in this very
    // frame and the characters typed next land in it.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // Saved so that a pending activation of some other widget survives the request made here.
    const ImGuiID activate_before = g.NavActivateInputId;
    const ImGuiActivateFlags activate_flags_before = g.NavActivateFlags;
    // A field already being edited is left alone, so a repeated request does not move the cursor.
    if (options.take_focus && !was_active) {
        g.NavActivateInputId = widget_id;
        g.NavActivateFlags = ImGuiActivateFlags_PreferInput;
    }
    const ImGuiInputTextFlags flags = options.masked ? ImGuiInputTextFlags_Password : 0;
    // A masked field draws a substitute for each character, so the real ones need no glyphs.
    if (!options.masked) note_text(text);
    if (options.hint) note_text(options.hint);
    // Rows take precedence: a multi-line field gets neither hint nor mask. Three rows of a
    // 16-point line with a vertical margin of 6 make a height of 60.
    if (options.rows > 0) {
        const float height = ImGui::GetTextLineHeight() * static_cast<float>(options.rows) + options.margin.y * 2;
        response.changed = ImGui::InputTextMultiline(id, &text, ImVec2(options.width < 0 ? -FLT_MIN : options.width, height));
    } else if (options.hint) {
        response.changed = ImGui::InputTextWithHint(id, options.hint, &text, flags);
    } else {
        response.changed = ImGui::InputText(id, &text, flags);
    }
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar();
    if (options.take_focus && !was_active) {
        g.NavActivateInputId = activate_before;
        g.NavActivateFlags = activate_flags_before;
        // Navigation selects the whole text; typing goes on after it instead.
        if (ImGuiInputTextState* state = ImGui::GetInputTextState(widget_id); state && ImGui::IsItemActivated()) {
            state->Stb.cursor = state->CurLenW;
            state->ClearSelection();
            state->SelectedAllMouseLock = false;
        }
    }

    // The text is put back and the change withdrawn, so callers that act on changed do not see the
    // toolkit's revert.
    if (was_active && escape && text != kept) {
        text = std::move(kept);
        response.changed = false;
    }
    response.has_focus = ImGui::IsItemActive();
    response.lost_focus = ImGui::IsItemDeactivated();
    // Tells only that the key went down in this frame, whatever has the focus. Callers combine it
    // with has_focus or lost_focus.
    response.enter_pressed = enter_pressed();
    return response;
}

// All three button states get one fill, so the colour does not react to the pointer.
bool filled_button(const char* label, const FilledButton& style) {
    FontScope font(style.points);
    ImGui::PushStyleColor(ImGuiCol_Button, to_imu32(style.fill));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imu32(style.fill));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_imu32(style.fill));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imu32(style.text_colour));
    note_text(visible_label(label));
    const bool clicked = ImGui::Button(label, style.size);
    ImGui::PopStyleColor(4);
    return clicked;
}

bool selectable(const char* label, bool selected, ImGuiSelectableFlags flags, ImVec2 size) {
    const bool clicked = ImGui::Selectable(label, selected, flags, size);
    if (selected) {
        // Drawn around the item just submitted and after it, so the outline lies over the
        // selection's fill.
        ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                            to_imu32(installed_palette().accent), 0.0f, 0, kSelectionOutlineWidth);
    }
    return clicked;
}

bool selectable_label(const char* label, bool selected, ImVec2 size) {
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
    note_text(visible_label(label));
    const bool clicked = selectable(label, selected, ImGuiSelectableFlags_NoPadWithHalfSpacing, size);
    ImGui::PopStyleVar();
    return clicked;
}

// True in the frame in which the mouse button is released over the area after being pressed there.
// Neither side of the size may be zero.
bool click_area(const char* id, ImVec2 size) {
    const bool clicked = ImGui::InvisibleButton(id, size);
    // The invisible button reports no label of its own; tests find it by its id text.
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (context->TestEngineHookItems) {
        ImGuiTestEngineHook_ItemInfo(context, ImGui::GetItemID(), id, context->LastItemData.StatusFlags);
    }
    return clicked;
}

// ---- Text and spacing ---------------------------------------------------------------------

FontScope::FontScope(float points) {
    // Zero or less means the current font. Callers that have set a scope themselves pass 0 on to
    // label and label_size.
    if (points <= 0) return;
    ImFont* font = font_for_size(points);
    if (font && font != ImGui::GetFont()) {
        // The flag records whether a push took place, so the destructor pops exactly what this
        // scope pushed.
        ImGui::PushFont(font);
        pushed_ = true;
    }
}

FontScope::~FontScope() {
    if (pushed_) ImGui::PopFont();
}

void label(std::string_view text, const LabelStyle& style) {
    FontScope font(style.points);
    const bool coloured = style.colour.has_value();
    if (coloured) ImGui::PushStyleColor(ImGuiCol_Text, to_imu32(*style.colour));
    // The toolkit wants a position in the window, not a width: with the cursor at 12, a width of
    // 208 wraps at 220. Exactly 0 wraps at the window's edge, and a negative width leaves the text
    // unwrapped.
    if (style.wrap_width >= 0) ImGui::PushTextWrapPos(style.wrap_width > 0 ? ImGui::GetCursorPosX() + style.wrap_width : 0.0f);
    note_text(text);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (style.wrap_width >= 0) ImGui::PopTextWrapPos();
    if (coloured) ImGui::PopStyleColor();
}

// Matches what label draws only when given the same size in points.
ImVec2 label_size(std::string_view text, float points, float wrap_width) {
    FontScope font(points);
    note_text(text);
    return ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, wrap_width);
}

void paint_text_centred(ImDrawList* draw_list, ImVec2 centre, float points, Rgba colour, std::string_view text) {
    ImFont* font = font_for_size(points);
    if (!font) font = ImGui::GetFont();
    // The font is passed along because it is not pushed here; the plain call would note the
    // characters for the current font.
    note_text(text, font);
    // Measured and drawn with the same font and size, so the text stays centred even while a
    // neighbouring size stands in.
    const ImVec2 size = font->CalcTextSizeA(points, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    draw_list->AddText(font, points, ImVec2(centre.x - size.x * 0.5f, centre.y - size.y * 0.5f), to_imu32(colour),
                       text.data(), text.data() + text.size());
}

float line_height(float points) {
    FontScope font(points);
    return ImGui::GetFontSize();
}

// ---- One-line texts -----------------------------------------------------------------------

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // "…"
constexpr char32_t kEllipsisCodePoint = 0x2026;
// Characters of zero width (combining marks) would let a walk bounded by the width run
// over a whole huge text; no line of ours holds this many.
constexpr std::size_t kMaxLineCharacters = 4096;

bool is_line_break(char32_t c) {
    return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Advances in the current font as the toolkit measures them.
struct Advances {
    const ImFont* font = ImGui::GetFont();
    // Glyph advances are stored at the baked size. A font baked at 28 and shown at 14 gives 0.5,
    // so an advance of 16 counts as 8. Create the struct after the FontScope, since it takes the
    // font current at that time.
    float scale = ImGui::GetFontSize() / font->FontSize;
    // A character the font lacks so far gets its glyph first (glyphs are made as texts
    // first need them), so the cut is measured with its real advance, not the fallback's.
    float of(char32_t c) const {
        note_codepoint(c);
        return font->GetCharAdvance(static_cast<ImWchar>(c)) * scale;
    }
};

// One character of the line: a line break is a space, and the CR of CR LF is nothing.
struct LineCharacter {
    std::size_t end;
    bool line_break, empty;
    char32_t shown;
};

// In "a\r\nb" the CR is a break with nothing to show and the LF a break shown as a space, which
// gives "a b". A CR on its own becomes a space too. Bytes that are not valid UTF-8 do not count as
// breaks.
LineCharacter line_character_at(std::string_view text, std::size_t offset) {
    const Utf8Step step = utf8_step_at(text, offset);
    if (!step.valid || !is_line_break(step.code_point)) return {step.end, false, false, step.code_point};
    const bool crlf_start = step.code_point == U'\r' && step.end < text.size() && text[step.end] == '\n';
    return {step.end, true, crlf_start, U' '};
}

// Appends text[0, end) with its line breaks as spaces.
void append_as_one_line(std::string& out, std::string_view text, std::size_t end) {
    // Other characters are copied as their original bytes, so even invalid ones come through
    // unchanged.
    for (std::size_t offset = 0; offset < end;) {
        const LineCharacter c = line_character_at(text, offset);
        if (!c.line_break) {
            out.append(text.data() + offset, c.end - offset);
        } else if (!c.empty) {
            out += ' ';
        }
        offset = c.end;
    }
}

}  // namespace

// Shortens the head and keeps the last keep_tail bytes whole, which suits a name with an ending
// that must stay readable. The tail should begin at a character's first byte. The result is either
// the text itself or a view into buffer, so both must outlive its use and buffer must not be
// changed meanwhile.
std::string_view fit_one_line(std::string_view text, float max_width, std::string& buffer, std::size_t keep_tail) {
    // The minimum keeps the subtraction from wrapping around: with 4 bytes and keep_tail 10, the
    // head is empty and the tail is everything.
    const std::string_view head = text.substr(0, text.size() - std::min(keep_tail, text.size()));
    const std::string_view tail = text.substr(head.size());
    const Advances advances;
    float tail_width = 0;
    bool breaks = false;
    for (std::size_t offset = 0; offset < tail.size();) {
        const LineCharacter c = line_character_at(tail, offset);
        if (!c.empty) tail_width += advances.of(c.shown);
        breaks |= c.line_break;
        offset = c.end;
    }
    // Negative when the tail alone is too wide. A head that is not empty then shrinks to the
    // ellipsis, and the tail still follows in full.
    const float room = max_width - tail_width;
    const float ellipsis = advances.of(kEllipsisCodePoint);
    // The walk stops at the first character that does not fit; `cut` is where the head
    // ends when the ellipsis has to follow it.
    float width = 0;
    std::size_t offset = 0, cut = 0, characters = 0;
    bool fits = true;
    while (offset < head.size()) {
        const LineCharacter c = line_character_at(head, offset);
        const float advance = c.empty ? 0.0f : advances.of(c.shown);
        // With room for 50 and an advance of 10 for every character and the ellipsis, five
        // characters fit as they are. With seven, cut stops at 4, as 40 + 10 still fits; the sixth
        // character ends the walk, and four characters plus the ellipsis fill the 50.
        if (width + advance > room || ++characters > kMaxLineCharacters) {
            fits = false;
            break;
        }
        width += advance;
        breaks |= c.line_break;
        offset = c.end;
        if (width + ellipsis <= room) cut = offset;
    }
    // The common case copies nothing. After an early stop, breaks covers only the part walked,
    // which does no harm because the text is rebuilt anyway.
    if (fits && !breaks) return text;
    buffer.clear();
    append_as_one_line(buffer, head, fits ? head.size() : cut);
    if (!fits) {
        // "Name …" reads as a gap; the ellipsis follows the last visible character.
        while (!buffer.empty() && (buffer.back() == ' ' || buffer.back() == '\t')) buffer.pop_back();
        buffer += kEllipsis;
    }
    append_as_one_line(buffer, tail, tail.size());
    return buffer;
}

std::string_view one_line_start(std::string_view text) {
    std::size_t offset = 0;
    // Takes up to 4097 characters, one more than fit_one_line accepts, so a text cut here still
    // counts as too long there and gets its ellipsis.
    for (std::size_t characters = 0; offset < text.size() && characters <= kMaxLineCharacters; ++characters) {
        offset = utf8_step_at(text, offset).end;
    }
    return text.substr(0, offset);
}

void one_line_label(std::string_view text, float max_width, const LabelStyle& style) {
    // Keeps its memory between calls. The returned view is used up before the next call can
    // overwrite it.
    thread_local std::string buffer;
    FontScope font(style.points);
    label(fit_one_line(text, max_width, buffer), {0, style.colour, style.strong});
}

ImVec2 one_line_label_size(std::string_view text, float max_width, float points) {
    thread_local std::string buffer;
    FontScope font(points);
    // Goes through the same cut as one_line_label, so the size is that of the shortened line.
    const std::string_view line = fit_one_line(text, max_width, buffer);
    return ImGui::CalcTextSize(line.data(), line.data() + line.size());
}

void hover_text(std::string_view text) {
    // Refers to the last item, so call it directly after the widget it explains.
    if (!ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    one_line_label(text, kHoverTextWidth);
    ImGui::EndTooltip();
}

// Moves the cursor without adding an item, so the last item stays the same for hover and rectangle
// queries.
void add_space(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points); }

// The gap replaces the style's item spacing; a negative value would bring that spacing back.
void continue_row(float points) { ImGui::SameLine(0.0f, points); }

// Without key repeat, so holding the key counts once.
bool enter_pressed() {
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

// Reading the key does not use it up: within one frame draw_frame, a text field and the lightbox
// can all react to the same press.
bool escape_pressed() { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false); }

}  // namespace halvic
