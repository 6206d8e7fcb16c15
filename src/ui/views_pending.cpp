// Views not drawn yet: each draws nothing until its own file replaces its line here.
#include "ui/views.h"

namespace halvic {

}  // namespace halvic
