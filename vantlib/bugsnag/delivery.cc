/*
 * Sends one JSON body by HTTP POST and turns the outcome into an Error. Deliver checks the key,
 * then the URL, and touches the network once both have passed; the transfer runs on the parsed URL
 * that ParseEndpoint returned. Transport failures and answers outside 2xx come back as errors that
 * name the target.
 */
#include "vantlib/bugsnag/delivery.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>

#include "vantlib/bugsnag/endpoint.h"
#include "vantlib/bugsnag/payload.h"
#include "vantlib/curl/curl_error.h"
#include "vantlib/http/curl_handles.h"

namespace vantlib::bugsnag {
namespace {

// Claims the whole block as consumed, since libcurl aborts a transfer whose callback returns less.
// Without a callback the answer would be written to standard output.
size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

const Error& ErrInvalidApiKey() {
  static const Error error = Error::Sentinel("API key must be 32 characters");
  return error;
}

Error Deliver(std::string_view url, std::string_view api_key, std::string_view payload_version,
              const std::string& body, std::chrono::milliseconds limit) {
  if (api_key.size() != 32) return ErrInvalidApiKey();
  // The settings were checked when the program was built; this holds whatever they say.
  Endpoint endpoint = ParseEndpoint(url);
  if (endpoint.err) return endpoint.err;
  if (!http::InitCurlOnce()) return Error::New("unable to initialise libcurl");
  http::EasyHandle handle(curl_easy_init());
  if (!handle) return Error::New("unable to create HTTP handle");

  http::Slist headers;
  for (const std::string& header :
       {std::string("Content-Type: application/json"), fmt::format("Bugsnag-Api-Key: {}", api_key),
        fmt::format("Bugsnag-Payload-Version: {}", payload_version),
        fmt::format("Bugsnag-Sent-At: {}", FormatUtcMillis(std::chrono::system_clock::now()))}) {
    if (!http::AppendTo(headers, header)) return Error::New("unable to build HTTP headers");
  }

  std::string target(url);
  CURL* h = handle.get();
  curl::Options options(h);
  // Handing over the checked parse, not the text, rules out that a second parse finds another host
  // than the one approved.
  options.Set(CURLOPT_CURLU, endpoint.url.get());
  // Plain http goes straight to the loopback address: through a proxy named in the
  // environment, the report would leave the machine in clear text.
  if (endpoint.loopback) options.Set(CURLOPT_NOPROXY, "*");
  options.Set(CURLOPT_HTTPHEADER, headers.get());
  // libcurl keeps this pointer without copying, so body has to outlive the transfer. With the size
  // given below, it does not look for a terminating zero.
  options.Set(CURLOPT_POSTFIELDS, body.data());
  options.Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  options.Set(CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  // Keeps libcurl from using signals for its timeouts, which does not go well with threads.
  options.Set(CURLOPT_NOSIGNAL, 1L);
  options.Set(CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(DiscardBody));
  // The narrower rule, plain http to loopback alone, has been applied by ParseEndpoint.
  options.Set(CURLOPT_PROTOCOLS_STR, "http,https");
  if (options.err()) return Error::Wrapf(fmt::format("unable to deliver to {}: ", target), options.err());

  CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    return Error::New(fmt::format("unable to deliver to {}: {}", target, curl_easy_strerror(code)));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // Redirects are not followed, so a 302 ends here as a failure.
  if (status < 200 || status > 299) {
    return Error::New(fmt::format("unable to deliver to {}: HTTP status {}", target, status));
  }
  return Error();
}

}  // namespace vantlib::bugsnag
