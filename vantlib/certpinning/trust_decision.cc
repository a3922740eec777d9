#include "vantlib/certpinning/trust_decision.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <exception>
#include <memory>

#include "vantlib/base/expected.h"
#include "vantlib/base/text_forms.h"
#include "vantlib/curl/curl_error.h"
#include "vantlib/dns/public_resolver.h"

namespace vantlib::certpinning {
namespace {

struct FreeCertificates {
  void operator()(STACK_OF(X509) * certs) const { sk_X509_pop_free(certs, X509_free); }
};
using CertificateStack = std::unique_ptr<STACK_OF(X509), FreeCertificates>;

// What the callback does with what escaped from code it calls: nothing may unwind through
// OpenSSL's C frames.
template <typename F>
Error Guarded(std::string_view what, F&& run) {
  try {
    return run();
  } catch (const std::exception& e) {
    return Error::New(fmt::format("{}: {}", what, e.what()));
  } catch (...) {
    return Error::New(std::string(what));
  }
}

void ExpectPeer(X509_STORE_CTX* store, const std::string& host) {
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(store);
  if (dns::IsIpLiteral(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
  } else {
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
  }
}

// When OpenSSL refused the chain for want of a trusted issuer, notes which issuer that was.
void NoteUntrustedIssuer(X509_STORE_CTX* store, TLSSession& session) {
  if (!IsUntrustedIssuerError(X509_STORE_CTX_get_error(store))) return;
  if (X509* cert = X509_STORE_CTX_get_current_cert(store)) session.untrusted_issuer = IssuerName(cert);
}

// Whether `cert` has DNS or IP subject alternative names: libcurl reads its common name only
// when it has none.
bool HasAlternativeHostNames(X509* cert) {
  auto* alternatives = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  bool found = false;
  for (int i = 0; alternatives != nullptr && !found && i < sk_GENERAL_NAME_num(alternatives); ++i) {
    int type = sk_GENERAL_NAME_value(alternatives, i)->type;
    found = type == GEN_DNS || type == GEN_IPADD;
  }
  GENERAL_NAMES_free(alternatives);
  return found;
}

// What a failure tells of the server's certificate.
void NotePeer(X509* leaf, TLSSession& session) {
  session.peer_names = CertificateNames(leaf);
  session.peer_for_other_host = !CertificateValidFor(leaf, session.host);
}

// The certificates the server sent, in its order; OpenSSL hands the whole list over as the
// untrusted ones, leaf included.
std::vector<CertificateDer> Presented(X509_STORE_CTX* store) {
  std::vector<CertificateDer> out;
  STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(store);
  auto add = [&](X509* cert) {
    int length = i2d_X509(cert, nullptr);
    if (length <= 0) return;
    CertificateDer der(static_cast<size_t>(length));
    unsigned char* end = der.data();
    i2d_X509(cert, &end);
    out.push_back(std::move(der));
  };
  if (sent == nullptr || sk_X509_num(sent) == 0) {
    add(X509_STORE_CTX_get0_cert(store));
  } else {
    for (int i = 0; i < sk_X509_num(sent); ++i) add(sk_X509_value(sent, i));
  }
  return out;
}

Expected<CertificateStack> Parsed(const std::vector<CertificateDer>& chain) {
  CertificateStack certs(sk_X509_new_null());
  if (!certs || chain.empty()) return Error::New("is empty");
  for (const CertificateDer& der : chain) {
    const unsigned char* next = der.data();
    X509* cert = d2i_X509(nullptr, &next, static_cast<long>(der.size()));
    if (cert == nullptr || next != der.data() + der.size() || sk_X509_push(certs.get(), cert) == 0) {
      X509_free(cert);
      return Error::New("holds a certificate OpenSSL cannot read");
    }
  }
  return certs;
}

constexpr std::string_view kProblem = "SSL certificate problem: ";

// What the platform says of the certificates the server sent. A verifier that throws gave no
// verdict.
PlatformVerdict AskPlatform(X509_STORE_CTX* store, const TLSSession& session) {
  PlatformVerdict verdict;
  Error thrown = Guarded("verifier failed", [&] {
    verdict = session.tls->platform->Verify(Presented(store), session.host);
    return Error();
  });
  if (thrown) verdict = {PlatformVerdict::Outcome::kFailed, {}, thrown.message()};
  return verdict;
}

// The chain the platform verified, or the failure its verdict makes. The platform's words
// may quote the server's names.
Expected<CertificateStack> PlatformChain(const PlatformVerdict& verdict) {
  switch (verdict.outcome) {
    case PlatformVerdict::Outcome::kTrusted: {
      Expected<CertificateStack> chain = Parsed(verdict.chain);
      if (!chain.err) return chain;
      return Error::New(fmt::format("{}the system trust store's chain {}", kProblem, chain.err.message()));
    }
    case PlatformVerdict::Outcome::kRefused:
      return Error::New(
          fmt::format("{}the system trust store refused it: {}", kProblem, text::Printable(verdict.reason)));
    case PlatformVerdict::Outcome::kFailed:
    case PlatformVerdict::Outcome::kUnavailable:
      break;
  }
  return Error::New(fmt::format("{}the system trust store could not evaluate it: {}", kProblem,
                                text::Printable(verdict.reason)));
}

// The platform decides where it may, OpenSSL where there is none or it cannot be loaded, then
// the pins. False refuses the connection; `session.failure` then says why when libcurl's text
// would not.
bool Decide(X509_STORE_CTX* store, TLSSession& session) {
  ExpectPeer(store, session.host);
  if (X509* leaf = X509_STORE_CTX_get0_cert(store)) NotePeer(leaf, session);
  const STACK_OF(X509)* verified = nullptr;
  CertificateStack platform_chain;
  std::string unavailable;  // why the platform, which would decide, cannot be asked
  if (AsksPlatform(*session.tls)) {
    PlatformVerdict verdict = AskPlatform(store, session);
    if (verdict.outcome == PlatformVerdict::Outcome::kUnavailable) {
      unavailable = verdict.reason;
    } else {
      Expected<CertificateStack> trusted = PlatformChain(verdict);
      if (trusted.err) {
        session.failure = trusted.err;
        X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
        return false;
      }
      platform_chain = std::move(trusted.value);
      verified = platform_chain.get();
      X509_STORE_CTX_set_error(store, X509_V_OK);  // what libcurl reads back after the handshake
    }
  }
  if (verified == nullptr) {
    if (X509_verify_cert(store) <= 0) {
      NoteUntrustedIssuer(store, session);
      if (!unavailable.empty()) {
        session.failure = Error::New(fmt::format("{}{}; the system trust store could not be asked: {}", kProblem,
                                                 X509_verify_cert_error_string(X509_STORE_CTX_get_error(store)),
                                                 text::Printable(unavailable)));
      }
      return false;
    }
    verified = X509_STORE_CTX_get0_chain(store);
  }
  if (session.fingerprints == nullptr) return true;
  // The pins are compared with the verified chain, never with what the server sent besides
  // it: a peer may append any public certificate, the pinned one included, to a chain that
  // verifies through another key.
  Error mismatch =
      Guarded("pin check failed", [&] { return CheckPins(verified, *session.fingerprints, *session.tracer); });
  if (mismatch) {
    session.failure = mismatch;
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return false;
  }
  return true;
}

// Called from OpenSSL's C frames: nothing may throw out of it.
int VerifyCertificate(X509_STORE_CTX* store, void* arg) noexcept {
  auto* session = static_cast<TLSSession*>(arg);
  bool trusted = false;
  Error failed = Guarded("certificate verification failed", [&] {
    trusted = Decide(store, *session);
    return Error();
  });
  if (failed) {
    session->failure = failed;
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
  }
  return trusted ? 1 : 0;
}

CURLcode InstallVerifyHook(CURL*, void* ssl_ctx, void* session) noexcept {
  SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(ssl_ctx), VerifyCertificate, session);
  return CURLE_OK;
}

// The index under which an SSL_CTX of an observed transfer keeps its session.
int SessionIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// OpenSSL's per-certificate callback: called from C frames, so nothing may throw out of it.
int ObserveCertificate(int preverify_ok, X509_STORE_CTX* store) noexcept {
  try {
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* session =
        ssl ? static_cast<TLSSession*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), SessionIndex())) : nullptr;
    X509* cert = X509_STORE_CTX_get_current_cert(store);
    if (session != nullptr && cert != nullptr && X509_STORE_CTX_get_error_depth(store) == 0) {
      NotePeer(cert, *session);
    }
    if (session != nullptr && preverify_ok == 0) NoteUntrustedIssuer(store, *session);
  } catch (...) {  // the names are only told; the decision stands
  }
  return preverify_ok;
}

CURLcode InstallObserverHook(CURL*, void* ssl_ctx, void* session) noexcept {
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  SSL_CTX_set_ex_data(ctx, SessionIndex(), session);
  SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), ObserveCertificate);
  return CURLE_OK;
}

}  // namespace

std::string CertificateNames(X509* cert) {
  std::vector<std::string> names;
  auto* alternatives = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; alternatives != nullptr && i < sk_GENERAL_NAME_num(alternatives); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(alternatives, i);
    if (name->type == GEN_DNS) {
      const ASN1_STRING* dns = name->d.dNSName;
      names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                         static_cast<size_t>(ASN1_STRING_length(dns)));
    } else if (name->type == GEN_IPADD) {
      const ASN1_OCTET_STRING* ip = name->d.iPAddress;
      char text[64] = {};
      int length = ASN1_STRING_length(ip);
      if (length == 4 || length == 16) {
        inet_ntop(length == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(ip), text, sizeof text);
        names.emplace_back(text);
      }
    }
  }
  GENERAL_NAMES_free(alternatives);
  if (names.empty()) {
    char common_name[256] = {};
    if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, common_name, sizeof common_name) >
        0) {
      names.emplace_back(common_name);
    }
  }
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return text::Printable(joined);
}

bool CertificateValidFor(X509* cert, const std::string& host) {
  if (dns::IsIpLiteral(host)) return X509_check_ip_asc(cert, host.c_str(), 0) == 1;
  unsigned int flags = X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS;
  if (HasAlternativeHostNames(cert)) flags |= X509_CHECK_FLAG_NEVER_CHECK_SUBJECT;
  return X509_check_host(cert, host.data(), host.size(), flags, nullptr) == 1;
}

Error ApplyTLSConfig(CURL* easy, const TLSClientConfig& config) {
  curl::Options options(easy);
  options.Set(CURLOPT_SSLVERSION,
              long{config.min_version >= kTls13Version ? CURL_SSLVERSION_TLSv1_3 : CURL_SSLVERSION_TLSv1_2});
  const std::string& anchors = config.ca_file.empty() ? config.default_ca_file : config.ca_file;
  if (!anchors.empty()) {
    options.Set(CURLOPT_CAINFO, anchors.c_str());
    options.Set(CURLOPT_CAPATH, nullptr);  // these anchors only
  }
  options.Set(CURLOPT_SSL_VERIFYPEER, 1L).Set(CURLOPT_SSL_VERIFYHOST, 2L);
  return options.err();
}

bool IsUntrustedIssuerError(long verify_result) {
  switch (verify_result) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      return true;
    default:
      return false;
  }
}

bool AsksPlatform(const TLSClientConfig& config) { return config.platform != nullptr && config.ca_file.empty(); }

Error InstallTrustDecision(CURL* easy, const TLSClientConfig& config, TLSSession& session) {
  session.tls = &config;
  curl::Options options(easy);
  options.Set(CURLOPT_SSL_CTX_FUNCTION, static_cast<curl_ssl_ctx_callback>(InstallVerifyHook));
  options.Set(CURLOPT_SSL_CTX_DATA, &session);
  return options.err();
}

Error InstallNameObserver(CURL* easy, TLSSession& session) {
  curl::Options options(easy);
  options.Set(CURLOPT_SSL_CTX_FUNCTION, static_cast<curl_ssl_ctx_callback>(InstallObserverHook));
  options.Set(CURLOPT_SSL_CTX_DATA, &session);
  return options.err();
}

}  // namespace vantlib::certpinning
