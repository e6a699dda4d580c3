// Layout of deeply nested tables, measured as one Render of the whole page (the render tree
// already built), beside the reference of the same run: the same depth of nested plain blocks
// with the same text.
//   - "alone": each table's only cell holds the next table (the innermost holds the text). A
//     table lays each cell out three times (its minimum and maximum widths, then in its column);
//     the per-pass layout records make the repeats free, so time grows with the depth.
//   - "with a label": each row is a short label cell and the cell with the next table. The label
//     takes a different share of each width the table is measured at, so every level is asked for
//     layouts at widths of its own and the records cannot collapse them: time still grows by a
//     factor per level. This case is shown to keep the remaining cost in sight; it needs a cell's
//     maximum width measured once, whatever the width available to the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "BenchReporter.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.NativeContainer.h"

namespace {

enum TNesting { nBlocks, nTablesAlone, nTablesWithLabel };

std::string Page(int Depth, TNesting Kind) {
  std::string H = "<!DOCTYPE html><html><head><style>html{font:12px 'DejaVu Sans'}body{margin:0}</style></head><body>";
  for (int I = 0; I < Depth; ++I) {
    if (Kind == nBlocks)
      H += "<div style=\"padding:1px\">";
    else if (Kind == nTablesAlone)
      H += "<table><tr><td>";
    else
      H += "<table><tr><td>level " + std::to_string(I) + "</td><td>";
  }
  H += "leaf text of the innermost box";
  for (int I = 0; I < Depth; ++I) H += Kind == nBlocks ? "</div>" : "</td></tr></table>";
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
void BM_NestedTablesAlone(benchmark::State& State) { Layout(State, nTablesAlone); }
void BM_NestedTablesWithLabel(benchmark::State& State) { Layout(State, nTablesWithLabel); }
BENCHMARK(BM_NestedBlocks)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NestedTablesAlone)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NestedTablesWithLabel)->Arg(4)->Arg(6)->Arg(8)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  TCapturingReporter Reporter;
  RunWithTestFonts(argc, argv, Reporter);

  std::printf("\nOne layout of nested tables (CPU time; the render tree already built)\n");
  const auto Time = [&](const char* Name, int Depth) {
    return Reporter.CpuTimesByArgs[std::string(Name) + "/" + std::to_string(Depth)];
  };
  for (int Depth : {8, 16, 32, 64, 128}) {
    const double Blocks = Time("BM_NestedBlocks", Depth), Tables = Time("BM_NestedTablesAlone", Depth);
    if (Blocks > 0 && Tables > 0)
      std::printf("  alone,        depth %3d: tables %10.1f us, plain blocks %7.1f us (reference), ratio %7.1f\n",
                  Depth, Tables, Blocks, Tables / Blocks);
  }
  for (int Depth : {4, 6, 8, 10}) {
    const double Blocks = Time("BM_NestedBlocks", 8), Tables = Time("BM_NestedTablesWithLabel", Depth);
    if (Blocks > 0 && Tables > 0)
      std::printf("  with a label, depth %3d: tables %10.1f us (reference: plain blocks at depth 8), ratio %9.1f\n",
                  Depth, Tables, Tables / Blocks);
  }
  return 0;
}
