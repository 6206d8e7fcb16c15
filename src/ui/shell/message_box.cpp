#include "ui/shell/message_box.h"

#include <string>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "imgui.h"
#include "imgui_impl_glfw.h"
#include "imgui_impl_opengl3.h"
#include "ui/shell/gl_frame.h"

namespace halvic {

namespace {

constexpr const char* kTextFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

}  // namespace

bool show_message_box(std::string_view caption, std::string_view text, bool yes_no) {
    const bool no_answer = !yes_no;
    if (!glfwInit()) return no_answer;
    hint_gl_context();
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    glfwWindowHint(GLFW_FLOATING, GLFW_TRUE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "halvic");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "halvic");
    const std::string title(caption);
    GLFWwindow* window = glfwCreateWindow(480, 150, title.c_str(), nullptr, nullptr);
    if (!window) {
        glfwTerminate();
        return no_answer;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    if (!io.Fonts->AddFontFromFileTTF(kTextFont, 15.0f)) io.Fonts->AddFontDefault();
    ImGui::StyleColorsDark();
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 150");

    const std::string message(text);
    bool answer = no_answer;
    bool answered = false;
    while (!answered && !glfwWindowShouldClose(window)) {
        glfwWaitEventsTimeout(0.1);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("##message_box", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        ImGui::Dummy(ImVec2(0, 12));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(message.c_str());
        ImGui::PopTextWrapPos();
        const float button_width = 90.0f;
        const int buttons = yes_no ? 2 : 1;
        const float row = buttons * button_width + (buttons - 1) * ImGui::GetStyle().ItemSpacing.x;
        ImGui::SetCursorPos(ImVec2(ImGui::GetWindowWidth() - row - 16, ImGui::GetWindowHeight() - 44));
        if (yes_no) {
            if (ImGui::Button("Ja", ImVec2(button_width, 0))) answer = answered = true;
            ImGui::SameLine();
            if (ImGui::Button("Nein", ImVec2(button_width, 0))) {
                answer = false;
                answered = true;
            }
        } else if (ImGui::Button("OK", ImVec2(button_width, 0))) {
            answer = answered = true;
        }
        ImGui::End();
        ImGui::Render();
        present_frame(window, ImVec4(0.12f, 0.12f, 0.14f, 1.0f));
    }

    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(context);
    glfwDestroyWindow(window);
    glfwTerminate();
    return answer;
}

}  // namespace halvic
