#include "vantlib/bugsnag/state.h"

#include "vantlib/base/build_settings.h"
#include "vantlib/bugsnag/metadata.h"

namespace vantlib::bugsnag {

ReportingState& Reporting() {
  // Never destroyed: reports may still be sent while the process exits.
  static ReportingState* state = [] {
    auto* s = new ReportingState;
    s->settings.releaseStage = "production";
    s->settings.synchronous = true;
    s->settings.autoCaptureSessions = true;
    s->settings.hostname = HostName();
    s->settings.notifyEndpoint = corvanta::Settings().notify_endpoint;
    s->settings.sessionsEndpoint = corvanta::Settings().sessions_endpoint;
    s->settings.logger = DiscardText;
    return s;
  }();
  return *state;
}

}  // namespace vantlib::bugsnag
