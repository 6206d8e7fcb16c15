/*
 * Keeps image textures and the font atlas' texture in OpenGL. The handle given out for an image is
 * its GL texture name, and the set of live handles decides what may be deleted, by a release or at
 * destruction. The font texture is uploaded whole or block by block, and both ways empty the same
 * list of changed blocks.
 */
#include "ui/shell/gl_toolkit_output.h"

#include <cstdint>
#include <vector>

#include <GL/gl.h>

#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "ui/shell/fonts.h"

namespace halvic {

void GlToolkitOutput::copy_to_clipboard(std::string text) { ImGui::SetClipboardText(text.c_str()); }

std::uint64_t GlToolkitOutput::load_texture(const std::string& /*name*/, const std::vector<std::uint8_t>& rgba,
                                            std::uint32_t width, std::uint32_t height) {
    // The product is taken in std::size_t, since 32 bits would wrap for large sides. GL never
    // generates the name 0, so it can stand for failure.
    if (width == 0 || height == 0 || rgba.size() < std::size_t{width} * height * 4) return 0;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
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
    // Only a handle still in the set is deleted, so a second release does nothing and a name from
    // elsewhere is left alone.
    if (texture != 0 && live_.erase(handle) > 0) glDeleteTextures(1, &texture);
}

void upload_whole_font_texture() {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    take_font_texture_changes();  // in there already
}

void upload_new_glyphs() {
    const std::vector<TextureRegion> changed = take_font_texture_changes();
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    const auto texture = static_cast<GLuint>(reinterpret_cast<std::intptr_t>(atlas.TexID));
    if (changed.empty() || texture == 0) return;
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Rows of a block lie a whole atlas width apart in memory. In an atlas 512 wide, a block at
    // (10, 2) starts at texel 2 * 512 + 10 = 1034.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, atlas.TexWidth);
    for (const TextureRegion& block : changed) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, block.x, block.y, block.width, block.height, GL_RGBA, GL_UNSIGNED_BYTE,
                        atlas.TexPixelsRGBA32 + static_cast<std::size_t>(block.y) * atlas.TexWidth + block.x);
    }
    // load_texture sets no row length and counts on 0, meaning tightly packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

GlToolkitOutput::~GlToolkitOutput() {
    for (std::uint64_t handle : live_) {
        const auto texture = static_cast<GLuint>(handle);
        glDeleteTextures(1, &texture);
    }
}

}  // namespace halvic
