#pragma once

#include <string>

namespace vantlib::dns {

// Whether the system hosts file names `name`: a lookup then answers from it without asking any
// resolver.
bool InHostsFile(const std::string& name);

}  // namespace vantlib::dns
