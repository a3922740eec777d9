#include "vantlib/certpinning/tracer.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <memory>
#include <utility>

namespace vantlib::certpinning {
namespace {

using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// An unsigned certificate with the given subject and issuer attributes (UTF-8 values, least
// specific first, as certificates hold them); enough for the name texts.
CertPtr Certificate(const std::vector<std::pair<const char*, std::string>>& subject,
                    const std::vector<std::pair<const char*, std::string>>& issuer) {
  CertPtr cert(X509_new(), X509_free);
  auto fill = [](X509_NAME* name, const auto& attributes) {
    for (const auto& [field, value] : attributes) {
      EXPECT_EQ(X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                           reinterpret_cast<const unsigned char*>(value.data()),
                                           static_cast<int>(value.size()), -1, 0),
                1);
    }
  };
  fill(X509_get_subject_name(cert.get()), subject);
  fill(X509_get_issuer_name(cert.get()), issuer);
  return cert;
}

// Names come from the server. The mismatch message that carries them reaches the terminal
// and the log, so nothing in them may steer a terminal or turn text around.
TEST(TracerNamesTest, NamesAreShownWithControlsEscaped) {
  struct Case {
    std::string common_name;
    std::string shown;
  } cases[] = {
      {"Corvanta Test Leaf", "Corvanta Test Leaf"},
      {"Zo\xc3\xab, Inc.", "Zo\xc3\xab\\, Inc."},  // printable UTF-8 kept, RFC 4514 escapes as before
      {"esc\x1b[2J", "esc\\1B[2J"},                // OpenSSL's own escape of an ASCII control
      {"csi\xc2\x9b"
       "31m osc\xc2\x9d"
       "0 x",
       "csi\\u009b31m osc\\u009d0 x"},
      {"gpj.\xe2\x80\xae"
       "exe",
       "gpj.\\u202eexe"},
      {"\xe2\x81\xa6iso\xe2\x81\xa9\xe2\x80\x8f", "\\u2066iso\\u2069\\u200f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    CertPtr cert = Certificate({{"C", "US"}, {"O", "Corvanta Test World"}, {"CN", c.common_name}},
                               {{"C", "US"}, {"CN", c.common_name + " CA"}});
    EXPECT_EQ(SubjectName(cert.get()), "CN=" + c.shown + ",O=Corvanta Test World,C=US");
    EXPECT_EQ(IssuerName(cert.get()), "CN=" + c.shown + " CA,C=US");
  }
}

}  // namespace
}  // namespace vantlib::certpinning
