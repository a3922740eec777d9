#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vantlib/base/context.h"
#include "vantlib/base/error.h"
#include "vantlib/certpinning/dialer_options.h"
#include "vantlib/dns/public_resolver.h"
#include "vantlib/http/failure.h"
#include "vantlib/http/phase_limits.h"
#include "vantlib/http/road.h"

namespace vantlib::http {

// Whether every TLS connection of a client must pass the pin check.
enum class Pinning { kOff, kOn };

// Where a client's host names are resolved: by the system, or through the public resolver
// (the fallback when the system's DNS is suspect).
enum class NameLookup { kSystem, kPublicResolver };

// How a client is built. NewClient covers the product's needs; tests and the platform
// default client set the rest.
struct ClientOptions {
  Pinning pinning = Pinning::kOff;
  NameLookup lookup = NameLookup::kSystem;
  certpinning::DialerOptions dialer;                        // pinning clients; absent fields take defaults
  std::shared_ptr<const certpinning::TLSClientConfig> tls;  // ordinary clients; null: DefaultTLSConfig()
  std::optional<dns::ResolverConfig> resolver;              // fallback DNS; absent: the public resolver
  bool cookies = true;                                      // a fresh in-memory store per client
  std::optional<PhaseLimits> limits;                        // absent: the client kind's own (below)
};

// The connection set-up limits of the client kinds: ordinary clients connect within 30 s
// and finish the TLS handshake within 30 s more; pinning clients have none of their own,
// except 5 s for both together with the public resolver.
PhaseLimits OrdinaryClientLimits();
PhaseLimits PinningClientLimits(NameLookup lookup);

struct ClientRequest {
  Context ctx = Context::Background();
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
};

// What a transfer does with a response body. The body proper is read up to `read` bytes
// (kept in memory, or with `keep` off only counted); up to `drain` more bytes are read and
// discarded so that the connection can be reused; anything past that is left unread and
// the connection closed. An announced length never reserves memory.
struct BodyLimits {
  size_t read = std::numeric_limits<size_t>::max();
  size_t drain = 0;
  bool keep = true;
  int only_status = 0;  // when set, the body of an answer with another status is left unread
};

struct ClientResponse {
  int status = 0;         // 0 when no response arrived
  std::string body;       // the body proper when kept: at most BodyLimits::read bytes
  bool body_cut = false;  // the body went on past BodyLimits::read
  // No response: `<Method> "URL": <cause>` (Go-style operation word, URL of the failing
  // hop), wrapping the cause (resolution, connect, TLS, pin check, redirect limit, context).
  Error err;
  Error body_err;   // the body could not be read up to the read limit
  Error drain_err;  // reading and discarding the rest failed (also after `body_err`)
  Failure failure;  // why `err` or `body_err` came about, in a few words
  Road road;        // the road the last hop took, whatever the outcome
};

// An HTTP client: one connection pool, one cookie store (public-suffix aware) and one
// transport configuration, alive as long as the client. Redirects are followed (at most 10;
// a pinning client follows https targets only, and fails with ErrBadCert on others); the
// body of a redirect is read no further than a few KiB. Every transfer can be cancelled
// through its request's context. Safe to use from several threads at once.
class Client {
 public:
  explicit Client(const ClientOptions& options);
  ~Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  ClientResponse Do(const ClientRequest& request, const BodyLimits& limits) const;

  bool pinning() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A pinning client (built-in pins, default tracer, never a proxy, HTTP/1.1) or an ordinary
// one (proxies from the environment, HTTP/2 offered), resolving names by `lookup`. `limits`
// replaces the kind's own connection set-up limits.
std::unique_ptr<Client> NewClient(Pinning pinning, NameLookup lookup,
                                  std::optional<PhaseLimits> limits = std::nullopt);

// The operation word of a method in client errors: "Get", "Post", ...
std::string OperationWord(const std::string& method);

}  // namespace vantlib::http
