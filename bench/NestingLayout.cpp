// Layout of deeply nested containers, measured as one Render of the whole page (the render tree
// already built), beside the reference of the same run: the same depth of nested plain blocks
// with the same text. Nested flex containers and nested tables are measured the same way:
//   - "alone": each level's only item or cell is the next level (the innermost holds the text).
//     A flex container lays each item out several times (its measures, flexed, stretched), a
//     table each cell (its minimum and maximum widths, then in its column); the per-pass layout
//     records make the repeats free, so time grows with the depth, not a power of it.
//   - "with a label": each level is a row of a short label and the next level. The label takes
//     a different share of each width a level is laid out at, so every level is asked for
//     layouts at widths of its own. Each box's content measures are taken once per pass,
//     whatever the width offered, so this too must grow with the depth: the growth from each
//     depth to twice that depth is printed (about 2 is linear; a power of the depth grows the
//     factor with the depth).
//   - "with text": each level is a stretched row of bare text (an anonymous item) and the next
//     level. Every kind goes to 128 levels, which must stay far below a second.
// Beside each time the box layouts one layout of the page ran are printed per level: steady
// counts with times that still grow faster than the depth point at the cost of each layout (the
// records' memory, say), not at their number.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "BenchReporter.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.LayoutCache.h"
#include "brisel/source/htmlview/Brisel.NativeContainer.h"

namespace {

enum TNesting { nBlocks, nFlexAlone, nFlexWithLabel, nFlexWithText, nTablesAlone, nTablesWithLabel };

std::string Page(int Depth, TNesting Kind) {
  std::string H = "<!DOCTYPE html><html><head><style>html{font:12px 'DejaVu Sans'}body{margin:0}</style></head><body>";
  const std::string Flex = "<div style=\"display:flex;align-items:center;padding:1px\">";
  for (int I = 0; I < Depth; ++I) {
    const std::string Label = "level " + std::to_string(I);
    switch (Kind) {
      case nBlocks: H += "<div style=\"padding:1px\"><span>" + Label + "</span>"; break;
      case nFlexAlone: H += Flex; break;
      case nFlexWithLabel: H += Flex + "<span>" + Label + "</span>"; break;
      case nFlexWithText: H += "<div style=\"display:flex;padding:1px\">" + Label + " "; break;
      case nTablesAlone: H += "<table><tr><td>"; break;
      case nTablesWithLabel: H += "<table><tr><td>" + Label + "</td><td>"; break;
    }
  }
  H += "<span>leaf text of the innermost box</span>";
  const bool Tables = Kind == nTablesAlone || Kind == nTablesWithLabel;
  for (int I = 0; I < Depth; ++I) H += Tables ? "</td></tr></table>" : "</div>";
  return H + "</body></html>";
}

TBriselNativeContainer& Container() {
  static std::unique_ptr<TBriselNativeContainer> C =
      TBriselNativeContainer::CreateOffscreen(800, 600, TBriselWebColor::Create(255, 255, 255, 255));
  return *C;
}

// Box layouts run by one layout of the page, keyed like the reporter's times ("BM_NestedBlocks/64").
std::map<std::string, uint64_t>& LayoutRunsByArgs() {
  static std::map<std::string, uint64_t> Runs;
  return Runs;
}

void Layout(benchmark::State& State, TNesting Kind, const char* Name) {
  const std::unique_ptr<TBriselDocument> Doc =
      TBriselDocument::CreateFromString(Page(static_cast<int>(State.range(0)), Kind), &Container(), "", "");
  const uint64_t Before = TBriselLayoutCache::LayoutRuns();
  Doc->Render(800);
  LayoutRunsByArgs()[std::string(Name) + "/" + std::to_string(State.range(0))] = TBriselLayoutCache::LayoutRuns() - Before;
  for (auto _ : State) benchmark::DoNotOptimize(Doc->Render(800));
}

void BM_NestedBlocks(benchmark::State& State) { Layout(State, nBlocks, "BM_NestedBlocks"); }
void BM_NestedFlexAlone(benchmark::State& State) { Layout(State, nFlexAlone, "BM_NestedFlexAlone"); }
void BM_NestedFlexWithLabel(benchmark::State& State) { Layout(State, nFlexWithLabel, "BM_NestedFlexWithLabel"); }
void BM_NestedFlexWithText(benchmark::State& State) { Layout(State, nFlexWithText, "BM_NestedFlexWithText"); }
void BM_NestedTablesAlone(benchmark::State& State) { Layout(State, nTablesAlone, "BM_NestedTablesAlone"); }
void BM_NestedTablesWithLabel(benchmark::State& State) { Layout(State, nTablesWithLabel, "BM_NestedTablesWithLabel"); }

constexpr int Depths[] = {4, 8, 16, 32, 64, 128};
void Depth(benchmark::internal::Benchmark* B) {
  for (const int D : Depths) B->Arg(D);
  B->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_NestedBlocks)->Apply(Depth);
BENCHMARK(BM_NestedFlexAlone)->Apply(Depth);
BENCHMARK(BM_NestedFlexWithLabel)->Apply(Depth);
BENCHMARK(BM_NestedFlexWithText)->Apply(Depth);
BENCHMARK(BM_NestedTablesAlone)->Apply(Depth);
BENCHMARK(BM_NestedTablesWithLabel)->Apply(Depth);

}  // namespace

int main(int argc, char** argv) {
  TCapturingReporter Reporter;
  RunWithTestFonts(argc, argv, Reporter);

  std::printf("\nOne layout of nested containers (CPU time; the render tree already built; reference: nested "
              "plain blocks with a label at each level, same depth)\n");
  const auto Time = [&](const char* Name, int D) {
    return Reporter.CpuTimesByArgs[std::string(Name) + "/" + std::to_string(D)];
  };
  const struct {
    const char* Name;
    const char* Label;
  } Cases[] = {{"BM_NestedFlexAlone", "flex alone"},
               {"BM_NestedFlexWithLabel", "flex with a label"},
               {"BM_NestedFlexWithText", "flex with text"},
               {"BM_NestedTablesAlone", "tables alone"},
               {"BM_NestedTablesWithLabel", "tables with a label"}};
  for (const auto& Case : Cases) {
    double Previous = 0;
    for (const int D : Depths) {
      const double Blocks = Time("BM_NestedBlocks", D), T = Time(Case.Name, D);
      if (Blocks <= 0 || T <= 0) continue;
      std::printf("  %-20s depth %3d: %10.1f us, blocks %8.1f us, ratio %7.1f, %7.1f layouts per level", Case.Label,
                  D, T, Blocks, T / Blocks,
                  static_cast<double>(LayoutRunsByArgs()[std::string(Case.Name) + "/" + std::to_string(D)]) / D);
      if (Previous > 0) std::printf(", x%.2f for twice the depth", T / Previous);
      std::printf("\n");
      Previous = T;
    }
  }
  return 0;
}
