// The toolkit output of the window shell: the clipboard through Dear ImGui (GLFW) and
// image textures as OpenGL textures, and the font atlas' texture. GUI thread only, while
// the GL context is current.
#pragma once

#include <set>

#include "app/toolkit_output.h"

namespace halvic {

// Textures still alive when it goes (with the application, while the GL context is still
// current) are released then.
class GlToolkitOutput final : public ToolkitOutput {
public:
    GlToolkitOutput() = default;
    GlToolkitOutput(const GlToolkitOutput&) = delete;
    GlToolkitOutput& operator=(const GlToolkitOutput&) = delete;
    ~GlToolkitOutput() override;
    void copy_to_clipboard(std::string text) override;
    std::uint64_t load_texture(const std::string& name, const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                               std::uint32_t height) override;
    void release_texture(std::uint64_t handle) override;

private:
    std::set<std::uint64_t> live_;
};

// The font texture of a rebuilt or grown atlas, whole (after ImGui_ImplOpenGL3_Init).
void upload_whole_font_texture();
// The blocks of the font texture that glyphs added since the last upload changed; before
// the first frame made the texture, nothing (its first upload takes them along).
void upload_new_glyphs();

}  // namespace halvic
