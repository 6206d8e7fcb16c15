// Layout pieces that Dear ImGui 1.86 lacks, shared by every view: panels at computed
// rectangles, frames with margin, fill, outline and rounding, right-to-left and
// wrapping rows, scroll areas that stick to their bottom, a menu button, a link, a text
// field that reports losing the focus, exact spaces, labels at a size, and names cut
// to one line.
//
// Ids passed here are fixed texts of ours ("##auth_username"); text from the service or
// the user goes in as data only (`text` arguments), never as an id.
//
// Sections: Panels, Frames, Rows, Scroll areas, Widgets, Text and spacing, One-line
// texts (after the Margin and FrameStyle values they take).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "imgui.h"
#include "ui/kit/theme.h"

namespace halvic {

// Inner margins of a frame or panel in points.
struct Margin {
    float left = 0, right = 0, top = 0, bottom = 0;
    static constexpr Margin symmetric(float x, float y) { return {x, x, y, y}; }
};

// (Constructors rather than designated initialisers: g++ 12 warns about every member
// that a designated initialiser leaves out.)
struct FrameStyle {
    FrameStyle(std::optional<Rgba> fill = std::nullopt, float outline_width = 0, Rgba outline = {}, float rounding = 0,
               Margin inner = {})
        : fill(fill), outline_width(outline_width), outline(outline), rounding(rounding), inner(inner) {}
    std::optional<Rgba> fill;
    float outline_width;  // 0: no outline
    Rgba outline;
    float rounding;
    Margin inner;
};

// ---- Panels: undecorated, unmovable windows at an exact rectangle ---------------------

struct Rect {
    ImVec2 min, max;
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
};

// The side of a panel toward the central area, where its separator line runs.
enum class PanelEdge { None, Right, Left };

// Always pair with end_panel. The outline runs round the rectangle, the separator line
// (style colour Separator) along `separator_edge`.
void begin_panel(const char* id, Rect rect, const FrameStyle& frame, PanelEdge separator_edge = PanelEdge::None);
void end_panel();

// ---- Frames: a group with margin, fill, outline and rounding --------------------------

// The frame wraps its content unless `content_width` asks for at least that width.
void begin_frame(const FrameStyle& style, std::optional<float> content_width = std::nullopt);
// Returns the frame's rectangle including its margins.
Rect end_frame();

// ---- Rows -----------------------------------------------------------------------------

// Items placed from `right` leftwards, each centred in a band of `height` starting at
// the cursor's line. finish() moves the cursor below the band.
class RightToLeftRow {
public:
    RightToLeftRow(float right, float height);
    // Moves the cursor to where an item of that size goes next.
    void place(ImVec2 item_size);
    void finish();

private:
    float left_, right_, top_, height_;
};

// Items left to right that continue on a new line when the next would not fit.
class WrappingRow {
public:
    explicit WrappingRow(float right_edge = -1.0f);  // default: the content region's edge
    // Call before each item with its width.
    void next(float item_width);

private:
    float right_;
    bool first_ = true;
};

// ---- Scroll areas ---------------------------------------------------------------------

struct ScrollAreaOptions {
    ImVec2 size{0, 0};             // 0: the rest of the region in that direction
    bool stick_to_bottom = false;  // stays at the end while it was there last frame
    bool scroll_to_bottom = false;  // goes to the end at this frame
    std::optional<float> scroll_to;  // an offset from the top
};
// Always pair with end_scroll_area.
void begin_scroll_area(const char* id, const ScrollAreaOptions& options);
void end_scroll_area();

// ---- Widgets --------------------------------------------------------------------------

// A button that opens a popup menu below it; true while the menu is open, then draw its
// items (menus nest with BeginMenu) and call end_menu_button.
bool begin_menu_button(const char* label);
void end_menu_button();

// Text that acts like a link: underlined while hovered, true when clicked.
bool link(std::string_view text, Rgba colour, float points = 0);

// Opens an id scope named by text that may come from the service (a message id, a file
// name): the bytes are hashed as they are, so nothing in them ("###" resets the toolkit's
// own string ids) can make two scopes one. Closed with ImGui::PopID.
void push_text_id(std::string_view text);

struct TextFieldOptions {
    TextFieldOptions(float width = -1.0f, ImVec2 margin = ImVec2(10, 8), bool masked = false,
                     const char* hint = nullptr, float points = 0, int rows = 0)
        : width(width), margin(margin), masked(masked), hint(hint), points(points), rows(rows) {}
    float width;  // negative: the rest of the row
    ImVec2 margin;
    bool masked;
    const char* hint;  // a fixed text of ours
    float points;      // text size; 0 the default
    int rows;          // above 0: a multi-line field of that many rows (not masked, no hint)
    bool take_focus = false;  // takes the keyboard focus in this frame, the cursor at the end
};

struct TextFieldResponse {
    bool changed = false;
    bool has_focus = false;
    bool lost_focus = false;  // had the keyboard focus at the start of this frame and gave it up
    bool enter_pressed = false;  // Enter in this frame (whichever field had the focus)
    bool lost_focus_with_enter() const { return lost_focus && enter_pressed; }
};

// A single-line field that gives up the focus on Enter. Escape also ends the editing
// but keeps the text as typed (the toolkit alone would put back the text it started with).
TextFieldResponse text_field(const char* id, std::string& text, const TextFieldOptions& options = {});

// A button at an exact size with its own fill and text colour.
struct FilledButton {
    ImVec2 size;
    Rgba fill;
    Rgba text_colour;
    float points;
};
bool filled_button(const char* label, const FilledButton& style);

// The toolkit's selectable with the theme's selection look: while selected it has the
// selection fill and a 1-point accent outline round it. True when clicked.
bool selectable(const char* label, bool selected, ImGuiSelectableFlags flags, ImVec2 size);

// A selectable label of exactly this size (the toolkit's own pads it by the item
// spacing), its text centred; while selected it has the selection fill and a 1-point
// accent outline. True when clicked.
bool selectable_label(const char* label, bool selected, ImVec2 size);

// A square or rectangle that senses clicks; `id` is also what the test hooks report.
bool click_area(const char* id, ImVec2 size);

// ---- Text and spacing -----------------------------------------------------------------

// The baked font closest to the size, for the lifetime of the scope.
class FontScope {
public:
    explicit FontScope(float points);
    ~FontScope();
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;

private:
    bool pushed_ = false;
};

struct LabelStyle {
    LabelStyle(float points = 0, std::optional<Rgba> colour = std::nullopt, bool strong = false,
               float wrap_width = -1.0f)
        : points(points), colour(colour), strong(strong), wrap_width(wrap_width) {}
    float points;  // 0: the default size
    std::optional<Rgba> colour;
    bool strong;  // without a colour: the emphasised text colour; never bold
    float wrap_width;  // >= 0: wrap at this width (0: at the region's edge)
};
void label(std::string_view text, const LabelStyle& style = {});
// The size of such a label; wrapped at `wrap_width` when it is above 0.
ImVec2 label_size(std::string_view text, float points = 0, float wrap_width = -1.0f);

// The height of one line of text at the size.
float line_height(float points = 0);

// Text painted centred on a point, outside the layout.
void paint_text_centred(ImDrawList* draw_list, ImVec2 centre, float points, Rgba colour, std::string_view text);

// ---- One-line texts -------------------------------------------------------------------
//
// Names and titles from the service show on one line: each line break (LF, CR, CR LF,
// VT, FF, NEL, U+2028, U+2029) as one space, and a text too wide for its room cut after
// the last character that fits, with "…". Only the characters that can fit are looked
// at, so a name of 100,000 lines costs what a short one does. Message content keeps its
// lines and does not come here.

// The one-line form of `text` in the current font, at most `max_width` wide; the last
// `keep_tail` bytes (a count after a name, say) stay whole after a cut. Returns `text`
// itself when it needs no change, else the line written into `buffer`.
std::string_view fit_one_line(std::string_view text, float max_width, std::string& buffer, std::size_t keep_tail = 0);

// The start of a text that a one-line form can show at all, for work done on the text
// before it is fitted (upper-casing a heading); the rest could never fit.
std::string_view one_line_start(std::string_view text);

// A label of one such line at the style's size and colour (the style's wrap width plays
// no part), and its size.
void one_line_label(std::string_view text, float max_width, const LabelStyle& style = {});
ImVec2 one_line_label_size(std::string_view text, float max_width, float points = 0);

// While the last item is hovered, its hover text: one such line, at most kHoverTextWidth
// wide whatever the text.
inline constexpr float kHoverTextWidth = 480.0f;
void hover_text(std::string_view text);

// Exactly this much vertical space before the next item, on top of the item spacing.
void add_space(float points);
// Continues the row with the next item exactly `points` after the last one.
void continue_row(float points);

// True when Enter or keypad Enter / Escape went down in this frame.
bool enter_pressed();
bool escape_pressed();

}  // namespace halvic
