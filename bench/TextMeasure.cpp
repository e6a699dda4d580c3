// Text measuring through the canvas: 10,000 distinct strings, the way a list paints its rows
// (cell text in a plain font, captions bold, a smaller font for details, a header font), measured
// cold (empty width cache: every string is shaped by Pango) and warm (the same strings again: the
// width cache answers). The reference is the cold pass of the same run; the target is warm at
// least 20 times faster. A single-font pass shows what the per-font cache limit of 4096 texts
// does to a working set larger than it. Fonts are pinned to DejaVu for stable numbers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchReporter.h"
#include "brisel/source/common/Brisel.Canvas.CG.h"

namespace {

constexpr int StringCount = 10000;

// Counts the measurements the width cache did not answer.
class TCountingCanvas : public TBriselCGCanvas {
 public:
  int64_t Misses = 0;
  float DoMeasureText(std::string_view Text, uint64_t Font) override {
    ++Misses;
    return TBriselCGCanvas::DoMeasureText(Text, Font);
  }
};

struct TWorkload {
  TCountingCanvas Canvas;
  std::vector<std::string> Texts;
  std::vector<uint64_t> Fonts;      // per text: one of four fonts
  std::vector<uint64_t> OneFont;    // per text: the plain font
};

TWorkload& Workload() {
  static TWorkload* W = [] {
    auto* R = new TWorkload;
    const struct {
      float Size;
      int32_t Weight;
    } Kinds[] = {{13, 400}, {13, 700}, {11, 400}, {12, 700}};
    std::vector<uint64_t> Handles;
    for (const auto& K : Kinds) {
      TBriselFontDescription D;
      D.Init();
      D.Family = "sans-serif";
      D.Size = K.Size;
      D.Weight = K.Weight;
      TBriselFontMetrics M;
      Handles.push_back(R->Canvas.SharedFont(D, M));
    }
    const char* Words[] = {"gateway", "printer", "nas",   "office", "router", "camera", "switch",
                           "backup",  "mail",    "dns",   "vpn",    "web",    "db",     "proxy"};
    uint32_t Seed = 12345;
    for (int I = 0; I < StringCount; ++I) {
      Seed = Seed * 1103515245u + 12345u;
      std::string T = std::string(Words[(Seed >> 16) % 14]) + "-" + std::to_string(I) + " (10.0." +
                      std::to_string((Seed >> 8) % 256) + "." + std::to_string(I % 256) + ") " +
                      std::to_string((Seed >> 4) % 1000) + " ms";
      R->Texts.push_back(std::move(T));
      R->Fonts.push_back(Handles[static_cast<size_t>(I) % Handles.size()]);
      R->OneFont.push_back(Handles[0]);
    }
    return R;
  }();
  return *W;
}

double MeasureAll(TWorkload& W, const std::vector<uint64_t>& Fonts) {
  double Sum = 0;
  for (size_t I = 0; I < W.Texts.size(); ++I) Sum += W.Canvas.MeasureText(W.Texts[I], Fonts[I]);
  return Sum;
}

void BM_MeasureCold(benchmark::State& State) {
  TWorkload& W = Workload();
  for (auto _ : State) {
    State.PauseTiming();
    W.Canvas.ClearTextWidthCache();
    State.ResumeTiming();
    benchmark::DoNotOptimize(MeasureAll(W, W.Fonts));
  }
}
BENCHMARK(BM_MeasureCold)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MeasureWarm(benchmark::State& State) {
  TWorkload& W = Workload();
  W.Canvas.ClearTextWidthCache();
  MeasureAll(W, W.Fonts);
  for (auto _ : State) benchmark::DoNotOptimize(MeasureAll(W, W.Fonts));
}
BENCHMARK(BM_MeasureWarm)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same 10,000 strings all in one font: more than one font's cache holds.
void BM_MeasureWarmOneFont(benchmark::State& State) {
  TWorkload& W = Workload();
  W.Canvas.ClearTextWidthCache();
  MeasureAll(W, W.OneFont);
  for (auto _ : State) benchmark::DoNotOptimize(MeasureAll(W, W.OneFont));
}
BENCHMARK(BM_MeasureWarmOneFont)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The share of one further pass that the width cache answers.
double HitRatio(const std::vector<uint64_t>& Fonts, bool Prime) {
  TWorkload& W = Workload();
  W.Canvas.ClearTextWidthCache();
  if (Prime) MeasureAll(W, Fonts);
  const int64_t Before = W.Canvas.Misses;
  MeasureAll(W, Fonts);
  return 1.0 - static_cast<double>(W.Canvas.Misses - Before) / StringCount;
}

}  // namespace

int main(int argc, char** argv) {
  TCapturingReporter Reporter;
  RunWithTestFonts(argc, argv, Reporter);

  const double Cold = Reporter.CpuTimes["BM_MeasureCold"];
  const double Warm = Reporter.CpuTimes["BM_MeasureWarm"];
  const double OneFont = Reporter.CpuTimes["BM_MeasureWarmOneFont"];
  if (Cold <= 0 || Warm <= 0) return 0;  // filtered out
  std::printf("\nMeasuring %d distinct strings in four fonts (CPU time per measure)\n", StringCount);
  std::printf("  cold (empty width cache, Pango shapes each): %8.3f us, cache hits %5.1f%%\n",
              Cold * 1000 / StringCount, 100 * HitRatio(Workload().Fonts, false));
  std::printf("  warm (the same strings again):               %8.3f us, cache hits %5.1f%%\n",
              Warm * 1000 / StringCount, 100 * HitRatio(Workload().Fonts, true));
  std::printf("  ratio: warm is %.1fx faster than cold (target >= 20x)\n", Cold / Warm);
  if (OneFont > 0)
    std::printf("  all in one font (above its 4096-text cache):  %8.3f us, cache hits %5.1f%%\n",
                OneFont * 1000 / StringCount, 100 * HitRatio(Workload().OneFont, true));
  return 0;
}
