#pragma once

#include <string>

// The process-wide User-Agent text that every request of the request executor carries.
namespace vantlib::useragent {

// Replaces the product token, the version token and the operating-system token. The texts are
// stored as given, without validation.
void Initialize(std::string service_name, std::string agent_version, std::string os_info);

// "service/version (os; arch)", with the build's processor-architecture token. Before any
// Initialize: "unset/unset (<build OS>; <arch>)".
std::string Get();

// The start-up call: the product's User-Agent name and version, and the build's OS token.
void InitializeAgent();

}  // namespace vantlib::useragent
