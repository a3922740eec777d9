/*
 * Checks CertificateValidFor against a table of certificates and hosts. Certificate builds each
 * X509 in memory with just a common name and optional alternative names, which is all the check
 * reads, so no key, signature or handshake is needed.
 */
#include "vantlib/certpinning/trust_decision.h"

#include <gtest/gtest.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

namespace vantlib::certpinning {
namespace {

using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// An unsigned certificate with a common name and, when `alternatives` is not empty, those
// subject alternative names ("DNS:a.test,IP:192.0.2.1"); enough for the host-name check.
CertPtr Certificate(const std::string& common_name, const std::string& alternatives) {
  CertPtr cert(X509_new(), X509_free);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(common_name.data()),
                             static_cast<int>(common_name.size()), -1, 0);
  if (!alternatives.empty()) {
    X509V3_CTX ctx;
    // The context starts uninitialised on the stack, so both calls must come before the parser
    // uses it: no configuration database, and this certificate as issuer and subject.
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, alternatives.c_str());
    EXPECT_NE(extension, nullptr);
    // X509_add_ext stores a copy, so the extension made here still has to be freed.
    X509_add_ext(cert.get(), extension, -1);
    X509_EXTENSION_free(extension);
  }
  return cert;
}

// The check tells libcurl's host-name refusals from its others, so it reads the names as
// libcurl does: never more generously.
TEST(CertificateValidForTest, ReadsTheNamesAsLibcurlDoes) {
  struct Case {
    const char* name;
    std::string common_name, alternatives, host;
    bool valid;
  } cases[] = {
      {"alternative name", "x", "DNS:a.test,DNS:b.test", "b.test", true},
      {"any case", "x", "DNS:a.test", "A.Test", true},
      {"another name", "x", "DNS:elsewhere.test", "a.test", false},
      {"a name is no address", "x", "DNS:elsewhere.test", "127.0.0.1", false},
      {"wildcard label", "x", "DNS:*.proxied.test", "127-0-0-1.proxied.test", true},
      {"wildcard covers one label", "x", "DNS:*.proxied.test", "a.b.proxied.test", false},
      {"wildcard is no bare domain", "x", "DNS:*.proxied.test", "proxied.test", false},
      {"partial wildcard", "x", "DNS:a*.test", "ab.test", false},
      {"address", "x", "IP:127.0.0.1", "127.0.0.1", true},
      {"another address", "x", "IP:127.0.0.1", "127.0.0.2", false},
      {"IPv6 address", "x", "IP:::1", "::1", true},
      {"common name without alternative names", "a.test", "", "a.test", true},
      {"common name beside an address", "a.test", "IP:192.0.2.1", "a.test", false},
      {"common name beside another name", "a.test", "DNS:b.test", "a.test", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CertPtr cert = Certificate(c.common_name, c.alternatives);
    EXPECT_EQ(CertificateValidFor(cert.get(), c.host), c.valid);
  }
}

}  // namespace
}  // namespace vantlib::certpinning
