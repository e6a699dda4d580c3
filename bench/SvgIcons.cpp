// Drawing the program's icons: each icon (already loaded as an SVG image) drawn at 24 x 24
// pixels on the cairo canvas, beside the reference of filling the same 24 x 24 rectangle once
// on the same canvas. Prints the time per icon and its ratio to the fill.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "BenchReporter.h"
#include "brisel/source/common/Brisel.Canvas.CG.h"
#include "resources/Resources.h"

namespace {

constexpr const char* IconNames[] = {
    "status-all", "status-online", "status-degraded", "status-offline", "status-paused",
    "monitoring-active", "monitoring-stopped", "alert-on", "alert-off", "add-host", "edit", "remove", "pause",
    "resume", "settings", "view-table", "view-tiles", "view-route", "trace-route", "refresh", "tray", "hostwatch"};

void BM_FillRect24(benchmark::State& State) {
  TBriselCGCanvas Canvas;
  Canvas.BeginOffscreen(32, 32, TBriselWebColor::White());
  for (auto _ : State) Canvas.FillRect(4, 4, 24, 24, TBriselWebColor::Create(40, 40, 40, 255));
}

void BM_Icon24(benchmark::State& State, const char* Name) {
  TBriselCGCanvas Canvas;
  Canvas.BeginOffscreen(32, 32, TBriselWebColor::White());
  const std::string_view Svg = HwFindResource(std::string("icons/") + Name + ".svg");
  const uint64_t Image = Canvas.LoadSVGFromData(Svg.data(), static_cast<int32_t>(Svg.size()));
  if (Image == 0) {
    State.SkipWithError("icon did not load");
    return;
  }
  for (auto _ : State) Canvas.DrawImage(Image, 4, 4, 24, 24);
  Canvas.FreeImage(Image);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("FillRect24", BM_FillRect24);
  for (const char* Name : IconNames) benchmark::RegisterBenchmark(Name, BM_Icon24, Name);
  TCapturingReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  const double Fill = Reporter.Times["FillRect24"];
  if (Fill <= 0) return 0;
  std::printf("\nicon at 24 px against one 24 x 24 FillRect (%.0f ns):\n", Fill);
  double Worst = 0, Sum = 0;
  int N = 0;
  for (const char* Name : IconNames) {
    const auto It = Reporter.Times.find(Name);
    if (It == Reporter.Times.end()) continue;
    const double Ratio = It->second / Fill;
    std::printf("  %-20s %8.0f ns  %6.1fx\n", Name, It->second, Ratio);
    Worst = std::max(Worst, Ratio);
    Sum += Ratio;
    ++N;
  }
  if (N > 0) std::printf("mean %.1fx, worst %.1fx (target <= 50x)\n", Sum / N, Worst);
  return 0;
}
