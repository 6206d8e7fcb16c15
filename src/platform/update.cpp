#include "platform/update.h"

namespace halvic {

// Replacing the program file is not available in this build yet: the restart fails.
std::string apply_update(const ReadyUpdate&) { return "Neustart fehlgeschlagen."; }

}  // namespace halvic
