#pragma once

#include <array>
#include <string>

#include "app/build_settings.h"

namespace corvanta::diagnose {

// Everything one diagnosis run aims at or names: built once at the run's entry and handed to
// each step, which reads nothing else of the build settings.
struct RunTargets {
  std::string public_resolver;       // "IPv4[:port]" the DNS step asks (port 53 when absent)
  std::string dns_probe_name;        // the name the DNS step looks up
  std::string certificate_test_url;  // the pinned site
  std::string fingerprints_url;      // the fingerprint list fetched before the pinned request
  std::array<std::string, kConnectivityUrlsCount> connectivity_urls;  // in the order tested
  std::string traceroute_target;
  std::string log_path;         // where the transcript is appended
  std::string support_address;  // where the failure tail tells users to send the log
  std::string product_version;  // named by the debug line that opens the run
};

}  // namespace corvanta::diagnose
