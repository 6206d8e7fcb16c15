// The compiled-in trusted roots of the testing variant: the whole Mozilla set of
// the build machine plus the local test CA, each a parseable CA certificate.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/trusted_roots.h"
#include "platform/trusted_roots_store.h"

namespace {

namespace fs = std::filesystem;

// Compares the PEM text from trusted_roots_pem with the certificate files on this machine.
// pem_blocks cuts the text apart, parse_one turns a block or a file into an X509 object, and
// X509_cmp compares the two sides. The order expected is the Mozilla files sorted by name, then
// the test CA as the last block. The final test loads the roots into an X509_STORE and lets
// OpenSSL verify the test CA against it.
constexpr const char* kMozillaDir = "/usr/share/ca-certificates/mozilla";
#ifndef HALVIC_TEST_CA_PEM
#error "HALVIC_TEST_CA_PEM must name the local test CA's certificate"
#endif
const fs::path kTestCa = HALVIC_TEST_CA_PEM;

// An X509 belongs to OpenSSL and must go back through X509_free; the default deleter of unique_ptr
// would call delete on it.
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
struct StoreFree {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};

// The BIO reads straight from the memory of pem without a copy, so pem must outlive it, which it
// does within this call. Text that does not parse gives a null pointer, so callers assert on the
// result before they use it.
X509Ptr parse_one(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                &BIO_free);
  return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// Splits the blob into its PEM blocks, textually, so a damaged block shows up as a
// parse failure below rather than being skipped by OpenSSL's reader.
std::vector<std::string> pem_blocks(std::string_view all) {
  // The line break belongs to the marker, so the next block starts right at its own first line.
  static constexpr std::string_view kEnd = "-----END CERTIFICATE-----\n";
  std::vector<std::string> blocks;
  std::size_t pos = 0;
  while (pos < all.size()) {
    const std::size_t end = all.find(kEnd, pos);
    if (end == std::string_view::npos) {
      blocks.emplace_back(all.substr(pos));  // trailing garbage: a block that will not parse
      break;
    }
    // The length runs to the end of the marker: with pos 0 and the 26-character marker found at
    // 1000, the block has 1026 characters and the next search starts at 1026.
    blocks.emplace_back(all.substr(pos, end + kEnd.size() - pos));
    pos = end + kEnd.size();
  }
  return blocks;
}

// A file that cannot be opened gives an empty string, which parse_one then turns into a null
// pointer.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Throws if the folder does not exist, so a machine without the certificates fails the test and
// does not count zero.
std::size_t mozilla_crt_count() {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(kMozillaDir)) {
    if (e.is_regular_file() && e.path().extension() == ".crt") ++n;
  }
  return n;
}

TEST(TrustedRoots, HoldsEveryMozillaRootPlusTestCa) {
  const std::size_t expected = mozilla_crt_count() + 1;
  // Stops the comparison from passing on a machine whose folder is nearly empty.
  ASSERT_GT(expected, 100u) << "suspiciously few certificates in " << kMozillaDir;
  // The reported count and the blocks really found in the text are checked separately, so the two
  // cannot drift apart.
  EXPECT_EQ(halvic::trusted_root_count(), expected);
  EXPECT_EQ(pem_blocks(halvic::trusted_roots_pem()).size(), expected);
}

TEST(TrustedRoots, EveryBlockIsACaCertificate) {
  const std::vector<std::string> blocks = pem_blocks(halvic::trusted_roots_pem());
  ASSERT_FALSE(blocks.empty());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i));
    X509Ptr cert = parse_one(blocks[i]);
    ASSERT_TRUE(cert) << blocks[i].substr(0, 120);
    // X509_check_ca: 1 for a v3 CA (basicConstraints CA:TRUE), 3 for a self-signed
    // v1 root; both are roots OpenSSL accepts as anchors.
    const int ca = X509_check_ca(cert.get());
    EXPECT_TRUE(ca == 1 || ca == 3) << "X509_check_ca = " << ca;
  }
}

TEST(TrustedRoots, FirstBlockIsFirstMozillaFileInNameOrder) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(kMozillaDir)) {
    if (e.path().extension() == ".crt") files.push_back(e.path());
  }
  ASSERT_FALSE(files.empty());
  // directory_iterator gives no fixed order, so the names must be sorted before first and last
  // mean anything.
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  const std::vector<std::string> blocks = pem_blocks(halvic::trusted_roots_pem());
  // Must hold before the indexing below: with 140 files there are 141 blocks, the last Mozilla one
  // at index 139 and the test CA at 140.
  ASSERT_EQ(blocks.size(), files.size() + 1);
  X509Ptr first_file = parse_one(read_file(files.front()));
  X509Ptr last_file = parse_one(read_file(files.back()));
  ASSERT_TRUE(first_file && last_file);
  X509Ptr first_block = parse_one(blocks.front());
  X509Ptr last_mozilla_block = parse_one(blocks[files.size() - 1]);
  ASSERT_TRUE(first_block && last_mozilla_block);
  EXPECT_EQ(X509_cmp(first_file.get(), first_block.get()), 0);
  EXPECT_EQ(X509_cmp(last_file.get(), last_mozilla_block.get()), 0);
}

TEST(TrustedRoots, TestingVariantCarriesTheTestCaLast) {
  ASSERT_TRUE(fs::exists(kTestCa)) << kTestCa;
  X509Ptr test_ca = parse_one(read_file(kTestCa));
  ASSERT_TRUE(test_ca);
  const std::vector<std::string> blocks = pem_blocks(halvic::trusted_roots_pem());
  ASSERT_FALSE(blocks.empty());
  X509Ptr last = parse_one(blocks.back());
  ASSERT_TRUE(last);
  // Compares the parsed certificates, so a different text layout around the same certificate does
  // not matter.
  EXPECT_EQ(X509_cmp(test_ca.get(), last.get()), 0);
}

TEST(TrustedRoots, StoreVerifiesTheTestCaAndOnlyWhatItLoaded) {
  X509Ptr test_ca = parse_one(read_file(kTestCa));
  ASSERT_TRUE(test_ca);

  std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
  ASSERT_TRUE(store);
  ASSERT_TRUE(halvic::add_trusted_roots(store.get()));
  // Loading twice is harmless (duplicates are ignored).
  EXPECT_TRUE(halvic::add_trusted_roots(store.get()));

  auto verifies = [&](X509_STORE* s) {
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                        &X509_STORE_CTX_free);
    // No extra certificates are passed along (the null pointer), so the trust anchor has to come
    // from the store. The context is made anew on each call because it serves a single
    // verification.
    if (!ctx || X509_STORE_CTX_init(ctx.get(), s, test_ca.get(), nullptr) != 1) return false;
    return X509_verify_cert(ctx.get()) == 1;
  };
  EXPECT_TRUE(verifies(store.get()));

  // An empty store does not: the machine's default paths are never consulted.
  std::unique_ptr<X509_STORE, StoreFree> empty(X509_STORE_new());
  // The same certificate fails here, so the success above came from the roots that were loaded.
  EXPECT_FALSE(verifies(empty.get()));
  EXPECT_FALSE(halvic::add_trusted_roots(nullptr));
}

}  // namespace
