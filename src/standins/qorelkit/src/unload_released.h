// Library-wide state that lives until the library is unloaded.
#pragma once

#include "worker.h"

namespace qorelkit {

// Holds one object for the library's life. When the library's statics go (the host frees the
// library after KV_FB_uninitEng, or the process ends) the object is freed only if no engine
// thread is alive; otherwise it is left as it is, so a process that ends with the engine running
// never tears the state down under a worker the system may already have stopped.
template <class T>
class UnloadReleased {
 public:
  UnloadReleased() : m_object(new T) {}
  ~UnloadReleased() {
    if (Worker::LiveThreads() == 0) delete m_object;
  }
  UnloadReleased(const UnloadReleased&) = delete;
  UnloadReleased& operator=(const UnloadReleased&) = delete;
  T& operator*() const { return *m_object; }

 private:
  T* m_object;
};

}  // namespace qorelkit
