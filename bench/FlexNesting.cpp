// Layout of deeply nested flex containers, measured as one Render of the whole page (the render
// tree already built), beside the reference of the same run: the same depth of nested plain
// blocks with the same text.
//   - "alone": each level's only item is the next level (the leaf holds the text). A flex
//     container lays each item out several times (measures, flexed, stretched); the per-pass
//     layout records make the repeats free, so time grows with the depth, not a power of it.
//   - "with a label": each level is a row of a short label and the next level. The label takes
//     a different share of each measure, so every level is asked for layouts at widths of its
//     own and the records cannot collapse them: time still grows by a factor per level. This
//     case is shown to keep the remaining cost in sight; it needs intrinsic sizes measured once
//     per box, whatever the available width.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "BenchReporter.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.NativeContainer.h"

namespace {

enum TNesting { nBlocks, nFlexAlone, nFlexWithLabel };

std::string Page(int Depth, TNesting Kind) {
  const std::string Open =
      Kind == nBlocks ? "<div style=\"padding:1px\">" : "<div style=\"display:flex;align-items:center;padding:1px\">";
  std::string H = "<!DOCTYPE html><html><head><style>html{font:12px 'DejaVu Sans'}body{margin:0}</style></head><body>";
  for (int I = 0; I < Depth; ++I) {
    H += Open;
    if (Kind != nFlexAlone) H += "<span>level " + std::to_string(I) + "</span>";
  }
  H += "<span>leaf text of the innermost box</span>";
  for (int I = 0; I < Depth; ++I) H += "</div>";
  return H + "</body></html>";
}

TBriselNativeContainer& Container() {
  static std::unique_ptr<TBriselNativeContainer> C =
      TBriselNativeContainer::CreateOffscreen(800, 600, TBriselWebColor::Create(255, 255, 255, 255));
  return *C;
}

void Layout(benchmark::State& State, TNesting Kind) {
  const std::unique_ptr<TBriselDocument> Doc =
      TBriselDocument::CreateFromString(Page(static_cast<int>(State.range(0)), Kind), &Container(), "", "");
  Doc->Render(800);
  for (auto _ : State) benchmark::DoNotOptimize(Doc->Render(800));
}

void BM_NestedBlocks(benchmark::State& State) { Layout(State, nBlocks); }
void BM_NestedFlexAlone(benchmark::State& State) { Layout(State, nFlexAlone); }
void BM_NestedFlexWithLabel(benchmark::State& State) { Layout(State, nFlexWithLabel); }
BENCHMARK(BM_NestedBlocks)->Arg(5)->Arg(10)->Arg(20)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NestedFlexAlone)->Arg(5)->Arg(10)->Arg(20)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NestedFlexWithLabel)->Arg(4)->Arg(6)->Arg(8)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  TCapturingReporter Reporter;
  RunWithTestFonts(argc, argv, Reporter);

  std::printf("\nOne layout of nested containers (CPU time; the render tree already built)\n");
  const auto Time = [&](const char* Name, int Depth) {
    return Reporter.CpuTimesByArgs[std::string(Name) + "/" + std::to_string(Depth)];
  };
  for (int Depth : {5, 10, 20, 50}) {
    const double Blocks = Time("BM_NestedBlocks", Depth), Flex = Time("BM_NestedFlexAlone", Depth);
    if (Blocks > 0 && Flex > 0)
      std::printf("  alone,        depth %2d: flex %10.1f us, plain blocks %7.1f us (reference), ratio %7.1f\n",
                  Depth, Flex, Blocks, Flex / Blocks);
  }
  for (int Depth : {4, 6, 8, 10}) {
    const double Blocks = Time("BM_NestedBlocks", 5), Flex = Time("BM_NestedFlexWithLabel", Depth);
    if (Blocks > 0 && Flex > 0)
      std::printf("  with a label, depth %2d: flex %10.1f us (reference: plain blocks at depth 5), ratio %9.1f\n",
                  Depth, Flex, Flex / Blocks);
  }
  return 0;
}
