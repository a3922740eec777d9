#pragma once

#include <string>

namespace vantlib::http {

// Where the certificates that HTTPS clients trust come from, as a person reads it: the
// build's ca_bundle, the system trust store through the platform's verifier (macOS), or the
// CA file and folder libcurl was built to read (OpenSSL's default locations when it names
// none).
std::string TrustSource();

}  // namespace vantlib::http
