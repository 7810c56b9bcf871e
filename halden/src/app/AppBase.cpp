#include "app/AppBase.h"

#include <iostream>
#include <vector>

#include "InstallerText.h"
#include "ryvpal/Exception.h"
#include "ryvpal/proc/Exit.h"

namespace ryv {

AppBase::AppBase(int argc, char** argv, SignalHandler signalHandler, int localeSelector)
    : argc(argc),
      argv(argv),
      ryvPal_(true, signalHandler == SignalHandler::Deferred, localeSelector),
      tclapDomain_("tclap"),
      cmd("", ' ', "", true) {
  cmd.setOutput(&output_);
  cmd.getProgramName() = tclapText("not_set_yet");
}

AppBase::~AppBase() {
  ryvPal_.removeQuitHandler(this);
}

void AppBase::onQuit() {
  std::cerr << '\n'
            << cmd.getProgramName() << ": " << palText("Exit request received") << std::endl;
  proc::exitNow(3);
}

int AppBase::execute(bool catchAll) {
  // Registered only now that the object is complete: the handler thread
  // must not call onQuit while a constructor is still writing the object.
  // A request that came before is handed over here.
  ryvPal_.addQuitHandler(this);
  struct Unregister {
    RyvPal& pal;
    AppBase* app;
    ~Unregister() { pal.removeQuitHandler(app); }
  } unregister{ryvPal_, this};
  try {
    addSwitches();
    parse();
    run();
    return exitCode;
  } catch (const Exception& e) {
    if (!catchAll) throw;
    reportCaught(fullReport(e));
  } catch (const std::exception& e) {
    if (!catchAll) throw;
    reportCaught(e.what());
  }
  return 4;
}

void AppBase::parse() {
  cmd.getVersion() = getVersion();
  cmd.getMessage() = getDescription();
  std::vector<std::string> arguments(argv, argv + argc);
  cmd.parse(arguments);
}

void AppBase::reportCaught(const std::string& report) {
  std::cerr << '\n'
            << cmd.getProgramName() << ": " << palText("Caught an exception:") << '\n'
            << report << std::endl;
}

}  // namespace ryv
