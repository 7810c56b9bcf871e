#pragma once

#include <signal.h>

#include <memory>
#include <set>

#include "ryvpal/NoCopy.h"
#include "ryvpal/QuitHandler.h"
#include "ryvpal/signal/Handler.h"
#include "ryvpal/thread/Lock.h"

namespace ryv {

class RyvPalInit;

// Turns the quit signals into a quit request of the platform layer.
class QuitSignal : public signal::Handler::INotify {
 public:
  explicit QuitSignal(RyvPalInit& init) : init_(&init) {}
  void notify(int signal, const siginfo_t& info) override;

 private:
  RyvPalInit* init_;
};

// The signal set-up of the platform layer: the signals are blocked and, when
// signal handling is wanted, a "signal handler" thread turns SIGINT, SIGTERM
// and SIGHUP (unless ignored from the start) into quit requests.
class RyvPalInit : private NoCopy {
 public:
  // Whether the handler thread is still to be started by startSignalHandler();
  // until then the process shepherd cannot start either.
  bool isSignalHandlerDeferred() const { return deferred_; }
  // Starts a deferred handler thread.
  void startSignalHandler();
  // Forwards a quit request; called in the signal handler thread.
  virtual void dispatchQuit(int signal, const siginfo_t& info) = 0;

 protected:
  // Blocks the signals and prepares the quit request; the handler thread
  // starts with startHandlerUnlessDeferred().
  RyvPalInit(bool signalHandling, bool deferHandler);
  virtual ~RyvPalInit();
  // Starts the handler thread unless it is deferred; called once the object
  // that receives quit requests is complete.
  void startHandlerUnlessDeferred();
  // Stops and joins the handler thread.
  void stopSignalHandler();

 private:
  void createHandler();

  std::unique_ptr<signal::Handler> handler_;
  std::unique_ptr<QuitSignal> quitSignal_;
  bool deferred_;
};

// The platform singleton: its construction starts the platform layer, its
// destruction shuts it down, and it passes quit requests to the registered
// quit handlers.
class RyvPal : public RyvPalInit {
 public:
  // The one live instance, or null.
  static RyvPal* m_instance;

  // `localeSelector` as for Locale::setLocale.
  RyvPal(bool signalHandling, bool deferHandler, int localeSelector);
  ~RyvPal() override;

  // Registers `handler`. A quit request that came while no handler was
  // registered is handed to it at once, in the calling thread.
  void addQuitHandler(IQuitHandler* handler);
  // Removing a handler that was never added does nothing.
  void removeQuitHandler(IQuitHandler* handler);
  // Calls every registered quit handler in pointer order; a handler that
  // raises is reported and the ones after it are skipped. With no handler
  // registered the request waits for the next one added.
  void dispatchQuit(int signal, const siginfo_t& info) override;
  // The signal of the quit request being dispatched, with its sender; for
  // the quit handlers while they run.
  const siginfo_t& quitRequest() const { return quitRequest_; }

 private:
  thread::Lock lock_;
  // Calls the handlers under lock_; reports one that raises.
  void callHandlers();

  std::set<IQuitHandler*> quitHandlers_;
  siginfo_t quitRequest_{};
  // A request came while no handler was registered.
  bool quitPending_ = false;
};

// Reports the exception nobody caught and aborts; the process's terminate
// handler from platform start-up on.
[[noreturn]] void ryvpal_terminate();

}  // namespace ryv
