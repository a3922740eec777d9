#pragma once

#include <span>
#include <string>
#include <string_view>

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

// One metadata entry of a report: its tab, its key and, for an entry that every report
// carries, the host value it is read from (none for the warning's own component).
struct MetadataKey {
  std::string_view tab;
  std::string_view key;
  std::string (*host_value)();
};

// Every metadata entry a report carries, in one place: reports are built from it, and what
// users are told is sent (the README, the manual page) is checked against it.
std::span<const MetadataKey> ReportedMetadataKeys();

// The entry of a warning that names the component that warned.
inline constexpr std::string_view kComponentTab = "Extra";
inline constexpr std::string_view kComponentKey = "componentName";

// The entries of ReportedMetadataKeys() that have a host value, with their values.
MetaData HostMetadata();

}  // namespace vantlib::bugsnag
