/*
 * Gathers the host facts that go with a report, from the agent's property list, sw_vers,
 * gethostname and the build's architecture token. HostMetadata walks one table whose rows point at
 * getter functions, and nothing is cached, so values are read anew on each call. The getters turn
 * a failure into empty text, while ReadAgentConfigValue hands its error to the caller.
 */
#include "vantlib/bugsnag/metadata.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "vantlib/base/platform.h"
#include "vantlib/base/product.h"
#include "vantlib/command/execute.h"
#include "vantlib/file/file.h"
#include "vantlib/log/logger.h"
#include "vantlib/plist/plist.h"
#include "vantlib/plist/plist_bounds.h"

namespace vantlib::bugsnag {
namespace {

std::string AgentConfigPath() { return CurrentProductSettings().agent_config_path; }

// A value of the agent configuration, or empty; a missing file is not worth a log line.
std::string AgentValue(std::string_view role, const std::string& key) {
  log::Tracef("retrieving {}", role);
  Expected<std::string> result = ReadAgentConfigValue(AgentConfigPath(), key);
  // Callers get the same empty text for a failed read as for an empty stored value; only the log
  // tells them apart.
  if (!result.err) return result.value;
  if (!result.err.IsNotExist()) log::Debugf("unable to retrieve {}: {}", role, result.err);
  return "";
}

// Only a regular file, and no more of it than a property list may hold.
Expected<plist::PlistDict> ReadPlist(file::File& file, const std::string& key) {
  // The checks use the open descriptor, so the file examined is the one read, even if the path is
  // replaced meanwhile.
  struct stat status {};
  if (fstat(file.fd(), &status) != 0) return {{}, Error::FromErrno(errno)};
  if (!S_ISREG(status.st_mode)) return {{}, Error::New("not a regular file")};
  // Testing the size first refuses a huge sparse file before any content is read. ReadAll is given
  // the same limit because the file can still grow after this check.
  if (static_cast<uint64_t>(status.st_size) > plist::kMaxPlistBytes) {
    return {{}, Error::New(fmt::format("larger than {} bytes", plist::kMaxPlistBytes))};
  }
  Expected<std::string> content = file.ReadAll(plist::kMaxPlistBytes);
  if (content.err) return {{}, content.err};
  return plist::ParsePlist(content.value, {key});
}

}  // namespace

Expected<std::string> ReadAgentConfigValue(const std::string& path, const std::string& key) {
  // Non-blocking: a FIFO in the file's place must not hold up the start of every command.
  file::OpenResult opened = file::Open(path, O_RDONLY | O_NONBLOCK, 0);
  if (opened.err) return {"", opened.err};
  Expected<std::string> result;
  log::Tracef("parsing {}", path);
  Expected<plist::PlistDict> parsed = ReadPlist(*opened.file, key);
  if (parsed.err) {
    // The iterator declared in the next condition stays in scope for the branches after it, which
    // run only once the key was found.
    result.err = Error::Wrapf(fmt::format("unable to parse {}: ", path), parsed.err);
  } else if (auto it = parsed.value.find(key); it == parsed.value.end()) {
    result.err = Error::New(fmt::format("unable to parse {}: unable to convert <nil> to string", key));
  } else if (it->second.kind == plist::PlistKind::kString) {
    result.value = it->second.text;
  } else if (it->second.kind == plist::PlistKind::kUnsigned) {
    // An unsigned 1234567890123 becomes the text "1234567890123"; a negative integer has another
    // kind and ends in the error below.
    result.value = std::to_string(it->second.number);
  } else {
    result.err = Error::New(fmt::format("unable to parse {}: unable to convert {} to string", key,
                                        plist::PlistTypeName(it->second.kind)));
  }
  opened.closer();
  return result;
}

std::string AgentId() { return AgentValue("agent ID", "AgentID"); }
std::string AccountKey() { return AgentValue("account key", "AccountKey"); }
std::string OrganizationKey() { return AgentValue("organization key", "OrganizationKey"); }

namespace {

// "macOS <version>" from sw_vers, or empty.
std::string OsDescription() {
  log::Trace("retrieving operating system version");
  // HostMetadata waits for this command, so the limit of one second bounds the delay it can add to
  // a report.
  Expected<std::string> result =
      command::ExecuteWithTimeout(std::chrono::seconds(1), "sw_vers", {"-productVersion"});
  if (result.err) {
    log::Debugf("unable to retrieve operating system version: {}", result.err);
    return "";
  }
  return fmt::format("macOS {}", result.value);
}

}  // namespace

std::string HostName() {
  // The array starts zeroed and its last byte is withheld from gethostname, so a name cut at 255
  // bytes is still terminated.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

namespace {

std::string Architecture() { return std::string(kArchToken); }

constexpr MetadataKey kReportedMetadataKeys[] = {
    {"User", "account", &AccountKey},            // the agent configuration's AccountKey
    {"User", "organization", &OrganizationKey},  // its OrganizationKey
    {"Device", "architecture", &Architecture},   // the build's architecture token
    {"Device", "osVersion", &OsDescription},     // "macOS " and sw_vers -productVersion
    {kComponentTab, kComponentKey, nullptr},     // a warning's component, set by Warn
};

}  // namespace

std::span<const MetadataKey> ReportedMetadataKeys() { return kReportedMetadataKeys; }

MetaData HostMetadata() {
  MetaData metadata;
  for (const MetadataKey& entry : ReportedMetadataKeys()) {
    // An empty value still creates its entry: without an agent configuration, "account" is
    // reported as "" and not dropped.
    if (entry.host_value) metadata[std::string(entry.tab)][std::string(entry.key)] = entry.host_value();
  }
  return metadata;
}

}  // namespace vantlib::bugsnag
