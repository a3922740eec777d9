#pragma once

#include <cstddef>
#include <string>

#include "vantlib/bugsnag/notifier.h"

// What one report may carry. Its message quotes peers and programs (a failed traceroute's
// output, a crash's text) and its metadata comes from files and commands of the host: a
// report stays the size of a report whatever they hold.
namespace vantlib::bugsnag {

struct EventBounds {
  size_t message;  // bytes of the error message, start and end kept (text::KeepHeadAndTail)
  size_t text;     // bytes of every other text: error class, tab names, metadata keys and
                   // values, user fields, the file and function of a frame
  size_t frames;   // stack frames, from the innermost
  size_t entries;  // metadata entries over all tabs
};

// Room for an ordinary report whole: a failed traceroute's message with a long route in it,
// the program's own crash stack (at most 64 frames), a handful of metadata entries.
inline constexpr EventBounds kEventBounds{.message = 32 * 1024, .text = 1024, .frames = 128, .entries = 64};

// The largest body sent. Escaping can make JSON six times the size of its text (a control
// byte becomes \u0001), so an event within kEventBounds may still exceed it; it is then sent
// within kTightEventBounds, which fit whatever the bytes.
inline constexpr size_t kMaxPayloadBytes = 512 * 1024;
inline constexpr EventBounds kTightEventBounds{.message = 4 * 1024, .text = 256, .frames = 16, .entries = 16};

// Cuts the event's texts, frames and metadata to `bounds`.
void BoundEvent(Event& event, const EventBounds& bounds);

// The JSON body of the event's report, at most kMaxPayloadBytes. Bytes that are not UTF-8
// are sent as U+FFFD.
std::string BoundedEventBody(Event event, const NotifierSettings& settings);

}  // namespace vantlib::bugsnag
