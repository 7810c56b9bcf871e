/*
 * Sets up and tears down the platform layer. RyvPalInit blocks signals, creates the quit signal
 * and holds back the process shepherd while the handler is deferred; RyvPal then starts the
 * handler, publishes itself as m_instance, runs the start-up steps and installs ryvpal_terminate.
 * SIGINT, SIGTERM and, unless hangups are ignored, SIGHUP reach dispatchQuit through QuitSignal;
 * under lock_ it calls every registered quit handler or keeps the request pending until the first
 * one is added. The destructor stops the handler, tears down the shepherd and closes the null
 * files.
 */
#include "ryvpal/RyvPal.h"

#include <cstdlib>
#include <exception>
#include <iostream>

#include "ryvpal/Errors.h"
#include "ryvpal/KernelModule.h"
#include "ryvpal/Locale.h"
#include "ryvpal/Report.h"
#include "ryvpal/UserInfo.h"
#include "ryvpal/fs/File.h"
#include "ryvpal/net/EthTool.h"
#include "ryvpal/proc/Env.h"
#include "ryvpal/proc/Shepherd.h"
#include "ryvpal/signal/Set.h"
#include "ryvpal/term/Terminal.h"
#include "ryvpal/time/Clock.h"

namespace ryv {

// Forwards to the object the quit signal was built for.
void QuitSignal::notify(int signal, const siginfo_t& info) {
  init_->dispatchQuit(signal, info);
}

RyvPalInit::RyvPalInit(bool signalHandling, bool deferHandler) : deferred_(deferHandler) {
  signal::blockSignals(signalHandling);
  // Without signal handling no QuitSignal exists, so createHandler is never called and handler_
  // stays null.
  if (signalHandling) quitSignal_ = std::make_unique<QuitSignal>(*this);
  // The shepherd's thread starts no earlier than the handler thread.
  proc::Shepherd::deferStart(deferred_);
}

void RyvPalInit::startHandlerUnlessDeferred() {
  if (!deferred_ && quitSignal_) createHandler();
}

RyvPalInit::~RyvPalInit() {
  // Releases the shepherd even when startSignalHandler was never called.
  proc::Shepherd::deferStart(false);
}

void RyvPalInit::startSignalHandler() {
  // Acts only once on a deferred object; later calls and non-deferred objects return at once.
  if (!deferred_) return;
  deferred_ = false;
  proc::Shepherd::deferStart(false);
  if (quitSignal_) createHandler();
}

void RyvPalInit::stopSignalHandler() {
  if (handler_) handler_->stop();
}

void RyvPalInit::createHandler() {
  handler_ = std::make_unique<signal::Handler>();
  handler_->add(SIGINT, quitSignal_.get());
  handler_->add(SIGTERM, quitSignal_.get());
  // A lost terminal is a quit request too, unless the run was started to
  // outlive it.
  if (!signal::Set::m_hangup_ignored) handler_->add(SIGHUP, quitSignal_.get());
  // All signals are registered before start is called.
  handler_->start(SIGUSR1);
}

RyvPal* RyvPal::m_instance = nullptr;

RyvPal::RyvPal(bool signalHandling, bool deferHandler, int localeSelector)
    : RyvPalInit(signalHandling, deferHandler) {
  // The handler thread dispatches quit requests to this object, so it starts
  // once the quit-handler set exists; signals arriving before stay pending.
  startHandlerUnlessDeferred();
  m_instance = this;
  Exception::configureBacktraces();
  fs::File::openNullFiles();
  Locale::setLocale(localeSelector);
  UserInfo::readProcessUsers();
  time::InitClock::start();
  term::Terminal::decideColors();
  std::string searchPath;
  proc::Env::get("PATH", searchPath);
  KernelModule::lookUpTools(searchPath, KernelModule::kLoaderFile);
  net::EthTool::lookUpTool(searchPath);
  // Installed only after every earlier step has succeeded; if one of them throws, the previous
  // terminate handler stays in place.
  std::set_terminate(ryvpal_terminate);
}

RyvPal::~RyvPal() {
  try {
    // Each step has its own try, so a ryv::Exception from one is reported and the following steps
    // still run.
    stopSignalHandler();
  } catch (const Exception& e) {
    reportOnStderr("Error stopping the signal handler:\n\n", e);
  }
  try {
    proc::Shepherd::teardown();
  } catch (const Exception& e) {
    reportOnStderr("Error stopping the process shepherd:\n\n", e);
  }
  fs::File::closeNullFiles();
  // Cleared last, after every teardown step.
  m_instance = nullptr;
}

void RyvPal::addQuitHandler(IQuitHandler* handler) {
  thread::ScopedLock locked(lock_);
  quitHandlers_.insert(handler);
  // A quit that arrived with no handlers registered goes to the first handler added, once;
  // clearing the flag keeps later handlers from receiving it.
  if (!quitPending_) return;
  quitPending_ = false;
  callHandlers();
}

void RyvPal::removeQuitHandler(IQuitHandler* handler) {
  thread::ScopedLock locked(lock_);
  quitHandlers_.erase(handler);
}

void RyvPal::dispatchQuit(int, const siginfo_t& info) {
  thread::ScopedLock locked(lock_);
  // Only the latest request is kept; a second signal overwrites the first.
  quitRequest_ = info;
  // A SIGTERM before any addQuitHandler is only marked pending here and is delivered from
  // addQuitHandler.
  if (quitHandlers_.empty()) {
    quitPending_ = true;
    return;
  }
  callHandlers();
}

// Both callers hold lock_. An Exception from one handler ends the loop, so the handlers after it
// in the set are not called for that event.
void RyvPal::callHandlers() {
  try {
    for (IQuitHandler* handler : quitHandlers_)
      handler->onQuit();
  } catch (const Exception& e) {
    reportOnStderr("Error processing quit event:\n\n", e);
  }
}

void ryvpal_terminate() {
  std::cerr << ">>> unhandled exception occured <<<\n" << std::endl;
  try {
    // Rethrowing lets the catch clauses tell the kind; with no current exception "unknown
    // exception type" is printed.
    if (const std::exception_ptr current = std::current_exception())
      std::rethrow_exception(current);
    std::cerr << "unknown exception type" << std::endl;
  } catch (const Exception& e) {
    std::cerr << "ryv::Exception:\n" << fullReport(e) << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "std::exception:\n\n" << e.what() << std::endl;
  } catch (...) {
    std::cerr << "unknown exception type" << std::endl;
  }
  std::cerr << "Terminating program\n" << std::endl;
  // Always ends the process after the report.
  std::abort();
}

}  // namespace ryv
