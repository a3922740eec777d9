#pragma once

#include <array>
#include <string>
#include <string_view>

#include "vantlib/base/product.h"

namespace corvanta {

// Values supplied with the build (one settings file per build variant). Fixed for the
// life of the process.
struct BuildSettings {
  std::string_view product_version;
  std::string_view support_address;
  std::string_view dns_probe_name;
  std::string_view public_resolver;  // IPv4 address, optionally ":port" (default 53)
  std::string_view certificate_test_url;
  std::string_view fingerprints_url;
  std::string_view traceroute_target;
  std::string_view pinned_fingerprint;  // 64 hex digits: SHA-256 of the pinned key's SPKI
  std::string_view ca_bundle;           // PEM file of trusted roots; empty: system store
  std::string_view agent_config_path;
  // Where error reports and sessions go: https, or http to a loopback address only.
  std::string_view notify_endpoint;
  std::string_view sessions_endpoint;
  std::array<std::string_view, 20> connectivity_urls;
  std::string_view bugsnag_api_key;  // empty unless given at configure time
};

// Defined by the generated settings source linked into each executable.
const BuildSettings& Settings();

// What the library is handed at start-up from these settings.
inline vantlib::ProductSettings LibrarySettings(const BuildSettings& settings) {
  return {
      .user_agent_name = "Corvanta-Agent",
      .version = std::string(settings.product_version),
      .public_resolver = std::string(settings.public_resolver),
      .pinned_fingerprint = std::string(settings.pinned_fingerprint),
      .ca_bundle = std::string(settings.ca_bundle),
      .agent_config_path = std::string(settings.agent_config_path),
      .notify_endpoint = std::string(settings.notify_endpoint),
      .sessions_endpoint = std::string(settings.sessions_endpoint),
  };
}

}  // namespace corvanta
