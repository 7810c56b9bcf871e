/*
 * Runs an IThread target on a BasicThread: the constructor passes threadRelay and this as the
 * entry and argument, and the relay calls the target's run with the CppThread.
 */
#include "ryvpal/thread/Thread.h"

namespace ryv::thread {

CppThread::CppThread(IThread& target, const std::string& name, bool detached, std::size_t stackSize)
    : BasicThread(&CppThread::threadRelay, name, this, detached, stackSize), target_(&target) {}

void CppThread::threadRelay(void* thread) {
  auto& self = *static_cast<CppThread*>(thread);
  self.target_->run(self);
}

}  // namespace ryv::thread
