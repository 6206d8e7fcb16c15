#include "ui/shell/glyph_texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "imgui.h"

namespace halvic {

namespace {

// What the toolkit's own conversion to RGBA gives the empty texels: white, transparent,
// so that text sampled across a glyph's edge fades out instead of turning grey.
constexpr std::uint32_t kEmptyTexel = IM_COL32(255, 255, 255, 0);

// Beyond this many blocks one upload of their union is cheaper than many small ones.
constexpr std::size_t kMaxChangedBlocks = 64;

TextureRegion bounding(const TextureRegion& a, const TextureRegion& b) {
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

int texel(float uv, int side) { return static_cast<int>(std::lround(uv * static_cast<float>(side))); }

}  // namespace

void GlyphTexture::adopt(ImFontAtlas& atlas, int min_width, int min_height) {
    atlas_ = &atlas;
    unsigned char* rgba = nullptr;
    atlas.GetTexDataAsRGBA32(&rgba, &width_, &height_);
    if (atlas.TexPixelsAlpha8) {
        IM_FREE(atlas.TexPixelsAlpha8);
        atlas.TexPixelsAlpha8 = nullptr;
    }
    // The skyline of what the build placed: each column taken down to its lowest glyph.
    // The builder pads each glyph on its top and left, as reserve() does.
    std::vector<int> taken(static_cast<std::size_t>(width_), 0);
    auto take = [&](int x0, int x1, int y1) {
        for (int x = std::max(0, x0); x < std::min(width_, x1); ++x) taken[x] = std::max(taken[x], y1);
    };
    const int padding = atlas.TexGlyphPadding;
    for (const ImFont* font : atlas.Fonts) {
        for (const ImFontGlyph& glyph : font->Glyphs) {
            if (glyph.U1 <= glyph.U0 || glyph.V1 <= glyph.V0) continue;
            take(texel(glyph.U0, width_) - padding, texel(glyph.U1, width_), texel(glyph.V1, height_));
        }
    }
    for (const ImFontAtlasCustomRect& rect : atlas.CustomRects) {
        if (rect.IsPacked()) take(rect.X, rect.X + rect.Width, rect.Y + rect.Height);
    }
    skyline_.clear();
    for (int x = 0; x < width_; ++x) {
        if (!skyline_.empty() && skyline_.back().y == taken[x]) {
            ++skyline_.back().width;
        } else {
            skyline_.push_back({x, taken[x], 1});
        }
    }
    int width = width_, height = height_;
    while (width < min_width && width * 2 <= max_side_) width *= 2;
    while (height < min_height && height * 2 <= max_side_) height *= 2;
    if (width != width_ || height != height_) resize(width, height);
    changed_.clear();
}

std::optional<TextureRegion> GlyphTexture::reserve(int width, int height) {
    if (width <= 0 || height <= 0 || width > width_ || height > height_) return std::nullopt;
    // Bottom-left: the lowest place, the leftmost of equals, each tried at a segment's start.
    std::size_t best = skyline_.size();
    int best_y = 0;
    for (std::size_t i = 0; i < skyline_.size() && skyline_[i].x + width <= width_; ++i) {
        int y = 0;
        for (std::size_t j = i; j < skyline_.size() && skyline_[j].x < skyline_[i].x + width; ++j) {
            y = std::max(y, skyline_[j].y);
        }
        if (y + height <= height_ && (best == skyline_.size() || y < best_y)) {
            best = i;
            best_y = y;
        }
    }
    if (best == skyline_.size()) return std::nullopt;
    const TextureRegion block{skyline_[best].x, best_y, width, height};
    const int end = block.x + width;
    // The block's bottom becomes the skyline over its columns.
    std::size_t j = best;
    while (j < skyline_.size() && skyline_[j].x + skyline_[j].width <= end) ++j;
    if (j < skyline_.size() && skyline_[j].x < end) {
        skyline_[j].width -= end - skyline_[j].x;
        skyline_[j].x = end;
    }
    skyline_.erase(skyline_.begin() + static_cast<std::ptrdiff_t>(best), skyline_.begin() + static_cast<std::ptrdiff_t>(j));
    skyline_.insert(skyline_.begin() + static_cast<std::ptrdiff_t>(best), Segment{block.x, best_y + height, width});
    // Neighbours at the same height are one segment.
    if (best + 1 < skyline_.size() && skyline_[best + 1].y == skyline_[best].y) {
        skyline_[best].width += skyline_[best + 1].width;
        skyline_.erase(skyline_.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    }
    if (best > 0 && skyline_[best - 1].y == skyline_[best].y) {
        skyline_[best - 1].width += skyline_[best].width;
        skyline_.erase(skyline_.begin() + static_cast<std::ptrdiff_t>(best));
    }
    return block;
}

std::uint32_t* GlyphTexture::pixel(int x, int y) {
    return atlas_->TexPixelsRGBA32 + static_cast<std::size_t>(y) * width_ + x;
}

void GlyphTexture::mark_changed(const TextureRegion& region) {
    if (changed_.size() < kMaxChangedBlocks) {
        changed_.push_back(region);
        return;
    }
    TextureRegion all = region;
    for (const TextureRegion& block : changed_) all = bounding(all, block);
    changed_.assign(1, all);
}

std::vector<TextureRegion> GlyphTexture::take_changed() { return std::exchange(changed_, {}); }

long GlyphTexture::free_pixels() const {
    long free = 0;
    for (const Segment& segment : skyline_) free += static_cast<long>(height_ - segment.y) * segment.width;
    return free;
}

bool GlyphTexture::grow(long free_pixels_wanted) {
    int width = width_, height = height_;
    long free = free_pixels();
    while (free < free_pixels_wanted) {
        // The smaller side first, so that the texture stays about square.
        int& first = width <= height ? width : height;
        int& second = width <= height ? height : width;
        int& side = first * 2 <= max_side_ ? first : second;
        if (side * 2 > max_side_) break;
        free += static_cast<long>(width) * height;
        side *= 2;
    }
    if (width == width_ && height == height_) return false;
    resize(width, height);
    return true;
}

void GlyphTexture::resize(int width, int height) {
    ImFontAtlas& atlas = *atlas_;
    auto* pixels = static_cast<std::uint32_t*>(IM_ALLOC(static_cast<std::size_t>(width) * height * 4));
    std::fill_n(pixels, static_cast<std::size_t>(width) * height, kEmptyTexel);
    for (int y = 0; y < height_; ++y) {
        std::memcpy(pixels + static_cast<std::size_t>(y) * width, atlas.TexPixelsRGBA32 + static_cast<std::size_t>(y) * width_,
                    static_cast<std::size_t>(width_) * 4);
    }
    IM_FREE(atlas.TexPixelsRGBA32);
    atlas.TexPixelsRGBA32 = pixels;
    // The sides only ever double, so the scaled UVs are exact.
    const float sx = static_cast<float>(width_) / static_cast<float>(width);
    const float sy = static_cast<float>(height_) / static_cast<float>(height);
    for (ImFont* font : atlas.Fonts) {
        for (ImFontGlyph& glyph : font->Glyphs) {
            glyph.U0 *= sx;
            glyph.U1 *= sx;
            glyph.V0 *= sy;
            glyph.V1 *= sy;
        }
    }
    atlas.TexUvWhitePixel = ImVec2(atlas.TexUvWhitePixel.x * sx, atlas.TexUvWhitePixel.y * sy);
    for (ImVec4& line : atlas.TexUvLines) line = ImVec4(line.x * sx, line.y * sy, line.z * sx, line.w * sy);
    atlas.TexUvScale = ImVec2(1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height));
    if (width > width_) skyline_.push_back({width_, 0, width - width_});
    atlas.TexWidth = width_ = width;
    atlas.TexHeight = height_ = height;
    changed_.clear();
}

}  // namespace halvic
