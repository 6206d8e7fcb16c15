// ToolkitOutput: what the result drain hands to the GUI toolkit, the clipboard text and
// image textures. The GUI shell installs its implementation in ClientApp.toolkit; the
// application core never calls the toolkit itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace halvic {

class ToolkitOutput {
public:
    virtual ~ToolkitOutput() = default;
    // The system clipboard receives the text at the end of the frame.
    virtual void copy_to_clipboard(std::string text) = 0;
    // A texture named `name` from unmultiplied 8-bit RGBA pixels, linear filtering,
    // clamped edges, no mipmaps. Returns the toolkit's handle.
    virtual std::uint64_t load_texture(const std::string& name, const std::vector<std::uint8_t>& rgba,
                                       std::uint32_t width, std::uint32_t height) = 0;
    virtual void release_texture(std::uint64_t handle) = 0;
};

}  // namespace halvic
