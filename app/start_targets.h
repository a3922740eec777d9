#pragma once

#include <string>

#include "app/diagnose/run_targets.h"
#include "vantlib/base/product.h"

namespace corvanta {

// Where this build aims, chosen once at start-up: what the library is handed and what
// `diagnose` runs against. Each executable links one definition: the shipped build's
// (start_targets_production.cc) takes its build settings as they are; the test-world build's
// (start_targets_testworld.cc) lets the test that starts it name a world of its own.
struct StartTargets {
  vantlib::ProductSettings library;
  diagnose::RunTargets run;  // without a log path, which the command's flag gives
  std::string problem;       // why the targets could not be chosen; empty when they were
};

StartTargets ChooseStartTargets();

}  // namespace corvanta
