#pragma once

#include <string_view>

// The struct BuildSettings and the lengths of its lists (kConnectivityUrlsCount), made from the
// table of cmake/SettingsTable.cmake, where a setting is added.
#include "corvanta_build_settings.h"
#include "vantlib/base/product.h"

namespace corvanta {

// The product token of every request's User-Agent.
inline constexpr std::string_view kUserAgentName = "Corvanta-Agent";

// Defined by the generated settings source linked into each executable.
const BuildSettings& Settings();

// What the library is handed at start-up from these settings (also defined there).
vantlib::ProductSettings LibrarySettings();

}  // namespace corvanta
