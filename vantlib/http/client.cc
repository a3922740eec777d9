#include "vantlib/http/client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "vantlib/base/ascii.h"
#include "vantlib/base/text_forms.h"
#include "vantlib/certpinning/dialer.h"
#include "vantlib/curl/curl_error.h"
#include "vantlib/dns/public_resolver.h"
#include "vantlib/http/curl_handles.h"
#include "vantlib/http/phase_watch.h"
#include "vantlib/http/road_reader.h"
#include "vantlib/http/route.h"
#include "vantlib/http/transfer_error.h"
#include "vantlib/http/url.h"

namespace vantlib::http {
namespace {

using namespace std::chrono_literals;

constexpr int kMaxRedirects = 10;
constexpr auto kConnectLimit = 30s;
constexpr auto kHandshakeLimit = 30s;
constexpr auto kFallbackDialLimit = 5s;
constexpr long kKeepAliveSeconds = 30;
constexpr long kIdleConnectionSeconds = 90;
constexpr auto kContinueWait = 1s;
constexpr auto kPollCap = 1s;
constexpr long kReceiveBufferBytes = 256 * 1024;  // fewer wake-ups on large bodies
// A redirect's body is read this far for the connection's sake, then left.
constexpr size_t kRedirectBodyDrain = 2048;

// The proxy's own connection is TLS (an https:// proxy URL).
bool ThroughTlsProxy(const Route& route) { return route.proxy && route.proxy->scheme == "https"; }

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The pool and the cookie store of one client, shared by its transfers under locks.
class SharedState {
 public:
  explicit SharedState(bool cookies) : handle_(curl_share_init()) {
    if (handle_ == nullptr) {
      err_ = Error::New("libcurl could not make a share handle");
      return;
    }
    // Without the locks, transfers on several threads would race on the pool.
    for (Error err :
         {curl::SetShareOption(handle_, CURLSHOPT_LOCKFUNC, static_cast<curl_lock_function>(Lock)),
          curl::SetShareOption(handle_, CURLSHOPT_UNLOCKFUNC, static_cast<curl_unlock_function>(Unlock)),
          curl::SetShareOption(handle_, CURLSHOPT_USERDATA, this),
          curl::SetShareOption(handle_, CURLSHOPT_SHARE, long{CURL_LOCK_DATA_CONNECT}),
          cookies ? curl::SetShareOption(handle_, CURLSHOPT_SHARE, long{CURL_LOCK_DATA_COOKIE}) : Error(),
          cookies ? curl::SetShareOption(handle_, CURLSHOPT_SHARE, long{CURL_LOCK_DATA_PSL}) : Error()}) {
      if (err && !err_) err_ = err;
    }
  }
  ~SharedState() { curl_share_cleanup(handle_); }
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;
  CURLSH* handle() const { return handle_; }
  // Why the share cannot be used; no transfer may run with it then.
  const Error& err() const { return err_; }

 private:
  // libcurl's callbacks: nothing may unwind through its C frames (a lock that fails ends
  // the process instead).
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) noexcept {
    static_cast<SharedState*>(self)->mutexes_[static_cast<size_t>(data)].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) noexcept {
    static_cast<SharedState*>(self)->mutexes_[static_cast<size_t>(data)].unlock();
  }
  CURLSH* handle_;
  Error err_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

// What one request/response exchange (one hop) collects.
struct Hop {
  CURL* easy = nullptr;
  BodyLimits limits;
  Route route;
  std::string body;
  size_t length = 0;  // of the body proper
  size_t discarded = 0;
  bool started = false;
  bool cut = false;             // more than limits.read bytes arrived
  bool left_unread = false;     // the transfer was stopped on purpose; the connection is closed
  std::string location;         // of a redirect whose body was started (libcurl forgets it then)
  bool failed_to_keep = false;  // the body could not be taken in (out of memory)
  TlsNote tls;
  char error_text[CURL_ERROR_SIZE] = {};

  // The limits for this answer, once its head is in: a redirect's body is not wanted.
  void Start() {
    started = true;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_header* header = nullptr;
    if (IsRedirect(static_cast<int>(status)) &&
        curl_easy_header(easy, "Location", 0, CURLH_HEADER, -1, &header) == CURLHE_OK && header->value[0]) {
      location = header->value;
      limits = BodyLimits{0, kRedirectBodyDrain, false, 0};
    } else if (limits.only_status != 0 && status != limits.only_status) {
      left_unread = true;
    }
  }

  // One piece of the body; false stops the transfer here. The body grows with what
  // arrives, never with what the server announces.
  bool Take(const char* data, size_t size) {
    if (!started) Start();
    if (left_unread) return false;
    size_t part = std::min(limits.read - length, size);
    if (limits.keep) body.append(data, part);
    length += part;
    cut = cut || part < size;
    discarded += size - part;
    if (discarded > limits.drain) {
      left_unread = true;
      return false;
    }
    return true;
  }
};

// libcurl's write callback: C frames above, so nothing may be thrown out of it (the
// handler itself allocates nothing).
size_t OnBody(char* data, size_t, size_t size, void* arg) {
  auto* hop = static_cast<Hop*>(arg);
  try {
    return hop->Take(data, size) ? size : 0;
  } catch (...) {
    hop->failed_to_keep = true;
  }
  return 0;
}

// libcurl's header callback, one header line at a time: the connection is up and still the
// transfer's, so its TLS facts can be noted. Takes every line.
size_t OnHeader(char*, size_t, size_t size, void* arg) noexcept {
  auto* hop = static_cast<Hop*>(arg);
  hop->tls.Take(hop->easy);
  return size;
}

// Wakes a transfer's poll when its context is cancelled; detached before the multi goes.
struct Waker {
  std::mutex mutex;
  CURLM* multi = nullptr;
};

struct TransferOutcome {
  CURLcode code = CURLE_OK;
  Error setup_err;          // set when libcurl refused to run the transfer (a multi call failed)
  Error refused_peer;       // set when libcurl asked to connect elsewhere than the route's first hop
  Error context_err;        // set when the context ended the transfer
  Error limit_err;          // set (with a time-out code) when connecting or the TLS handshake took too long
  PhaseWatch::Stage stage;  // where connection set-up stood when the transfer ended
  std::string peer;         // where the latest connection was to go, "IP:port"
};

// Runs one easy handle to completion, until `ctx` ends, or until a connection set-up limit
// is reached. The limits are timed here rather than by libcurl, whose connect time-out covers
// TCP and TLS together (its default of 300 s stays beyond every limit). While it waits, the
// connection's TLS facts are noted in `tls` once its handshake is done.
TransferOutcome RunTransfer(const Context& ctx, CURL* easy, const PhaseLimits& limits, const Route& route,
                            TlsNote& tls) {
  TransferOutcome outcome;
  PhaseWatch phases(limits, route);
  MultiHandle multi(curl_multi_init());
  if (!multi) {
    outcome.setup_err = Error::New("libcurl could not make a multi handle");
    return outcome;
  }
  if (Error err = phases.Attach(easy)) {
    outcome.setup_err = err;
    return outcome;
  }
  if (Error err = curl::MultiAnswer("curl_multi_add_handle", curl_multi_add_handle(multi.get(), easy))) {
    outcome.setup_err = err;
    (void)phases.Detach(easy);  // the transfer fails with the first refusal either way
    return outcome;
  }
  auto waker = std::make_shared<Waker>();
  waker->multi = multi.get();
  auto registration = ctx.OnCancel([waker] {
    std::lock_guard lock(waker->mutex);
    // Nobody waits on the answer here: a wake-up that fails leaves the poll to its cap.
    if (waker->multi) (void)curl_multi_wakeup(waker->multi);
  });
  for (;;) {
    int running = 0;
    if (Error err = curl::MultiAnswer("curl_multi_perform", curl_multi_perform(multi.get(), &running))) {
      outcome.setup_err = err;
      break;
    }
    bool done = false;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
      if (message->msg == CURLMSG_DONE) {
        outcome.code = message->data.result;
        done = true;
      }
    }
    if (done) break;
    if (Error err = ctx.Err()) {
      outcome.context_err = err;
      break;
    }
    ctx.ReportWait();
    tls.Take(easy);
    auto now = PhaseWatch::Clock::now();
    if (Error err = phases.Check(easy, now)) {
      outcome.code = CURLE_OPERATION_TIMEDOUT;
      outcome.limit_err = err;
      break;
    }
    auto wait = phases.PollTimeout(ctx.PollTimeout(kPollCap), now);
    if (Error err =
            curl::MultiAnswer("curl_multi_poll",
                              curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr))) {
      outcome.setup_err = err;
      break;
    }
  }
  outcome.stage = phases.Current(easy, PhaseWatch::Clock::now());
  outcome.peer = phases.LastPeer();
  outcome.refused_peer = phases.Refusal();
  {
    std::lock_guard lock(waker->mutex);
    waker->multi = nullptr;
  }
  // A handle left in the multi, or a hook left on it, must not outlive this call unnoticed.
  Error removed = curl::MultiAnswer("curl_multi_remove_handle", curl_multi_remove_handle(multi.get(), easy));
  Error detached = phases.Detach(easy);
  if (!outcome.setup_err) outcome.setup_err = removed ? removed : detached;
  return outcome;
}

long ResponseCode(CURL* easy) {
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

// Where a redirect of `url` leads; empty when the answer is none. libcurl only tells when
// the body was read to its end, so a redirect left unread is resolved here.
std::string RedirectTarget(CURL* easy, const Hop& hop, const std::string& url) {
  char* location = nullptr;
  curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
  if (location != nullptr) return location;
  if (hop.location.empty()) return "";
  return http::ResolveReference(url, hop.location).value;
}

}  // namespace

std::string OperationWord(const std::string& method) {
  std::string word = method;
  for (size_t i = 1; i < word.size(); ++i) word[i] = ascii::ToLower(word[i]);
  return word;
}

PhaseLimits OrdinaryClientLimits() { return PhaseLimits{kConnectLimit, kHandshakeLimit, {}}; }

PhaseLimits PinningClientLimits(NameLookup lookup) {
  return lookup == NameLookup::kPublicResolver ? PhaseLimits{{}, {}, kFallbackDialLimit} : PhaseLimits{};
}

struct Client::Impl {
  ClientOptions options;
  std::shared_ptr<const certpinning::Dialer> dialer;  // pinning clients
  SharedState shared;
  PhaseLimits limits;

  Error setup_err;  // no transfer of this client can run

  explicit Impl(const ClientOptions& opts) : options(opts), shared(opts.cookies) {
    setup_err = InitCurlOnce() ? shared.err() : Error::New("libcurl could not be initialised");
    bool pinning = options.pinning == Pinning::kOn;
    if (pinning) dialer = certpinning::NewDialerWithOptions(options.dialer);
    if (!options.tls) options.tls = certpinning::DefaultTLSConfig();
    limits = options.limits.value_or(pinning ? PinningClientLimits(options.lookup) : OrdinaryClientLimits());
  }

  // Where a hop to `url` connects; pinning clients never take a proxy.
  Route RouteOf(const ParsedURL& url) const { return RouteFor(url.scheme, url.host, url.port, !dialer); }

  // Settings of every transfer of this client. The error is the first one libcurl refused.
  Error Configure(CURL* easy, Hop& hop, certpinning::TLSSession& session) const {
    curl::Options set(easy);
    set.Set(CURLOPT_SHARE, shared.handle());
    set.Set(CURLOPT_NOSIGNAL, 1L);
    set.Set(CURLOPT_ERRORBUFFER, static_cast<char*>(hop.error_text));
    set.Set(CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(OnBody));
    set.Set(CURLOPT_WRITEDATA, &hop);
    set.Set(CURLOPT_HEADERFUNCTION, static_cast<curl_write_callback>(OnHeader));
    set.Set(CURLOPT_HEADERDATA, &hop);
    set.Set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    set.Set(CURLOPT_FOLLOWLOCATION, 0L);  // followed here, hop by hop
    set.Set(CURLOPT_PROTOCOLS_STR, "http,https");
    set.Set(CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
    set.Set(CURLOPT_EXPECT_100_TIMEOUT_MS, static_cast<long>(kContinueWait / 1ms));
    if (options.cookies) set.Set(CURLOPT_COOKIEFILE, "");  // in-memory engine
    if (dialer) {
      set.Add(dialer->Apply(easy, session));
      set.Set(CURLOPT_TCP_KEEPALIVE, 1L);
      return set.err();
    }
    // Ordinary transport: the proxy of the environment, chosen by libcurl's rules here so
    // that messages can name it, HTTP/2 offered.
    set.Set(CURLOPT_PROXY, hop.route.proxy ? hop.route.proxy->url.c_str() : "");
    set.Set(CURLOPT_NOPROXY, "");
    set.Add(certpinning::ApplyTLSConfig(easy, *options.tls));
    // The same trust decision as the pinning client's, without pins, wherever the platform's
    // verifier may overrule OpenSSL; elsewhere libcurl's own verification is that decision.
    // libcurl runs the hook on a TLS proxy's handshake too, and tells it apart from the
    // server's in no way the hook can see: through such a proxy, OpenSSL decides alone.
    if (certpinning::AsksPlatform(*options.tls) && !ThroughTlsProxy(hop.route)) {
      set.Add(certpinning::InstallTrustDecision(easy, *options.tls, session));
    } else if (!ThroughTlsProxy(hop.route)) {
      set.Add(certpinning::InstallNameObserver(easy, session));
    }
    set.Set(CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_2TLS});
    set.Set(CURLOPT_TCP_KEEPALIVE, 1L);
    set.Set(CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
    set.Set(CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
    return set.err();
  }

  // The settings of one hop's request: where it goes and what it asks.
  Error ConfigureRequest(CURL* easy, const std::string& method, const std::string& url, const Slist& resolve,
                         const Slist& headers) const {
    curl::Options set(easy);
    set.Set(CURLOPT_URL, url.c_str());
    if (resolve) set.Set(CURLOPT_RESOLVE, resolve.get());
    if (method == "HEAD") {
      set.Set(CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
      set.Set(CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (headers) set.Set(CURLOPT_HTTPHEADER, headers.get());
    return set.err();
  }

  // The cause of a failed exchange in this client's words.
  Error Cause(const Hop& hop, CURLcode code, const certpinning::TLSSession& session,
              const TransferOutcome& outcome) const {
    if (outcome.refused_peer) return outcome.refused_peer;
    if (outcome.context_err) return outcome.context_err;
    if (outcome.limit_err) return outcome.limit_err;
    if (session.failure) return session.failure;
    if (hop.failed_to_keep) return Error::New("out of memory for the response body");
    if (code == CURLE_COULDNT_CONNECT) {
      long os_errno = 0;
      curl_easy_getinfo(hop.easy, CURLINFO_OS_ERRNO, &os_errno);
      return Error::New(ConnectFailureText(hop.route, os_errno));
    }
    std::string text = hop.error_text[0] ? hop.error_text : curl_easy_strerror(code);
    // libcurl quotes a proxy text it cannot use whole, credentials included; settings are
    // checked before use, so this only guards against a difference in reading them.
    if (hop.route.proxy) text = WithoutProxySecrets(text, *hop.route.proxy, curl_easy_strerror(code));
    // libcurl's text may quote what the server sent, such as a certificate's name.
    return Error::New(text::Printable(curl::LowerFirstWord(text)));
  }

  // The same failure in a few words, for log lines and the status line.
  Failure Describe(const Hop& hop, CURLcode code, const certpinning::TLSSession& session,
                   const TransferOutcome& outcome, int status, std::chrono::milliseconds elapsed) const {
    if (outcome.refused_peer) {
      Failure failure =
          FailedIn(Phase::kConnect, hop.route.proxy ? "libcurl bypassed the proxy" : "libcurl chose a proxy");
      failure.elapsed = elapsed;
      return failure;
    }
    TransferFacts facts;
    facts.curl_code = code;
    curl_easy_getinfo(hop.easy, CURLINFO_OS_ERRNO, &facts.os_errno);
    curl_easy_getinfo(hop.easy, CURLINFO_SSL_VERIFYRESULT, &facts.verify_result);
    curl_easy_getinfo(hop.easy, CURLINFO_HTTP_CONNECTCODE, &facts.proxy_answer);
    facts.through_proxy = hop.route.proxy.has_value();
    facts.stage = outcome.stage.phase;
    facts.stage_limit = outcome.stage.limit;
    facts.limit_reached = static_cast<bool>(outcome.limit_err);
    facts.context_err = outcome.context_err;
    facts.pin_mismatch = session.failure.Is(certpinning::ErrBadCert());
    facts.tls_failure = session.failure;
    facts.status = status;
    std::string text = hop.error_text[0] ? hop.error_text : "";
    if (hop.route.proxy) text = WithoutProxySecrets(text, *hop.route.proxy, curl_easy_strerror(code));
    facts.error_text = text::Printable(curl::LowerFirstWord(text));
    facts.peer_names = session.peer_names;
    facts.peer_for_other_host = session.peer_for_other_host;
    facts.untrusted_issuer = session.untrusted_issuer;
    facts.elapsed = elapsed;
    Failure failure = DescribeTransferFailure(facts);
    if (hop.failed_to_keep) failure.cause = "out of memory for the response body";
    return failure;
  }

  // A pinning client follows redirects to https only: any other scheme would carry the
  // request over a connection that no pin guards.
  Error RefuseUnpinnable(const std::string& target) const {
    if (!dialer || ParseURL(target).scheme == "https") return Error();
    return Error::Wrapf(fmt::format("redirect to {} cannot be pinned: ", text::Quote(MaskedUrl(target))),
                        certpinning::ErrBadCert());
  }

  // With fallback DNS the host's addresses come from the public resolver.
  Error PinAddresses(const ClientRequest& request, const ParsedURL& url, Slist& resolve) const {
    if (options.lookup != NameLookup::kPublicResolver || dns::IsIpLiteral(url.host)) return Error();
    Expected<std::vector<std::string>> found = options.resolver
                                                   ? dns::LookupHostWith(request.ctx, url.host, *options.resolver)
                                                   : dns::LookupHost(request.ctx, url.host);
    if (found.err) return Error::Wrapf("dial tcp: ", found.err);
    std::string port = !url.port.empty() ? url.port : (url.scheme == "https" ? "443" : "80");
    std::string entry = url.host + ":" + port + ":";
    for (size_t i = 0; i < found.value.size(); ++i) {
      const std::string& address = found.value[i];
      entry += (i ? "," : "") + (address.find(':') != std::string::npos ? "[" + address + "]" : address);
    }
    if (!AppendTo(resolve, entry)) return Error::New("out of memory for the host's addresses");
    return Error();
  }
};

Client::Client(const ClientOptions& options) {
  InitCurlOnce();
  impl_ = std::make_unique<Impl>(options);
}
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

bool Client::pinning() const { return impl_->dialer != nullptr; }

ClientResponse Client::Do(const ClientRequest& request, const BodyLimits& limits) const {
  ClientResponse response;
  std::string method = request.method.empty() ? "GET" : request.method;
  std::string url = request.url;
  const auto start = std::chrono::steady_clock::now();
  auto since_start = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  };
  Road road;  // of the latest hop
  auto fail = [&](const Error& cause, Failure failure) {
    response = ClientResponse();
    // After a redirect `url` is the server's choice: masked and bounded like every URL shown.
    response.err = Error::Wrapf(fmt::format("{} {}: ", OperationWord(method), text::Quote(MaskedUrl(url))), cause);
    failure.elapsed = since_start();
    response.failure = std::move(failure);
    response.road = road;
    return response;
  };
  // A transfer libcurl would not set up as asked must not run at all.
  auto fail_setup = [&](const Error& cause) { return fail(cause, FailedIn(Phase::kRequest, cause.message())); };
  if (impl_->setup_err) return fail_setup(impl_->setup_err);
  for (int redirects = 0;; ++redirects) {
    ParsedURL parsed = ParseURL(url);
    if (parsed.err) return fail(parsed.err, FailedIn(Phase::kRequest, parsed.err.message()));
    if (parsed.scheme != "http" && parsed.scheme != "https") {
      Error err = Error::New(fmt::format("unsupported protocol scheme {}", text::Quote(parsed.scheme)));
      return fail(err, FailedIn(Phase::kRequest, err.message()));
    }
    if (Error err = request.ctx.Err()) {
      Failure failure = FailedIn(Phase::kRequest, err.Is(ErrDeadlineExceeded()) ? "timed out" : "cancelled");
      failure.deadline = err.Is(ErrDeadlineExceeded());
      return fail(err, failure);
    }
    Slist resolve;
    if (Error err = impl_->PinAddresses(request, parsed, resolve)) {
      Failure failure = FailedIn(Phase::kNameLookup, dns::LookupCause(err));
      failure.deadline = err.Is(ErrDeadlineExceeded());
      return fail(err, failure);
    }

    Hop hop;
    hop.limits = limits;
    hop.route = impl_->RouteOf(parsed);
    if (hop.route.proxy_err)
      return fail(hop.route.proxy_err, FailedIn(Phase::kProxySetting, hop.route.proxy_err.message()));
    EasyHandle easy(curl_easy_init());
    if (!easy) return fail_setup(Error::New("libcurl could not make a transfer handle"));
    hop.easy = easy.get();
    certpinning::TLSSession session;
    session.host = parsed.host;
    Slist headers;
    for (const auto& [name, value] : request.headers) {
      if (!AppendTo(headers, value.empty() ? name + ";" : name + ": " + value)) {
        return fail_setup(Error::New("out of memory for the request headers"));
      }
    }
    if (Error err = impl_->Configure(easy.get(), hop, session)) return fail_setup(err);
    if (Error err = impl_->ConfigureRequest(easy.get(), method, url, resolve, headers)) return fail_setup(err);

    TransferOutcome outcome = RunTransfer(request.ctx, easy.get(), impl_->limits, hop.route, hop.tls);
    if (outcome.setup_err) return fail_setup(outcome.setup_err);
    road = ReadRoad(easy.get(), hop.route, hop.tls, redirects, outcome.peer);
    int status = static_cast<int>(ResponseCode(easy.get()));
    bool failed = (outcome.context_err || outcome.code != CURLE_OK) && !hop.left_unread;
    auto failure_of_hop = [&] {
      return impl_->Describe(hop, outcome.code, session, outcome, status, since_start());
    };
    if (failed && status == 0) {
      return fail(impl_->Cause(hop, outcome.code, session, outcome), failure_of_hop());
    }
    std::string location = RedirectTarget(easy.get(), hop, url);
    if (IsRedirect(status) && !location.empty()) {
      if (failed) return fail(impl_->Cause(hop, outcome.code, session, outcome), failure_of_hop());
      if (Error err = impl_->RefuseUnpinnable(location)) {
        return fail(err, FailedIn(Phase::kRedirect, "redirect that cannot be pinned"));
      }
      if (redirects == kMaxRedirects) {
        url = location;
        return fail(Error::New(fmt::format("stopped after {} redirects", kMaxRedirects)),
                    FailedIn(Phase::kRedirect, "too many redirects"));
      }
      if ((status == 301 || status == 302 || status == 303) && method != "GET" && method != "HEAD") {
        method = "GET";
      }
      url = location;
      continue;
    }
    response.status = status;
    response.road = road;
    response.body = std::move(hop.body);
    response.body_cut = hop.cut;
    if (failed) {
      Error err = impl_->Cause(hop, outcome.code, session, outcome);
      if (hop.length < limits.read) {
        response.body.clear();
        response.body_err = err;
        response.failure = failure_of_hop();
      }
      // The rest of a body whose transfer failed cannot be drained either: the drain fails
      // with the same cause, whether the read before it did or not.
      response.drain_err = err;
    }
    return response;
  }
}

std::unique_ptr<Client> NewClient(Pinning pinning, NameLookup lookup, std::optional<PhaseLimits> limits) {
  ClientOptions options;
  options.pinning = pinning;
  options.lookup = lookup;
  options.limits = limits;
  options.dialer.tracer = certpinning::DefaultTracer();
  return std::make_unique<Client>(options);
}

}  // namespace vantlib::http
