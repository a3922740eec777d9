/*
 * Asks c-ares whether the system hosts file lists a name under IPv4 or IPv6; a channel that cannot
 * be set up counts as not listed.
 */
#include "vantlib/dns/hosts_file.h"

#include <ares.h>
#include <netdb.h>
#include <sys/socket.h>

#include <mutex>

namespace vantlib::dns {

bool InHostsFile(const std::string& name) {
  static std::once_flag once;
  std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
  ares_options options{};
  options.lookups = const_cast<char*>("f");
  ares_channel channel = nullptr;
  if (ares_init_options(&channel, &options, ARES_OPT_LOOKUPS) != ARES_SUCCESS) return false;
  bool found = false;
  // A name may be listed for one family only, so IPv6 is tried when IPv4 finds nothing.
  for (int family : {AF_INET, AF_INET6}) {
    hostent* host = nullptr;
    if (ares_gethostbyname_file(channel, name.c_str(), family, &host) == ARES_SUCCESS) {
      found = true;
      ares_free_hostent(host);
      break;
    }
  }
  ares_destroy(channel);
  return found;
}

}  // namespace vantlib::dns
