// main() of a corpus runner: the fuzz target's source supplies
// LLVMFuzzerTestOneInput; each argument names a corpus folder.
#include <exception>
#include <iostream>

#include "fuzz/runner/corpus_runner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " CORPUS_FOLDER...\n";
    return 2;
  }
  try {
    size_t total = 0;
    for (int i = 1; i < argc; ++i) total += duzfuzz::RunCorpus(argv[i], LLVMFuzzerTestOneInput, std::cout);
    std::cout << total << " corpus inputs ran\n";
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
