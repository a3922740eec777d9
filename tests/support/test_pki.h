#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace corvanta::testing {

// A throw-away PKI made with the OpenSSL API for TLS tests, written as PEM files into a
// temporary directory:
//   root (trusted) -> intermediate -> leaves "site" and "other" (localhost, pinned.test,
//   127.0.0.1, ::1), "expired" (same names, validity long past), "wronghost"
//   (elsewhere.test only); root -> a second intermediate -> leaf "rogue" (the same names);
//   and an unrelated "untrusted" root with its own leaf "untrusted".
// Subjects are "CN=<name>,O=Corvanta Unit Tests,C=US" ("Corvanta Unit Root",
// "Corvanta Unit Intermediate", "Corvanta Unit Intermediate 2", "Untrusted Unit Root" for
// the CAs; "localhost", "localhost other", "localhost rogue", ... for the leaves).
class TestPki {
 public:
  struct Leaf {
    std::string cert;        // the leaf alone
    std::string chain;       // leaf + its intermediate (leaf alone for "untrusted")
    std::string full_chain;  // leaf + intermediate + root
    std::string key;
  };

  TestPki();
  // One PKI per test process (generating keys is not free).
  static const TestPki& Shared();

  std::string root_pem;  // the trust anchor for clients
  std::string untrusted_root_pem;
  std::string intermediate_pem;  // the first intermediate alone
  Leaf site, other, expired, wronghost, rogue, untrusted;

  // SHA-256 digests of the DER SubjectPublicKeyInfo of each certificate's key.
  std::vector<uint8_t> site_pin, other_pin, intermediate_pin, root_pin, untrusted_root_pin;

 private:
  TempDir dir_;
};

}  // namespace corvanta::testing
