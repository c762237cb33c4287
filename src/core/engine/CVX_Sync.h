// SPDX-License-Identifier: GPL-3.0-or-later
// Thread primitives of the engine: a manual-reset event and a periodic millisecond timer that
// calls back on a timer thread of its own (the pacing of real-time runs).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace cvx {

// Stays signalled until Reset; every waiter passes while it is signalled.  Any thread.
class TEvent {
 public:
  explicit TEvent(bool signalled = false) : m_signalled(signalled) {}
  void Set();
  void Reset();
  bool IsSet() const;
  void Wait();
  // False when the time-out passed before the event was signalled.
  bool WaitFor(std::chrono::milliseconds timeout);
  // As Wait and WaitFor, but also end as soon as `done` returns true.  `done` is checked
  // under the event's lock, so a thread that makes it true and then calls Set is never
  // missed, even when another thread resets the event in between.  WaitFor returns false
  // only when the time-out passed with the event reset and `done` false.
  void Wait(const std::function<bool()>& done);
  bool WaitFor(std::chrono::milliseconds timeout, const std::function<bool()>& done);

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_signalled;
};

// Calls the callback every `period` on its own thread, on a steady-clock schedule (ticks do
// not drift when a callback is a little late; ticks missed entirely are dropped, not fired in
// a burst).  The destructor stops and joins the thread.
class TPeriodicTimer {
 public:
  TPeriodicTimer(std::chrono::milliseconds period, std::function<void()> callback);
  ~TPeriodicTimer();
  TPeriodicTimer(const TPeriodicTimer&) = delete;
  TPeriodicTimer& operator=(const TPeriodicTimer&) = delete;
  void Stop();

 private:
  void Run();
  std::chrono::milliseconds m_period;
  std::function<void()> m_callback;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_stop = false;
  std::thread m_thread;
};

}  // namespace cvx
