// Throughput of the cryptography on 16 KiB buffers (AES-128-GCM, ChaCha20-Poly1305,
// SHA-256, SHA-512, SHA-1, MD5) beside `openssl speed -evp <alg> -bytes 16384 -seconds 1`
// measured in the same run (just before and just after each of ours); the table at the end
// gives ours / OpenSSL for each.
// Targets: AES-128-GCM and ChaCha20-Poly1305 >= 0.5, the hashes >= 0.7.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "BenchProcess.h"
#include "varrow/crypto/Varrow.Crypto.Cipher.h"
#include "varrow/crypto/Varrow.Crypto.Hash.h"


namespace {

constexpr size_t BufferSize = 16384;

std::vector<uint8_t> TestBuffer() {
  std::vector<uint8_t> B(BufferSize);
  for (size_t I = 0; I < B.size(); ++I) B[I] = static_cast<uint8_t>(I * 131 + 7);
  return B;
}

template <typename TCipher>
void BenchAead(benchmark::State& State, size_t KeyLength) {
  auto C = TCipher::Create();
  C->SetMode(TCipherMode::cmGCM);
  const std::vector<uint8_t> Key(KeyLength, 0x42), IV(12, 0x24);
  C->SetKey(Key);
  std::vector<uint8_t> Data = TestBuffer();
  for (auto _ : State) {
    C->SetIV(IV.data(), IV.size());
    C->EncodeBuffer(Data.data(), Data.size(), Data.data());
    benchmark::DoNotOptimize(C->GetAEADTag());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * BufferSize);
}

void BenchHash(benchmark::State& State, THashAlgorithmClass Class) {
  auto H = Class();
  const std::vector<uint8_t> Data = TestBuffer();
  for (auto _ : State) benchmark::DoNotOptimize(H->ComputeHash(Data));
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * BufferSize);
}

struct TAlgorithm {
  const char* Name;     // benchmark name
  const char* OpenSsl;  // openssl speed -evp name
  double Target;
};

const TAlgorithm Algorithms[] = {
    {"AES-128-GCM", "aes-128-gcm", 0.5}, {"ChaCha20-Poly1305", "chacha20-poly1305", 0.5},
    {"SHA-256", "sha256", 0.7},          {"SHA-512", "sha512", 0.7},
    {"SHA-1", "sha1", 0.7},              {"MD5", "md5", 0.7},
};

// Bytes per second from the last line of `openssl speed` ("sha256  1639022.59k": 1000s of bytes).
double OpenSslSpeed(const char* Name) {
  const std::string Out = RunCapture({"openssl", "speed", "-evp", Name, "-bytes", "16384", "-seconds", "1"});
  size_t End = Out.find_last_not_of(" \n");
  if (End == std::string::npos) return 0;
  size_t LineStart = Out.rfind('\n', End);
  LineStart = LineStart == std::string::npos ? 0 : LineStart + 1;
  const std::string Line = Out.substr(LineStart, End - LineStart + 1);
  const size_t TokenStart = Line.find_last_of(' ') + 1;
  std::string Token = Line.substr(TokenStart);
  if (!Token.empty() && Token.back() == 'k') Token.pop_back();
  double Value = 0;
  if (std::from_chars(Token.data(), Token.data() + Token.size(), Value).ec != std::errc()) return 0;
  return Value * 1000;
}

// Keeps each benchmark's bytes per second while printing as usual.
class TCapturingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& R : Runs) {
      auto It = R.counters.find("bytes_per_second");
      if (It != R.counters.end()) Speeds[R.benchmark_name()] = It->second.value;
    }
    ConsoleReporter::ReportRuns(Runs);
  }
  std::map<std::string, double> Speeds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("AES-128-GCM", [](benchmark::State& S) { BenchAead<TCipher_Rijndael>(S, 16); });
  benchmark::RegisterBenchmark("ChaCha20-Poly1305",
                               [](benchmark::State& S) { BenchAead<TCipher_Chacha20Poly1305>(S, 32); });
  benchmark::RegisterBenchmark("SHA-256", [](benchmark::State& S) { BenchHash(S, &THash_SHA2_256::Create); });
  benchmark::RegisterBenchmark("SHA-512", [](benchmark::State& S) { BenchHash(S, &THash_SHA2_512::Create); });
  benchmark::RegisterBenchmark("SHA-1", [](benchmark::State& S) { BenchHash(S, &THash_SHA1::Create); });
  benchmark::RegisterBenchmark("MD5", [](benchmark::State& S) { BenchHash(S, &THash_MD5::Create); });
  benchmark::Initialize(&argc, argv);
  // Each algorithm runs between two OpenSSL measurements and is compared with their mean,
  // so that a change in the machine's load during the run affects both sides alike.
  TCapturingReporter Reporter;
  struct TResult {
    const TAlgorithm* Algorithm;
    double Ours, Theirs;
  };
  std::vector<TResult> Results;
  for (const auto& A : Algorithms) {
    const double Before = OpenSslSpeed(A.OpenSsl);
    benchmark::RunSpecifiedBenchmarks(&Reporter, std::string("^") + A.Name + "$");
    const double After = OpenSslSpeed(A.OpenSsl);
    const auto It = Reporter.Speeds.find(A.Name);
    if (It == Reporter.Speeds.end()) continue;
    const double Theirs = Before > 0 && After > 0 ? (Before + After) / 2 : std::max(Before, After);
    Results.push_back({&A, It->second, Theirs});
  }

  std::printf("\n%-20s %14s %14s %8s %8s\n", "16 KiB buffers", "ours MB/s", "OpenSSL MB/s", "ratio", "target");
  for (const auto& R : Results) {
    const double Ratio = R.Theirs > 0 ? R.Ours / R.Theirs : 0;
    std::printf("%-20s %14.1f %14.1f %7.2fx %7.2fx %s\n", R.Algorithm->Name, R.Ours / 1e6, R.Theirs / 1e6, Ratio,
                R.Algorithm->Target,
                R.Theirs <= 0 ? "(openssl not measured)" : Ratio >= R.Algorithm->Target ? "ok" : "BELOW TARGET");
  }
  std::printf("reference: openssl speed -evp <alg> -bytes 16384 -seconds 1, run just before and just after ours\n");
  benchmark::Shutdown();
  return 0;
}
