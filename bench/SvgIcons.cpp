// Drawing the program's icons: each icon drawn at 24 x 24 pixels on the cairo canvas, beside the
// reference of filling the same 24 x 24 rectangle once on the same canvas. Three cases per icon:
//   first   the SVG text loaded, parsed and drawn once, then freed: what a user pays when the
//           theme or the icon size changes, and the figure held against the target;
//   colour  the loaded icon rendered afresh at every draw (the current colour changes each time);
//   again   the loaded icon drawn again at the same place and size, as a tool bar repaints (the
//           canvas keeps the icon's last rendering).
// Prints the CPU time per icon and its ratio to the fill (CPU time, so that a busy machine does
// not skew the ratio). The fill is measured before and after the icons and the faster of the two
// is the reference, so that a burst of load during one of them cannot flatter the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchReporter.h"
#include "brisel/source/common/Brisel.Canvas.CG.h"
#include "brisel/source/common/Brisel.SvgRenderer.Canvas.h"
#include "resources/Resources.h"

namespace {

constexpr double TargetRatio = 50;

enum class TIconCase : uint8_t { icFirst = 0, icColour = 1, icAgain = 2 };
constexpr const char* CaseSuffix[] = {"/first", "/colour", ""};
constexpr int CaseCount = 3;

// Every SVG file under icons/ in the built-in resources, by its name without folder and extension.
std::vector<std::string> IconNames() {
  std::vector<std::string> Names;
  for (const THwResource* R = GHwResources; R->Name; ++R) {
    const std::string_view Name = R->Name;
    if (Name.starts_with("icons/") && Name.ends_with(".svg")) Names.emplace_back(Name.substr(6, Name.size() - 10));
  }
  return Names;
}

void BM_FillRect24(benchmark::State& State) {
  TBriselCGCanvas Canvas;
  Canvas.BeginOffscreen(32, 32, TBriselWebColor::White());
  for (auto _ : State) Canvas.FillRect(4, 4, 24, 24, TBriselWebColor::Create(40, 40, 40, 255));
}

void BM_FirstIcon24(benchmark::State& State, const std::string& Name) {
  TBriselCGCanvas Canvas;
  Canvas.BeginOffscreen(32, 32, TBriselWebColor::White());
  const std::string_view Svg = HwFindResource(std::string("icons/") + Name + ".svg");
  for (auto _ : State) {
    const uint64_t Image = Canvas.LoadSVGFromData(Svg.data(), static_cast<int32_t>(Svg.size()));
    if (Image == 0) {
      State.SkipWithError("icon did not load");
      return;
    }
    Canvas.DrawImage(Image, 4, 4, 24, 24);
    Canvas.FreeImage(Image);
  }
}

void BM_LoadedIcon24(benchmark::State& State, const std::string& Name, TIconCase Case) {
  TBriselCGCanvas Canvas;
  Canvas.BeginOffscreen(32, 32, TBriselWebColor::White());
  const std::string_view Svg = HwFindResource(std::string("icons/") + Name + ".svg");
  const uint64_t Image = Canvas.LoadSVGFromData(Svg.data(), static_cast<int32_t>(Svg.size()));
  if (Image == 0) {
    State.SkipWithError("icon did not load");
    return;
  }
  TBriselSvgCanvasRenderer* Renderer = Canvas.ImageSvgRenderer(Image);
  const TBriselWebColor Colors[2] = {TBriselWebColor::Create(40, 40, 40, 255), TBriselWebColor::Create(41, 40, 40, 255)};
  int Turn = 0;
  for (auto _ : State) {
    if (Case == TIconCase::icColour) Renderer->SetCurrentColor(Colors[Turn ^= 1]);
    Canvas.DrawImage(Image, 4, 4, 24, 24);
  }
  Canvas.FreeImage(Image);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("FillRect24", BM_FillRect24);
  const std::vector<std::string> Names = IconNames();
  for (const std::string& Name : Names) {
    benchmark::RegisterBenchmark((Name + CaseSuffix[0]).c_str(), BM_FirstIcon24, Name);
    benchmark::RegisterBenchmark((Name + CaseSuffix[1]).c_str(), BM_LoadedIcon24, Name, TIconCase::icColour);
    benchmark::RegisterBenchmark((Name + CaseSuffix[2]).c_str(), BM_LoadedIcon24, Name, TIconCase::icAgain);
  }
  benchmark::RegisterBenchmark("FillRect24/again", BM_FillRect24);
  TCapturingReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  double Fill = 0;
  for (const char* Reference : {"FillRect24", "FillRect24/again"})
    if (const auto It = Reporter.CpuTimes.find(Reference); It != Reporter.CpuTimes.end() && It->second > 0)
      Fill = Fill > 0 ? std::min(Fill, It->second) : It->second;
  if (Fill <= 0) return 0;
  std::printf("\nicon at 24 px against one 24 x 24 FillRect (%.0f ns): first render (load, parse, draw), "
              "rendered afresh after a colour change, drawn again\n",
              Fill);
  double Worst[CaseCount] = {}, Sum[CaseCount] = {};
  int N = 0;
  for (const std::string& Name : Names) {
    double Time[CaseCount] = {};
    bool Complete = true;
    for (int C = 0; C < CaseCount; ++C) {
      const auto It = Reporter.CpuTimes.find(Name + CaseSuffix[C]);
      Complete = Complete && It != Reporter.CpuTimes.end();
      if (Complete) Time[C] = It->second;
    }
    if (!Complete) continue;
    std::printf("  %-20s", Name.c_str());
    for (int C = 0; C < CaseCount; ++C) {
      const double Ratio = Time[C] / Fill;
      std::printf(" %8.0f ns %6.1fx", Time[C], Ratio);
      Worst[C] = std::max(Worst[C], Ratio);
      Sum[C] += Ratio;
    }
    std::printf("\n");
    ++N;
  }
  if (N == 0) return 0;
  const double FirstMean = Sum[0] / N;
  std::printf("first render: mean %.1fx, worst %.1fx (target <= %.0fx: %s)\n", FirstMean, Worst[0], TargetRatio,
              FirstMean <= TargetRatio ? "met" : "missed");
  std::printf("rendered afresh: mean %.1fx, worst %.1fx; drawn again: mean %.1fx, worst %.1fx\n", Sum[1] / N, Worst[1],
              Sum[2] / N, Worst[2]);
  return 0;
}
