#include "app/diagnose/diagnose_command.h"

#include "app/diagnose/diagnose.h"
#include "app/diagnose/interrupt.h"

namespace corvanta::diagnose {

vantlib::Error RunDiagnoseCommand(const std::string& output_file) {
  InterruptCancel interrupt(vantlib::Context::Background());
  return RunDiagnoseConsole(interrupt.context(), output_file);
}

}  // namespace corvanta::diagnose
