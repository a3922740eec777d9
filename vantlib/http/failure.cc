#include "vantlib/http/failure.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "vantlib/base/ascii.h"
#include "vantlib/base/bounded_text.h"
#include "vantlib/base/context.h"
#include "vantlib/base/text_forms.h"
#include "vantlib/certpinning/trust_decision.h"
#include "vantlib/log/redact_writer.h"

namespace vantlib::http {
namespace {

// The logger's own mask: a reader sees one sign for everything left out as secret.
constexpr std::string_view kMask = log::kRedactionMask;

bool IsHostMismatchError(long verify_result) {
  return verify_result == X509_V_ERR_HOSTNAME_MISMATCH || verify_result == X509_V_ERR_IP_ADDRESS_MISMATCH;
}

constexpr std::string_view kHostMismatch = "host mismatch";

// The verifier's refusals a person recognises, in a few words; others read as OpenSSL words them.
std::string CertificateCause(long verify_result) {
  if (certpinning::IsUntrustedIssuerError(verify_result)) return "certificate not trusted";
  if (IsHostMismatchError(verify_result)) return std::string(kHostMismatch);
  switch (verify_result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "certificate expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "certificate not yet valid";
    case X509_V_ERR_CERT_REVOKED:
      return "certificate revoked";
    default:
      return X509_verify_cert_error_string(verify_result);
  }
}

std::string ReasonOf(int os_errno, std::string_view fallback) {
  return os_errno > 0 ? SystemErrorText(os_errno) : std::string(fallback);
}

bool IsTlsCode(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CLIENTCERT:
      return true;
    default:
      return false;
  }
}

// Where an exchange stood when it ended without a set-up failure of its own.
Phase PhaseReached(const TransferFacts& facts) {
  if (facts.stage != Phase::kNone) return facts.stage;
  return facts.status > 0 ? Phase::kReadingBody : Phase::kResponse;
}

}  // namespace

std::string_view PhaseName(Phase phase) {
  switch (phase) {
    case Phase::kNone:
      return "";
    case Phase::kRequest:
      return "request";
    case Phase::kProxySetting:
      return "proxy setting";
    case Phase::kNameLookup:
      return "name lookup";
    case Phase::kConnect:
      return "connect";
    case Phase::kProxyTunnel:
      return "proxy tunnel";
    case Phase::kTlsHandshake:
      return "TLS handshake";
    case Phase::kCertificateVerification:
      return "certificate verification";
    case Phase::kResponse:
      return "response";
    case Phase::kHttpStatus:
      return "HTTP status";
    case Phase::kReadingBody:
      return "reading the body";
    case Phase::kRedirect:
      return "redirect";
  }
  return "";
}

Failure FailedIn(Phase phase, std::string cause) {
  Failure failure;
  failure.phase = phase;
  failure.cause = std::move(cause);
  return failure;
}

Failure DescribeTransferFailure(const TransferFacts& facts) {
  Failure failure;
  failure.elapsed = facts.elapsed;
  auto set = [&](Phase phase, std::string cause) {
    failure.phase = phase;
    failure.cause = std::move(cause);
    return failure;
  };
  if (facts.context_err) {
    failure.deadline = facts.context_err.Is(ErrDeadlineExceeded());
    return set(PhaseReached(facts), failure.deadline ? "timed out" : "cancelled");
  }
  if (facts.limit_reached) {
    failure.limit = facts.stage_limit;
    return set(facts.stage, "timed out after " + text::DurationText(facts.stage_limit));
  }
  const auto code = static_cast<CURLcode>(facts.curl_code);
  const std::string proxy = facts.through_proxy ? "proxy: " : "";
  // libcurl reports "unspecified" until it has read OpenSSL's verdict on the chain.
  bool verdict_read = facts.verify_result != X509_V_ERR_UNSPECIFIED;
  bool refused = facts.verify_result != X509_V_OK && verdict_read;
  bool certificate =
      code == CURLE_PEER_FAILED_VERIFICATION || facts.pin_mismatch || (code == CURLE_SSL_CONNECT_ERROR && refused);
  if (certificate) {
    failure.phase = Phase::kCertificateVerification;
    if (refused) failure.reason = X509_verify_cert_error_string(facts.verify_result);
    if (facts.pin_mismatch) {
      failure.cause = "no certificate of the chain matched a pin";
      failure.reason = facts.tls_failure ? facts.tls_failure.message() : "";
    } else if (facts.tls_failure) {
      failure.cause = "refused by the system's verifier";
      failure.reason = facts.tls_failure.message();
    } else if (code == CURLE_PEER_FAILED_VERIFICATION && !verdict_read && facts.peer_for_other_host) {
      // libcurl checks the host name once the handshake is done, before it reads OpenSSL's
      // verdict: a refusal then, of a certificate not valid for the host, is that check's.
      failure.host_mismatch = true;
      failure.cause = kHostMismatch;
      failure.reason = facts.error_text;
    } else if (refused) {
      failure.host_mismatch = IsHostMismatchError(facts.verify_result);
      failure.cause = CertificateCause(facts.verify_result);
      if (certpinning::IsUntrustedIssuerError(facts.verify_result)) failure.issuer = facts.untrusted_issuer;
    } else {
      failure.cause = "certificate refused";
      failure.reason = facts.error_text;
    }
    if (failure.host_mismatch) failure.names = facts.peer_names;
    return failure;
  }
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return set(Phase::kNameLookup, "could not resolve host");
    case CURLE_COULDNT_RESOLVE_PROXY:
      return set(Phase::kNameLookup, "could not resolve proxy");
    case CURLE_COULDNT_CONNECT:
      return set(Phase::kConnect,
                 proxy + ascii::LowerFirst(ReasonOf(static_cast<int>(facts.os_errno), "could not connect")));
    case CURLE_GOT_NOTHING:
      return set(Phase::kResponse, "connection closed without an answer");
    case CURLE_PARTIAL_FILE:
      return set(Phase::kReadingBody, "connection closed before the end of the body");
    case CURLE_TOO_MANY_REDIRECTS:
      return set(Phase::kRedirect, "too many redirects");
    case CURLE_WEIRD_SERVER_REPLY:
      return set(Phase::kResponse, "not an HTTP answer");
    default:
      break;
  }
  if (facts.proxy_answer >= 300 || (facts.through_proxy && facts.stage == Phase::kProxyTunnel)) {
    return set(Phase::kProxyTunnel, facts.proxy_answer > 0 ? fmt::format("proxy answered {}", facts.proxy_answer)
                                                           : "proxy opened no tunnel");
  }
  if (IsTlsCode(code)) {
    failure.reason = facts.error_text;
    return set(Phase::kTlsHandshake, "TLS handshake failed");
  }
  if (code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR) {
    Phase phase = PhaseReached(facts);
    if (facts.os_errno == ECONNRESET) return set(phase, "connection reset");
    return set(phase, facts.error_text);
  }
  return set(PhaseReached(facts), facts.error_text.empty() ? curl_easy_strerror(code) : facts.error_text);
}

namespace {

bool IsSecretParameter(std::string_view key) {
  static constexpr std::array<std::string_view, 16> kSecretKeys = {"sig",
                                                                   "signature",
                                                                   "x-amz-signature",
                                                                   "x-amz-credential",
                                                                   "x-amz-security-token",
                                                                   "token",
                                                                   "access_token",
                                                                   "id_token",
                                                                   "refresh_token",
                                                                   "api_key",
                                                                   "apikey",
                                                                   "key",
                                                                   "password",
                                                                   "secret",
                                                                   "client_secret",
                                                                   "x-goog-signature"};
  return std::any_of(kSecretKeys.begin(), kSecretKeys.end(),
                     [&](std::string_view secret) { return ascii::EqualFold(key, secret); });
}

}  // namespace

std::string MaskedUrl(std::string_view url) {
  size_t query_start = url.find_first_of("?#");
  std::string out(url.substr(0, query_start));
  std::string_view rest = query_start == std::string_view::npos ? "" : url.substr(query_start);
  // user:password@ before the host
  if (size_t scheme = out.find("://"); scheme != std::string::npos) {
    size_t host_start = scheme + 3;
    size_t at = out.rfind('@', out.find('/', host_start));
    if (at != std::string::npos && at >= host_start) out.replace(host_start, at - host_start, kMask);
  }
  if (!rest.empty() && rest[0] == '?') {
    size_t fragment = rest.find('#');
    std::string_view query = rest.substr(1, fragment == std::string_view::npos ? rest.npos : fragment - 1);
    rest = fragment == std::string_view::npos ? "" : rest.substr(fragment);
    out += '?';
    for (bool first = true;; first = false) {
      std::string_view pair = query.substr(0, query.find('&'));
      size_t equals = pair.find('=');
      if (!first) out += '&';
      bool secret = equals != std::string_view::npos && IsSecretParameter(pair.substr(0, equals));
      out += secret ? std::string(pair.substr(0, equals + 1)) + std::string(kMask) : std::string(pair);
      if (pair.size() == query.size()) break;
      query.remove_prefix(pair.size() + 1);
    }
  }
  out += rest;  // the fragment
  return text::KeepHeadAndTail(out, kMaxShownUrlBytes);
}

std::string ShownUrl(std::string_view url) { return text::Printable(MaskedUrl(url)); }

}  // namespace vantlib::http
