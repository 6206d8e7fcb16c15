#include "platform/trusted_roots_store.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstddef>
#include <limits>
#include <memory>

#include "platform/trusted_roots.h"

namespace halvic {
namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};

}  // namespace

bool add_trusted_roots(X509_STORE* store) {
  if (store == nullptr) return false;
  const std::string_view pem = trusted_roots_pem();
  if (pem.empty() || pem.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return false;
  }
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return false;

  std::size_t added = 0;
  for (;;) {
    std::unique_ptr<X509, X509Free> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) break;
    // X509_STORE_add_cert takes its own reference and tolerates duplicates.
    if (X509_STORE_add_cert(store, cert.get()) != 1) {
      ERR_clear_error();
      return false;
    }
    ++added;
  }
  // The loop ends on "no start line" at the end of the data; anything else is a
  // damaged block.
  const unsigned long err = ERR_peek_last_error();
  const bool clean_end = err == 0 || (ERR_GET_LIB(err) == ERR_LIB_PEM &&
                                      ERR_GET_REASON(err) == PEM_R_NO_START_LINE);
  ERR_clear_error();
  return clean_end && added == trusted_root_count();
}

}  // namespace halvic
