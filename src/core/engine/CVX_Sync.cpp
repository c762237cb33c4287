// SPDX-License-Identifier: GPL-3.0-or-later
// Manual-reset event and periodic timer.
#include "engine/CVX_Sync.h"

namespace cvx {

void TEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = true;
  }
  m_cv.notify_all();
}

void TEvent::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_signalled = false;
}

bool TEvent::IsSet() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_signalled;
}

void TEvent::Wait() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cv.wait(lock, [this] { return m_signalled; });
}

bool TEvent::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_cv.wait_for(lock, timeout, [this] { return m_signalled; });
}

void TEvent::Wait(const std::function<bool()>& done) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cv.wait(lock, [&] { return m_signalled || done(); });
}

bool TEvent::WaitFor(std::chrono::milliseconds timeout, const std::function<bool()>& done) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_cv.wait_for(lock, timeout, [&] { return m_signalled || done(); });
}

TPeriodicTimer::TPeriodicTimer(std::chrono::milliseconds period, std::function<void()> callback)
    : m_period(period.count() < 1 ? std::chrono::milliseconds(1) : period),
      m_callback(std::move(callback)),
      m_thread([this] { Run(); }) {}

TPeriodicTimer::~TPeriodicTimer() { Stop(); }

void TPeriodicTimer::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_cv.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void TPeriodicTimer::Run() {
  auto next = std::chrono::steady_clock::now() + m_period;
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_cv.wait_until(lock, next, [this] { return m_stop; })) {
    lock.unlock();
    m_callback();
    lock.lock();
    next += m_period;
    // A timer thread that woke late does not fire the missed ticks in a burst: a burst would
    // look like steps that overran their period when only the timer was late.
    const auto now = std::chrono::steady_clock::now();
    if (next <= now) next = now + m_period;
  }
}

}  // namespace cvx
