// Drawing the program's icons: each icon drawn at 24 x 24 pixels on the cairo canvas, beside the
// reference of filling the same 24 x 24 rectangle once on the same canvas. Three cases per icon:
//   first   the SVG text loaded, parsed and drawn once, then freed: what a user pays when the
//           theme or the icon size changes, and the figure held against the target;
//   colour  the loaded icon rendered afresh at every draw (the current colour changes each time);
//   again   the loaded icon drawn again at the same place and size, as a tool bar repaints (the
//           canvas keeps the icon's last rendering).
// The Google Benchmark runs print each case's time. The ratios come from interleaved passes after
// them: in every pass each icon's cases are timed in short blocks between two blocks of fills,
// and each case is held against the mean of the two fills around it. On a shared machine the
// speed of the core moves (a busy sibling of the core, the clock), and it moves both blocks
// alike; the median over the passes then drops the passes that a burst of load hit. Times are
// the thread's CPU time, so that time spent descheduled does not count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchReporter.h"
#include "BenchTiming.h"
#include "brisel/source/common/Brisel.Canvas.CG.h"
#include "brisel/source/common/Brisel.SvgRenderer.Canvas.h"
#include "resources/Resources.h"

namespace {

constexpr double TargetRatio = 50;
// Interleaved passes, and the draws per timed block: long enough (tens of microseconds) that the
// clock's own cost does not count, short enough that fills and icons see the same load.
constexpr int Passes = 100;
constexpr int FillsPerBlock = 256, FirstsPerBlock = 8, ColoursPerBlock = 8, AgainsPerBlock = 128;
// Seconds per Google Benchmark run: its table shows the absolute times only.
constexpr double RunMinTime = 0.1;

enum class TIconCase : uint8_t { icFirst = 0, icColour = 1, icAgain = 2 };
constexpr const char* CaseSuffix[] = {"/first", "/colour", ""};
constexpr int CaseCount = 3;

const TBriselWebColor FillColor = TBriselWebColor::Create(40, 40, 40, 255);

// Every SVG file under icons/ in the built-in resources, by its name without folder and extension.
std::vector<std::string> IconNames() {
  std::vector<std::string> Names;
  for (const THwResource* R = GHwResources; R->Name; ++R) {
    const std::string_view Name = R->Name;
    if (Name.starts_with("icons/") && Name.ends_with(".svg")) Names.emplace_back(Name.substr(6, Name.size() - 10));
  }
  return Names;
}

std::string_view IconText(const std::string& Name) { return HwFindResource(std::string("icons/") + Name + ".svg"); }

void FillOnce(TBriselCanvas& Canvas) { Canvas.FillRect(4, 4, 24, 24, FillColor); }

// Load, parse, draw and free: false when the icon does not load.
bool FirstRender(TBriselCGCanvas& Canvas, std::string_view Svg) {
  const uint64_t Image = Canvas.LoadSVGFromData(Svg.data(), static_cast<int32_t>(Svg.size()));
  if (Image == 0) return false;
  Canvas.DrawImage(Image, 4, 4, 24, 24);
  Canvas.FreeImage(Image);
  return true;
}

// The current colour alternates between two values, so every draw renders afresh.
void ColourRender(TBriselCGCanvas& Canvas, uint64_t Image, int& Turn) {
  static const TBriselWebColor Colors[2] = {TBriselWebColor::Create(40, 40, 40, 255),
                                            TBriselWebColor::Create(41, 40, 40, 255)};
  Canvas.ImageSvgRenderer(Image)->SetCurrentColor(Colors[Turn ^= 1]);
  Canvas.DrawImage(Image, 4, 4, 24, 24);
}

void BM_FillRect24(benchmark::State& State) {
  TBriselCGCanvas Canvas;
  Canvas.BeginOffscreen(32, 32, TBriselWebColor::White());
  for (auto _ : State) FillOnce(Canvas);
}

void BM_FirstIcon24(benchmark::State& State, const std::string& Name) {
  TBriselCGCanvas Canvas;
  Canvas.BeginOffscreen(32, 32, TBriselWebColor::White());
  const std::string_view Svg = IconText(Name);
  for (auto _ : State)
    if (!FirstRender(Canvas, Svg)) {
      State.SkipWithError("icon did not load");
      return;
    }
}

void BM_LoadedIcon24(benchmark::State& State, const std::string& Name, TIconCase Case) {
  TBriselCGCanvas Canvas;
  Canvas.BeginOffscreen(32, 32, TBriselWebColor::White());
  const std::string_view Svg = IconText(Name);
  const uint64_t Image = Canvas.LoadSVGFromData(Svg.data(), static_cast<int32_t>(Svg.size()));
  if (Image == 0) {
    State.SkipWithError("icon did not load");
    return;
  }
  int Turn = 0;
  for (auto _ : State)
    if (Case == TIconCase::icColour)
      ColourRender(Canvas, Image, Turn);
    else
      Canvas.DrawImage(Image, 4, 4, 24, 24);
  Canvas.FreeImage(Image);
}

// The CPU time of one call of Fn, from a block of Count calls after one untimed call (which
// brings code and data back into the caches after the other blocks, as in a run of its own).
template <typename F>
double TimePerCall(int Count, F&& Fn) {
  Fn();
  const double Start = ThreadCpuSeconds() * 1e9;
  for (int I = 0; I < Count; ++I) Fn();
  return (ThreadCpuSeconds() * 1e9 - Start) / Count;
}

struct TIconResult {
  std::string Name;
  std::vector<double> Time[CaseCount], Ratio[CaseCount];  // one entry per pass
};

// The interleaved passes over every icon that loads; the fill times of all blocks go to Fills.
std::vector<TIconResult> RunPasses(const std::vector<std::string>& Names, std::vector<double>& Fills) {
  TBriselCGCanvas Canvas;
  Canvas.BeginOffscreen(32, 32, TBriselWebColor::White());
  std::vector<TIconResult> Results;
  std::vector<uint64_t> Images;
  for (const std::string& Name : Names) {
    const std::string_view Svg = IconText(Name);
    if (const uint64_t Image = Canvas.LoadSVGFromData(Svg.data(), static_cast<int32_t>(Svg.size()))) {
      Results.push_back({Name, {}, {}});
      Images.push_back(Image);
    }
  }
  int Turn = 0;
  for (int Pass = 0; Pass < Passes; ++Pass)
    for (size_t I = 0; I < Results.size(); ++I) {
      const std::string_view Svg = IconText(Results[I].Name);
      const uint64_t Image = Images[I];
      const double Before = TimePerCall(FillsPerBlock, [&] { FillOnce(Canvas); });
      double Time[CaseCount];
      Time[0] = TimePerCall(FirstsPerBlock, [&] { FirstRender(Canvas, Svg); });
      Time[1] = TimePerCall(ColoursPerBlock, [&] { ColourRender(Canvas, Image, Turn); });
      Time[2] = TimePerCall(AgainsPerBlock, [&] { Canvas.DrawImage(Image, 4, 4, 24, 24); });
      const double After = TimePerCall(FillsPerBlock, [&] { FillOnce(Canvas); });
      Fills.push_back(Before);
      Fills.push_back(After);
      const double Reference = (Before + After) / 2;
      for (int C = 0; C < CaseCount; ++C) {
        Results[I].Time[C].push_back(Time[C]);
        Results[I].Ratio[C].push_back(Reference > 0 ? Time[C] / Reference : 0);
      }
    }
  for (const uint64_t Image : Images) Canvas.FreeImage(Image);
  return Results;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("FillRect24", BM_FillRect24)->MinTime(RunMinTime);
  const std::vector<std::string> Names = IconNames();
  for (const std::string& Name : Names) {
    benchmark::RegisterBenchmark((Name + CaseSuffix[0]).c_str(), BM_FirstIcon24, Name)->MinTime(RunMinTime);
    benchmark::RegisterBenchmark((Name + CaseSuffix[1]).c_str(), BM_LoadedIcon24, Name, TIconCase::icColour)
        ->MinTime(RunMinTime);
    benchmark::RegisterBenchmark((Name + CaseSuffix[2]).c_str(), BM_LoadedIcon24, Name, TIconCase::icAgain)
        ->MinTime(RunMinTime);
  }
  TCapturingReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);

  std::vector<double> Fills;
  const std::vector<TIconResult> Results = RunPasses(Names, Fills);
  if (Results.empty()) return 0;
  std::printf("\n%d interleaved passes: each icon at 24 px against one 24 x 24 FillRect timed around it (median "
              "fill %.0f ns);\nmedian over the passes of first render (load, parse, draw), rendered afresh after a "
              "colour change, drawn again\n",
              Passes, Median(Fills));
  double Worst[CaseCount] = {}, Sum[CaseCount] = {};
  for (const TIconResult& R : Results) {
    std::printf("  %-20s", R.Name.c_str());
    for (int C = 0; C < CaseCount; ++C) {
      const double Ratio = Median(R.Ratio[C]);
      std::printf(" %8.0f ns %6.1fx", Median(R.Time[C]), Ratio);
      Worst[C] = std::max(Worst[C], Ratio);
      Sum[C] += Ratio;
    }
    std::printf("\n");
  }
  const double N = static_cast<double>(Results.size());
  // How steady the headline is: the mean first-render ratio of each single pass.
  std::vector<double> PassMeans(Passes, 0);
  for (const TIconResult& R : Results)
    for (int P = 0; P < Passes; ++P) PassMeans[static_cast<size_t>(P)] += R.Ratio[0][static_cast<size_t>(P)] / N;
  std::sort(PassMeans.begin(), PassMeans.end());
  const double FirstMean = Sum[0] / N;
  std::printf("first render: mean %.1fx, worst %.1fx (target <= %.0fx: %s); single passes min %.1fx, median %.1fx, "
              "max %.1fx\n",
              FirstMean, Worst[0], TargetRatio, FirstMean <= TargetRatio ? "met" : "missed", PassMeans.front(),
              Median(PassMeans), PassMeans.back());
  std::printf("rendered afresh: mean %.1fx, worst %.1fx; drawn again: mean %.1fx, worst %.1fx\n", Sum[1] / N, Worst[1],
              Sum[2] / N, Worst[2]);
  return 0;
}
