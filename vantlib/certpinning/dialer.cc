#include "vantlib/certpinning/dialer.h"

#include <fmt/format.h>
#include <openssl/x509v3.h>

#include <exception>

#include "vantlib/base/product.h"
#include "vantlib/dns/public_resolver.h"

namespace vantlib::certpinning {
namespace {

// The pins are compared with the chain that verification built, never with what the server
// sent besides it: a peer may append any public certificate, the pinned one included, to a
// chain that verifies through another key.
Error CheckVerifiedChain(X509_STORE_CTX* store, const DialerOptions& options) {
  try {
    return CheckPins(X509_STORE_CTX_get0_chain(store), *options.fingerprints, *options.tracer);
  } catch (const std::exception& e) {
    return Error::New(fmt::format("pin check failed: {}", e.what()));
  } catch (...) {
    return Error::New("pin check failed");
  }
}

// Chain and host-name verification first (as the TLS layer would do it), then the pins.
// Called from OpenSSL's C frames: nothing may throw out of it.
int VerifyCertificate(X509_STORE_CTX* store, void* arg) noexcept {
  auto* session = static_cast<Dialer::Session*>(arg);
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(store);
  if (dns::IsIpLiteral(session->host)) {
    X509_VERIFY_PARAM_set1_ip_asc(param, session->host.c_str());
  } else {
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    X509_VERIFY_PARAM_set1_host(param, session->host.c_str(), session->host.size());
  }
  if (X509_verify_cert(store) <= 0) return 0;
  if (Error err = CheckVerifiedChain(store, session->dialer->options())) {
    session->failure = err;
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  return 1;
}

CURLcode InstallVerifyHook(CURL*, void* ssl_ctx, void* session) noexcept {
  SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(ssl_ctx), VerifyCertificate, session);
  return CURLE_OK;
}

}  // namespace

const std::shared_ptr<const TLSClientConfig>& DefaultTLSConfig() {
  static const auto* config = new std::shared_ptr<const TLSClientConfig>(std::make_shared<TLSClientConfig>(
      TLSClientConfig{TLS1_2_VERSION, CurrentProductSettings().ca_bundle}));
  return *config;
}

void ApplyTLSConfig(CURL* easy, const TLSClientConfig& config) {
  curl_easy_setopt(easy, CURLOPT_SSLVERSION,
                   config.min_version >= TLS1_3_VERSION ? CURL_SSLVERSION_TLSv1_3 : CURL_SSLVERSION_TLSv1_2);
  if (!config.ca_file.empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, config.ca_file.c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);  // these anchors only
  }
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
}

Dialer::Dialer(DialerOptions options) : options_(std::move(options)) {
  if (!options_.tls_config) options_.tls_config = DefaultTLSConfig();
  if (!options_.fingerprints) options_.fingerprints = DefaultFingerprints();
  if (!options_.tracer) options_.tracer = DummyTracer();
}

void Dialer::Apply(CURL* easy, Session& session) const {
  session.dialer = this;
  ApplyTLSConfig(easy, *options_.tls_config);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, static_cast<curl_ssl_ctx_callback>(InstallVerifyHook));
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &session);
  // A resumed session presents no certificate and would skip the check.
  curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(easy, CURLOPT_SSL_ENABLE_ALPN, 0L);
}

std::shared_ptr<const Dialer> NewDialerWithOptions(DialerOptions opts) {
  return std::make_shared<const Dialer>(std::move(opts));
}

}  // namespace vantlib::certpinning
