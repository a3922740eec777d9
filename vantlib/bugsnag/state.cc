#include "vantlib/bugsnag/state.h"

#include "vantlib/base/product.h"
#include "vantlib/bugsnag/metadata.h"

namespace vantlib::bugsnag {

ReportingState& Reporting() {
  // Never destroyed: reports may still be sent while the process exits.
  static ReportingState* state = [] {
    auto* s = new ReportingState;
    s->settings.release_stage = "production";
    s->settings.auto_capture_sessions = true;
    s->settings.hostname = HostName();
    s->settings.notify_endpoint = CurrentProductSettings().notify_endpoint;
    s->settings.sessions_endpoint = CurrentProductSettings().sessions_endpoint;
    s->settings.logger = DiscardText;
    return s;
  }();
  return *state;
}

}  // namespace vantlib::bugsnag
