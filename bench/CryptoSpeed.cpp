// Throughput of the cryptography beside `openssl speed -evp <alg> -bytes <N> -seconds 1`
// measured in the same run (just before and just after each of ours): AES-128-GCM and
// ChaCha20-Poly1305 on messages of 64 bytes, 1 KiB and 16 KiB, the hashes on 16 KiB buffers.
// The AEAD cases do what `openssl speed -aead` does for each message: set the nonce, take 13
// bytes of associated data (the size of a TLS 1.2 record header), seal the message in one
// call and copy the tag out. Without -aead OpenSSL would stream every message through one context
// with no nonce, no associated data and no tag, which is not the same work. The whole
// comparison runs several rounds and the table at the end gives the median of each ratio
// ours / OpenSSL, so that a change in the machine's load during the run affects both sides
// alike. Both sides count processor time.
// ChaCha20-Poly1305 runs once on every vector path this processor has among AVX-512 and AVX2
// (narrowing the routine selection to force the lower one), or on the plain path when it has
// neither; each row names the path that ran. The AVX2 row's reference is OpenSSL kept off its
// AVX-512 routines too (OPENSSL_ia32cap masks the AVX-512 flags of CPUID leaf 7), as it runs
// on a processor that has AVX2 only; the AVX-512 row's reference is OpenSSL as it is.
// Targets: AES-128-GCM >= 0.5 and ChaCha20-Poly1305 >= 0.6 at every size on each path, the
// hashes >= 0.7.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchProcess.h"
#include "BenchReporter.h"
#include "BenchTiming.h"
#include "varrow/crypto/Varrow.Crypto.Backend.h"
#include "varrow/crypto/Varrow.Crypto.Cipher.h"
#include "varrow/crypto/Varrow.Crypto.Hash.h"

namespace {

constexpr int Rounds = 3;

std::vector<uint8_t> TestBuffer(size_t Size) {
  std::vector<uint8_t> B(Size);
  for (size_t I = 0; I < B.size(); ++I) B[I] = static_cast<uint8_t>(I * 131 + 7);
  return B;
}

// The vector paths of ChaCha20-Poly1305: the routine selection narrowed to a feature set.
enum class TChachaPath { cpDetected, cpAvx2 };

TVarrowCryptoCpuFeatures PathFeatures(TChachaPath Path) {
  TVarrowCryptoCpuFeatures F = VarrowCryptoAllFeatures();
  if (Path == TChachaPath::cpAvx2) F.AVX512F = F.AVX512IFMA = false;
  return F;
}

// The routine selection narrowed for one scope; ciphers choose their routines when keyed.
class TPathScope {
 public:
  explicit TPathScope(TChachaPath Path) { VarrowCryptoRestrictFeatures(PathFeatures(Path)); }
  ~TPathScope() { VarrowCryptoRestrictFeatures(VarrowCryptoAllFeatures()); }
  TPathScope(const TPathScope&) = delete;
  TPathScope& operator=(const TPathScope&) = delete;
};

// "AVX-512", "AVX2", "SSE2" or "plain": the ChaCha20 routines the selection gives now.
const char* ChachaPathName() {
  static const char* const Names[4] = {"plain", "SSE2", "AVX2", "AVX-512"};
  return Names[VarrowCryptoChacha20Select()];
}

// The same with the Poly1305 routine beside it.
std::string ChachaPathLabel() {
  static const char* const Names[4] = {"portable", "SSE2", "AVX2", "AVX-512 IFMA"};
  return std::string("ChaCha20 ") + ChachaPathName() + ", Poly1305 " + Names[VarrowCryptoPoly1305Select()];
}

template <typename TCipher>
void BenchAead(benchmark::State& State, size_t KeyLength, size_t Size) {
  auto C = TCipher::Create();
  C->SetMode(TCipherMode::cmGCM);
  const std::vector<uint8_t> Key(KeyLength, 0x42), IV(12, 0x24);
  C->SetKey(Key);
  std::vector<uint8_t> Data = TestBuffer(Size);
  const std::vector<uint8_t> Aad = TestBuffer(13);
  for (auto _ : State) {
    C->SetIV(IV.data(), IV.size());
    C->SetAAD(Aad);
    C->EncodeBuffer(Data.data(), Data.size(), Data.data());
    uint8_t Tag[16];
    C->CopyAEADTag(Tag);
    benchmark::DoNotOptimize(Tag);
  }
}

void BenchHash(benchmark::State& State, THashAlgorithmClass Class, size_t Size) {
  auto H = Class();
  const std::vector<uint8_t> Data = TestBuffer(Size);
  for (auto _ : State) benchmark::DoNotOptimize(H->ComputeHash(Data));
}

struct TCase {
  std::string Name;     // benchmark name
  const char* OpenSsl;  // openssl speed -evp name
  size_t Size;          // bytes per message or buffer
  double Target;
  bool Aead = false;    // the reference runs with -aead
  TChachaPath Path = TChachaPath::cpDetected;
};

// The detected path, and AVX2 beside it where the detected one is AVX-512.
std::vector<TChachaPath> ChachaPaths() {
  const TVarrowCryptoCpuFeatures Cpu = VarrowCryptoCpuFeatures();
  if (Cpu.AVX512F && Cpu.AVX2) return {TChachaPath::cpDetected, TChachaPath::cpAvx2};
  return {TChachaPath::cpDetected};
}

std::string ChachaCaseName(TChachaPath Path, size_t Size) {
  TPathScope Scope(Path);
  return "ChaCha20-Poly1305/" + std::to_string(Size) + "/" + ChachaPathName();
}

std::vector<TCase> Cases() {
  std::vector<TCase> Out;
  for (size_t Size : {64, 1024, 16384}) {
    Out.push_back({"AES-128-GCM/" + std::to_string(Size), "aes-128-gcm", Size, 0.5, true});
    for (TChachaPath Path : ChachaPaths())
      Out.push_back({ChachaCaseName(Path, Size), "chacha20-poly1305", Size, 0.6, true, Path});
  }
  for (const auto& [Name, OpenSsl] : {std::pair{"SHA-256", "sha256"}, {"SHA-512", "sha512"}, {"SHA-1", "sha1"},
                                      {"MD5", "md5"}})
    Out.push_back({std::string(Name) + "/16384", OpenSsl, 16384, 0.7});
  return Out;
}

void RegisterCase(const TCase& C) {
  const size_t Size = C.Size;
  const TChachaPath Path = C.Path;
  const std::string Family = C.Name.substr(0, C.Name.find('/'));
  if (Family == "AES-128-GCM")
    benchmark::RegisterBenchmark(C.Name.c_str(),
                                     [=](benchmark::State& S) { BenchAead<TCipher_Rijndael>(S, 16, Size); });
  else if (Family == "ChaCha20-Poly1305")
    benchmark::RegisterBenchmark(C.Name.c_str(),
                                     [=](benchmark::State& S) {
                                       TPathScope Scope(Path);
                                       BenchAead<TCipher_Chacha20Poly1305>(S, 32, Size);
                                     });
  else {
    const THashAlgorithmClass Class = Family == "SHA-256"   ? &THash_SHA2_256::Create
                                      : Family == "SHA-512" ? &THash_SHA2_512::Create
                                      : Family == "SHA-1"   ? &THash_SHA1::Create
                                                            : &THash_MD5::Create;
    benchmark::RegisterBenchmark(C.Name.c_str(), [=](benchmark::State& S) { BenchHash(S, Class, Size); });
  }
}

// OPENSSL_ia32cap's second word ANDed with the complement of this: CPUID leaf 7 EBX bits 16
// (AVX512F), 17 (DQ), 21 (IFMA), 28 (CD), 30 (BW), 31 (VL) and ECX bits 1 (VBMI), 6 (VBMI2),
// 11 (VNNI), 12 (BITALG), 14 (VPOPCNTDQ).
constexpr const char* OpenSslWithoutAvx512 = "OPENSSL_ia32cap=:~0x5842D0230000";

// Bytes per second from the last line of `openssl speed` ("sha256  1639022.59k": 1000s of bytes).
double OpenSslSpeed(const char* Name, size_t Size, bool Aead, TChachaPath Path) {
  std::vector<std::string> Command;
  if (Path == TChachaPath::cpAvx2) Command = {"env", OpenSslWithoutAvx512};
  for (const char* Arg : {"openssl", "speed"}) Command.push_back(Arg);
  if (Aead) Command.push_back("-aead");
  for (const char* Arg : {"-evp", Name, "-bytes"}) Command.push_back(Arg);
  Command.push_back(std::to_string(Size));
  for (const char* Arg : {"-seconds", "1"}) Command.push_back(Arg);
  const std::string Out = RunCapture(Command);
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

}  // namespace

int main(int argc, char** argv) {
  const std::vector<TCase> All = Cases();
  for (const TCase& C : All) RegisterCase(C);
  benchmark::Initialize(&argc, argv);
  TCapturingReporter Reporter;
  // Per case: our bytes per second, OpenSSL's, and the ratio, one entry per round.
  std::vector<std::vector<double>> Ours(All.size()), Theirs(All.size()), Ratios(All.size());
  for (int Round = 0; Round < Rounds; ++Round) {
    for (size_t I = 0; I < All.size(); ++I) {
      const TCase& C = All[I];
      const double Before = OpenSslSpeed(C.OpenSsl, C.Size, C.Aead, C.Path);
      benchmark::RunSpecifiedBenchmarks(&Reporter, "^" + C.Name + "$");
      const double After = OpenSslSpeed(C.OpenSsl, C.Size, C.Aead, C.Path);
      const auto It = Reporter.CpuTimes.find(C.Name);
      if (It == Reporter.CpuTimes.end() || It->second <= 0) continue;
      const double Mine = static_cast<double>(C.Size) / (It->second * 1e-9);  // CPU ns per message
      const double Ref = Before > 0 && After > 0 ? (Before + After) / 2 : std::max(Before, After);
      Ours[I].push_back(Mine);
      Theirs[I].push_back(Ref);
      if (Ref > 0) Ratios[I].push_back(Mine / Ref);
    }
  }

  std::printf("\nChaCha20-Poly1305 paths on this processor:");
  for (TChachaPath Path : ChachaPaths()) {
    TPathScope Scope(Path);
    std::printf(" [%s: %s]", ChachaPathName(), ChachaPathLabel().c_str());
  }
  std::printf("\n%-30s %12s %12s %8s %8s   (median of %d rounds; ratios per round)\n", "case (bytes)", "ours MB/s",
              "OpenSSL MB/s", "ratio", "target", Rounds);
  for (size_t I = 0; I < All.size(); ++I) {
    const TCase& C = All[I];
    if (Ours[I].empty()) continue;
    const double Ratio = Median(Ratios[I]);
    std::string PerRound;
    for (double R : Ratios[I]) PerRound += " " + std::to_string(R).substr(0, 4);
    std::printf("%-30s %12.1f %12.1f %7.2fx %7.2fx %-12s%s\n", C.Name.c_str(), Median(Ours[I]) / 1e6,
                Median(Theirs[I]) / 1e6, Ratio, C.Target,
                Ratios[I].empty() ? "(no openssl)" : Ratio >= C.Target ? "ok" : "BELOW TARGET", PerRound.c_str());
  }
  std::printf("reference: openssl speed [-aead] -evp <alg> -bytes <N> -seconds 1, run just before and just after "
              "ours (-aead for the AEAD cases); for the AVX2 rows with %s, which keeps OpenSSL to AVX2 "
              "as on a processor without AVX-512\n",
              OpenSslWithoutAvx512);
  benchmark::Shutdown();
  return 0;
}
