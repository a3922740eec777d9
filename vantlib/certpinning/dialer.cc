/*
 * Turns pinning options into settings on a libcurl easy handle. The constructor fills in absent
 * options, which lets `Apply` dereference them unchecked.
 */
#include "vantlib/certpinning/dialer.h"

#include "vantlib/curl/curl_error.h"

namespace vantlib::certpinning {

Dialer::Dialer(DialerOptions options) : options_(std::move(options)) {
  if (!options_.tls_config) options_.tls_config = DefaultTLSConfig();
  if (!options_.fingerprints) options_.fingerprints = DefaultFingerprints();
  if (!options_.tracer) options_.tracer = DummyTracer();
}

Error Dialer::Apply(CURL* easy, TLSSession& session) const {
  // The session gets bare pointers into this dialer's options, so the dialer too must outlive the
  // transfer.
  session.fingerprints = &*options_.fingerprints;
  session.tracer = options_.tracer.get();
  curl::Options options(easy);
  options.Add(ApplyTLSConfig(easy, *options_.tls_config));
  options.Add(InstallTrustDecision(easy, *options_.tls_config, session));
  // A resumed session presents no certificate and would skip the check.
  options.Set(CURLOPT_SSL_SESSIONID_CACHE, 0L);
  // "*" matches every host, which also overrides proxies named in the environment.
  options.Set(CURLOPT_NOPROXY, "*");
  options.Set(CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1});
  options.Set(CURLOPT_SSL_ENABLE_ALPN, 0L);
  return options.err();
}

std::shared_ptr<const Dialer> NewDialerWithOptions(DialerOptions opts) {
  return std::make_shared<const Dialer>(std::move(opts));
}

}  // namespace vantlib::certpinning
