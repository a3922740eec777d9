#include "app/diagnose/public_dns.h"

#include <string>

#include "vantlib/base/build_settings.h"
#include "vantlib/dns/public_resolver.h"

namespace corvanta::diagnose {

bool CheckPublicDNS(const vantlib::Context& ctx) {
  // Every failure of the stub resolver is a DNS-level one (no such host, server failure,
  // no answer, time-out, cancellation), and each fails the check. The reason is not shown.
  auto result = vantlib::dns::LookupHost(ctx, std::string(Settings().dns_probe_name));
  return !result.err;
}

}  // namespace corvanta::diagnose
