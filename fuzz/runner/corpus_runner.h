#pragma once
// Replays a fuzz target's seed corpus without libFuzzer, so every corpus is a
// regression test in the ordinary (sanitized) test build.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>

namespace duzfuzz {

using TargetFn = int (*)(const uint8_t* data, size_t size);

// Feeds every regular file below `corpus` (in name order) to `target`.
// Returns the number of files fed. A crash or sanitizer report in the target
// ends the process, which fails the test that runs it. Throws
// std::runtime_error when the corpus folder does not exist or is empty.
size_t RunCorpus(const std::filesystem::path& corpus, TargetFn target, std::ostream& log);

}  // namespace duzfuzz
