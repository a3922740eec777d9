#include "vantlib/dns/public_resolver.h"

#include <ares.h>
#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <mutex>

#include "vantlib/base/product.h"
#include "vantlib/dns/socket_watch.h"

namespace vantlib::dns {
namespace {

void InitLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

std::string WithDefaultPort(const std::string& server) {
  return server.find(':') == std::string::npos ? server + ":53" : server;
}

struct ChannelDeleter {
  void operator()(ares_channel channel) const { ares_destroy(channel); }
};
using Channel = std::unique_ptr<std::remove_pointer_t<ares_channel>, ChannelDeleter>;

struct Outcome {
  bool done = false;
  int status = ARES_SUCCESS;
  std::vector<std::string> addresses;
  SocketFault fault;  // what the channel's sockets saw last
};

std::string AddressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  }
  return text;
}

void OnAddrinfo(void* arg, int status, int /*timeouts*/, ares_addrinfo* result) {
  auto* outcome = static_cast<Outcome*>(arg);
  outcome->done = true;
  outcome->status = status;
  if (result == nullptr) return;
  for (ares_addrinfo_node* node = result->nodes; node != nullptr; node = node->ai_next) {
    std::string text = AddressText(node->ai_addr);
    auto& seen = outcome->addresses;  // one entry per socket type may repeat an address
    if (!text.empty() && std::find(seen.begin(), seen.end(), text) == seen.end()) seen.push_back(std::move(text));
  }
  ares_freeaddrinfo(result);
}

// The resolver's answers, one value each, in the words callers know from other stub resolvers.
const Error& ErrNxdomain() {
  static const Error error = Error::Sentinel("no such host");
  return error;
}
const Error& ErrNoAnswer() {
  static const Error error = Error::Sentinel("no such host");
  return error;
}
const Error& ErrTimeout() {
  static const Error error = Error::Sentinel("i/o timeout");
  return error;
}
const Error& ErrMalformedAnswer() {
  static const Error error = Error::Sentinel("server misbehaving");
  return error;
}

// Answers whose RCODE is an error other than NXDOMAIN, each with the c-ares status that names
// it where c-ares reports it as such; c-ares 1.18 ends a lookup whose answers all said
// SERVFAIL, NOTIMP or REFUSED with ARES_ECONNREFUSED instead.
struct ErrorAnswer {
  int rcode;
  int status;
  const char* name;
};
constexpr ErrorAnswer kErrorAnswers[] = {
    {1, ARES_EFORMERR, "FORMERR"},
    {2, ARES_ESERVFAIL, "SERVFAIL"},
    {4, ARES_ENOTIMP, "NOTIMP"},
    {5, ARES_EREFUSED, "REFUSED"},
};
constexpr size_t kErrorAnswerCount = std::size(kErrorAnswers);

const Error& ErrAnswer(size_t index) {
  static const auto errors = [] {
    std::array<Error, kErrorAnswerCount> made;
    for (Error& error : made) error = Error::Sentinel("server misbehaving");
    return made;
  }();
  return errors[index];
}

Error AnswerWith(int rcode) {
  for (size_t i = 0; i < kErrorAnswerCount; ++i) {
    if (kErrorAnswers[i].rcode == rcode) return ErrAnswer(i);
  }
  return Error::New(fmt::format("server misbehaving (RCODE {})", rcode));
}

// c-ares's one status for a resolver that could not be reached and one that answered only with
// errors: the sockets tell which.
Error FromSockets(const SocketFault& fault) {
  switch (fault.kind) {
    case SocketFault::Kind::kSystem:
      return Error::Wrapf(fmt::format("{}: ", fault.operation), Error::FromErrno(fault.code));
    case SocketFault::Kind::kAnswer:
      return AnswerWith(fault.code);
    case SocketFault::Kind::kNone:
      break;
  }
  return Error::New("could not contact the resolver");
}

Error Reason(const Outcome& outcome) {
  switch (outcome.status) {
    case ARES_ENOTFOUND:
      return ErrNxdomain();
    case ARES_ENODATA:
      return ErrNoAnswer();
    case ARES_ETIMEOUT:
      // A lookup's queries share one socket, and the kernel tells an ICMP error to whichever
      // call on it comes next: a query whose send met the error of another's ends at once,
      // and that other one waits for an answer that cannot come.
      if (outcome.fault.kind == SocketFault::Kind::kSystem) return FromSockets(outcome.fault);
      return ErrTimeout();
    case ARES_ECONNREFUSED:
      return FromSockets(outcome.fault);
    case ARES_EBADRESP:
      return ErrMalformedAnswer();
    default:
      break;
  }
  for (size_t i = 0; i < kErrorAnswerCount; ++i) {
    if (kErrorAnswers[i].status == outcome.status) return ErrAnswer(i);
  }
  return Error::New(ares_strerror(outcome.status));
}

// How a system error of the resolver's sockets reads as a cause.
std::string SystemCause(int code) {
  switch (code) {
    case ENETUNREACH:
      return "network unreachable";
    case EHOSTUNREACH:
      return "no route to host";
    case ECONNREFUSED:
      return "connection refused";  // an ICMP port unreachable, or a TCP reset
    default:
      return SystemErrorText(code);
  }
}

Expected<Channel> NewChannel(const ResolverConfig& config, SocketFault* fault) {
  ares_options options{};
  options.lookups = const_cast<char*>("fb");  // hosts file first, then DNS
  options.timeout = static_cast<int>(config.timeout.count());
  options.tries = config.tries;
  int mask = ARES_OPT_LOOKUPS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES;
  ares_channel raw = nullptr;
  if (int status = ares_init_options(&raw, &options, mask); status != ARES_SUCCESS) {
    return Error::New(fmt::format("initializing resolver: {}", ares_strerror(status)));
  }
  Channel channel(raw);
  WatchSockets(channel.get(), fault);
  std::string server = WithDefaultPort(config.server);
  if (int status = ares_set_servers_ports_csv(channel.get(), server.c_str()); status != ARES_SUCCESS) {
    return Error::New(fmt::format("invalid resolver address {}: {}", config.server, ares_strerror(status)));
  }
  return channel;
}

// Drives the channel until the query finished or the context ended.
void Drive(const Context& ctx, ares_channel channel, const Outcome& outcome) {
  while (!outcome.done) {
    if (ctx.Done()) {
      ares_cancel(channel);  // completes the query with ARES_ECANCELLED
      return;
    }
    ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
    int mask = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
    std::vector<pollfd> fds;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      short events =
          (ARES_GETSOCK_READABLE(mask, i) ? POLLIN : 0) | (ARES_GETSOCK_WRITABLE(mask, i) ? POLLOUT : 0);
      if (events) fds.push_back({sockets[i], events, 0});
    }
    fds.push_back({ctx.CancelFd(), POLLIN, 0});
    timeval max{1, 0};
    timeval next{};
    // `next` is only filled when a query's time-out comes before `max`; the answer is
    // whichever of the two the call returns.
    const timeval* wait = ares_timeout(channel, &max, &next);
    auto wait_limit = std::chrono::ceil<std::chrono::milliseconds>(std::chrono::seconds(wait->tv_sec) +
                                                                   std::chrono::microseconds(wait->tv_usec));
    ctx.ReportWait();
    ::poll(fds.data(), fds.size(), static_cast<int>(ctx.PollTimeout(wait_limit).count()));
    bool any = false;
    for (size_t i = 0; i + 1 < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      any = true;
      bool readable = fds[i].revents & (POLLIN | POLLERR | POLLHUP);
      bool writable = fds[i].revents & POLLOUT;
      ares_process_fd(channel, readable ? fds[i].fd : ARES_SOCKET_BAD, writable ? fds[i].fd : ARES_SOCKET_BAD);
    }
    if (!any) ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // time-outs
  }
}

}  // namespace

std::string LookupCause(const Error& err) {
  if (err.Is(ErrNxdomain())) return "NXDOMAIN";
  if (err.Is(ErrNoAnswer())) return "no answer";
  if (err.Is(ErrMalformedAnswer())) return "malformed answer";
  for (size_t i = 0; i < kErrorAnswerCount; ++i) {
    if (err.Is(ErrAnswer(i))) return kErrorAnswers[i].name;
  }
  if (LookupTimedOut(err)) return "timed out";
  if (err.Is(ErrCanceled())) return "cancelled";
  if (int code = err.SystemCode()) return SystemCause(code);
  return err.message();
}

bool LookupTimedOut(const Error& err) { return err.Is(ErrTimeout()) || err.Is(ErrDeadlineExceeded()); }

bool IsIpLiteral(const std::string& name) {
  in6_addr buffer{};
  return inet_pton(AF_INET, name.c_str(), &buffer) == 1 || inet_pton(AF_INET6, name.c_str(), &buffer) == 1;
}

namespace {

ResolverConfig PublicResolverConfig() {
  ResolverConfig config;
  config.server = CurrentProductSettings().public_resolver;
  return config;
}

}  // namespace

std::string ResolverAddress(const ResolverConfig& config) { return WithDefaultPort(config.server); }

Expected<std::vector<std::string>> LookupHost(const Context& ctx, const std::string& name) {
  return LookupHostWith(ctx, name, PublicResolverConfig());
}

Expected<std::vector<std::string>> LookupHostWith(const Context& ctx, const std::string& name,
                                                  const ResolverConfig& config) {
  InitLibraryOnce();
  Expected<std::vector<std::string>> result;
  if (IsIpLiteral(name)) {
    result.value.push_back(name);
    return result;
  }
  Outcome outcome;  // outlives the channel, whose destruction may still report to it
  Expected<Channel> channel = NewChannel(config, &outcome.fault);
  if (channel.err) return channel.err;
  const std::string prefix = fmt::format("lookup {} on {}: ", name, WithDefaultPort(config.server));
  if (Error err = ctx.Err()) {
    result.err = Error::Wrapf(prefix, err);
    return result;
  }
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  ares_getaddrinfo(channel.value.get(), name.c_str(), nullptr, &hints, OnAddrinfo, &outcome);
  Drive(ctx, channel.value.get(), outcome);
  if (Error err = ctx.Err(); err && (outcome.status == ARES_ECANCELLED || !outcome.done)) {
    result.err = Error::Wrapf(prefix, err);
  } else if (outcome.status != ARES_SUCCESS) {
    result.err = Error::Wrapf(prefix, Reason(outcome));
  } else if (outcome.addresses.empty()) {
    result.err = Error::Wrapf(prefix, ErrNoAnswer());
  } else {
    result.value = std::move(outcome.addresses);
  }
  return result;
}

}  // namespace vantlib::dns
