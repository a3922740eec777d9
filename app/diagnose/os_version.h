#pragma once

#include <string>
#include <string_view>

namespace corvanta::diagnose {

// The operating system's name and version as a person reads them ("macOS 14.5", "Debian
// GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64"); what cannot be read is left out.
std::string OsVersion();

// The PRETTY_NAME of an os-release file's text, unquoted; empty when it has none.
std::string OsReleaseName(std::string_view os_release);

}  // namespace corvanta::diagnose
