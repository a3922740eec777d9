#pragma once

#include <string>

namespace vantlib {

// What the library needs to know of the program that uses it: names, the pinned key, trust
// anchors and where to reach its services. The program hands it over once at start-up, before
// any other call into the library and before it starts threads; it is read-only afterwards.
// Until then every field is empty.
struct ProductSettings {
  std::string user_agent_name;     // product token of every request's User-Agent
  std::string version;             // the product's version, also in the User-Agent
  std::string public_resolver;     // IPv4 address, optionally ":port" (default 53)
  std::string pinned_fingerprint;  // 64 hex digits: SHA-256 of the pinned key's SPKI
  std::string ca_bundle;           // PEM file of trusted roots; empty: the system store
  std::string agent_config_path;   // the agent's configuration property list
  std::string notify_endpoint;     // where error reports go
  std::string sessions_endpoint;   // where sessions go
};

void SetProductSettings(ProductSettings settings);
const ProductSettings& CurrentProductSettings();

}  // namespace vantlib
