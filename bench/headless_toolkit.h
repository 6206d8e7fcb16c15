// The toolkit as the frame benchmarks run it: a Dear ImGui context with our fonts built,
// a 1280 x 800 display at 60 frames a second, no settings file and nothing rendered.
#pragma once

#include "imgui.h"
#include "ui/shell/fonts.h"

namespace halvic::bench {

inline ImGuiIO& start_headless_toolkit() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 800);
    io.DeltaTime = 1.0f / 60.0f;
    load_fonts(*io.Fonts);
    return io;
}

}  // namespace halvic::bench
