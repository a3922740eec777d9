#pragma once

#include <cstddef>

// The test-world build aims at the world that the test starting it names: the environment
// variable below holds the path of a JSON object whose keys, named as in the build settings
// (public_resolver, dns_probe_name, certificate_test_url, fingerprints_url, connectivity_urls,
// traceroute_target, notify_endpoint, sessions_endpoint, agent_config_path), replace the
// build's values; a key left out keeps its value. Each test can so run a world of its own on
// free ports. Only this build reads the variable: the shipped build contains none of this.
namespace corvanta {

inline constexpr char kTestWorldTargetsVariable[] = "CORVANTA_TESTWORLD_TARGETS";
// Far above any world's file; a larger one is refused.
inline constexpr size_t kMaxTestWorldTargetsBytes = 64 * 1024;

}  // namespace corvanta
