// The trusted roots under the fuzzer: none. The fuzz targets never connect anywhere, and
// an empty store makes sure that nothing they start could.
#include "platform/trusted_roots.h"

namespace halvic {

std::string_view trusted_roots_pem() { return {}; }
std::size_t trusted_root_count() { return 0; }

}  // namespace halvic
