#pragma once
// A thread that runs the steps a test hands it, one after another, so that a
// test can script what several threads do and in which order.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace duzudora {

class TStepThread {
 public:
  // aSetUp runs first on the new thread (naming it, say).
  explicit TStepThread(std::function<void()> aSetUp = {}) {
    thread_ = std::thread([this, aSetUp] {
      if (aSetUp) aSetUp();
      Loop();
    });
  }
  ~TStepThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  TStepThread(const TStepThread&) = delete;
  TStepThread& operator=(const TStepThread&) = delete;

  // Queues a step and returns at once.
  void Post(std::function<void()> aStep) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      steps_.push_back(std::move(aStep));
      ++posted_;
    }
    cv_.notify_all();
  }
  // Queues a step and waits until every queued step has run.
  void Run(std::function<void()> aStep) {
    Post(std::move(aStep));
    ASSERT_TRUE(WaitIdle()) << "a step did not finish";
  }
  bool WaitIdle(std::chrono::milliseconds aTimeout = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, aTimeout, [this] { return done_ == posted_; });
  }
  bool Idle() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_ == posted_;
  }

 private:
  void Loop() {
    for (;;) {
      std::function<void()> step;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return stop_ || !steps_.empty(); });
        if (steps_.empty()) return;
        step = std::move(steps_.front());
        steps_.pop_front();
      }
      step();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++done_;
      }
      cv_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> steps_;
  size_t posted_ = 0;
  size_t done_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

// Polls until aCondition holds; false after twenty seconds (reached only on
// a fault).
inline bool WaitUntil(const std::function<bool()>& aCondition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!aCondition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace duzudora
