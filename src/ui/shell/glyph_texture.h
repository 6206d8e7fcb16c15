// The font atlas' texture while glyphs join it one at a time: its RGBA pixels stay in
// memory, each new glyph takes free space that a skyline packer finds, the parts that
// changed are handed out for upload, and a full texture grows to twice its area, the UVs
// of everything already placed following it. No OpenGL here: the window uploads.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct ImFontAtlas;

namespace halvic {

struct TextureRegion {
    int x = 0, y = 0, width = 0, height = 0;
};

class GlyphTexture {
public:
    // Takes over the atlas just built: its pixels as RGBA (the toolkit's one-channel copy
    // is freed), at least min_width x min_height (powers of two), the space the build
    // used marked as taken. What changed so far is forgotten: the whole texture is new.
    void adopt(ImFontAtlas& atlas, int min_width, int min_height);

    // A free block of that size, now taken; none when the texture has no room for it.
    std::optional<TextureRegion> reserve(int width, int height);
    // The atlas' pixel at (x, y); rows are width() pixels apart.
    std::uint32_t* pixel(int x, int y);
    // The block's new pixels are to be uploaded.
    void mark_changed(const TextureRegion& region);
    // The blocks changed since the last call.
    std::vector<TextureRegion> take_changed();

    // Doubles the width or the height (the smaller first) until at least `free_pixels`
    // are free or a side would pass the limit; the UVs of every glyph and of the toolkit's
    // own data follow. False when it could not grow at all.
    bool grow(long free_pixels);
    void set_max_side(int side) { max_side_ = side; }

    int width() const { return width_; }
    int height() const { return height_; }
    long free_pixels() const;

private:
    struct Segment {
        int x, y, width;  // the skyline: below y, columns x to x + width are taken
    };
    void resize(int width, int height);

    ImFontAtlas* atlas_ = nullptr;
    int width_ = 0, height_ = 0;
    int max_side_ = 8192;
    std::vector<Segment> skyline_;
    std::vector<TextureRegion> changed_;
};

}  // namespace halvic
