// service start|stop --product ID
#include "commands.h"

namespace vexahost {

int RunServiceCommand(Session& session, const ParsedCommand& command, Report& report) {
  const std::string productText = command.Value("--product");
  const auto product = ProductId(productText, report);
  if (!product) return kExitUsage;
  if (const int opened = session.OpenHost(); opened != kExitOk) return opened;
  const bool stop = command.spec->id == CommandId::kServiceStop;
  // Whether an earlier command of this lifetime made the product's context.
  const bool hadContext = session.ProductsWithContext().count(*product) != 0;
  report.Output()["product"] = productText;
  const int code = ServiceStep(session, stop ? "stop" : "start", *product, report);
  if (code != kExitOk && stop && !hadContext) {
    report.Error("the product " + productText +
                 " has no context in this host lifetime, so there is no service " + "to stop" +
                 (session.InShell() ? ": start it first in this shell"
                                    : ": each vexahost command is a whole host lifetime, and the service an "
                                      "earlier command started stopped with that command's shutdown; run "
                                      "start, send and stop in one lifetime with 'vexahost shell'"));
  }
  return code;
}

}  // namespace vexahost
