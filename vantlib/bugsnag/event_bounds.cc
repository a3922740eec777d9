/*
 * Cuts an event down to given bounds and serialises it to a body of limited size. BoundedEventBody
 * first applies the ordinary bounds, measures the resulting JSON, and applies the tight bounds if
 * that is still too large.
 */
#include "vantlib/bugsnag/event_bounds.h"

#include <utility>

#include "vantlib/base/bounded_text.h"
#include "vantlib/bugsnag/payload.h"

namespace vantlib::bugsnag {
namespace {

void BoundText(std::string& text, size_t limit) {
  if (text.size() > limit) text = text::KeepHeadAndTail(text, limit);
}

void BoundMetaData(MetaData& meta_data, const EventBounds& bounds) {
  // Built anew because the names are map keys, which cannot be changed in place. Names that become
  // equal once cut share an entry, and the later value stays.
  MetaData bounded;
  size_t entries = 0;
  for (auto& [tab, values] : meta_data) {
    for (auto& [key, value] : values) {
      // Leaves the inner loop alone, but each later tab stops here at its first value, so tabs
      // past the limit do not appear in the result.
      if (entries == bounds.entries) break;
      ++entries;
      std::string tab_name = tab, key_name = key;
      BoundText(tab_name, bounds.text);
      BoundText(key_name, bounds.text);
      BoundText(value, bounds.text);
      bounded[tab_name][key_name] = std::move(value);
    }
  }
  meta_data = std::move(bounded);
}

std::string Body(const Event& event, const NotifierSettings& settings) {
  // Peers' bytes are not always UTF-8, which JSON must be.
  return EventPayload(event, settings).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void BoundEvent(Event& event, const EventBounds& bounds) {
  BoundText(event.error.message, bounds.message);
  BoundText(event.error_class, bounds.text);
  auto& frames = event.error.stacktrace;
  if (frames.size() > bounds.frames) frames.resize(bounds.frames);
  for (auto& frame : frames) {
    BoundText(frame.file, bounds.text);
    BoundText(frame.method, bounds.text);
  }
  BoundMetaData(event.meta_data, bounds);
  for (std::string* field : {&event.user.id, &event.user.name, &event.user.email}) BoundText(*field, bounds.text);
}

// Takes the event by value, so the caller's copy is not cut.
std::string BoundedEventBody(Event event, const NotifierSettings& settings) {
  BoundEvent(event, kEventBounds);
  std::string body = Body(event, settings);
  if (body.size() <= kMaxPayloadBytes) return body;
  // The tight texts come to about 4096 + 16*2*256 + 16*3*256 + 4*256 = 25600 bytes, or 153600 when
  // each byte escapes to six, well below 524288.
  BoundEvent(event, kTightEventBounds);
  return Body(event, settings);
}

}  // namespace vantlib::bugsnag
