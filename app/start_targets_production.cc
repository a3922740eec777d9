// The shipped build aims where its build settings say, and nothing at run time changes that.
#include "app/build_settings.h"
#include "app/diagnose/diagnose_command.h"
#include "app/start_targets.h"

namespace corvanta {

StartTargets ChooseStartTargets() { return {LibrarySettings(), diagnose::BuiltInTargets(), ""}; }

}  // namespace corvanta
