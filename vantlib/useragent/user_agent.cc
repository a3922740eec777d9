#include "vantlib/useragent/user_agent.h"

#include <fmt/format.h>

#include <mutex>
#include <shared_mutex>

#include "vantlib/base/build_settings.h"
#include "vantlib/base/platform.h"
#include "vantlib/base/rw_lock.h"

namespace vantlib::useragent {
namespace {

struct UserAgent {
  std::string serviceName = "unset";
  std::string agentVersion = "unset";
  std::string osInfo = kOsToken;
  RwLock mutex;
};

UserAgent& userAgent() {
  static UserAgent* agent = new UserAgent();  // never destroyed: readable until the very end
  return *agent;
}

}  // namespace

void Initialize(std::string serviceName, std::string agentVersion, std::string osInfo) {
  UserAgent& agent = userAgent();
  std::unique_lock lock(agent.mutex);
  agent.serviceName = std::move(serviceName);
  agent.agentVersion = std::move(agentVersion);
  agent.osInfo = std::move(osInfo);
}

std::string Get() {
  UserAgent& agent = userAgent();
  std::shared_lock lock(agent.mutex);
  return fmt::format("{}/{} ({}; {})", agent.serviceName, agent.agentVersion, agent.osInfo,
                     kArchToken);
}

void InitializeAgent() {
  Initialize("Corvanta-Agent", std::string(corvanta::Settings().product_version), kOsToken);
}

}  // namespace vantlib::useragent
