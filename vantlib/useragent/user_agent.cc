/*
 * Keeps the three changeable parts of the User-Agent in one object shared by the whole process and
 * formats them on demand. Initialize replaces them under an exclusive lock, and Get reads them
 * under a shared one, so a caller sees either the old set or the new set.
 */
#include "vantlib/useragent/user_agent.h"

#include <fmt/format.h>

#include <mutex>
#include <shared_mutex>

#include "vantlib/base/platform.h"
#include "vantlib/base/product.h"
#include "vantlib/base/rw_lock.h"

namespace vantlib::useragent {
namespace {

struct UserAgent {
  std::string service_name = "unset";
  std::string agent_version = "unset";
  std::string os_info = kOsToken;
  RwLock mutex;
};

UserAgent& SharedUserAgent() {
  static UserAgent* agent = new UserAgent();  // never destroyed: readable until the very end
  return *agent;
}

}  // namespace

void Initialize(std::string service_name, std::string agent_version, std::string os_info) {
  UserAgent& agent = SharedUserAgent();
  std::unique_lock lock(agent.mutex);
  agent.service_name = std::move(service_name);
  agent.agent_version = std::move(agent_version);
  agent.os_info = std::move(os_info);
}

std::string Get() {
  UserAgent& agent = SharedUserAgent();
  std::shared_lock lock(agent.mutex);
  // The text is built while the lock is held and returned as a separate string.
  return fmt::format("{}/{} ({}; {})", agent.service_name, agent.agent_version, agent.os_info, kArchToken);
}

void InitializeAgent() {
  Initialize(CurrentProductSettings().user_agent_name, CurrentProductSettings().version, kOsToken);
}

}  // namespace vantlib::useragent
