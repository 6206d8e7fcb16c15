// What every window of the program does with OpenGL around the toolkit: the context it
// asks for and how a rendered frame reaches the screen. Header-only, with GLFW, OpenGL
// and the toolkit alone, so that the benchmarks' bare window draws as the client does.
#pragma once

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>

#include "imgui.h"
#include "imgui_impl_opengl3.h"

namespace halvic {

// An OpenGL 3.2 core context, as the renderer's "#version 150" shaders need; for the
// next glfwCreateWindow.
inline void hint_gl_context() {
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
}

// The toolkit's last rendered frame (ImGui::Render) over the whole window cleared to the
// colour, then swapped to the screen.
inline void present_frame(GLFWwindow* window, ImVec4 clear = ImVec4(0, 0, 0, 1)) {
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(clear.x, clear.y, clear.z, clear.w);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
}

}  // namespace halvic
