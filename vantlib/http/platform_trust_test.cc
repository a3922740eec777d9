// The platform's trust decision in both kinds of client, with a fake verifier in the place of
// the operating system's: OpenSSL's anchors here are the distribution's, which never hold the
// test roots, so OpenSSL refuses every test chain unless a test names anchors of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/fake_frameworks.h"
#include "tests/support/https_stub.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"
#include "vantlib/certpinning/security_verifier.h"
#include "vantlib/http/client.h"

namespace vantlib::http {
namespace {

using certpinning::CertificateDer;
using certpinning::CertificatePinningTracer;
using certpinning::ErrBadCert;
using certpinning::Fingerprint;
using certpinning::PlatformVerdict;
using certpinning::PlatformVerifier;
using certpinning::SubjectName;
using certpinning::TLSClientConfig;
using corvanta::fakes::SecurityScript;
using corvanta::testing::FakeFrameworks;
using corvanta::testing::HttpsStub;
using corvanta::testing::ScopedEnv;
using corvanta::testing::TestPki;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Outcome = PlatformVerdict::Outcome;

const std::string kUntrustedLeaf = "CN=localhost,O=Untrusted,C=US";
const std::string kUntrustedRoot = "CN=Untrusted Unit Root,O=Untrusted,C=US";
const std::string kOpenSSLRefuses = "SSL certificate problem: unable to get local issuer certificate";

// The certificates of PEM files, in their order, DER-encoded.
std::vector<CertificateDer> Ders(const std::vector<std::string>& files) {
  std::vector<CertificateDer> out;
  for (const std::string& file : files) {
    const std::string pem = corvanta::testing::ReadFileText(file);
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      unsigned char* der = nullptr;
      int length = i2d_X509(cert, &der);
      out.emplace_back(der, der + length);
      OPENSSL_free(der);
      X509_free(cert);
    }
    BIO_free(bio);
  }
  return out;
}

// Answers every question with one verdict (or throws), and remembers the questions.
class FakePlatform : public PlatformVerifier {
 public:
  struct Question {
    std::vector<CertificateDer> presented;
    std::string host;
  };
  explicit FakePlatform(PlatformVerdict verdict, bool throws = false)
      : verdict_(std::move(verdict)), throws_(throws) {}

  PlatformVerdict Verify(const std::vector<CertificateDer>& presented, const std::string& host) const override {
    std::lock_guard lock(mutex_);
    asked_.push_back({presented, host});
    if (throws_) throw std::runtime_error("keychain out of order");
    return verdict_;
  }
  std::vector<Question> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  PlatformVerdict verdict_;
  bool throws_;
  mutable std::mutex mutex_;
  mutable std::vector<Question> asked_;
};

class RecordingTracer : public CertificatePinningTracer {
 public:
  void TraceCertificate(X509* cert, std::span<const uint8_t>, std::span<const uint8_t>) override {
    compared.push_back(SubjectName(cert));
  }
  void TraceMatch(X509* cert) override { matched.push_back(SubjectName(cert)); }
  Error TraceNotFound(const Error& err, const std::vector<std::string>& issuers,
                      const std::vector<std::string>& subjects) override {
    return certpinning::DefaultTracer()->TraceNotFound(err, issuers, subjects);
  }
  std::vector<std::string> compared, matched;
};

class PlatformTrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      env_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }
  }
  // A client of either kind whose TLS configuration is `ca_file`, `platform` and, for OpenSSL
  // where the platform does not decide, `default_anchors`.
  Client MakeClient(bool pinning, const std::string& ca_file, std::shared_ptr<const PlatformVerifier> platform,
                    std::vector<Fingerprint> pins = {}, const std::string& default_anchors = "") {
    auto tls = std::make_shared<TLSClientConfig>(
        TLSClientConfig{certpinning::kTls12Version, ca_file, std::move(platform), default_anchors});
    ClientOptions options;
    if (!pinning) {
      options.tls = tls;
      return Client(options);
    }
    options.pinning = Pinning::kOn;
    options.dialer.tls_config = tls;
    options.dialer.fingerprints = std::move(pins);
    options.dialer.tracer = tracer;
    return Client(options);
  }
  std::unique_ptr<HttpsStub> Serve(const std::string& chain, const std::string& key) {
    auto stub = std::make_unique<HttpsStub>(HttpsStub::Options{"127.0.0.1", chain, key},
                                            nlohmann::json{{"paths", {{"/", {{"body", "hello"}}}}}});
    EXPECT_EQ(stub->error(), "");
    return stub;
  }
  // A GET of the server's root: it succeeds when `error` is empty; otherwise it fails with
  // `Get "URL": <error>` before a request reaches the server.
  ClientResponse ExpectGet(const Client& client, const HttpsStub& server, const std::string& error) {
    const std::string url = server.url("/");
    ClientResponse response = client.Do({Context::Background(), "GET", url, {}}, BodyLimits{});
    if (error.empty()) {
      EXPECT_FALSE(response.err) << response.err.message();
      EXPECT_EQ(response.status, 200);
    } else {
      EXPECT_EQ(response.status, 0);
      EXPECT_EQ(response.err.message(), "Get \"" + url + "\": " + error);
      EXPECT_THAT(server.Requests(), IsEmpty());
    }
    return response;
  }
  std::string Concatenated(const std::vector<std::string>& files) {
    std::string text;
    for (const std::string& file : files) text += corvanta::testing::ReadFileText(file);
    return scratch_.WriteFile("chain-" + std::to_string(++chains_) + ".pem", text);
  }

  const TestPki& pki = TestPki::Shared();
  std::shared_ptr<RecordingTracer> tracer = std::make_shared<RecordingTracer>();

 private:
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  corvanta::testing::TempDir scratch_;
  int chains_ = 0;
};

// The system decides every chain, whatever OpenSSL's anchors would say: it trusts a root
// OpenSSL does not know (as an inspecting proxy's is on a managed machine) and refuses what
// they hold (a root set to "Never Trust", a distrusted certificate). OpenSSL decides only where
// the system cannot be asked.
TEST_F(PlatformTrustTest, TheSystemDecidesEveryChain) {
  const std::vector<CertificateDer> system_chain = Ders({pki.untrusted.cert, pki.untrusted_root_pem});
  const PlatformVerdict trusted{Outcome::kTrusted, system_chain, ""};
  // A peer chooses the names the system's reason quotes.
  const PlatformVerdict refused{Outcome::kRefused, {}, "\u201c127.0.0.1\u201d is not trusted\x1b]0;owned\a\n"};
  const std::string refused_text =
      "SSL certificate problem: the system trust store refused it: \u201c127.0.0.1\u201d is not "
      "trusted\\x1b]0;owned\\a\\n";
  const std::string system_names =
      "; issuer: " + kUntrustedRoot + ":" + kUntrustedRoot + "; subject: " + kUntrustedLeaf + ":" + kUntrustedRoot;
  const std::string site_leaf = "CN=localhost,O=Corvanta Unit Tests,C=US";
  struct Case {
    const char* name;
    bool pinning;
    PlatformVerdict verdict;
    bool openssl_trusts;  // the site's chain, under anchors that hold its root; else the untrusted one
    std::vector<Fingerprint> pins;
    std::string error;                  // after `Get "URL": `; empty: the request succeeds
    std::vector<std::string> compared;  // pinning clients: the subjects the pins met
    bool throws = false;
    std::string presented = "";  // the server's chain, when not the one above
  } cases[] = {
      {.name = "ordinary, the system trusts what OpenSSL does not",
       .pinning = false,
       .verdict = trusted,
       .openssl_trusts = false,
       .pins = {},
       .error = "",
       .compared = {}},
      {.name = "pinning, the pinned anchor is the system's, which the server does not send",
       .pinning = true,
       .verdict = trusted,
       .openssl_trusts = false,
       .pins = {pki.untrusted_root_pin},
       .error = "",
       .compared = {kUntrustedLeaf, kUntrustedRoot}},
      {.name = "pinning, the system's chain holds no pinned key",
       .pinning = true,
       .verdict = trusted,
       .openssl_trusts = false,
       .pins = {pki.site_pin},
       .error = "cert does not match pinned fingerprint" + system_names,
       .compared = {kUntrustedLeaf, kUntrustedRoot}},
      {.name = "pinning, the server sends the pinned certificate beside the system's chain",
       .pinning = true,
       .verdict = trusted,
       .openssl_trusts = false,
       .pins = {pki.site_pin},
       .error = "cert does not match pinned fingerprint" + system_names,
       .compared = {kUntrustedLeaf, kUntrustedRoot},
       .presented = Concatenated({pki.untrusted.chain, pki.site.cert})},
      {.name = "ordinary, the system refuses what OpenSSL trusts",
       .pinning = false,
       .verdict = refused,
       .openssl_trusts = true,
       .pins = {},
       .error = refused_text,
       .compared = {}},
      {.name = "pinning, the system refuses what OpenSSL trusts and the pins match",
       .pinning = true,
       .verdict = refused,
       .openssl_trusts = true,
       .pins = {pki.site_pin},
       .error = refused_text,
       .compared = {}},
      {.name = "the system cannot be asked, and OpenSSL refuses",
       .pinning = true,
       .verdict = {Outcome::kUnavailable, {}, "cannot load Security.framework"},
       .openssl_trusts = false,
       .pins = {pki.untrusted_root_pin},
       .error = kOpenSSLRefuses + "; the system trust store could not be asked: cannot load Security.framework",
       .compared = {}},
      {.name = "the system cannot be asked, and OpenSSL trusts",
       .pinning = true,
       .verdict = {Outcome::kUnavailable, {}, "cannot load Security.framework"},
       .openssl_trusts = true,
       .pins = {pki.site_pin},
       .error = "",
       .compared = {site_leaf}},
      {.name = "a verifier that throws, where OpenSSL trusts",
       .pinning = false,
       .verdict = trusted,
       .openssl_trusts = true,
       .pins = {},
       .error = "SSL certificate problem: the system trust store could not evaluate it: verifier failed: keychain "
                "out of order",
       .compared = {},
       .throws = true},
      {.name = "the system gives no verdict, where OpenSSL trusts",
       .pinning = true,
       .verdict = {Outcome::kFailed, {}, "out of memory"},
       .openssl_trusts = true,
       .pins = {pki.site_pin},
       .error = "SSL certificate problem: the system trust store could not evaluate it: out of memory",
       .compared = {}},
      {.name = "the system's chain cannot be read",
       .pinning = true,
       .verdict = {Outcome::kTrusted, {system_chain[0], CertificateDer{0x30, 0x03, 0x02, 0x01}}, ""},
       .openssl_trusts = false,
       .pins = {pki.untrusted_root_pin},
       .error = "SSL certificate problem: the system trust store's chain holds a certificate OpenSSL cannot read",
       .compared = {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tracer = std::make_shared<RecordingTracer>();
    auto platform = std::make_shared<FakePlatform>(c.verdict, c.throws);
    const TestPki::Leaf& leaf = c.openssl_trusts ? pki.site : pki.untrusted;
    const std::string presented = c.presented.empty() ? leaf.chain : c.presented;
    auto server = Serve(presented, leaf.key);
    const std::string anchors = c.openssl_trusts ? pki.root_pem : "";
    ClientResponse response = ExpectGet(MakeClient(c.pinning, "", platform, c.pins, anchors), *server, c.error);
    EXPECT_EQ(response.err.Is(ErrBadCert()), c.error.starts_with("cert does not match"));
    EXPECT_THAT(tracer->compared, ElementsAreArray(c.compared));
    const bool matched = c.pinning && c.error.empty();
    EXPECT_EQ(tracer->matched, matched ? std::vector<std::string>{c.compared.back()} : std::vector<std::string>{});
    // Asked once, with what the server sent, in its order, and the URL's host.
    auto asked = platform->asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].presented, Ders({presented}));
    EXPECT_EQ(asked[0].host, "127.0.0.1");
  }
}

// The system may trust a chain that names another host; libcurl's own host-name check still
// refuses it, and the failure tells the names the certificate is valid for.
TEST_F(PlatformTrustTest, AChainTheSystemTrustsStillNamesTheHost) {
  const PlatformVerdict trusted{Outcome::kTrusted, Ders({pki.wronghost.chain, pki.root_pem}), ""};
  auto server = Serve(pki.wronghost.chain, pki.wronghost.key);
  ClientResponse response =
      ExpectGet(MakeClient(false, "", std::make_shared<FakePlatform>(trusted)), *server,
                "SSL: no alternative certificate subject name matches target host name '127.0.0.1'");
  EXPECT_EQ(response.failure.phase, Phase::kCertificateVerification);
  EXPECT_EQ(response.failure.cause, "host mismatch");
  EXPECT_TRUE(response.failure.host_mismatch);
  EXPECT_EQ(response.failure.names, "elsewhere.test");
}

// The Security framework's verifier itself, against the fake frameworks, deciding a real
// connection of each kind of client.
TEST_F(PlatformTrustTest, TheSecurityFrameworkDecides) {
  FakeFrameworks fakes;
  const std::vector<CertificateDer> system_chain = Ders({pki.untrusted.cert, pki.untrusted_root_pem});
  struct Case {
    const char* name;
    bool pinning;
    SecurityScript script;
    bool loads;
    std::string error;  // after `Get "URL": `; empty: the request succeeds
  } cases[] = {
      {"ordinary, trusted", false, {.chain = system_chain}, true, ""},
      {"pinning, trusted up to the pinned root the server does not send", true, {.chain = system_chain}, true, ""},
      {"pinning, refused",
       true,
       {.trusted = false, .refusal = "\u201clocalhost\u201d certificate is not trusted"},
       true,
       "SSL certificate problem: the system trust store refused it: \u201clocalhost\u201d certificate is not "
       "trusted"},
      {"ordinary, the frameworks cannot be loaded",
       false,
       {},
       false,
       kOpenSSLRefuses + "; the system trust store could not be asked: cannot load /nonexistent/CoreFoundation: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes.Reset();
    fakes.ScriptSecurity(c.script);
    auto paths = FakeFrameworks::paths();
    if (!c.loads) paths.core_foundation = "/nonexistent/CoreFoundation";
    auto server = Serve(pki.untrusted.chain, pki.untrusted.key);
    const std::string url = server->url("/");
    ClientResponse response =
        MakeClient(c.pinning, "", certpinning::NewSecurityFrameworkVerifier(paths), {pki.untrusted_root_pin})
            .Do({Context::Background(), "GET", url, {}}, BodyLimits{});
    if (c.error.empty()) {
      EXPECT_FALSE(response.err) << response.err.message();
    } else {
      EXPECT_TRUE(response.err.message().starts_with("Get \"" + url + "\": " + c.error)) << response.err.message();
    }
    if (c.loads) {
      auto questions = fakes.SecurityQuestions();
      ASSERT_EQ(questions.size(), 1u);
      EXPECT_EQ(questions[0].presented, Ders({pki.untrusted.chain}));
      EXPECT_EQ(questions[0].host, "127.0.0.1");
    }
    EXPECT_EQ(fakes.LiveObjects(), 0);
  }
}

// With anchors of its own (the `ca_bundle` setting), a client trusts that file alone: the
// system is never asked, whether OpenSSL trusts the chain or not.
TEST_F(PlatformTrustTest, OwnAnchorsAreTheOnlyOnes) {
  auto platform = std::make_shared<FakePlatform>(
      PlatformVerdict{Outcome::kTrusted, Ders({pki.untrusted.cert, pki.untrusted_root_pem}), ""});
  struct Case {
    const char* name;
    bool pinning;
    const TestPki::Leaf* leaf;
    std::string error;  // after `Get "URL": `; empty: the request succeeds
  } cases[] = {
      {"ordinary, OpenSSL trusts", false, &pki.site, ""},
      {"pinning, OpenSSL trusts", true, &pki.site, ""},
      {"ordinary, OpenSSL refuses", false, &pki.untrusted, kOpenSSLRefuses},
      {"pinning, OpenSSL refuses", true, &pki.untrusted, kOpenSSLRefuses},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = Serve(c.leaf->chain, c.leaf->key);
    ExpectGet(MakeClient(c.pinning, pki.root_pem, platform, {pki.site_pin, pki.untrusted_root_pin}), *server,
              c.error);
  }
  EXPECT_THAT(platform->asked(), IsEmpty());
}

}  // namespace
}  // namespace vantlib::http
