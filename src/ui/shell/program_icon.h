// The program's 256 x 256 icon, compiled in from assets/icon_256.png.
#pragma once

#include <string_view>

namespace halvic {

// The PNG file's bytes.
std::string_view program_icon_png();

}  // namespace halvic
