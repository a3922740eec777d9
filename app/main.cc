#include <string>
#include <vector>

#include "app/cli/root.h"

int main(int argc, char** argv) {
  // Error reporting is configured here, first of all.
  corvanta::cli::PrintBanner();
  corvanta::cli::Actions actions{
      // Stand-in until the diagnosis is built in: fails, and never claims that it ran.
      .diagnose = [](const std::string&) {
        return vantlib::Error::New("diagnose is not available in this build");
      },
  };
  return corvanta::cli::Run(std::vector<std::string>(argv, argv + argc), actions,
                            {vantlib::StdoutWriter(), vantlib::StderrWriter()});
}
