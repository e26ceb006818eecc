#pragma once
// A process-wide source that tests can replace (clocks, system time): reads
// are one atomic load; an installed source is kept alive until replaced.
// Constant-initialised, so static initialisers of other units may read it.
#include <atomic>
#include <memory>
#include <mutex>

namespace duzudora {

// Holds a fallback source that is never destroyed: threads still running
// while the process exits (pool workers, the delayed-call thread) may read it
// after the static destructors of its unit have run.
template <class T>
union NoDestroy {
  constexpr NoDestroy() : value() {}
  ~NoDestroy() {}
  T value;
};

template <class Source>
class ReplaceableSource {
 public:
  constexpr explicit ReplaceableSource(Source* fallback) : fallback_(fallback), current_(fallback) {}

  Source* Get() const { return current_.load(); }

  // Installs `source` (nullptr: the fallback) and returns the previous one.
  std::shared_ptr<Source> Replace(std::shared_ptr<Source> source) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Source> previous = std::move(owned_);
    owned_ = std::move(source);
    current_.store(owned_ ? owned_.get() : fallback_);
    return previous;
  }

 private:
  Source* const fallback_;
  std::atomic<Source*> current_;
  std::mutex mutex_;
  std::shared_ptr<Source> owned_;
};

}  // namespace duzudora
