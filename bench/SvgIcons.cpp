// Drawing the program's icons: each icon (already loaded as an SVG image) drawn at 24 x 24
// pixels on the cairo canvas, beside the reference of filling the same 24 x 24 rectangle once
// on the same canvas. Two cases per icon: drawn again at the same place and size, as a tool bar
// repaints (the canvas keeps the icon's last rendering), and rendered afresh at every draw (the
// current colour changes each time). Prints the CPU time per icon and its ratio to the fill
// (CPU time, so that a busy machine does not skew the ratio).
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

void BM_Icon24(benchmark::State& State, const std::string& Name, bool Rerender) {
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
    if (Rerender) Renderer->SetCurrentColor(Colors[Turn ^= 1]);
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
    benchmark::RegisterBenchmark(Name.c_str(), BM_Icon24, Name, false);
    benchmark::RegisterBenchmark((Name + "/render").c_str(), BM_Icon24, Name, true);
  }
  TCapturingReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  const double Fill = Reporter.CpuTimes["FillRect24"];
  if (Fill <= 0) return 0;
  std::printf("\nicon at 24 px against one 24 x 24 FillRect (%.0f ns): drawn again, rendered afresh\n", Fill);
  double Worst[2] = {0, 0}, Sum[2] = {0, 0};
  int N = 0;
  for (const std::string& Name : Names) {
    const auto Again = Reporter.CpuTimes.find(Name), Fresh = Reporter.CpuTimes.find(Name + "/render");
    if (Again == Reporter.CpuTimes.end() || Fresh == Reporter.CpuTimes.end()) continue;
    const double Ratio[2] = {Again->second / Fill, Fresh->second / Fill};
    std::printf("  %-20s %8.0f ns %6.1fx   %8.0f ns %6.1fx\n", Name.c_str(), Again->second, Ratio[0], Fresh->second,
                Ratio[1]);
    for (int I = 0; I < 2; ++I) {
      Worst[I] = std::max(Worst[I], Ratio[I]);
      Sum[I] += Ratio[I];
    }
    ++N;
  }
  if (N > 0)
    std::printf("drawn again: mean %.1fx, worst %.1fx (target <= 50x); rendered afresh: mean %.1fx, worst %.1fx\n",
                Sum[0] / N, Worst[0], Sum[1] / N, Worst[1]);
  return 0;
}
