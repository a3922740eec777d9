// The Security framework's verifier, run against the fake frameworks: what it hands the
// framework, how it reads the answers, and that it releases every object it is given.
#include "vantlib/certpinning/security_verifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_frameworks.h"

namespace vantlib::certpinning {
namespace {

using corvanta::fakes::SecurityScript;
using corvanta::testing::FakeFrameworks;
using Outcome = PlatformVerdict::Outcome;

// The fake takes anything that starts as DER does for a certificate.
const CertificateDer kLeaf = {0x30, 0x03, 'l', 'e', 'a'};
// The three fakes share their first two bytes and differ in the rest, so a comparison of chains
// notices a swapped or missing certificate.
const CertificateDer kIntermediate = {0x30, 0x03, 'i', 'n', 't'};
// Never presented by a server below; it shows up only in the chain the system built.
const CertificateDer kRoot = {0x30, 0x03, 'r', 'o', 'o'};

// The fake Security exports the functions of macOS 12 and later alone (no
// SecTrustGetCertificateCount or SecTrustGetCertificateAtIndex): a verifier that looked up
// another would not load.
TEST(SecurityVerifierTest, AsksTheFrameworkAndReadsItsAnswer) {
  FakeFrameworks fakes;
  // One verifier serves all rows: the frameworks are loaded by the first row's `Verify`, and later
  // rows change only what the fakes answer.
  auto verifier = NewSecurityFrameworkVerifier(FakeFrameworks::paths());
  // Longer than the verifier's limit of 1024 bytes, so the expected text is 1024 letters and
  // "...", 1027 characters in all.
  const std::string long_reason(2000, 'r');
  // A row names only what departs from the defaults. After the trusted and refused answers come
  // the inputs turned down before the framework is asked, then a failure at each object `Evaluate`
  // has to create, in roughly the order it creates them.
  struct Case {
    const char* name;
    SecurityScript script{};
    std::vector<CertificateDer> presented{};
    std::string host{};
    const char* fails = nullptr;  // a function that answers as if memory ran out
    // The expected result. Its chain is filled only for a trusted verdict whose chain could be
    // read.
    PlatformVerdict verdict{};
    // False where `Evaluate` returns before `SecTrustCreateWithCertificates`. The row with status
    // -50 keeps true: the function was called, and its refusal is the thing tested.
    bool asked = true;  // a trust object was asked for
  } cases[] = {
      {.name = "trusted: the chain the system built, up to the system's root",
       .script = {.chain = {kLeaf, kIntermediate, kRoot}},
       .presented = {kLeaf, kIntermediate},
       .host = "example.com",
       .verdict = {Outcome::kTrusted, {kLeaf, kIntermediate, kRoot}, ""}},
      {.name = "trusted, but no chain to read",
       .script = {.no_chain = true},
       .presented = {kLeaf},
       .host = "192.0.2.1",
       .verdict = {Outcome::kTrusted, {}, ""}},
      {.name = "refused, with the system's reason",
       .script = {.trusted = false, .refusal = "\u201cexample.com\u201d certificate is marked as not trusted"},
       .presented = {kLeaf},
       .host = "example.com",
       .verdict = {Outcome::kRefused, {}, "\u201cexample.com\u201d certificate is marked as not trusted"}},
      {.name = "refused, a long reason cut",
       .script = {.trusted = false, .refusal = long_reason},
       .presented = {kLeaf},
       .host = "example.com",
       .verdict = {Outcome::kRefused, {}, long_reason.substr(0, 1024) + "..."}},
      {.name = "refused without an error",
       .script = {.trusted = false, .refusal_without_error = true},
       .presented = {kLeaf},
       .host = "example.com",
       .verdict = {Outcome::kRefused, {}, "no reason given"}},
      {.name = "no certificate",
       .presented = {},
       .host = "example.com",
       .verdict = {Outcome::kRefused, {}, "the server sent no certificate"},
       .asked = false},
      {.name = "a certificate the system cannot read",
       .presented = {kLeaf, {0x00, 0x01}},
       .host = "example.com",
       .verdict = {Outcome::kRefused, {}, "the server sent a certificate the system cannot read"},
       .asked = false},
      {.name = "a host name that is not UTF-8",
       .presented = {kLeaf},
       .host = "b\xe4r.example",
       .verdict = {Outcome::kFailed, {}, "the host name \"b\\xe4r.example\" is not UTF-8"},
       .asked = false},
      {.name = "no memory for the host name",
       .presented = {kLeaf},
       .host = "example.com",
       .fails = "CFStringCreateWithBytes",
       .verdict = {Outcome::kFailed, {}, "out of memory"},
       .asked = false},
      {.name = "no memory for a certificate's bytes",
       .presented = {kLeaf},
       .host = "example.com",
       .fails = "CFDataCreate",
       .verdict = {Outcome::kFailed, {}, "out of memory"},
       .asked = false},
      {.name = "no memory for the array",
       .presented = {kLeaf, kIntermediate},
       .host = "example.com",
       .fails = "CFArrayCreate",
       .verdict = {Outcome::kFailed, {}, "out of memory"},
       .asked = false},
      {.name = "no policy",
       .presented = {kLeaf},
       .host = "example.com",
       .fails = "SecPolicyCreateSSL",
       .verdict = {Outcome::kFailed, {}, "SecPolicyCreateSSL made no policy"},
       .asked = false},
      {.name = "no trust object",
       .script = {.create_status = -50},
       .presented = {kLeaf},
       .host = "example.com",
       .verdict = {Outcome::kFailed, {}, "SecTrustCreateWithCertificates failed with status -50"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reset comes before the row's script and failure are set, so that neither these nor the
    // recorded questions carry over from the row before.
    fakes.Reset();
    fakes.ScriptSecurity(c.script);
    if (c.fails != nullptr) fakes.Fail(c.fails);
    const PlatformVerdict verdict = verifier->Verify(c.presented, c.host);
    EXPECT_EQ(verdict.outcome, c.verdict.outcome);
    EXPECT_EQ(verdict.reason, c.verdict.reason);
    EXPECT_EQ(verdict.chain, c.verdict.chain);
    const auto questions = fakes.SecurityQuestions();
    // An ASSERT, because the lines below index the first question and must not run when there is
    // none.
    ASSERT_EQ(questions.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      // What was presented, not what was built: in the first row two certificates go in and a
      // chain of three comes back.
      EXPECT_EQ(questions[0].presented, c.presented);  // in the server's order
      EXPECT_EQ(questions[0].host, c.host);
      // The policy must be the one for a server's certificate, the `true` given to
      // `SecPolicyCreateSSL`.
      EXPECT_TRUE(questions[0].server);
    }
    // Checked while `verdict` is still alive: it holds copies of the bytes, so it keeps no
    // framework object. Rows that fail halfway matter most here, as they leave `Evaluate` with
    // some objects already made.
    EXPECT_EQ(fakes.LiveObjects(), 0) << "an object of the frameworks was not released";
  }
}

// Frameworks that cannot be loaded leave the decision to OpenSSL: the verdict says why, and
// the verifier does not try again for every chain.
TEST(SecurityVerifierTest, FrameworksThatCannotBeLoaded) {
  FakeFrameworks fakes;
  const auto paths = FakeFrameworks::paths();
  // Each row stops `Load` at a different step: opening Core Foundation, opening Security, and
  // binding. The last passes the Core Foundation library as Security, which opens but lacks the
  // first function looked up.
  struct Case {
    const char* name;
    frameworks::FrameworkPaths paths;
    std::string reason;
  } cases[] = {
      {"no CoreFoundation",
       {"/nonexistent/CoreFoundation", paths.security, ""},
       "cannot load /nonexistent/CoreFoundation: "},
      {"no Security", {paths.core_foundation, "/nonexistent/Security", ""}, "cannot load /nonexistent/Security: "},
      {"a Security without its functions",
       {paths.core_foundation, paths.core_foundation, ""},
       paths.core_foundation + " has no SecCertificateCreateWithData"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new verifier for each row, since a verifier keeps the outcome of its first load.
    auto verifier = NewSecurityFrameworkVerifier(c.paths);
    // The second attempt is answered from the stored error and must give the same verdict as the
    // first.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const PlatformVerdict verdict = verifier->Verify({kLeaf}, "example.com");
      EXPECT_EQ(verdict.outcome, Outcome::kUnavailable);
      // Only the start is compared, because the rest of a "cannot load" message is the system
      // loader's own wording.
      EXPECT_TRUE(verdict.reason.starts_with(c.reason)) << verdict.reason;
    }
  }
  // No row got as far as creating a trust object.
  EXPECT_TRUE(fakes.SecurityQuestions().empty());
}

}  // namespace
}  // namespace vantlib::certpinning
