#include "vantlib/certpinning/dialer.h"

namespace vantlib::certpinning {

Dialer::Dialer(DialerOptions options) : options_(std::move(options)) {
  if (!options_.tls_config) options_.tls_config = DefaultTLSConfig();
  if (!options_.fingerprints) options_.fingerprints = DefaultFingerprints();
  if (!options_.tracer) options_.tracer = DummyTracer();
}

void Dialer::Apply(CURL* easy, TLSSession& session) const {
  ApplyTLSConfig(easy, *options_.tls_config);
  session.fingerprints = &*options_.fingerprints;
  session.tracer = options_.tracer.get();
  InstallTrustDecision(easy, *options_.tls_config, session);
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
