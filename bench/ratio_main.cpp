// main() for benchmark programs that measure our code beside peers. Runs are
// named "<Who>_<What>" (Ours_MD5/1024, OpenSSL_MD5/1024); after the usual
// console output a table gives, for each <What>, our rate divided by each
// peer's: MB/s where a run counts bytes, otherwise millions of items per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end()) it = r.counters.find("items_per_second");
      const std::string name = r.benchmark_name();
      const size_t cut = name.find('_');
      if (it == r.counters.end() || cut == std::string::npos) continue;
      mbps_[name.substr(cut + 1)][name.substr(0, cut)] = it->second.value / 1e6;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-28s %-10s %12s %12s %8s\n", "what", "peer", "ours rate", "peer rate", "ours/peer");
    for (const auto& [what, byWho] : mbps_) {
      const auto ours = byWho.find("Ours");
      if (ours == byWho.end()) continue;
      for (const auto& [who, peer] : byWho) {
        if (who == "Ours" || peer <= 0) continue;
        std::printf("%-28s %-10s %12.1f %12.1f %8.2f\n", what.c_str(), who.c_str(), ours->second, peer,
                    ours->second / peer);
      }
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> mbps_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
