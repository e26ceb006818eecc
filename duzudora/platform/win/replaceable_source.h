#pragma once
// A process-wide source that tests can replace (clocks, system time): reads
// are one atomic load, and the reader uses the source through a plain
// pointer, so an installed source is never freed: a thread of a finished
// test (a pool worker, the delayed-call thread) may still be inside it.
// Constant-initialised, so static initialisers of other units may read it.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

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
    if (owned_) Installed().push_back(owned_);
    current_.store(owned_ ? owned_.get() : fallback_);
    return previous;
  }

 private:
  // Every source ever installed, held to the end of the process: a handful
  // in a test run, none in the program. Reachable, never destroyed.
  static std::vector<std::shared_ptr<Source>>& Installed() {
    static auto* installed = new std::vector<std::shared_ptr<Source>>();
    return *installed;
  }

  Source* const fallback_;
  std::atomic<Source*> current_;
  std::mutex mutex_;
  std::shared_ptr<Source> owned_;
};

}  // namespace duzudora
