/*
 * Shares one Mersenne Twister among all threads, locked for each seeding and draw. Until Randomize
 * is called it runs from the engine's default seed, so the sequence repeats from run to run.
 */
#include "duzudora/platform/rtl/rtl_random.h"

#include <chrono>
#include <mutex>
#include <random>

namespace duzudora {

namespace {

struct Generator {
  std::mutex lock;
  std::mt19937 engine;
};

Generator& TheGenerator() {
  static Generator g;
  return g;
}

}  // namespace

void Randomize() {
  Generator& g = TheGenerator();
  const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  std::lock_guard<std::mutex> guard(g.lock);
  g.engine.seed(static_cast<std::mt19937::result_type>(now ^ (now >> 32)));
}

int32_t Random(int32_t aRange) {
  if (aRange <= 0) return 0;
  Generator& g = TheGenerator();
  std::lock_guard<std::mutex> guard(g.lock);
  // Both bounds are inclusive: aRange 6 gives 0 to 5.
  return std::uniform_int_distribution<int32_t>(0, aRange - 1)(g.engine);
}

}  // namespace duzudora
