/*
 * Answers DNS queries over UDP on one background thread, which the constructor starts and the
 * destructor stops through a pipe. serve takes one datagram at a time, and answer turns it into a
 * reply by copying the header and question and patching flags and counts. The mutex guards the
 * records and the query list shared with the test's threads; the silent and error switches are
 * atomics, so they can change between queries.
 */
#include "tests/support/dns_stub.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "vantlib/base/ascii.h"

DnsStub::DnsStub() {
  fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);  // no SOCK_CLOEXEC or pipe2 on macOS
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::pipe(stop_pipe_) != 0) {
    throw std::runtime_error("dns stub: cannot bind");
  }
  for (int fd : {fd_, stop_pipe_[0], stop_pipe_[1]}) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

DnsStub::~DnsStub() {
  // The byte wakes a poll that has no time limit. The descriptors are closed only after the join,
  // while no thread uses them.
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(stop_pipe_[1], &byte, 1);
  thread_.join();
  for (int fd : {fd_, stop_pipe_[0], stop_pipe_[1]}) ::close(fd);
}

// Lookups use the lower-cased query name, so names must be added in lower case. Repeated calls
// give a name several addresses.
void DnsStub::AddA(const std::string& name, const std::string& ipv4) {
  std::lock_guard lock(mutex_);
  records_[name].push_back(ipv4);
}

std::vector<std::string> DnsStub::queries() const {
  std::lock_guard lock(mutex_);
  return queries_;
}

void DnsStub::serve() {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    ::poll(fds, 2, -1);
    if (fds[1].revents) return;
    char buffer[1500];
    sockaddr_in peer{};
    socklen_t peer_length = sizeof peer;
    ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &peer_length);
    // A DNS header takes 12 bytes; anything shorter, or a failed read, is ignored.
    if (n < 12) continue;
    std::string reply = answer(std::string(buffer, static_cast<size_t>(n)));
    if (reply.empty()) continue;
    ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), peer_length);
  }
}

// Builds the reply to one query; empty to stay silent.
std::string DnsStub::answer(const std::string& query) {
  size_t pos = 12;
  std::string name;
  while (pos < query.size() && query[pos] != 0) {
    size_t length = static_cast<unsigned char>(query[pos]);
    if (!name.empty()) name += '.';
    name += query.substr(pos + 1, length);
    pos += length + 1;
  }
  if (pos + 5 > query.size()) return "";
  name = vantlib::ascii::ToLower(name);
  uint16_t type = static_cast<uint16_t>((static_cast<unsigned char>(query[pos + 1]) << 8) |
                                        static_cast<unsigned char>(query[pos + 2]));
  std::vector<std::string> addresses;
  bool known = false;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the silent check, so a test also sees the queries left unanswered.
    queries_.push_back(name);
    auto it = records_.find(name);
    known = it != records_.end();
    if (known && type == 1) addresses = it->second;
  }
  if (silent_) return "";
  int rcode = error_rcode_ != 0 ? error_rcode_.load() : (known ? 0 : 3);
  std::string reply = query.substr(0, pos + 5);         // header and question
  reply[2] = static_cast<char>(0x81);                   // response, recursion desired
  reply[3] = static_cast<char>(0x80 | (rcode & 0x0f));  // recursion available
  reply[6] = 0;
  reply[7] = static_cast<char>(rcode == 0 ? addresses.size() : 0);
  // Authority and additional records of the query are not copied, so their counts must be zero.
  reply[8] = reply[9] = reply[10] = reply[11] = 0;
  if (rcode != 0) return reply;
  for (const auto& text : addresses) {
    in_addr address{};
    inet_pton(AF_INET, text.c_str(), &address);
    // 0xc00c points back to the name at offset 12; then come type A, class IN, a lifetime of 60
    // seconds and a data length of 4.
    const char record[] = {'\xc0', '\x0c', 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
    reply.append(record, sizeof record);
    reply.append(reinterpret_cast<const char*>(&address), 4);
  }
  return reply;
}
