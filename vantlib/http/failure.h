#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "vantlib/base/error.h"

namespace vantlib::http {

// Where an exchange failed. Code decides on the phase; PhaseName is how it reads.
enum class Phase {
  kNone,  // no failure
  kRequest,
  kProxySetting,
  kNameLookup,
  kConnect,
  kProxyTunnel,
  kTlsHandshake,
  kCertificateVerification,
  kResponse,  // waiting for the answer
  kHttpStatus,
  kReadingBody,
  kRedirect,
};

// The phase as log lines and the causes of a run show it ("name lookup", "TLS handshake",
// ...); empty for kNone.
std::string_view PhaseName(Phase phase);

// Why one exchange failed, in a few words a person reads and a script can match: the phase
// that failed and its cause. Texts from the peer (certificate names, libcurl's words about
// what the server sent) are escaped. Code decides on the typed fields, never on the words.
struct Failure {
  Phase phase = Phase::kNone;
  // "connection refused", "certificate expired", "timed out after 30s", "cancelled", ...
  std::string cause;
  std::string reason;  // the certificate verifier's reason, when it refused
  std::string names;   // on a host mismatch: the names the certificate is valid for
  std::string issuer;  // on an untrusted certificate: the issuer no trust anchor vouches for
  std::chrono::milliseconds elapsed{0};
  std::chrono::milliseconds limit{0};  // the limit the phase ran out of; zero when none did
  bool deadline = false;               // the request's context expired (its limit is the caller's)
  bool host_mismatch = false;          // the certificate is not valid for the host ("host mismatch")

  bool empty() const { return phase == Phase::kNone; }
};

// A failure told by its phase and cause alone.
Failure FailedIn(Phase phase, std::string cause);

// What a failed transfer left behind, in libcurl's and OpenSSL's terms.
struct TransferFacts {
  int curl_code = 0;
  long os_errno = 0;
  long verify_result = 0;  // OpenSSL's X509_V_* of the server's certificate
  long proxy_answer = 0;   // the status a proxy gave to the tunnel request, 0 when none
  bool through_proxy = false;
  Phase stage = Phase::kNone;  // the set-up phase in progress (connect, proxy tunnel, TLS handshake)
  std::chrono::milliseconds stage_limit{0};
  bool limit_reached = false;  // the stage ran out of its limit
  Error context_err;           // the request's context ended the transfer
  bool pin_mismatch = false;
  // The server's certificate is not valid for the URL's host.
  bool peer_for_other_host = false;
  Error tls_failure;             // the trust decision's own refusal (the pins, the platform's verifier)
  int status = 0;                // the response's status, 0 before one arrived
  std::string error_text;        // libcurl's text, already escaped
  std::string peer_names;        // the server certificate's names, when it presented one
  std::string untrusted_issuer;  // the issuer verification stopped at, when none was trusted
  std::chrono::milliseconds elapsed{0};
};

Failure DescribeTransferFailure(const TransferFacts& facts);

// The most of a URL that a message or a log line shows. A server chooses its redirect
// targets, and a line quoting one stays a line a person reads.
inline constexpr size_t kMaxShownUrlBytes = 512;

// `url` as messages may quote it: the user information and the values of query parameters
// that look like credentials (sig, signature, token, X-Amz-Signature, ...; any case) masked,
// then, when longer than kMaxShownUrlBytes, its start and its end with a note of what was
// left out between them. Not escaped: for text::Quote.
std::string MaskedUrl(std::string_view url);

// MaskedUrl made safe to show on its own (text::Printable), as log lines carry it.
std::string ShownUrl(std::string_view url);

}  // namespace vantlib::http
