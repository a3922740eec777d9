#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A tiny in-process DNS server on 127.0.0.1 (ephemeral UDP port) for resolver tests:
// A queries for known names get their IPv4 answers, AAAA queries for known names an empty
// answer, unknown names NXDOMAIN; in silent mode it answers nothing; with an error RCODE set,
// every reply carries it and no records. Stops on destruction.
class DnsStub {
 public:
  DnsStub();
  ~DnsStub();
  DnsStub(const DnsStub&) = delete;
  DnsStub& operator=(const DnsStub&) = delete;

  void AddA(const std::string& name, const std::string& ipv4);  // name without trailing dot
  void SetSilent(bool silent) { silent_ = silent; }
  void SetErrorAnswer(int rcode) { error_rcode_ = rcode; }  // 0: the usual answers

  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Names asked for so far, lower case, in arrival order.
  std::vector<std::string> queries() const;

 private:
  void serve();
  std::string answer(const std::string& query);

  int fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<bool> silent_ = false;
  std::atomic<int> error_rcode_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> records_;
  std::vector<std::string> queries_;
  std::thread thread_;
};
