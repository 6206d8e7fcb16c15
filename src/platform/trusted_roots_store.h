#pragma once
// Loads the compiled-in trusted roots into an OpenSSL certificate store, e.g. the
// X509_STORE of an ssl::context.
#include <openssl/types.h>

namespace halvic {

// Adds every certificate of trusted_roots_pem() to `store`. True when all of them
// were read and added (one already present counts as added); false on any failure,
// in which case the store may hold a part of them and must not be relied on.
bool add_trusted_roots(X509_STORE* store);

}  // namespace halvic
