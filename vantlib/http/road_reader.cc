#include "vantlib/http/road_reader.h"

#include <openssl/ssl.h>

#include <algorithm>

namespace vantlib::http {
namespace {

using std::chrono::microseconds;

microseconds TimeOf(CURL* easy, CURLINFO info) {
  curl_off_t time = 0;
  if (curl_easy_getinfo(easy, info, &time) != CURLE_OK) return microseconds(0);
  return microseconds(time);
}

// The time from `start` to `end` on libcurl's clock, none when `end` was never reached.
microseconds Between(microseconds start, microseconds end) {
  return end.count() > 0 ? std::max(end - start, microseconds(0)) : microseconds(0);
}

std::string HttpVersion(long version) {
  switch (version) {
    case CURL_HTTP_VERSION_1_0:
      return "1.0";
    case CURL_HTTP_VERSION_1_1:
      return "1.1";
    case CURL_HTTP_VERSION_2_0:
      return "2";
    case CURL_HTTP_VERSION_3:
      return "3";
    default:
      return "";
  }
}

std::string AddressOf(CURL* easy) {
  char* ip = nullptr;
  long port = 0;
  if (curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip) != CURLE_OK || ip == nullptr || *ip == '\0') return "";
  curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &port);
  std::string host(ip);
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return host + ":" + std::to_string(port);
}

}  // namespace

void TlsNote::Take(CURL* easy) noexcept {
  if (noted) return;
  try {
    curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
        info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr) {
      return;
    }
    auto* ssl = static_cast<SSL*>(info->internals);
    if (SSL_is_init_finished(ssl) != 1) return;
    version = SSL_get_version(ssl);
    const char* suite = SSL_get_cipher_name(ssl);
    cipher = suite ? suite : "";
    noted = true;
  } catch (...) {  // only told; the transfer goes on
  }
}

Road ReadRoad(CURL* easy, const Route& route, const TlsNote& tls, int redirects, const std::string& tried) {
  Road road;
  road.address = AddressOf(easy);
  if (road.address.empty()) road.address = tried;
  road.route = route.proxy ? route.proxy->Shown() : "direct";
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  road.status = static_cast<int>(status);
  long version = 0;
  curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
  if (status > 0) road.http = HttpVersion(version);
  if (tls.noted) {
    road.tls = tls.version;
    road.cipher = tls.cipher;
  }
  road.redirects = redirects;
  const microseconds lookup = TimeOf(easy, CURLINFO_NAMELOOKUP_TIME_T);
  const microseconds connected = TimeOf(easy, CURLINFO_CONNECT_TIME_T);
  const microseconds secured = TimeOf(easy, CURLINFO_APPCONNECT_TIME_T);
  const microseconds sent = TimeOf(easy, CURLINFO_PRETRANSFER_TIME_T);
  const microseconds answered = TimeOf(easy, CURLINFO_STARTTRANSFER_TIME_T);
  road.name_lookup = lookup;
  road.connect = Between(lookup, connected);
  road.tls_handshake = connected.count() > 0 ? Between(connected, secured) : microseconds(0);
  road.first_byte = Between(sent, answered);
  road.total = TimeOf(easy, CURLINFO_TOTAL_TIME_T);
  return road;
}

}  // namespace vantlib::http
