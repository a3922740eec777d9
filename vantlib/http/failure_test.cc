#include "vantlib/http/failure.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <cerrno>

#include "vantlib/base/bounded_text.h"
#include "vantlib/base/context.h"

namespace vantlib::http {
namespace {

using namespace std::chrono_literals;

TEST(FailureTest, TransferFactsGiveThePhaseAndCause) {
  auto facts = [](auto change) {
    TransferFacts f;
    change(f);
    return f;
  };
  struct Case {
    const char* name;
    TransferFacts facts;
    Phase phase;
    std::string cause, reason = "", names = "";
    std::chrono::milliseconds limit{0};
  } cases[] = {
      {"refused", facts([](TransferFacts& f) { f.curl_code = CURLE_COULDNT_CONNECT, f.os_errno = ECONNREFUSED; }),
       Phase::kConnect, "connection refused"},
      {"proxy refused", facts([](TransferFacts& f) {
         f.curl_code = CURLE_COULDNT_CONNECT, f.os_errno = ECONNREFUSED, f.through_proxy = true;
       }),
       Phase::kConnect, "proxy: connection refused"},
      {"no name", facts([](TransferFacts& f) { f.curl_code = CURLE_COULDNT_RESOLVE_HOST; }), Phase::kNameLookup,
       "could not resolve host"},
      {"connect limit", facts([](TransferFacts& f) {
         f.curl_code = CURLE_OPERATION_TIMEDOUT, f.limit_reached = true, f.stage = Phase::kConnect,
         f.stage_limit = 5s;
       }),
       Phase::kConnect, "timed out after 5s", "", "", 5s},
      {"tunnel refused", facts([](TransferFacts& f) {
         f.curl_code = CURLE_RECV_ERROR, f.through_proxy = true, f.proxy_answer = 403;
       }),
       Phase::kProxyTunnel, "proxy answered 403"},
      {"expired", facts([](TransferFacts& f) {
         f.curl_code = CURLE_PEER_FAILED_VERIFICATION, f.verify_result = X509_V_ERR_CERT_HAS_EXPIRED;
       }),
       Phase::kCertificateVerification, "certificate expired", "certificate has expired"},
      {"untrusted", facts([](TransferFacts& f) {
         f.curl_code = CURLE_PEER_FAILED_VERIFICATION,
         f.verify_result = X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY;
       }),
       Phase::kCertificateVerification, "certificate not trusted", "unable to get local issuer certificate"},
      {"host mismatch in OpenSSL", facts([](TransferFacts& f) {
         f.curl_code = CURLE_PEER_FAILED_VERIFICATION, f.verify_result = X509_V_ERR_HOSTNAME_MISMATCH,
         f.peer_names = "other.example";
       }),
       Phase::kCertificateVerification, "host mismatch", "hostname mismatch", "other.example"},
      {"host mismatch in libcurl", facts([](TransferFacts& f) {
         f.curl_code = CURLE_PEER_FAILED_VERIFICATION, f.peer_names = "other.example",
         f.peer_for_other_host = true, f.verify_result = X509_V_ERR_UNSPECIFIED,
         f.error_text = "SSL: the certificate is for another host";
       }),
       Phase::kCertificateVerification, "host mismatch", "SSL: the certificate is for another host",
       "other.example"},
      // libcurl's words decide nothing: a refusal of a certificate valid for the host is no mismatch.
      {"libcurl refused a certificate for the host", facts([](TransferFacts& f) {
         f.curl_code = CURLE_PEER_FAILED_VERIFICATION, f.peer_names = "a",
         f.verify_result = X509_V_ERR_UNSPECIFIED,
         f.error_text = "SSL: no alternative certificate subject name matches target host name 'a'";
       }),
       Phase::kCertificateVerification, "certificate refused",
       "SSL: no alternative certificate subject name matches target host name 'a'"},
      // OpenSSL refuses a chain before libcurl looks at the host name.
      {"untrusted and for another host", facts([](TransferFacts& f) {
         f.curl_code = CURLE_PEER_FAILED_VERIFICATION, f.peer_names = "other.example",
         f.peer_for_other_host = true, f.verify_result = X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY;
       }),
       Phase::kCertificateVerification, "certificate not trusted", "unable to get local issuer certificate"},
      {"pin", facts([](TransferFacts& f) {
         f.curl_code = CURLE_PEER_FAILED_VERIFICATION, f.pin_mismatch = true,
         f.verify_result = X509_V_ERR_APPLICATION_VERIFICATION,
         f.tls_failure = Error::New("no pin; subject: CN=x");
       }),
       Phase::kCertificateVerification, "no certificate of the chain matched a pin", "no pin; subject: CN=x"},
      {"not TLS", facts([](TransferFacts& f) {
         f.curl_code = CURLE_SSL_CONNECT_ERROR, f.error_text = "wrong version number",
         f.verify_result = X509_V_ERR_UNSPECIFIED;
       }),
       Phase::kTlsHandshake, "TLS handshake failed", "wrong version number"},
      {"closed", facts([](TransferFacts& f) { f.curl_code = CURLE_GOT_NOTHING; }), Phase::kResponse,
       "connection closed without an answer"},
      {"reset in the body",
       facts([](TransferFacts& f) { f.curl_code = CURLE_RECV_ERROR, f.os_errno = ECONNRESET, f.status = 200; }),
       Phase::kReadingBody, "connection reset"},
      {"attempt deadline while waiting", facts([](TransferFacts& f) { f.context_err = ErrDeadlineExceeded(); }),
       Phase::kResponse, "timed out"},
      {"cancelled in the handshake",
       facts([](TransferFacts& f) { f.context_err = ErrCanceled(), f.stage = Phase::kTlsHandshake; }),
       Phase::kTlsHandshake, "cancelled"},
      {"redirects", facts([](TransferFacts& f) { f.curl_code = CURLE_TOO_MANY_REDIRECTS; }), Phase::kRedirect,
       "too many redirects"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Failure failure = DescribeTransferFailure(c.facts);
    EXPECT_EQ(failure.phase, c.phase);
    EXPECT_EQ(failure.cause, c.cause);
    EXPECT_EQ(failure.host_mismatch, c.cause == "host mismatch");
    EXPECT_EQ(failure.reason, c.reason);
    EXPECT_EQ(failure.names, c.names);
    EXPECT_EQ(failure.limit, c.limit);
  }
  EXPECT_TRUE(
      DescribeTransferFailure(facts([](TransferFacts& f) { f.context_err = ErrDeadlineExceeded(); })).deadline);
}

TEST(FailureTest, ShownUrlMasksCredentials) {
  struct Case {
    const char* url;
    const char* shown;
  } cases[] = {
      {"https://a.example/x/y.txt", "https://a.example/x/y.txt"},
      {"https://a.example/c/m.txt?sp=r&st=2020&sr=b&sig=AbC%2Bdef%3D",
       "https://a.example/c/m.txt?sp=r&st=2020&sr=b&sig=[REDACTED]"},
      {"https://b.example/o?X-Amz-Credential=AKIA&X-Amz-Signature=ff00&X-Amz-Security-Token=t&x=1#frag",
       "https://b.example/o?X-Amz-Credential=[REDACTED]&X-Amz-Signature=[REDACTED]&X-Amz-Security-Token=[REDACTED]"
       "&x=1#frag"},
      {"https://c.example/?TOKEN=abc&Signature=def&token",
       "https://c.example/?TOKEN=[REDACTED]&Signature=[REDACTED]&token"},
      {"https://user:pass@d.example:8443/p?q=1", "https://[REDACTED]@d.example:8443/p?q=1"},
      {"https://e.example/a@b", "https://e.example/a@b"},
      {"https://f.example/\x1b[31m", "https://f.example/\\x1b[31m"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShownUrl(c.url), c.shown) << c.url;
  // Quoting escapes on its own: the masked form keeps the bytes.
  EXPECT_EQ(MaskedUrl("https://u:p@f.example/\x1b"), "https://[REDACTED]@f.example/\x1b");
}

// A long URL keeps its start and its end; masking comes first, so a value the cut would
// split is masked whole.
TEST(FailureTest, ShownUrlIsBounded) {
  const std::string start = "https://g.example/?token=" + std::string(kMaxShownUrlBytes, 't');
  const std::string url = start + "&path=" + std::string(2 * kMaxShownUrlBytes, 'p') + "/end";
  const std::string masked =
      "https://g.example/?token=[REDACTED]&path=" + std::string(2 * kMaxShownUrlBytes, 'p') + "/end";
  const size_t half = kMaxShownUrlBytes / 2;
  EXPECT_EQ(ShownUrl(url), masked.substr(0, half) + text::CutNote(masked.size() - 2 * half) +
                               masked.substr(masked.size() - half));
  const std::string at_limit = "https://h.example/" + std::string(kMaxShownUrlBytes - 18, 'x');
  EXPECT_EQ(ShownUrl(at_limit), at_limit);
}

}  // namespace
}  // namespace vantlib::http
