#include "worker.h"

#include <atomic>

namespace qorelkit {

namespace {
std::atomic<uint32_t> g_liveThreads{0};
}

uint32_t Worker::LiveThreads() { return g_liveThreads.load(); }

Worker::~Worker() { StopAndJoin(); }

void Worker::Start(Task last) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_thread.joinable()) return;
  m_last = std::move(last);
  m_stopping = false;
  m_accepting = true;
  // Counted before the thread exists and uncounted as its last step, so that the count is 0 once
  // StopAndJoin has returned.
  g_liveThreads.fetch_add(1);
  try {
    m_thread = std::thread([this] { Run(); });
  } catch (...) {
    g_liveThreads.fetch_sub(1);
    m_accepting = false;
    throw;
  }
}

void Worker::StopAndJoin() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_accepting = false;
    m_stopping = true;
    thread = std::move(m_thread);
  }
  m_wake.notify_all();
  if (thread.joinable()) thread.join();
}

bool Worker::Post(Task task) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_accepting) return false;
    m_queue.push_back(std::move(task));
  }
  m_wake.notify_one();
  return true;
}

bool Worker::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_idle.wait_for(lock, timeout, [this] { return m_queue.empty() && !m_busy; });
}

void Worker::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
    if (m_queue.empty()) break;  // stopping, and everything posted has run
    Task task = std::move(m_queue.front());
    m_queue.pop_front();
    m_busy = true;
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A task reports its own failures; one that escapes must not end the engine's thread.
    }
    task = nullptr;
    lock.lock();
    m_busy = false;
    if (m_queue.empty()) m_idle.notify_all();
  }
  Task last = std::move(m_last);
  lock.unlock();
  if (last) last();
  lock.lock();
  m_idle.notify_all();
  lock.unlock();
  g_liveThreads.fetch_sub(1);
}

}  // namespace qorelkit
