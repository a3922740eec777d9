#include "app/diagnose/public_dns.h"

#include <fmt/format.h>

#include <string>

#include "app/console/wait_status.h"
#include "app/diagnose/cause_log.h"
#include "vantlib/base/text_forms.h"
#include "vantlib/dns/hosts_file.h"
#include "vantlib/dns/public_resolver.h"
#include "vantlib/http/failure.h"

namespace corvanta::diagnose {

bool CheckPublicDNS(const vantlib::Context& ctx, const console::Printer& out, const std::string& resolver,
                    const std::string& name) {
  // Every failure of the stub resolver is a DNS-level one (no such host, server failure,
  // no answer, time-out, cancellation), and each fails the check. The reason is not shown in
  // the transcript; a debug line tells it.
  vantlib::dns::ResolverConfig config;
  config.server = resolver;
  console::WaitStatus status(
      ctx,
      [&](std::chrono::seconds elapsed, std::string_view) {
        return fmt::format("Resolving {}: {}s", name, elapsed.count());
      },
      out.status());
  const auto start = std::chrono::steady_clock::now();
  auto result = vantlib::dns::LookupHostWith(status.context(), name, config);
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  const std::string resolver_address = vantlib::dns::ResolverAddress(config);
  if (!result.err) {
    vantlib::log::Event event = CauseEvent("dns");
    if (event.enabled()) {
      // The hosts file answers before any resolver is asked.
      event.Str("result", "passed")
          .Str("resolver", resolver_address)
          .Str("name", name)
          .Str("answered_by", vantlib::dns::InHostsFile(name) ? "hosts file" : resolver_address)
          .Str("addresses", vantlib::text::WordList(result.value))
          .Str("elapsed", vantlib::text::DurationText(elapsed))
          .Msg("DNS check passed");
    }
  } else {
    std::string cause = vantlib::dns::LookupCause(result.err);
    // Whole seconds: the resolver's own time-outs are seconds long.
    if (vantlib::dns::LookupTimedOut(result.err))
      cause += " after " + vantlib::text::DurationText(std::chrono::round<std::chrono::seconds>(elapsed));
    CauseEvent("dns")
        .Str("result", "failed")
        .Str("resolver", resolver_address)
        .Str("name", name)
        .Str("addresses", "[]")
        .Str("phase", vantlib::http::PhaseName(vantlib::http::Phase::kNameLookup))
        .Str("cause", cause)
        .Str("elapsed", vantlib::text::DurationText(elapsed))
        .Msg("DNS check failed");
    RunFailures().Add("DNS", {vantlib::http::Phase::kNameLookup, cause, ""});
  }
  return !result.err;
}

}  // namespace corvanta::diagnose
