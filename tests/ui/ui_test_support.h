// Small helpers of the headless view tests: the windows of the last frame, the painted
// geometry of a texture and how an item's selection was drawn.
#pragma once

#include <cmath>
#include <optional>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "ui/kit/layout.h"
#include "ui/kit/theme.h"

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

// How the last frame drew an item as selected: the selection fill over exactly its
// rectangle, and the accent outline round it. The outline's vertices lie at the corners;
// the toolkit's line normals differ by about a point between processors, so each corner
// is looked for within 1.5 points. The outline of a neighbouring row, a few points away
// or touching, meets two corners of a row at most, never all four.
struct SelectionLook {
    bool fill = false;
    bool outline = false;
};

inline SelectionLook selection_look(ImVec2 min, ImVec2 max) {
    const ImU32 fill = ImGui::GetColorU32(ImGuiCol_Header);
    const ImU32 accent = to_imu32(installed_palette().accent);
    const ImVec2 corners[] = {min, ImVec2(max.x, min.y), max, ImVec2(min.x, max.y)};
    bool filled[4] = {}, outlined[4] = {};
    const ImDrawData* data = ImGui::GetDrawData();
    for (int list = 0; data && list < data->CmdListsCount; ++list) {
        for (const ImDrawVert& vertex : data->CmdLists[list]->VtxBuffer) {
            if (vertex.col != fill && vertex.col != accent) continue;
            for (int corner = 0; corner < 4; ++corner) {
                const float dx = std::abs(vertex.pos.x - corners[corner].x);
                const float dy = std::abs(vertex.pos.y - corners[corner].y);
                if (vertex.col == fill && dx < 0.5f && dy < 0.5f) filled[corner] = true;
                if (vertex.col == accent && dx < 1.5f && dy < 1.5f) outlined[corner] = true;
            }
        }
    }
    SelectionLook look;
    look.fill = filled[0] && filled[1] && filled[2] && filled[3];
    look.outline = outlined[0] && outlined[1] && outlined[2] && outlined[3];
    return look;
}

}  // namespace halvic::testing
