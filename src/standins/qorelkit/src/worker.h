// The engine's one thread: runs posted tasks (package writing, log delivery) in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qorelkit {

class Worker {
 public:
  using Task = std::function<void()>;

  Worker() = default;
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Starts the thread; `last` runs on it after the final task, just before it ends. Throws
  // std::system_error when the thread cannot be made.
  void Start(Task last);
  // Runs every task posted before, then ends and joins the thread. Harmless when not started.
  void StopAndJoin();
  // False (the task is dropped) when the thread is not running or is stopping.
  bool Post(Task task);
  // True once the queue is empty and no task runs; false after the timeout.
  bool WaitIdle(std::chrono::milliseconds timeout);

  // Engine threads alive in the process (0 or 1).
  static uint32_t LiveThreads();

 private:
  void Run();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::deque<Task> m_queue;
  bool m_accepting = false;
  bool m_stopping = false;
  bool m_busy = false;
  Task m_last;
  std::thread m_thread;
};

}  // namespace qorelkit
