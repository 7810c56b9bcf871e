#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "ryvpal/NoCopy.h"
#include "ryvpal/thread/Condition.h"
#include "ryvpal/thread/Id.h"
#include "ryvpal/time/Clock.h"

namespace ryv::thread {

// A POSIX thread with an explicit life cycle:
//   BURIED -create-> CREATED -run-> STARTING -> RUNNING -> RETURNED -join-> BURIED
// A detached thread goes from STARTING to RUNNING_DETACHED and stays there.
// Joining a CREATED thread ends it without calling the entry function. An
// exception escaping the entry function is reported on standard error and
// ends only the thread. Destroying a CREATED or RETURNED thread joins it;
// owners stop and join running threads before destroying them.
class BasicThread : private NoCopy {
 public:
  static constexpr int CREATED = 0;
  static constexpr int STARTING = 1;
  static constexpr int RUNNING = 2;
  static constexpr int RETURNED = 3;
  static constexpr int BURIED = 4;
  static constexpr int RUNNING_DETACHED = 5;

  static constexpr std::size_t kDefaultStackSize = 512 * 1024;

  using Entry = void (*)(void* argument);

  // A thread that will call `entry` with `argument`. A name shorter than 16
  // characters becomes the kernel's name of the thread. `stackSize` 0 means
  // kDefaultStackSize.
  BasicThread(Entry entry, const std::string& name, void* argument, bool detached = false,
              std::size_t stackSize = 0);
  virtual ~BasicThread();

  // Creates the native thread, which waits for run() or join(); the first
  // step of run(), for callers that create early and start later.
  void create();
  // Starts the thread, creating it first when it is BURIED.
  void run();
  // Waits for the thread to end; it is BURIED afterwards and may run again.
  void join();
  // Cancels the thread unless it has returned, then joins it.
  void kill();
  // Waits out a start in progress; raises RuntimeError unless the thread runs
  // or has returned.
  Id id() const;
  static void yield();

  const std::string& name() const { return name_; }

 protected:
  // The condition whose mutex guards the state (and a subclass's own state);
  // every change of guarded state is followed by condition().signalAll().
  Condition& condition() const { return condition_; }

  // The following need the condition's mutex held.
  int stateLocked() const { return state_; }
  // Waits out STARTING; raises RuntimeError when the thread does not exist.
  void awaitStarted() const;
  bool calledFromThread() const;

 private:
  static void* native_thread_entry(void* object);
  // Calls the entry function, reporting what escapes it.
  void callEntry(std::int32_t friendlyId);
  void createLocked();
  // Whether a native join is needed.
  bool prepareJoin();
  void assertJoinable(const char* operation) const;
  [[noreturn]] static void throwGetIdError();

  // System-specific parts.
  void nativeCreate();
  void nativeJoin();
  void nativeCancel();
  void destroyAttributes();
  static void nameCaller(const std::string& name);
  static std::int32_t callerFriendlyId();
  static void detachCaller();

  pthread_t handle_{};
  pthread_attr_t attributes_;
  std::int32_t friendlyId_ = -1;
  std::string name_;
  mutable Condition condition_;
  int state_ = BURIED;
  Entry entry_;
  void* argument_;
  bool detached_;
};

// A thread that runs an object implementing IThread.
class CppThread : public BasicThread {
 public:
  class IThread {
   public:
    // The thread's work; `thread` is the thread running it.
    virtual void run(CppThread& thread) = 0;
    virtual ~IThread() = default;
  };

  // `target` must outlive the thread.
  CppThread(IThread& target, const std::string& name, bool detached = false,
            std::size_t stackSize = 0);
  ~CppThread() override = default;

  virtual bool isCoop() const { return false; }

  // The entry function: runs the target of the CppThread `thread`.
  static void threadRelay(void* thread);

 private:
  IThread* target_;
};

// A thread whose work can be paused, put to sleep and woken from outside. The
// work cooperates by calling pause() and sleep() and by polling request().
class CoopThread : public CppThread::IThread, public CppThread {
 public:
  class ICoopThread {
   public:
    virtual void run() = 0;
    virtual ~ICoopThread() = default;
  };

  // Cooperative states.
  static constexpr int COOP_RUNNING = 0;
  static constexpr int COOP_RETURNED = 1;
  static constexpr int COOP_PAUSED = 2;  // inside pause() or sleep()

  // Requests to the work.
  static constexpr int REQUEST_CONTINUE = 0;
  static constexpr int REQUEST_WAKE_UP = 1;
  static constexpr int REQUEST_PAUSE = 2;

  // `work` must outlive the thread.
  CoopThread(ICoopThread& work, const std::string& name, bool detached = false,
             std::size_t stackSize = 0);

  bool isCoop() const override { return true; }

  // Starts the thread with the work running and no request pending.
  void run();

  // Called by the thread itself (else UsageError).
  // Stays paused while a pause is requested.
  void pause();
  // Stays paused until `deadline` (monotonic clock) or a request: true when a
  // request ended the sleep, false at the deadline or when a request was
  // already pending.
  bool sleep(const time::Time& deadline);

  // Called by other threads.
  // Asks the work to pause at its next pause().
  void requestPause();
  void resume();
  // Ends a pause or sleep and asks the work to return.
  void wakeUp();
  // These three must not be called by the thread itself (UsageError).
  void waitPaused();
  void waitRunning();
  void waitReturned();

  // The pending request (REQUEST_...).
  int request() const;

 private:
  // The thread body: runs the work, then marks it returned.
  void run(CppThread& thread) override;
  void markReturned();
  void assertCalledFromThread(const char* operation) const;
  void assertForeignCaller(const char* text, const char* operation) const;

  ICoopThread* work_;
  int coopState_ = COOP_RUNNING;
  int request_ = REQUEST_CONTINUE;
};

}  // namespace ryv::thread
