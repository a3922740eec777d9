#include "app/diagnose/public_dns.h"

#include <fmt/format.h>

#include <string>

#include "app/console/wait_status.h"
#include "app/build_settings.h"
#include "vantlib/dns/public_resolver.h"

namespace corvanta::diagnose {

bool CheckPublicDNS(const vantlib::Context& ctx) {
  // Every failure of the stub resolver is a DNS-level one (no such host, server failure,
  // no answer, time-out, cancellation), and each fails the check. The reason is not shown.
  const std::string name(Settings().dns_probe_name);
  console::WaitStatus status(ctx, [&](std::chrono::seconds elapsed, std::string_view) {
    return fmt::format("Resolving {}: {}s", name, elapsed.count());
  });
  auto result = vantlib::dns::LookupHost(status.context(), name);
  return !result.err;
}

}  // namespace corvanta::diagnose
