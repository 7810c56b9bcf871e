#pragma once

#include <tclap/CmdLine.h>

#include <atomic>
#include <string>

#include "app/options/TclapOutput.h"
#include "ryvpal/Gettext.h"
#include "ryvpal/QuitHandler.h"
#include "ryvpal/RyvPal.h"

namespace ryv {

// The frame of a command-line program: it starts the platform layer, owns
// the command-line parser and the exit code, and runs the program's steps.
class AppBase : public IQuitHandler {
 public:
  // When the platform layer starts its signal handler thread.
  enum class SignalHandler { AtStart, Deferred };

  // `localeSelector` as for Locale::setLocale.
  AppBase(int argc, char** argv, SignalHandler signalHandler, int localeSelector);
  ~AppBase() override;
  AppBase(const AppBase&) = delete;
  AppBase& operator=(const AppBase&) = delete;

  // Tells that the process was asked to quit and ends it with exit code 3
  // at once.
  void onQuit() override;

  // Registers the object as a quit handler, registers the switches, parses
  // and runs; returns the exit code. With `catchAll` exceptions are reported
  // here and give exit code 4; without, ours travel on. Quit requests before
  // it wait for it (or for a handler a constructor registers).
  int execute(bool catchAll);

  // Written by the main thread and by quit handlers in the signal handler
  // thread.
  std::atomic<int> exitCode{0};

 protected:
  virtual void addSwitches() {}
  virtual std::string getDescription() = 0;
  virtual std::string getVersion() { return "<none>"; }
  // Runs the parser over argv; help, version and parse errors end the
  // process (exit codes 0, 0 and 1).
  virtual void parse();
  virtual void run() = 0;

  const RyvPal& platform() const { return ryvPal_; }
  RyvPal& platform() { return ryvPal_; }

  const int argc;
  char** const argv;

 private:
  void reportCaught(const std::string& report);

  RyvPal ryvPal_;
  Gettext tclapDomain_;
  TclapOutput output_;

 protected:
  TCLAP::CmdLine cmd;
};

}  // namespace ryv
