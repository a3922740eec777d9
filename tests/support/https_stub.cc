/*
 * Runs the stub script as a child process and talks to it through files in a temporary directory:
 * the config goes in, the request log comes out. The constructor blocks until the script prints
 * its ready line, which carries the port. If that fails, error() is set and the port stays 0, so
 * callers check error() before using a URL.
 */
#include "tests/support/https_stub.h"

#include <unistd.h>

#include <cstdio>
#include <sstream>

namespace corvanta::testing {

using namespace std::chrono_literals;

HttpsStub::HttpsStub(const Options& options, const nlohmann::json& config) : options_(options) {
  // Written before the start, so the path handed to the script already exists.
  SetConfig(config);
  std::vector<std::string> args = {CORVANTA_SOURCE_DIR "/testworld/https_stub.py",
                                   "--host",
                                   options.host,
                                   "--port",
                                   "0",
                                   "--config",
                                   dir_.Path("config.json"),
                                   "--log",
                                   dir_.Path("requests.jsonl")};
  if (!options.cert_chain.empty()) {
    args.insert(args.end(), {"--cert", options.cert_chain, "--key", options.key});
  }
  // The system interpreter: PATH may lead to a slow-starting wrapper script first.
  const std::string python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  WatchedProcess::Options process;
  process.argv = {python};
  process.argv.insert(process.argv.end(), args.begin(), args.end());
  // Kept for the error message when the server does not come up.
  process.collect_stderr = true;
  process_ = std::make_unique<WatchedProcess>(process);
  auto ready = [](const std::string& line) { return line.find("\"ready\"") != std::string::npos; };
  if (!process_->WaitForLine(ready, 30s)) {
    error_ = "https_stub.py did not get ready\n" + process_->ErrorText();
    return;
  }
  // WaitForLine only tells that the line came, so it is looked up again for its port.
  for (const std::string& line : process_->Lines()) {
    if (ready(line)) port_ = nlohmann::json::parse(line).at("port").get<int>();
  }
}

std::string HttpsStub::base_url() const {
  std::string host = options_.host.find(':') != std::string::npos ? "[" + options_.host + "]" : options_.host;
  return (options_.cert_chain.empty() ? "http://" : "https://") + host + ":" + std::to_string(port_);
}

void HttpsStub::SetConfig(const nlohmann::json& config) {
  // Written beside the old file and renamed over it, so a reader finds either config whole, never
  // half of one.
  dir_.WriteFile("config.json.new", config.dump());
  std::rename(dir_.Path("config.json.new").c_str(), dir_.Path("config.json").c_str());
}

std::vector<nlohmann::json> HttpsStub::Requests() const {
  std::vector<nlohmann::json> requests;
  std::istringstream lines(ReadFileText(dir_.Path("requests.jsonl")));
  for (std::string line; std::getline(lines, line);) {
    // With exceptions off, a line that is not valid JSON becomes a discarded value and still takes
    // its place in the list.
    if (!line.empty()) requests.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return requests;
}

}  // namespace corvanta::testing
