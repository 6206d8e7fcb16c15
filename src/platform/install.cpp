#include "platform/install.h"

namespace halvic {

// The installation steps come with the desktop integration; until then a start runs
// the program from wherever it is, changing nothing on disk.

void remove_leftovers() {}

void uninstall() {}

bool self_install(const std::vector<std::string>& /*arguments*/) { return false; }

}  // namespace halvic
