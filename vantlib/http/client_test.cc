#include "vantlib/http/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/dead_listener.h"
#include "tests/support/dns_stub.h"
#include "tests/support/https_stub.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"
#include "tests/support/tinyproxy.h"
#include "tests/support/wait_recorder.h"
#include "vantlib/base/bounded_text.h"
#include "vantlib/http/default_client.h"
#include "vantlib/http/executor.h"

namespace vantlib::http {
namespace {

using certpinning::CertificatePinningTracer;
using certpinning::DefaultTracer;
using certpinning::ErrBadCert;
using certpinning::Fingerprint;
using certpinning::SubjectName;
using certpinning::TLSClientConfig;
using corvanta::testing::DeadListener;
using corvanta::testing::HttpsStub;
using corvanta::testing::ScopedEnv;
using corvanta::testing::TestPki;
using corvanta::testing::Tinyproxy;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using json = nlohmann::json;
using namespace std::chrono_literals;

const std::string kLeaf = "CN=localhost,O=Corvanta Unit Tests,C=US";
const std::string kOtherLeaf = "CN=localhost other,O=Corvanta Unit Tests,C=US";
const std::string kRogueLeaf = "CN=localhost rogue,O=Corvanta Unit Tests,C=US";
const std::string kIntermediate = "CN=Corvanta Unit Intermediate,O=Corvanta Unit Tests,C=US";
const std::string kSecondIntermediate = "CN=Corvanta Unit Intermediate 2,O=Corvanta Unit Tests,C=US";
const std::string kRoot = "CN=Corvanta Unit Root,O=Corvanta Unit Tests,C=US";

const json kOk = {{"paths", {{"/", {{"body", "hello"}}}}}};

// Remembers every call; on no match it answers like the default tracer.
class RecordingTracer : public CertificatePinningTracer {
 public:
  void TraceCertificate(X509* cert, std::span<const uint8_t> hash, std::span<const uint8_t> pin) override {
    compared.push_back(SubjectName(cert));
    hashes.emplace_back(hash.begin(), hash.end());
    pins.emplace_back(pin.begin(), pin.end());
  }
  void TraceMatch(X509* cert) override { matched.push_back(SubjectName(cert)); }
  Error TraceNotFound(const Error& err, const std::vector<std::string>& issuers,
                      const std::vector<std::string>& subjects) override {
    ++not_found;
    return DefaultTracer()->TraceNotFound(err, issuers, subjects);
  }
  bool silent() const { return compared.empty() && matched.empty() && not_found == 0; }

  std::vector<std::string> compared, matched;
  std::vector<Fingerprint> hashes, pins;
  int not_found = 0;
};

std::shared_ptr<const TLSClientConfig> trusting(const std::string& ca_file) {
  return std::make_shared<TLSClientConfig>(TLSClientConfig{certpinning::kTls12Version, ca_file, nullptr, ""});
}

class PinningClientTest : public ::testing::Test {
 protected:
  const TestPki& pki = TestPki::Shared();
  std::shared_ptr<RecordingTracer> tracer = std::make_shared<RecordingTracer>();

  std::unique_ptr<HttpsStub> serve(const TestPki::Leaf& leaf, bool full_chain = false, const json& config = kOk) {
    return ServeChain(full_chain ? leaf.full_chain : leaf.chain, leaf.key, config);
  }
  std::unique_ptr<HttpsStub> ServeChain(const std::string& chain, const std::string& key,
                                        const json& config = kOk) {
    auto stub = std::make_unique<HttpsStub>(HttpsStub::Options{"127.0.0.1", chain, key}, config);
    EXPECT_EQ(stub->error(), "");
    return stub;
  }
  // A chain file: the PEM files' contents one after the other.
  std::string concatenated(const std::vector<std::string>& files) {
    std::string text;
    for (const std::string& file : files) text += corvanta::testing::ReadFileText(file);
    return scratch.WriteFile("chain-" + std::to_string(++chains) + ".pem", text);
  }
  corvanta::testing::TempDir scratch;
  int chains = 0;
  Client PinningClient(std::vector<Fingerprint> pins) {
    ClientOptions options;
    options.pinning = Pinning::kOn;
    options.dialer.tls_config = trusting(pki.root_pem);
    options.dialer.fingerprints = std::move(pins);
    options.dialer.tracer = tracer;
    return Client(options);
  }
  // A pinning client with the site's pin that resolves host names through `dns`.
  Client ResolvingPinningClient(const DnsStub& dns) {
    ClientOptions options;
    options.pinning = Pinning::kOn;
    options.lookup = NameLookup::kPublicResolver;
    options.resolver = dns::ResolverConfig{dns.address(), std::chrono::milliseconds(500), 1};
    options.dialer.tls_config = trusting(pki.root_pem);
    options.dialer.fingerprints = std::vector<Fingerprint>{pki.site_pin};
    return Client(options);
  }
  http::Response get(Client& client, const std::string& url) {
    auto made = http::NewRequestWithContext(Context::Background(), "GET", url);
    EXPECT_FALSE(made.err);
    return http::DoRequestWithClient(made.value, client);
  }
};

TEST_F(PinningClientTest, LeafMatchAcceptsAfterOneComparison) {
  auto server = serve(pki.site);
  Client client = PinningClient({pki.site_pin});
  http::Response response = get(client, server->url("/"));
  ASSERT_FALSE(response.err) << response.err.message();
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "hello");
  EXPECT_THAT(tracer->compared, ElementsAre(kLeaf));
  EXPECT_THAT(tracer->matched, ElementsAre(kLeaf));
  EXPECT_EQ(tracer->hashes.at(0), pki.site_pin);
  EXPECT_EQ(tracer->pins.at(0), pki.site_pin);
}

// The verified chain reaches the trust anchor, whether or not the server sends it.
TEST_F(PinningClientTest, AKeyFurtherUpTheVerifiedChainIsEnough) {
  struct Case {
    const char* name;
    Fingerprint pin;
    std::vector<std::string> compared;
  } cases[] = {
      {"intermediate", pki.intermediate_pin, {kOtherLeaf, kIntermediate}},
      {"root the server does not send", pki.root_pin, {kOtherLeaf, kIntermediate, kRoot}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tracer = std::make_shared<RecordingTracer>();
    auto server = serve(pki.other);
    Client client = PinningClient({c.pin});
    http::Response response = get(client, server->url("/"));
    ASSERT_FALSE(response.err) << response.err.message();
    EXPECT_THAT(tracer->compared, ::testing::ElementsAreArray(c.compared));
    EXPECT_THAT(tracer->matched, ElementsAre(c.compared.back()));
  }
}

// Only the chain that verification built counts: certificates the server sends besides it,
// the pinned one among them, are never compared.
TEST_F(PinningClientTest, MismatchListsEveryCertificateOfTheVerifiedChainOncePerPin) {
  const std::string site_chain = "; issuer: " + kIntermediate + ":" + kRoot + ":" + kRoot + "; subject: " + kLeaf +
                                 ":" + kIntermediate + ":" + kRoot;
  const std::string rogue_chain = "; issuer: " + kSecondIntermediate + ":" + kRoot + ":" + kRoot +
                                  "; subject: " + kRogueLeaf + ":" + kSecondIntermediate + ":" + kRoot;
  struct Case {
    const char* name;
    std::string chain;  // as the server sends it
    std::string key;
    std::vector<Fingerprint> pins;
    std::string names;  // "; issuer: ...; subject: ..."
  } cases[] = {
      {.name = "three certificates, one pin",
       .chain = pki.site.full_chain,
       .key = pki.site.key,
       .pins = {pki.other_pin},
       .names = site_chain},
      {.name = "the root added though the server sends none",
       .chain = pki.site.chain,
       .key = pki.site.key,
       .pins = {pki.other_pin},
       .names = site_chain},
      {.name = "two pins double each name",
       .chain = pki.site.chain,
       .key = pki.site.key,
       .pins = {pki.other_pin, Fingerprint(32, 0)},
       .names = "; issuer: " + kIntermediate + ":" + kIntermediate + ":" + kRoot + ":" + kRoot + ":" + kRoot +
                ":" + kRoot + "; subject: " + kLeaf + ":" + kLeaf + ":" + kIntermediate + ":" + kIntermediate +
                ":" + kRoot + ":" + kRoot},
      {.name = "empty pin list",
       .chain = pki.site.chain,
       .key = pki.site.key,
       .pins = {},
       .names = "; issuer: ; subject: "},
      {.name = "pin of the wrong length",
       .chain = pki.site.chain,
       .key = pki.site.key,
       .pins = {Fingerprint(pki.site_pin.begin(), pki.site_pin.end() - 1)},
       .names = site_chain},
      {.name = "pinned leaf appended to another trusted chain",
       .chain = concatenated({pki.rogue.full_chain, pki.site.cert}),
       .key = pki.rogue.key,
       .pins = {pki.site_pin},
       .names = rogue_chain},
      {.name = "pinned intermediate appended to another trusted chain",
       .chain = concatenated({pki.rogue.chain, pki.intermediate_pem}),
       .key = pki.rogue.key,
       .pins = {pki.intermediate_pin},
       .names = rogue_chain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tracer = std::make_shared<RecordingTracer>();
    auto server = ServeChain(c.chain, c.key);
    Client client = PinningClient(c.pins);
    const std::string url = server->url("/");
    http::Response response = get(client, url);
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.body, "");
    EXPECT_TRUE(response.err.Is(ErrBadCert()));
    EXPECT_EQ(response.err.message(),
              "unable to GET " + url + ": cert does not match pinned fingerprint" + c.names);
    EXPECT_EQ(tracer->not_found, 1);
    EXPECT_THAT(tracer->matched, IsEmpty());
    EXPECT_THAT(server->Requests(), IsEmpty());  // the connection never carried a request
  }
}

// The check runs inside the TLS library's C frames: a tracer that throws ends the
// connection with an error instead of unwinding through them.
TEST_F(PinningClientTest, ThrowingTracerFailsTheConnection) {
  class ThrowingTracer : public RecordingTracer {
   public:
    void TraceCertificate(X509*, std::span<const uint8_t>, std::span<const uint8_t>) override {
      throw std::runtime_error("tracer out of order");
    }
  };
  tracer = std::make_shared<ThrowingTracer>();
  auto server = serve(pki.site);
  Client client = PinningClient({pki.site_pin});
  const std::string url = server->url("/");
  http::Response response = get(client, url);
  EXPECT_EQ(response.status, 0);
  EXPECT_EQ(response.err.message(), "unable to GET " + url + ": pin check failed: tracer out of order");
  EXPECT_THAT(server->Requests(), IsEmpty());
}

TEST_F(PinningClientTest, VerificationFailuresComeBeforeThePinCheck) {
  struct Case {
    const char* name;
    const TestPki::Leaf* leaf;
    const char* reason;
  } cases[] = {
      {"untrusted root", &pki.untrusted, "unable to get local issuer certificate"},
      {"expired leaf", &pki.expired, "certificate has expired"},
      {"wrong host", &pki.wronghost, "mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tracer = std::make_shared<RecordingTracer>();
    auto server = serve(*c.leaf);
    // Every key of the chain is pinned: only verification can refuse.
    Client client = PinningClient({pki.site_pin, pki.other_pin, pki.intermediate_pin});
    http::Response response = get(client, server->url("/"));
    EXPECT_EQ(response.status, 0);
    EXPECT_FALSE(response.err.Is(ErrBadCert()));
    EXPECT_THAT(response.err.message(), HasSubstr(c.reason));
    EXPECT_TRUE(tracer->silent());
  }
}

TEST_F(PinningClientTest, PlainHttpGetsNoPinCheck) {
  HttpsStub server(kOk);
  ASSERT_EQ(server.error(), "");
  Client client = PinningClient({});
  http::Response response = get(client, server.url("/"));
  ASSERT_FALSE(response.err) << response.err.message();
  EXPECT_EQ(response.status, 200);
  EXPECT_TRUE(tracer->silent());
}

TEST_F(PinningClientTest, RedirectTargetsAreCheckedAndReusedConnectionsAreNot) {
  auto other = serve(pki.other);
  auto site = serve(pki.site, false,
                    {{"paths", {{"/", {{"body", "hello"}}}, {"/away", {{"redirect", other->url("/")}}}}}});
  Client client = PinningClient({pki.site_pin});

  ASSERT_FALSE(get(client, site->url("/")).err);
  ASSERT_FALSE(get(client, site->url("/")).err);
  auto requests = site->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["connection"], requests[1]["connection"]);
  EXPECT_THAT(tracer->compared, ElementsAre(kLeaf));  // one check for the kept-alive connection

  const std::string url = site->url("/away");
  http::Response response = get(client, url);
  EXPECT_TRUE(response.err.Is(ErrBadCert()));
  EXPECT_THAT(response.err.message(),
              StartsWith("unable to GET " + url + ": cert does not match pinned fingerprint"));
}

// A pinning client never follows a redirect to a connection it cannot pin; ordinary
// clients follow http and https alike, and nothing else.
TEST_F(PinningClientTest, RedirectsAwayFromHttps) {
  HttpsStub plain(kOk);
  ASSERT_EQ(plain.error(), "");
  const std::string ftp = "ftp://127.0.0.1:" + std::to_string(plain.port()) + "/";
  struct Case {
    const char* name;
    bool pinning;
    std::string target;
    std::string error;  // after "unable to GET URL: "; empty: followed
  } cases[] = {
      {.name = "pinning, to http",
       .pinning = true,
       .target = plain.url("/"),
       .error = "redirect to \"" + plain.url("/") + "\" cannot be pinned: cert does not match pinned fingerprint"},
      {.name = "pinning, to ftp",
       .pinning = true,
       .target = ftp,
       .error = "redirect to \"" + ftp + "\" cannot be pinned: cert does not match pinned fingerprint"},
      {.name = "ordinary, to http", .pinning = false, .target = plain.url("/"), .error = ""},
      {.name = "ordinary, to ftp",
       .pinning = false,
       .target = ftp,
       .error = "unsupported protocol scheme \"ftp\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto site = serve(pki.site, false, {{"paths", {{"/away", {{"redirect", c.target}}}}}});
    ClientOptions options;
    options.tls = trusting(pki.root_pem);
    Client client = c.pinning ? PinningClient({pki.site_pin}) : Client(options);
    const size_t before = plain.Requests().size();
    const std::string url = site->url("/away");
    http::Response response = get(client, url);
    if (c.error.empty()) {
      EXPECT_FALSE(response.err) << response.err.message();
      EXPECT_EQ(response.body, "hello");
      EXPECT_EQ(plain.Requests().size(), before + 1);
      continue;
    }
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.err.message(), "unable to GET " + url + ": " + c.error);
    EXPECT_EQ(response.err.Is(ErrBadCert()), c.pinning);
    EXPECT_EQ(plain.Requests().size(), before);
  }
}

// A server chooses where it redirects: errors and causes quote the target with its user
// information and signature-like values masked, and cut to a bound, for a pinning client
// (through the executor) and an ordinary one (whose error names the target it failed at).
TEST_F(PinningClientTest, RedirectTargetsShowMaskedAndBounded) {
  DeadListener refusing(DeadListener::Kind::kRefusing);
  ASSERT_EQ(refusing.error(), "");
  const std::string dead = refusing.address();
  const std::string query = "?X-Amz-Signature=SIGNATURE0123&token=TOKEN0123";
  const std::string masked_query = "?X-Amz-Signature=[REDACTED]&token=[REDACTED]";
  const std::string long_path = "/" + std::string(90 * 1024, 'p');
  // The start and the end of a long URL around a note of what was left out.
  auto bounded = [](const std::string& url) {
    const size_t half = kMaxShownUrlBytes / 2;
    return url.substr(0, half) + text::CutNote(url.size() - 2 * half) + url.substr(url.size() - half);
  };
  struct Case {
    const char* name;
    bool pinning;
    std::string target;
    std::string error;  // the error's message after its prefix
    std::string cause;
  } cases[] = {
      {.name = "pinning, to http with credentials",
       .pinning = true,
       .target = "http://cdnuser:CDNPASSWORD@" + dead + "/x" + query,
       .error = "redirect to \"http://[REDACTED]@" + dead + "/x" + masked_query +
                "\" cannot be pinned: cert does not match pinned fingerprint",
       .cause = "redirect that cannot be pinned"},
      {.name = "pinning, to 90 KiB of http",
       .pinning = true,
       .target = "http://" + dead + long_path,
       .error = "redirect to \"" + bounded("http://" + dead + long_path) +
                "\" cannot be pinned: cert does not match pinned fingerprint",
       .cause = "redirect that cannot be pinned"},
      {.name = "ordinary, to a URL that does not parse",
       .pinning = false,
       .target = "https://cdnuser:CDNPASSWORD@bad host/x" + query,
       .error = "Get \"https://[REDACTED]@bad host/x" + masked_query +
                "\": parse \"https://[REDACTED]@bad host/x" + masked_query + "\": bad hostname",
       .cause = "parse \"https://[REDACTED]@bad host/x" + masked_query + "\": bad hostname"},
      {.name = "ordinary, to a refusing port",
       .pinning = false,
       .target = "https://cdnuser:CDNPASSWORD@" + dead + "/x" + query,
       .error = "Get \"https://[REDACTED]@" + dead + "/x" + masked_query +
                "\": failed to connect to 127.0.0.1 port " + std::to_string(refusing.port()) +
                ": connection refused",
       .cause = "connection refused"},
      {.name = "ordinary, to 90 KiB of a refusing port",
       .pinning = false,
       .target = "https://" + dead + long_path,
       .error = "Get \"" + bounded("https://" + dead + long_path) + "\": failed to connect to 127.0.0.1 port " +
                std::to_string(refusing.port()) + ": connection refused",
       .cause = "connection refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpsStub site(json{{"paths", {{"/away", {{"redirect", c.target}}}}}});
    ASSERT_EQ(site.error(), "");
    Response response;
    std::string prefix;
    if (c.pinning) {
      Client client = PinningClient({pki.site_pin});
      response = get(client, site.url("/away"));
      prefix = "unable to GET " + site.url("/away") + ": ";
    } else {
      response = DefaultClientGet(Context::Background(), site.url("/away"), 1024);
    }
    EXPECT_EQ(response.err.message(), prefix + c.error);
    EXPECT_EQ(response.failure.cause, c.cause);
    for (const char* secret : {"CDNPASSWORD", "SIGNATURE0123", "TOKEN0123"}) {
      EXPECT_THAT(response.err.message(), Not(HasSubstr(secret)));
      EXPECT_THAT(response.failure.cause + response.failure.reason, Not(HasSubstr(secret)));
    }
  }
}

TEST_F(PinningClientTest, BuiltInPinsAndDefaultTracerGuardTheDefaultClient) {
  // The test binary's build settings pin the test world's site key and trust its root.
  const std::string pki_dir = std::string(CORVANTA_TESTWORLD_DIR) + "/pki/";
  HttpsStub site(HttpsStub::Options{"127.0.0.1", pki_dir + "site-chain.pem", pki_dir + "site.key"}, kOk);
  HttpsStub other(HttpsStub::Options{"127.0.0.1", pki_dir + "other-chain.pem", pki_dir + "other.key"}, kOk);
  ASSERT_EQ(site.error() + other.error(), "");
  auto client = NewClient(Pinning::kOn, NameLookup::kSystem);
  EXPECT_TRUE(client->pinning());
  http::Response good = get(*client, site.url("/"));
  EXPECT_FALSE(good.err) << good.err.message();
  EXPECT_EQ(good.status, 200);
  http::Response bad = get(*client, other.url("/"));
  EXPECT_TRUE(bad.err.Is(ErrBadCert()));
  EXPECT_THAT(bad.err.message(), HasSubstr("; issuer: CN=Corvanta Test Intermediate,O=Corvanta Test World,C=US:"));
  EXPECT_FALSE(NewClient(Pinning::kOff, NameLookup::kSystem)->pinning());
}

// Both clients reach the server by a name that is no loopback one; only the ordinary one
// through the proxy of the environment. The pinning client resolves the name itself.
TEST_F(PinningClientTest, ProxyFromTheEnvironmentOnlyForOrdinaryClients) {
  Tinyproxy proxy;
  ASSERT_EQ(proxy.error(), "");
  auto server = serve(pki.site);
  ScopedEnv https_lower("https_proxy", proxy.url());
  ScopedEnv https_upper("HTTPS_PROXY", proxy.url());
  ScopedEnv no_proxy_lower("no_proxy", std::nullopt);
  ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);
  const std::string url = Tinyproxy::ProxiedUrl(server->url("/"));
  const std::string connect = "CONNECT 127-0-0-1.proxied.test:" + std::to_string(server->port());

  DnsStub dns;
  dns.AddA(Tinyproxy::ProxiedName("127.0.0.1"), "127.0.0.1");
  Client pinning = ResolvingPinningClient(dns);
  http::Response pinned = get(pinning, url);
  EXPECT_FALSE(pinned.err) << pinned.err.message();
  EXPECT_THAT(proxy.Requests(), IsEmpty());

  ClientOptions options;
  options.tls = trusting(pki.root_pem);
  Client ordinary(options);
  http::Response proxied = get(ordinary, url);
  EXPECT_FALSE(proxied.err) << proxied.err.message();
  EXPECT_THAT(proxy.Requests(), ElementsAre(StartsWith(connect)));
  EXPECT_EQ(server->Requests().size(), 2u);
}

// A certificate for another host is told apart from the other refusals, whichever check
// refuses it: libcurl's own after OpenSSL accepted the chain (ordinary clients, through a
// proxy too) or OpenSSL's in the trust decision (pinning clients). A chain no anchor vouches
// for is refused for that first, whatever host it names.
TEST_F(PinningClientTest, ACertificateForAnotherHostIsToldApart) {
  Tinyproxy proxy;
  ASSERT_EQ(proxy.error(), "");
  ScopedEnv no_proxy_lower("no_proxy", std::nullopt);
  ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);
  auto server = serve(pki.wronghost);
  const std::string direct = server->url("/");
  const std::string proxied = Tinyproxy::ProxiedUrl(direct);
  struct Case {
    const char* name;
    bool pinning;
    bool trusted;  // the client's anchors hold the chain's root
    bool through_proxy;
    std::string cause, names, issuer;
  } cases[] = {
      {"ordinary", false, true, false, "host mismatch", "elsewhere.test", ""},
      {"ordinary, untrusted", false, false, false, "certificate not trusted", "", kRoot},
      {"ordinary through a proxy", false, true, true, "host mismatch", "elsewhere.test", ""},
      {"ordinary through a proxy, untrusted", false, false, true, "certificate not trusted", "", kRoot},
      {"pinning", true, true, false, "host mismatch", "elsewhere.test", ""},
      {"pinning, untrusted", true, false, false, "certificate not trusted", "", kRoot},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv https_proxy("https_proxy", c.through_proxy ? std::optional(proxy.url()) : std::nullopt);
    ScopedEnv https_proxy_upper("HTTPS_PROXY", std::nullopt);
    ClientOptions options;
    options.tls = trusting(c.trusted ? pki.root_pem : pki.untrusted_root_pem);
    if (c.pinning) {
      options.pinning = Pinning::kOn;
      options.dialer.tls_config = options.tls;
      options.dialer.fingerprints = std::vector<Fingerprint>{pki.site_pin, pki.intermediate_pin, pki.root_pin};
      options.dialer.tracer = tracer;
    }
    Client client(options);
    http::Response response = get(client, c.through_proxy ? proxied : direct);
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.failure.phase, Phase::kCertificateVerification);
    EXPECT_EQ(response.failure.cause, c.cause);
    EXPECT_EQ(response.failure.host_mismatch, c.cause == "host mismatch");
    EXPECT_EQ(response.failure.names, c.names);
    EXPECT_EQ(response.failure.issuer, c.issuer);
  }
  EXPECT_THAT(server->Requests(), IsEmpty());
}

// A setting libcurl refuses (here a trust-anchor path longer than it takes any text) fails
// the request before anything is sent, in either kind of client.
TEST_F(PinningClientTest, ARefusedSettingFailsTheRequestBeforeItIsSent) {
  auto server = serve(pki.site);
  auto refused = trusting(std::string(8'000'001, 'x'));
  ClientOptions ordinary;
  ordinary.tls = refused;
  ClientOptions pinning;
  pinning.pinning = Pinning::kOn;
  pinning.dialer.tls_config = refused;
  pinning.dialer.fingerprints = std::vector<Fingerprint>{pki.site_pin};
  const std::string url = server->url("/");
  for (const ClientOptions& options : {ordinary, pinning}) {
    ClientResponse response = Client(options).Do({Context::Background(), "GET", url, {}}, BodyLimits{});
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.err.message(),
              "Get \"" + url + "\": libcurl refused CURLOPT_CAINFO: a libcurl function was given a bad argument");
    EXPECT_EQ(response.failure.phase, Phase::kRequest);
  }
  EXPECT_THAT(server->Requests(), IsEmpty());
  EXPECT_TRUE(tracer->silent());
}

TEST_F(PinningClientTest, FallbackDnsResolvesThroughThePublicResolver) {
  DnsStub dns;
  dns.AddA("pinned.test", "127.0.0.1");
  auto server = serve(pki.site);
  Client client = ResolvingPinningClient(dns);

  const std::string port = std::to_string(server->port());
  http::Response response = get(client, "https://pinned.test:" + port + "/");
  EXPECT_FALSE(response.err) << response.err.message();
  EXPECT_EQ(response.status, 200);
  EXPECT_THAT(dns.queries(), ::testing::Contains("pinned.test"));

  const std::string missing = "https://nowhere.test:" + port + "/";
  EXPECT_EQ(get(client, missing).err.message(),
            "unable to GET " + missing + ": dial tcp: lookup nowhere.test on " + dns.address() + ": no such host");

  dns.SetErrorAnswer(5);
  http::Response refused = get(client, "https://pinned.test:" + port + "/");
  EXPECT_EQ(refused.failure.phase, Phase::kNameLookup);
  EXPECT_EQ(refused.failure.cause, "REFUSED");
}

// Connection set-up limits, shortened: each failure names the limit and where it waited.
class PhaseLimitTest : public ::testing::Test {
 protected:
  // Reached only when no limit works: the message then says "context deadline exceeded".
  static constexpr auto kSafetyNet = 20s;

  void SetUp() override {
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      env_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }
  }
  ClientResponse get(const Client& client, const std::string& url) {
    auto ctx = Context::WithTimeout(Context::Background(), kSafetyNet);
    return client.Do({ctx, "GET", url, {}}, BodyLimits{});
  }
  Client ordinary(const PhaseLimits& limits) {
    ClientOptions options;
    options.tls = trusting(pki.root_pem);
    options.limits = limits;
    return Client(options);
  }
  const TestPki& pki = TestPki::Shared();
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

TEST_F(PhaseLimitTest, FailuresNameTheLimitAndThePeer) {
  DeadListener full(DeadListener::Kind::kFull);
  DeadListener silent(DeadListener::Kind::kSilent);
  DeadListener refusing(DeadListener::Kind::kRefusing);
  Tinyproxy tunnel;
  ASSERT_EQ(full.error() + silent.error() + refusing.error() + tunnel.error(), "");
  const PhaseLimits shortened{200ms, 200ms, {}};
  auto at = [](const DeadListener& l) { return "127.0.0.1 port " + std::to_string(l.port()); };
  auto https = [](const DeadListener& l) { return "https://" + l.address() + "/"; };
  // Through a proxy, the server by a name that is no loopback one.
  auto named_at = [](const DeadListener& l) {
    return Tinyproxy::ProxiedName("127.0.0.1") + " port " + std::to_string(l.port());
  };
  auto named = [&](const DeadListener& l) { return Tinyproxy::ProxiedUrl(https(l)); };
  struct Case {
    std::string name;
    std::string url;
    std::optional<std::string> proxy;
    PhaseLimits limits;
    std::string cause;
  } cases[] = {
      {.name = "SYN unanswered",
       .url = https(full),
       .proxy = {},
       .limits = shortened,
       .cause = "connect limit (200ms) reached: no connection to " + at(full)},
      {.name = "handshake unanswered",
       .url = https(silent),
       .proxy = {},
       .limits = shortened,
       .cause = "TLS handshake limit (200ms) reached with " + at(silent)},
      {.name = "one limit for both phases",
       .url = https(silent),
       .proxy = {},
       .limits = {0ms, 0ms, 200ms},
       .cause = "connect and TLS handshake limit (200ms) reached with " + at(silent)},
      {.name = "connection refused",
       .url = https(refusing),
       .proxy = {},
       .limits = shortened,
       .cause = "failed to connect to " + at(refusing) + ": connection refused"},
      {"proxy SYN unanswered", named(silent), "http://" + full.address(), shortened,
       "connect limit (200ms) reached: no connection to proxy " + at(full)},
      {"proxy silent", named(refusing), "http://" + silent.address(), shortened,
       "TLS handshake limit (200ms) reached: proxy " + at(silent) + " opened no tunnel to " + named_at(refusing)},
      // Through an open tunnel the handshake with the server is what waits (the proxy
      // answers within the longer limit).
      {.name = "handshake unanswered through the tunnel",
       .url = named(silent),
       .proxy = tunnel.url(),
       .limits = {200ms, 2s, {}},
       .cause = "TLS handshake limit (2s) reached with " + named_at(silent)},
      {"proxy refusing", named(silent), "http://" + refusing.address(), shortened,
       "could not reach proxy " + at(refusing) + ": connection refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv proxy("https_proxy", c.proxy);
    ClientResponse response = get(ordinary(c.limits), c.url);
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.err.message(), "Get \"" + c.url + "\": " + c.cause);
  }
}

// The limits end with the set-up: a slow answer on a new or a reused connection, or on plain
// http, is waited for.
TEST_F(PhaseLimitTest, AnswersSlowerThanTheLimitsArrive) {
  const json slow = {{"paths", {{"/", {{"delay_ms", 1500}, {"body", "late"}}}, {"/fast", {{"body", "fast"}}}}}};
  HttpsStub tls(HttpsStub::Options{"127.0.0.1", pki.site.chain, pki.site.key}, slow);
  HttpsStub plain(slow);
  ASSERT_EQ(tls.error() + plain.error(), "");
  Client client = ordinary({1s, 1s, {}});
  for (const std::string& url : {tls.url("/"), tls.url("/fast"), tls.url("/"), plain.url("/")}) {
    ClientResponse response = get(client, url);
    EXPECT_FALSE(response.err) << url << ": " << response.err.message();
    EXPECT_EQ(response.status, 200) << url;
  }
  auto requests = tls.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1]["connection"], requests[2]["connection"]);  // the last one reused it
}

// Plain http has no handshake: once TCP is up, only the request's context bounds the wait.
TEST_F(PhaseLimitTest, PlainHttpHasNoHandshakeLimit) {
  DeadListener silent(DeadListener::Kind::kSilent);
  ASSERT_EQ(silent.error(), "");
  auto ctx = Context::WithTimeout(Context::Background(), 1s);
  ClientResponse response =
      ordinary({200ms, 200ms, {}}).Do({ctx, "GET", "http://" + silent.address() + "/", {}}, {});
  EXPECT_TRUE(response.err.Is(ErrDeadlineExceeded())) << response.err.message();
}

TEST(HTTPClientCookieTest, EachClientKeepsItsOwnCookiesAndRefusesPublicSuffixes) {
  DnsStub dns;
  dns.AddA("www.example.co.uk", "127.0.0.1");
  HttpsStub server(json{{"paths",
                         {{"/set", {{"headers", {{"Set-Cookie", "kept=1; Domain=example.co.uk; Path=/"}}}}},
                          {"/set-suffix", {{"headers", {{"Set-Cookie", "refused=1; Domain=co.uk; Path=/"}}}}},
                          {"/check", {{"body", "ok"}}}}}});
  ASSERT_EQ(server.error(), "");
  ClientOptions options;
  options.lookup = NameLookup::kPublicResolver;
  options.resolver = dns::ResolverConfig{dns.address(), std::chrono::milliseconds(500), 1};
  const std::string base = "http://www.example.co.uk:" + std::to_string(server.port());
  auto send = [&](Client& client, const std::string& path) {
    ClientResponse response = client.Do({Context::Background(), "GET", base + path, {}}, BodyLimits{});
    EXPECT_FALSE(response.err) << response.err.message();
  };
  Client first(options);
  send(first, "/set");
  send(first, "/set-suffix");
  send(first, "/check");
  Client second(options);
  send(second, "/check");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[2]["headers"].value("Cookie", ""), "kept=1");
  EXPECT_FALSE(requests[3]["headers"].contains("Cookie"));
}

// A transfer reports its wait while it connects, while the TLS handshake waits under its own
// limit, and while the answer is awaited. Each waiting case cancels after a few reports: a loop
// that reported only when data moved, or slept until a phase's limit, would reach a limit
// first. And an observed transfer still ends at its limits.
TEST_F(PhaseLimitTest, WaitsAreReportedInEveryPhase) {
  DeadListener full(DeadListener::Kind::kFull);
  DeadListener silent(DeadListener::Kind::kSilent);
  HttpsStub stalling(json{{"default", {{"stall", true}}}});
  ASSERT_EQ(full.error() + silent.error() + stalling.error(), "");
  const PhaseLimits long_limits{10s, 10s, {}};
  const std::string silent_url = "https://" + silent.address() + "/";
  struct Case {
    std::string name;
    std::string url;
    PhaseLimits limits;
    std::function<bool()> counting;  // reports count from when this holds
    size_t cancel_after;             // reports; 0: never cancel
    std::string cause;               // of the failure when nothing cancels
  } cases[] = {
      {"SYN unanswered", "https://" + full.address() + "/", long_limits, [] { return true; }, 3, ""},
      {"handshake unanswered", silent_url, long_limits, [] { return true; }, 3, ""},
      // Once the request is in, nothing moves.
      {"answer stalled", stalling.url("/"), long_limits, [&] { return !stalling.Requests().empty(); }, 2, ""},
      {"handshake limit reached",
       silent_url,
       {200ms, 200ms, {}},
       [] { return true; },
       0,
       "TLS handshake limit (200ms) reached with 127.0.0.1 port " + std::to_string(silent.port())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctx = Context::WithTimeout(Context::Background(), kSafetyNet);
    size_t counted = 0;
    auto recorder = std::make_shared<corvanta::testing::WaitRecorder>([&](size_t, std::string_view) {
      if (c.cancel_after != 0 && c.counting() && ++counted == c.cancel_after) ctx.Cancel();
    });
    ClientResponse response =
        ordinary(c.limits).Do({Context::WithObserver(ctx, recorder), "GET", c.url, {}}, BodyLimits{});
    if (c.cancel_after != 0) {
      EXPECT_TRUE(response.err.Is(ErrCanceled())) << response.err.message();
      EXPECT_EQ(counted, c.cancel_after);
    } else {
      EXPECT_EQ(response.err.message(), "Get \"" + c.url + "\": " + c.cause);
    }
    for (const std::string& output : recorder->reports) EXPECT_EQ(output, "");
  }
}

}  // namespace
}  // namespace vantlib::http
