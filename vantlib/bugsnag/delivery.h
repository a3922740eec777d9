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
// Success is a 2xx answer.
Error Deliver(std::string_view url, std::string_view apiKey, std::string_view payloadVersion,
              const std::string& body, std::chrono::milliseconds limit = kDeliveryTimeLimit);

// The endpoint for a setting: `configured` when set, else the environment variable `variable`
// when it holds an http or https URL, else `fallback`.
std::string ResolveEndpoint(std::string_view configured, const char* variable,
                            std::string_view fallback);

}  // namespace vantlib::bugsnag
