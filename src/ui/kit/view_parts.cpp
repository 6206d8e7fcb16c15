/*
 * Reads the toolkit's style and cursor at each call, so a button size measured ahead fits the
 * button drawn later only under the same frame padding.
 */
#include "ui/kit/view_parts.h"

#include "imgui_internal.h"

namespace halvic {

ImVec2 button_size(std::string_view caption, float points) {
    const ImVec2 text = label_size(caption, points);
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    return ImVec2(text.x + padding.x * 2.0f, text.y + padding.y * 2.0f);
}

bool caption_button(const char* id, std::string_view caption, const CaptionButton& style) {
    const ImVec2 size = button_size(caption, style.points);
    int colours = 0;
    // One colour for all three states, so hovering or pressing does not change a filled button.
    if (style.fill) {
        ImGui::PushStyleColor(ImGuiCol_Button, to_imu32(*style.fill));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imu32(*style.fill));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_imu32(*style.fill));
        colours = 3;
    }
    // Read before Button moves the cursor on. RenderText adds no item, so the button remains the
    // last item for the caller's hover queries.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::Button(id, size);
    if (colours) ImGui::PopStyleColor(colours);
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    FontScope font(style.points);
    if (style.text_colour) ImGui::PushStyleColor(ImGuiCol_Text, to_imu32(*style.text_colour));
    // The whole caption, "##" included: it is data, not a label.
    ImGui::RenderText(ImVec2(at.x + padding.x, at.y + padding.y), caption.data(), caption.data() + caption.size(),
                      false);
    if (style.text_colour) ImGui::PopStyleColor();
    return clicked;
}

TextFieldOptions default_field(const char* hint) {
    return TextFieldOptions(ImGui::CalcItemWidth(), ImGui::GetStyle().FramePadding, false, hint);
}

bool take_focus_request(ClientApp& app, FocusTarget field) {
    if (app.focus_target != field) return false;
    // Without this the field would claim the focus again on its next call.
    app.focus_target = FocusTarget::None;
    return true;
}

// Construct this before drawing the left part, while the cursor is still at the row's start.
EndAlignedRow::EndAlignedRow()
    : start_(ImGui::GetCursorScreenPos()), width_(ImGui::GetContentRegionAvail().x) {}

EndAlignedRow::EndAlignedRow(float width) : start_(ImGui::GetCursorScreenPos()), width_(width) {}

RightToLeftRow EndAlignedRow::right(float height) const {
    // Returns to the row's top line, wherever the left part ended; start x 20 and width 300 put
    // the right end at x 320.
    ImGui::SetCursorScreenPos(start_);
    return RightToLeftRow(start_.x + width_, height);
}

}  // namespace halvic
