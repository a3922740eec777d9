#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "vantlib/base/error.h"

namespace vantlib::bugsnag {

// A delivery may take this long in all, connection included.
inline constexpr std::chrono::milliseconds kDeliveryTimeLimit{30000};

// The error of a key that is not 32 characters long; such a key is never sent.
const Error& ErrInvalidApiKey();

// POSTs one JSON body to `url` with the headers of the service's APIs, within `limit`.
// Success is a 2xx answer. A URL that ParseEndpoint refuses is never contacted.
Error Deliver(std::string_view url, std::string_view api_key, std::string_view payload_version,
              const std::string& body, std::chrono::milliseconds limit = kDeliveryTimeLimit);

}  // namespace vantlib::bugsnag
