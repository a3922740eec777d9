#include "vantlib/http/trust_source.h"

#include <curl/curl.h>
#include <openssl/x509.h>

#include "vantlib/certpinning/tls_config.h"
#include "vantlib/certpinning/trust_decision.h"
#include "vantlib/http/curl_handles.h"

namespace vantlib::http {
namespace {

// libcurl's built-in CA file or folder, as an unconfigured handle reports it; empty when none.
std::string CurlDefault(CURLINFO info) {
  InitCurlOnce();
  EasyHandle easy(curl_easy_init());
  char* path = nullptr;
  if (!easy || curl_easy_getinfo(easy.get(), info, &path) != CURLE_OK || path == nullptr) return "";
  return path;
}

}  // namespace

std::string TrustSource() {
  const certpinning::TLSClientConfig& tls = *certpinning::DefaultTLSConfig();
  if (!tls.ca_file.empty()) return "ca_bundle " + tls.ca_file;
  if (certpinning::AsksPlatform(tls)) return "system trust store through the Security framework";
  std::string file = CurlDefault(CURLINFO_CAINFO);
  std::string folder = CurlDefault(CURLINFO_CAPATH);
  if (file.empty() && folder.empty()) {
    return std::string("OpenSSL default locations: ") + X509_get_default_cert_file() + ", " +
           X509_get_default_cert_dir();
  }
  std::string text = "libcurl's default locations:";
  if (!file.empty()) text += " " + file;
  if (!folder.empty()) text += (file.empty() ? " " : ", ") + folder;
  return text;
}

}  // namespace vantlib::http
