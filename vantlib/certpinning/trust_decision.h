#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

#include "vantlib/base/error.h"
#include "vantlib/certpinning/pin_check.h"
#include "vantlib/certpinning/tls_config.h"
#include "vantlib/certpinning/tracer.h"

namespace vantlib::certpinning {

// One transfer's view of its TLS connections: what they must be valid for, what the pinning
// client compares, and why the last connection was refused where libcurl's own text would
// not say it (a pin mismatch, the platform's refusal).
struct TLSSession {
  const TLSClientConfig* tls = nullptr;                    // set by InstallTrustDecision
  const std::vector<Fingerprint>* fingerprints = nullptr;  // pinning clients; none: no pin check
  CertificatePinningTracer* tracer = nullptr;              // with `fingerprints`
  std::string host;                                        // as in the URL, IPv6 without brackets
  Error failure;
  // The names the server's certificate is valid for, escaped, once one was presented: what a
  // host-name mismatch is told with.
  std::string peer_names;
  // That certificate is not valid for `host` (CertificateValidFor): what tells libcurl's own
  // host-name check from its other refusals of a certificate.
  bool peer_for_other_host = false;
  // When no trust anchor vouched for the chain: the name of the issuer verification stopped
  // at (RFC 4514, escaped), the authority the machine does not trust.
  std::string untrusted_issuer;
};

// True for OpenSSL's refusals (X509_V_ERR_*) of a chain that no trust anchor vouches for: a
// self-signed certificate, an issuer that cannot be found or is not trusted.
bool IsUntrustedIssuerError(long verify_result);

// TLS settings every client shares: minimum version, trust anchors, peer and host-name
// verification on. The error is libcurl's refusal of one of them.
Error ApplyTLSConfig(CURL* easy, const TLSClientConfig& config);

// True when the platform's verifier decides under `config` (there is one, and no anchors of
// the build's own): an ordinary client's transfers need the decision hook only then.
bool AsksPlatform(const TLSClientConfig& config);

// Makes every new TLS connection of the transfer take the trust decision in libcurl's
// SSL-context hook, bound to `session` (which must outlive the transfer):
//   1. when AsksPlatform(config), the platform's verifier decides on the chain and the host
//      name, and the chain it verified is the verified chain;
//   2. otherwise, and when the platform's verifier cannot be loaded, OpenSSL verifies the
//      chain and the host name against `config`'s anchors;
//   3. a pinning session then runs the pin check on the verified chain.
// Every libcurl handshake of the transfer gets the hook, a TLS proxy's as well: a transfer
// through one must not install it. The error is libcurl's refusal of the hook.
Error InstallTrustDecision(CURL* easy, const TLSClientConfig& config, TLSSession& session);

// Where libcurl's own verification decides: notes the server certificate's names in
// `session` (which must outlive the transfer) and changes nothing of the decision.
Error InstallNameObserver(CURL* easy, TLSSession& session);

// The names a certificate is valid for: its DNS and IP subject alternative names, else its
// subject's common name; escaped, joined by ", ".
std::string CertificateNames(x509_st* cert);

// Whether `cert` is valid for `host` (a name, or an IP address without brackets) as libcurl's
// host-name check reads it: by its DNS and IP subject alternative names, by its subject's
// common name only when it has none of those; wildcards as a whole leftmost label only.
bool CertificateValidFor(x509_st* cert, const std::string& host);

}  // namespace vantlib::certpinning
