// Whether a downloaded file is a program this machine can run: an ELF executable of this
// build's word size, byte order and processor. An update is checked before it replaces
// the running program, so that a wrong file never takes its place.
#pragma once

#include <filesystem>

namespace halvic {

bool is_native_executable(const std::filesystem::path& path);

}  // namespace halvic
