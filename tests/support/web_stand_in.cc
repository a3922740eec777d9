/*
 * Runs the Python server script on a scenario written as JSON and learns everything about it from
 * its standard output. The constructor waits for "ready" and then takes the ports from the
 * "listening" lines collected by that time; request lines are searched later on demand. The free
 * functions start nothing: they only build the JSON pieces from which a test composes its
 * scenario.
 */
#include "tests/support/web_stand_in.h"

namespace corvanta::testing {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

const char* const kPython = "/usr/bin/python3";
constexpr auto kStartLimit = 20s;

std::string PkiFile(const std::string& name) { return std::string(CORVANTA_TESTWORLD_DIR) + "/pki/" + name; }

}  // namespace

WebStandIn::WebStandIn(const Json& scenario, const TempDir& dir) {
  std::string config = dir.WriteFile("world.json", scenario.dump(2));
  WatchedProcess::Options options;
  options.argv = {kPython, std::string(CORVANTA_SOURCE_DIR) + "/testworld/world.py", config};
  process_ = std::make_unique<WatchedProcess>(options);
  // On failure both port lists stay empty, so port() and udp_port() return 0.
  if (!process_->WaitForLine([](const std::string& l) { return l == "ready"; }, kStartLimit)) {
    failure_ = "world.py did not start";
    return;
  }
  for (const std::string& line : process_->Lines()) {
    if (!line.starts_with("listening ")) continue;
    int port = std::stoi(line.substr(line.rfind(':') + 1));
    (line.starts_with("listening udp ") ? udp_ports_ : ports_).push_back(port);
  }
}

WebStandIn::~WebStandIn() { process_->Stop(); }

// The search covers all lines collected since the start, so a request that arrived before the call
// also matches.
bool WebStandIn::WaitForRequest(const std::string& text, std::chrono::milliseconds timeout) {
  return process_->WaitForLine(
      [&](const std::string& l) { return l.rfind("request ", 0) == 0 && l.find(text) != std::string::npos; },
      timeout);
}

std::vector<std::string> WebStandIn::Requests() {
  std::vector<std::string> requests;
  for (const std::string& line : process_->Lines()) {
    if (line.rfind("request ", 0) == 0) requests.push_back(line);
  }
  return requests;
}

// The routes start as an empty object for the caller to fill in by path.
Json TlsServerEntry(const std::string& host, int port, const std::string& chain) {
  return Json{{"host", host},
              {"port", port},
              {"cert", PkiFile(chain + "-chain.pem")},
              {"key", PkiFile(chain + ".key")},
              {"routes", Json::object()}};
}

// Needed because JSON strings must be valid UTF-8 and dump throws on stray bytes. Byte 0xE9
// becomes 0xC3 0xA9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
std::string ByteText(const std::string& bytes) {
  std::string text;  // UTF-8
  // As signed char, bytes from 0x80 up would be negative and take the ASCII branch.
  for (unsigned char byte : bytes) {
    if (byte < 0x80) {
      text += static_cast<char>(byte);
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

namespace endpoint {
Json Respond(int status, const std::string& body) { return Json{{"status", status}, {"body", body}}; }
Json Redirect(const std::string& location) { return Json{{"redirect", location}, {"status", 302}}; }
Json RedirectChain(int hops, const std::string& location) {
  return Json{{"redirect", location}, {"count", hops}, {"status", 302}};
}
// The body has 100 of the 4096 announced bytes, so the reset comes while a client still expects
// 3996 more.
Json ResetMidBody(int status) {
  return Json{{"reset", true}, {"status", status}, {"content_length", 4096}, {"body", std::string(100, 'x')}};
}
Json Stall() { return Json{{"stall", true}}; }
Json Sequence(const std::vector<Json>& steps) { return Json{{"sequence", steps}}; }
Json Big(int64_t length, int status) { return Json{{"generate", length}, {"status", status}}; }
Json Endless(bool chunked, int status) {
  return Json{{"endless", true}, {"chunked", chunked}, {"status", status}};
}
Json Raw(const std::string& bytes) { return Json{{"raw", ByteText(bytes)}}; }
}  // namespace endpoint

}  // namespace corvanta::testing
