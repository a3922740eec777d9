#pragma once

#include <memory>
#include <string>

#include "vantlib/certpinning/platform_verifier.h"

namespace vantlib::certpinning {

// Protocol versions as TLS numbers them (OpenSSL's TLS1_2_VERSION and TLS1_3_VERSION).
inline constexpr int kTls12Version = 0x0303;
inline constexpr int kTls13Version = 0x0304;

// TLS client configuration shared by the connections that use it.
struct TLSClientConfig {
  int min_version = kTls12Version;  // the highest is TLS 1.3
  std::string ca_file;              // PEM trust anchors, the only ones; empty: the system's trust store
  // Decides every chain when `ca_file` is empty; none (or one that cannot be loaded): OpenSSL's
  // answer stands.
  std::shared_ptr<const PlatformVerifier> platform;
  // OpenSSL's anchors for the system's trust store, where its answer stands; empty: libcurl's
  // default file (the distribution's store, /etc/ssl/cert.pem in the macOS binary). The product
  // keeps the default; tests name anchors of their own.
  std::string default_ca_file;
};

// TLS 1.2 and up, trusting the build's `ca_bundle` when it names one, else the system store
// (the platform's verifier where there is one, else OpenSSL's).
const std::shared_ptr<const TLSClientConfig>& DefaultTLSConfig();

}  // namespace vantlib::certpinning
