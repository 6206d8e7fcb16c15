// Small pieces that the inspector, the home views and the dialog windows share: buttons
// measured before they are placed, a button whose caption is data, the toolkit's default
// field look, a field's request for the focus, and a row whose last items sit at its
// right end.
#pragma once

#include <string_view>

#include "app/client_app.h"
#include "imgui.h"
#include "ui/kit/layout.h"
#include "ui/kit/theme.h"

namespace halvic {

// The size the toolkit gives a button with this caption at this text size (0: default).
ImVec2 button_size(std::string_view caption, float points = 0);

// A button with a fixed id whose caption is drawn as data, so that no text from the
// service ever becomes part of a widget label. Filled and coloured when given.
struct CaptionButton {
    std::optional<Rgba> fill;
    std::optional<Rgba> text_colour;
    float points = 0;
};
bool caption_button(const char* id, std::string_view caption, const CaptionButton& style);

// A single-line field at the toolkit's default width and margins.
TextFieldOptions default_field(const char* hint = nullptr);

// True once for the field that ClientApp.focus_target names, which takes the request.
bool take_focus_request(ClientApp& app, FocusTarget field);

// Starts a horizontal row of `height` at the cursor; `finish_left` ends the part drawn
// from the left, and then `right` starts placing items from the row's right end.
class EndAlignedRow {
public:
    EndAlignedRow();
    explicit EndAlignedRow(float width);  // a row narrower than the content region, as in a frame
    ImVec2 start() const { return start_; }
    float width() const { return width_; }
    // Items of the right-hand part, placed right to left in a band of `height`.
    RightToLeftRow right(float height) const;

private:
    ImVec2 start_;
    float width_;
};

}  // namespace halvic
