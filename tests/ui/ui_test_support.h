// Small helpers of the headless view tests: the windows of the last frame and the
// painted geometry of a texture.
#pragma once

#include <optional>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "ui/layout.h"

namespace halvic::testing {

// The window of that name when it was drawn in the last frame.
inline ImGuiWindow* shown_window(const char* name) {
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    return window && window->Active ? window : nullptr;
}

inline Rect window_rect_of(const ImGuiWindow* window) {
    return {window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y)};
}

// The bounds of everything painted with the texture in the last frame, if anything was.
inline std::optional<Rect> painted_bounds(ImTextureID texture) {
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data) return std::nullopt;
    std::optional<Rect> bounds;
    for (int list = 0; list < data->CmdListsCount; ++list) {
        const ImDrawList* draw_list = data->CmdLists[list];
        for (const ImDrawCmd& command : draw_list->CmdBuffer) {
            if (command.TextureId != texture || command.ElemCount == 0) continue;
            for (unsigned i = 0; i < command.ElemCount; ++i) {
                const ImVec2 p = draw_list->VtxBuffer[draw_list->IdxBuffer[command.IdxOffset + i] + command.VtxOffset].pos;
                if (!bounds) bounds = Rect{p, p};
                bounds->min = ImVec2(std::min(bounds->min.x, p.x), std::min(bounds->min.y, p.y));
                bounds->max = ImVec2(std::max(bounds->max.x, p.x), std::max(bounds->max.y, p.y));
            }
        }
    }
    return bounds;
}

}  // namespace halvic::testing
