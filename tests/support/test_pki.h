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
//   (elsewhere.test only); and an unrelated "untrusted" root with its own leaf "untrusted".
// Subjects are "CN=<name>,O=Corvanta Unit Tests,C=US" ("Corvanta Unit Root",
// "Corvanta Unit Intermediate", "Untrusted Unit Root" for the CAs).
class TestPki {
 public:
  struct Leaf {
    std::string chain;       // leaf + intermediate (leaf alone for "untrusted")
    std::string full_chain;  // leaf + intermediate + root
    std::string key;
  };

  TestPki();
  // One PKI per test process (generating keys is not free).
  static const TestPki& Shared();

  std::string root_pem;            // the trust anchor for clients
  std::string untrusted_root_pem;
  Leaf site, other, expired, wronghost, untrusted;

  // SHA-256 digests of the DER SubjectPublicKeyInfo of each certificate's key.
  std::vector<uint8_t> site_pin, other_pin, intermediate_pin, root_pin;

 private:
  TempDir dir_;
};

}  // namespace corvanta::testing
