// The character boundary nearest to a point in a long word (a URL or a hash pasted as one word):
// the search behind placing a selection end or a caret by the mouse. Each search runs on an
// empty text-width cache (every prefix it measures is shaped by Pango), at words of 1,000 and
// 10,000 characters, beside the reference of the same run: measuring the whole word once, the
// least any search must do. A search that measured every prefix would cost about as many
// whole-word measures as the word has characters; the bisection costs a few dozen, and going
// from 1,000 to 10,000 characters multiplies its time by about 10-15, not 100.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "BenchReporter.h"
#include "brisel/source/common/Brisel.Canvas.CG.h"
#include "brisel/source/htmlview/Brisel.NativeContainer.h"

namespace {

struct TWorkload {
  std::unique_ptr<TBriselNativeContainer> Container;
  uint64_t Font = 0;
};

TWorkload& Workload() {
  static TWorkload* W = [] {
    auto* R = new TWorkload;
    R->Container = TBriselNativeContainer::CreateOffscreen(100, 100, TBriselWebColor{255, 255, 255, 255});
    TBriselFontDescription D;
    D.Init();
    D.Family = "DejaVu Sans";
    D.Size = 13;
    D.Weight = 400;
    TBriselFontMetrics M;
    R->Font = R->Container->CreateFont(D, nullptr, M);
    return R;
  }();
  return *W;
}

std::string Word(int Characters) {
  static const char Hex[] = "0123456789abcdef";
  std::string S;
  uint32_t Seed = 2463534242u;
  for (int I = 0; I < Characters; ++I) {
    Seed ^= Seed << 13;
    Seed ^= Seed >> 17;
    Seed ^= Seed << 5;
    S += Hex[Seed % 16];
  }
  return S;
}

void BM_WholeWordWidth(benchmark::State& State) {
  TWorkload& W = Workload();
  const std::string Text = Word(static_cast<int>(State.range(0)));
  for (auto _ : State) {
    W.Container->Canvas->ClearTextWidthCache();
    benchmark::DoNotOptimize(W.Container->TextWidth(Text, W.Font));
  }
}
BENCHMARK(BM_WholeWordWidth)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_OffsetInWord(benchmark::State& State) {
  TWorkload& W = Workload();
  const std::string Text = Word(static_cast<int>(State.range(0)));
  W.Container->Canvas->ClearTextWidthCache();
  const float X = W.Container->TextWidth(Text, W.Font) * 0.6f;
  for (auto _ : State) {
    W.Container->Canvas->ClearTextWidthCache();
    benchmark::DoNotOptimize(W.Container->TextOffsetAtX(Text, W.Font, X));
  }
}
BENCHMARK(BM_OffsetInWord)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  TCapturingReporter Reporter;
  RunWithTestFonts(argc, argv, Reporter);

  const double Whole1k = Reporter.CpuTimesByArgs["BM_WholeWordWidth/1000"];
  const double Whole10k = Reporter.CpuTimesByArgs["BM_WholeWordWidth/10000"];
  const double Offset1k = Reporter.CpuTimesByArgs["BM_OffsetInWord/1000"];
  const double Offset10k = Reporter.CpuTimesByArgs["BM_OffsetInWord/10000"];
  if (Whole1k <= 0 || Whole10k <= 0 || Offset1k <= 0 || Offset10k <= 0) return 0;  // filtered out
  std::printf("\nNearest boundary in one long word (empty width cache; CPU time)\n");
  std::printf("   1,000 characters: search %9.1f us, whole-word measure %8.1f us (reference), ratio %5.1f\n",
              Offset1k, Whole1k, Offset1k / Whole1k);
  std::printf("  10,000 characters: search %9.1f us, whole-word measure %8.1f us (reference), ratio %5.1f\n",
              Offset10k, Whole10k, Offset10k / Whole10k);
  std::printf("  10x the characters costs the search %.1fx (a walk over every prefix: about 100x)\n",
              Offset10k / Offset1k);
  return 0;
}
