// Painting one viewport (600 x 400, header shown, 8 columns, striped rows, one row selected) of a
// tree with 100,000 rows against the same viewport of a tree with 100 rows, measured in the same
// run. Target: the large tree costs at most 2x the small one, since painting visits only the rows
// in view. Both trees are built and warmed before any timing; the timed rounds alternate which tree
// goes first and the median round counts, so neither tree pays for cold caches or a noisy moment.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchTiming.h"
#include "arborline/Arborline.Core.h"
#include "platform/graphics/Graphics.Context.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Headless.h"

namespace {

constexpr int WarmUpPaints = 5;
constexpr int Rounds = 9;
constexpr int PaintsPerRound = 30;

TBaseVirtualTree* MakeTree(TForm* Form, uint32_t Rows) {
  auto* Tree = new TBaseVirtualTree(Form);
  Tree->SetParent(Form);
  Tree->SetBounds(0, 0, 600, 400);
  Tree->Header().SetOptions(Tree->Header().Options() + TVTHeaderOptions{hoVisible});
  for (int I = 0; I < 8; ++I) Tree->Header().Columns().Add()->SetText("Column");
  Tree->Colors().SetOddRowColor(clInfoBk);
  Tree->SetRootNodeCount(Rows);
  Tree->AddToSelection(Tree->GetFirst()->NextSibling);
  return Tree;
}

// Seconds per paint of the tree's whole client, averaged over one round.
double TimeRound(TBaseVirtualTree* Tree) {
  const auto Start = std::chrono::steady_clock::now();
  for (int I = 0; I < PaintsPerRound; ++I) benchmark::DoNotOptimize(Tree->PaintToBitmap());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count() / PaintsPerRound;
}

void BM_PaintViewport(benchmark::State& State) {
  TApplication App;
  App.Initialize(std::make_unique<THeadlessBackend>());
  TForm* Form = App.CreateForm<TForm>();
  Form->SetBounds(0, 0, 600, 400);
  TBaseVirtualTree* Small = MakeTree(Form, 100);
  TBaseVirtualTree* Large = MakeTree(Form, 100000);
  for (int I = 0; I < WarmUpPaints; ++I) {
    benchmark::DoNotOptimize(Small->PaintToBitmap());
    benchmark::DoNotOptimize(Large->PaintToBitmap());
  }
  for (auto _ : State) {
    std::vector<double> SmallTimes, LargeTimes;
    for (int R = 0; R < Rounds; ++R) {
      if (R % 2 == 0) {
        SmallTimes.push_back(TimeRound(Small));
        LargeTimes.push_back(TimeRound(Large));
      } else {
        LargeTimes.push_back(TimeRound(Large));
        SmallTimes.push_back(TimeRound(Small));
      }
    }
    const double SmallMs = Median(SmallTimes) * 1000, LargeMs = Median(LargeTimes) * 1000;
    State.counters["small_ms"] = SmallMs;
    State.counters["large_ms"] = LargeMs;
    State.counters["ratio"] = LargeMs / SmallMs;
    std::printf("viewport paint (median of %d rounds x %d paints): 100 rows %.3f ms, 100000 rows %.3f ms, "
                "ratio 100000/100 = %.2f (target <= 2)\n",
                Rounds, PaintsPerRound, SmallMs, LargeMs, LargeMs / SmallMs);
  }
}
BENCHMARK(BM_PaintViewport)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
