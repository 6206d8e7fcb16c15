// The baseline of the window benchmarks, a program of its own so that it loads nothing
// of the client: a GLFW window of the client's size with an OpenGL 3.2 context and Dear
// ImGui with its built-in font, linked with GLFW, OpenGL and the toolkit alone. Its first
// frame draws a toolkit window with a line of text, as the client's first frame draws its
// layout, so that both pay for the renderer's first drawing.
//   bare_window --first-frame FD  writes the CLOCK_MONOTONIC instant of its first drawn
//                                 frame (nanoseconds, int64) to FD and ends
//   bare_window --first-frame-auto-sized FD
//                                 the same with a window the toolkit sizes to its content,
//                                 which is hidden in its first frame: that frame draws
//                                 nothing, and costs less than a frame that draws
//   bare_window --memory FD       writes its resident and peak memory (MemoryReading)
//                                 to FD after its second frame and ends
#include <cstdlib>
#include <cstring>
#include <functional>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "imgui.h"
#include "imgui_impl_glfw.h"
#include "imgui_impl_opengl3.h"
#include "ui/shell/gl_frame.h"
#include "window_bench_support.h"

namespace {

// Draws frames until after_frame returns true.
int run_bare_window(const std::function<bool()>& after_frame, bool placed = true) {
    if (!glfwInit()) return 1;
    halvic::hint_gl_context();
    GLFWwindow* window = glfwCreateWindow(1280, 800, "bare", nullptr, nullptr);
    if (!window) return 1;
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 150");
    bool done = false;
    while (!done && !glfwWindowShouldClose(window)) {
        glfwPollEvents();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        // Placed and sized, so that it shows in the first frame: a window the toolkit sizes
        // to its content is hidden in its first frame, which then draws nothing at all.
        if (placed) {
            ImGui::SetNextWindowPos(ImVec2(40, 40));
            ImGui::SetNextWindowSize(ImVec2(320, 120));
        }
        ImGui::Begin("bare");
        ImGui::TextUnformatted("Halvic");
        ImGui::End();
        ImGui::Render();
        halvic::present_frame(window);
        done = after_frame();
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace halvic::bench;
    if (argc != 3) return 2;
    const int fd = std::atoi(argv[2]);
    const bool auto_sized = std::strcmp(argv[1], "--first-frame-auto-sized") == 0;
    if (std::strcmp(argv[1], "--first-frame") == 0 || auto_sized) {
        return run_bare_window(
            [fd] {
                report(fd, monotonic_ns());
                return true;
            },
            !auto_sized);
    }
    if (std::strcmp(argv[1], "--memory") == 0) {
        int frames = 0;
        return run_bare_window([fd, &frames] {
            if (++frames < kFramesBeforeMeasuring) return false;
            report(fd, MemoryReading{resident_bytes(), peak_resident_bytes()});
            return true;
        });
    }
    return 2;
}
