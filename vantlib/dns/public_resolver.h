#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "vantlib/base/context.h"
#include "vantlib/base/error.h"
#include "vantlib/base/expected.h"

// Name lookups through the public recursive resolver of the build settings, bypassing the
// operating system's resolution service. The system hosts file is still consulted first.
namespace vantlib::dns {

// Looks `name` up under `ctx`: its IPv4 and IPv6 addresses in text form. An IP literal comes
// back unchanged without any query. Errors are always DNS-level failures (no such host, an
// error answer, an unreachable resolver, time-out, cancellation) and read
// "lookup NAME on SERVER: <reason>"; an unreachable resolver's reason names the socket call and
// the system's error ("connect: network is unreachable"); cancellation and deadline wrap
// ctx.Err().
Expected<std::vector<std::string>> LookupHost(const Context& ctx, const std::string& name);

// Where and how patiently to ask. The public defaults come from the build settings.
struct ResolverConfig {
  std::string server;                       // "IPv4[:port]", port 53 when absent
  std::chrono::milliseconds timeout{5000};  // first try; c-ares doubles it on each retry round
  int tries = 2;
};

Expected<std::vector<std::string>> LookupHostWith(const Context& ctx, const std::string& name,
                                                  const ResolverConfig& config);

// The address of `config`'s resolver as lookups name it: "IPv4:port".
std::string ResolverAddress(const ResolverConfig& config);

// What a lookup's error says of the resolver's answer, in a few words: "NXDOMAIN", "no answer"
// (the name exists without addresses), the RCODE of an error answer ("SERVFAIL", "REFUSED",
// "NOTIMP", "FORMERR"), "malformed answer", "timed out" (the resolver never answered, or the
// context expired), "cancelled", "network unreachable", "no route to host", "connection
// refused" (the resolver's port is closed), another system error's text; the error's own text
// for anything else.
std::string LookupCause(const Error& err);

// Whether a lookup's error is a time-out: the resolver never answered, or the context expired.
bool LookupTimedOut(const Error& err);

// Whether `name` is an IPv4 or IPv6 address in text form, which needs no lookup.
bool IsIpLiteral(const std::string& name);

}  // namespace vantlib::dns
