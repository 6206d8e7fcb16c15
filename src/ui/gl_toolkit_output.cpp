/*
 * Pixel data becomes an OpenGL texture whose name serves as the handle, and a set of live handles
 * ensures that each texture is deleted once, either on release or at destruction.
 */
#include "ui/gl_toolkit_output.h"

#include <GL/gl.h>

#include "imgui.h"

namespace halvic {

void GlToolkitOutput::copy_to_clipboard(std::string text) { ImGui::SetClipboardText(text.c_str()); }

std::uint64_t GlToolkitOutput::load_texture(const std::string& /*name*/, const std::vector<std::uint8_t>& rgba,
                                            std::uint32_t width, std::uint32_t height) {
    // Widening the width first keeps the product from wrapping at 32 bits on 64-bit platforms. A 2
    // x 2 image needs 16 bytes; a shorter buffer yields handle 0, meaning no texture.
    if (width == 0 || height == 0 || rgba.size() < std::size_t{width} * height * 4) return 0;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter expects mipmaps, and none are uploaded here.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, rgba.data());
    live_.insert(texture);
    return texture;
}

void GlToolkitOutput::release_texture(std::uint64_t handle) {
    const auto texture = static_cast<GLuint>(handle);
    // Handles that are 0, unknown or already released fall through without effect.
    if (texture != 0 && live_.erase(handle) > 0) glDeleteTextures(1, &texture);
}

GlToolkitOutput::~GlToolkitOutput() {
    for (std::uint64_t handle : live_) {
        const auto texture = static_cast<GLuint>(handle);
        glDeleteTextures(1, &texture);
    }
}

}  // namespace halvic
