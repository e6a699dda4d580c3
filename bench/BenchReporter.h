// TCapturingReporter: prints as the console reporter does and keeps each benchmark's time per
// iteration (wall clock and CPU, in the benchmark's time unit) so main can print a ratio against
// a reference measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

class TCapturingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& R : Runs)
      if (R.run_type == Run::RT_Iteration) {
        Times[R.run_name.function_name] = R.GetAdjustedRealTime();
        CpuTimes[R.run_name.function_name] = R.GetAdjustedCPUTime();
        CpuTimesByArgs[R.benchmark_name()] = R.GetAdjustedCPUTime();
      }
    ConsoleReporter::ReportRuns(Runs);
  }
  std::map<std::string, double> Times;
  std::map<std::string, double> CpuTimes;
  // Keyed by the full name with arguments ("BM_Sort/1000"), for benchmarks run at several sizes.
  std::map<std::string, double> CpuTimesByArgs;
};

#ifdef HW_SOURCE_DIR
// Runs the benchmarks the command line selects with the test fonts (DejaVu, from the source
// tree's fontconfig file) in place of the machine's, so text timings compare across machines.
inline void RunWithTestFonts(int& argc, char** argv, TCapturingReporter& Reporter) {
  setenv("FONTCONFIG_FILE", HW_SOURCE_DIR "/tests/data/fonts/fonts.conf", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
}
#endif
