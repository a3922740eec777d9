#pragma once

#include <string>

#include "vantlib/base/error.h"
#include "vantlib/base/expected.h"
#include "vantlib/bugsnag/notifier.h"

// Identity of the host and of the agent installation, attached to every report.
namespace vantlib::bugsnag {

// One value of the agent configuration property list at `path`: a text, or the decimal text
// of an unsigned integer.
Expected<std::string> ReadAgentConfigValue(const std::string& path, const std::string& key);

// The agent identifier, account key and organisation key; empty when unavailable.
std::string AgentId();
std::string AccountKey();
std::string OrganizationKey();
// The machine's host name, or empty.
std::string HostName();

// The "User" and "Device" tabs.
MetaData HostMetadata();

}  // namespace vantlib::bugsnag
