#pragma once

#include <string>
#include <string_view>
#include <vector>

// The debug line that opens a diagnosis: what support asks first about the machine and the way
// it reaches the network, before any step runs.
namespace corvanta::diagnose {

// Writes the line when the log threshold is at debug or below; costs nothing otherwise.
//   version, commit          `version`, the tool's product version, and the commit it was built from
//   os, os_version, arch     the operating system's token, its name and version, the architecture
//   proxy, proxy_variable    the proxy HTTPS requests take ("direct", "http://host:port", or why
//                            the setting cannot be used) and the variable that names it;
//                            no_proxy "*" means direct
//   no_proxy                 the hosts reached without it
//   trust                    where trusted certificates come from
//   name_servers             the system resolver's name servers
void LogRunContext(const std::string& version);

// The name servers of a resolv.conf text, in order.
std::vector<std::string> NameServers(std::string_view resolv_conf);

}  // namespace corvanta::diagnose
