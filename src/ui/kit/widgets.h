// Small pieces several views share: the avatar, the server rail's round button, the
// two-letter initials both show, and the reading of the service's colour texts. They
// paint with the toolkit's painter in fixed geometry and keep no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/kit/theme.h"

namespace halvic {

// The fixed colours of these widgets; they do not follow the theme.
inline constexpr Rgba kWidgetWhite = rgb_hex(0xffffff);
inline constexpr Rgba kPresenceRing = rgb_hex(0x111318);
inline constexpr Rgba kPresenceOnline = rgb_hex(0x3ba55d);
inline constexpr Rgba kPresenceOffline = rgb_hex(0x6e7480);
inline constexpr Rgba kUnreadBadge = rgb_hex(0xd9534f);

// Claims a size x size square (hover only) and paints a rounded square in the banner
// colour (else the fallback) with the name's initials, and a presence dot when given.
void paint_avatar(std::string_view name, const std::optional<std::string>& banner_color, float size, Rgba fallback,
                  std::optional<bool> presence);

struct RailButtonResponse {
    bool clicked = false;
    bool hovered = false;
};

// The colour of a rail button's label on that fill: white, or the theme's text colour on a
// light fill.
Rgba rail_label_colour(Rgba fill);

// Claims a 46 x 46 square that senses clicks: round at rest, a rounded square when
// hovered or selected (with the selection pill on its left), an unread badge when not
// selected. The caller pushes an id for each button and attaches the hover text.
RailButtonResponse draw_rail_button(std::string_view label, bool selected, Rgba selected_fill, Rgba fill,
                                    std::uint64_t unread);

// The badge text of an unread count: "1" to "9", then "9+"; empty for 0.
std::string unread_badge_text(std::uint64_t unread);

// First letters of the first two words, or the first two characters of a one-word name,
// upper-cased; "HL" for an empty name.
std::string initials_of(std::string_view name);

// "#3ba55d" and the like as an opaque colour; anything unreadable gives the default.
Rgba parse_hex_color(const std::optional<std::string>& text, Rgba default_colour);

}  // namespace halvic
