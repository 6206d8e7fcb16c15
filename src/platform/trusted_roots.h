#pragma once
// The root certificates this program trusts, compiled in at build time from the
// Mozilla set that Debian's ca-certificates package ships. The machine's own
// certificate store is never consulted.
//
// The definitions come from one of two generated libraries chosen at link time:
// halvic_trusted_roots (the client; plus HALVIC_EXTRA_ROOT_CA when a development
// build sets it) or halvic_trusted_roots_testing (tests; plus the local test CA).
#include <cstddef>
#include <string_view>

namespace halvic {

// All PEM blocks concatenated, each ending in a newline; suitable for
// CURLOPT_CAINFO_BLOB or a PEM reader. Static storage; never empty.
std::string_view trusted_roots_pem();

// How many certificates trusted_roots_pem() holds.
std::size_t trusted_root_count();

}  // namespace halvic
