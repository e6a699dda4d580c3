// JSON parse throughput: TJsonDocument::LoadFromUTF8 (strict UTF-8 decode, parse, tree) on a
// generated ~10 MB document, beside Python's json.loads on the same file in the same run
// (the reference: CPython's C-accelerated json module, timed in a python3 subprocess).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "core/XmlJson.Json.h"

namespace {

constexpr size_t TARGET_BYTES = 10 * 1024 * 1024;

// A host-list-like document: objects with names, addresses, flags, number series, tags, nested
// statistics, escapes and some non-ASCII text.
std::string GenerateDocument() {
  std::string Out = "{\"generator\":\"hostwatch bench\",\"hosts\":[\n";
  uint32_t Seed = 12345;
  const auto Next = [&Seed] {
    Seed = Seed * 1103515245u + 12345u;
    return (Seed >> 8) & 0xFFFF;
  };
  for (int Id = 0; Out.size() < TARGET_BYTES; ++Id) {
    if (Id > 0) Out += ",\n";
    std::ostringstream S;
    S << "  {\"id\":" << Id << ",\"name\":\"host-" << Id << ".example.net\",\"address\":\"10." << (Id >> 16 & 255)
      << "." << (Id >> 8 & 255) << "." << (Id & 255) << "\",\"enabled\":" << (Id % 7 ? "true" : "false")
      << ",\"paused\":false,\"sortOrder\":" << Id * 10 << ",\"latency\":[";
    for (int K = 0; K < 12; ++K) S << (K ? "," : "") << Next() % 300 << "." << Next() % 100;
    S << "],\"tags\":[\"office\",\"wan\",\"t" << Next() % 50 << "\"],\"note\":\"Caf\xC3\xA9 \\\"main\\\" link \xE6\x97\xA5\xE6\x9C\xAC"
      << " \\u00e9\\n line\",\"stats\":{\"min\":" << Next() % 20 << ".25,\"max\":" << Next() % 900
      << ".5,\"loss\":0.0" << Next() % 10 << ",\"jitter\":1.5e-" << Next() % 5 << "},\"parent\":null}";
    Out += S.str();
  }
  Out += "\n]}\n";
  return Out;
}

struct TDocumentFile {
  std::string Path;
  std::string Bytes;
  TDocumentFile() {
    Bytes = GenerateDocument();
    Path = (std::filesystem::temp_directory_path() / ("hostwatch-bench-" + std::to_string(getpid()) + ".json")).string();
    std::ofstream(Path, std::ios::binary) << Bytes;
  }
  ~TDocumentFile() { std::remove(Path.c_str()); }
};

TDocumentFile& Document() {
  static TDocumentFile File;
  return File;
}

void BM_JsonLoadFromUTF8(benchmark::State& State) {
  const std::string& Bytes = Document().Bytes;
  for (auto _ : State) {
    TJsonDocument Doc;
    Doc.LoadFromUTF8(Bytes);
    benchmark::DoNotOptimize(Doc.Root());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Bytes.size()));
}
BENCHMARK(BM_JsonLoadFromUTF8)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_JsonToJSONCompact(benchmark::State& State) {
  TJsonDocument Doc;
  Doc.LoadFromUTF8(Document().Bytes);
  for (auto _ : State) benchmark::DoNotOptimize(Doc.ToJSON(false));
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Document().Bytes.size()));
}
BENCHMARK(BM_JsonToJSONCompact)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Captures our parse throughput while printing as usual.
class TCapturingReporter : public benchmark::ConsoleReporter {
 public:
  double ParseBytesPerSecond = 0;
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& R : Runs)
      if (R.benchmark_name().rfind("BM_JsonLoadFromUTF8", 0) == 0 && R.counters.count("bytes_per_second"))
        ParseBytesPerSecond = R.counters.at("bytes_per_second");
    ConsoleReporter::ReportRuns(Runs);
  }
};

// json.loads over the file's bytes (decoding included, as LoadFromUTF8 decodes), repeated for
// at least three seconds of process CPU time (as Google Benchmark's rate is CPU time, so a busy
// machine does not skew the ratio); python3 prints the mean bytes per second. Started with an
// argument vector, no shell.
double PythonBytesPerSecond(const std::string& Path) {
  static const char* const SCRIPT =
      "import json,sys,time\n"
      "data=open(sys.argv[1],'rb').read()\n"
      "n=0; t0=time.process_time()\n"
      "while True:\n"
      "    json.loads(data); n+=1\n"
      "    t=time.process_time()-t0\n"
      "    if t>=3.0 and n>=3: break\n"
      "print(len(data)*n/t)\n";
  int Pipe[2];
  if (pipe(Pipe) != 0) return 0;
  const pid_t Child = fork();
  if (Child < 0) {
    close(Pipe[0]);
    close(Pipe[1]);
    return 0;
  }
  if (Child == 0) {
    dup2(Pipe[1], STDOUT_FILENO);
    close(Pipe[0]);
    close(Pipe[1]);
    execlp("python3", "python3", "-c", SCRIPT, Path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(Pipe[1]);
  std::string Output;
  char Buffer[256];
  for (ssize_t N; (N = read(Pipe[0], Buffer, sizeof Buffer)) > 0;) Output.append(Buffer, static_cast<size_t>(N));
  close(Pipe[0]);
  int Status = 0;
  waitpid(Child, &Status, 0);
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0 || Output.empty()) return 0;
  double Value = 0;
  while (!Output.empty() && (Output.back() == '\n' || Output.back() == '\r')) Output.pop_back();
  const auto Result = std::from_chars(Output.data(), Output.data() + Output.size(), Value);
  return Result.ec == std::errc() ? Value : 0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const TDocumentFile& File = Document();
  std::cout << "document: " << File.Bytes.size() << " bytes at " << File.Path << "\n";
  TCapturingReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
  const double Ours = Reporter.ParseBytesPerSecond / 1e6;
  const double Python = PythonBytesPerSecond(File.Path) / 1e6;
  std::printf("\nJSON parse of a %.1f MB document\n", File.Bytes.size() / 1e6);
  std::printf("  TJsonDocument::LoadFromUTF8: %8.1f MB/s\n", Ours);
  if (Python > 0) {
    std::printf("  python3 json.loads:          %8.1f MB/s\n", Python);
    std::printf("  ratio: %.2fx Python (target >= 3x)\n", Ours / Python);
  } else {
    std::printf("  python3 json.loads: not measured (python3 failed)\n");
  }
  return 0;
}
