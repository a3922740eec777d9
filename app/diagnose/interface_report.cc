#include "app/diagnose/interface_report.h"

#include "app/console/printer.h"
#include "app/diagnose/cause_log.h"
#include "app/diagnose/interfaces.h"
#include "vantlib/base/text_forms.h"

namespace corvanta::diagnose {
using console::Color;

vantlib::Error NetworkConfigurationConsole(const vantlib::Context& /*ctx*/, const console::Printer& out) {
  // The listing is one snapshot from the kernel and waits on nothing that a context or a time
  // limit could cut short.
  out.Print(Color::kCyan, "\n--- Validating host network interfaces ---\n");
  vantlib::Expected<std::vector<Interface>> list = ListInterfaces();
  if (list.err) {
    CauseEvent("interfaces").Str("cause", list.err.message()).Msg("interface listing failed");
    RunFailures().Add("interfaces", {vantlib::http::Phase::kNone, list.err.message(), ""});
    return vantlib::Error::Wrapf("getting interfaces: ", list.err);
  }
  for (const Interface& ifc : list.value) {
    out.Printf(Color::kWhite, "{}  mtu:{}  flags:{}", ifc.name, ifc.mtu, vantlib::text::WordList(ifc.flags));
    for (const std::string& address : ifc.addresses) out.Printf(Color::kWhite, "    {}", address);
    if (!ifc.hardware_addr.empty()) out.Printf(Color::kWhite, "    ether {}", ifc.hardware_addr);
  }
  return {};
}

}  // namespace corvanta::diagnose
