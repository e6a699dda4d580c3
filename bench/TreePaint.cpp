// Painting one viewport (600 x 400, header shown) of a tree with 8 columns: 100,000 rows
// against 100 rows in the same run. Target: the large tree costs at most 2x the small one,
// since painting visits only the rows in view.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "arborline/Arborline.Core.h"
#include "platform/graphics/Graphics.Context.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Headless.h"

namespace {

double PaintSeconds(uint32_t Rows, int Repeats) {
  TApplication App;
  App.Initialize(std::make_unique<THeadlessBackend>());
  TForm* Form = App.CreateForm<TForm>();
  Form->SetBounds(0, 0, 600, 400);
  auto* Tree = new TBaseVirtualTree(Form);
  Tree->SetParent(Form);
  Tree->SetBounds(0, 0, 600, 400);
  Tree->Header().SetOptions(Tree->Header().Options() + TVTHeaderOptions{hoVisible});
  for (int I = 0; I < 8; ++I) Tree->Header().Columns().Add()->SetText("Column");
  Tree->SetRootNodeCount(Rows);
  Tree->PaintToBitmap();  // warm caches and fonts
  const auto Start = std::chrono::steady_clock::now();
  for (int I = 0; I < Repeats; ++I) benchmark::DoNotOptimize(Tree->PaintToBitmap());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count() / Repeats;
}

void BM_PaintViewport(benchmark::State& State) {
  for (auto _ : State) {
    const double Small = PaintSeconds(100, 20);
    const double Large = PaintSeconds(100000, 20);
    State.counters["small_ms"] = Small * 1000;
    State.counters["large_ms"] = Large * 1000;
    State.counters["ratio"] = Large / Small;
    std::printf("viewport paint: 100 rows %.3f ms, 100000 rows %.3f ms, ratio %.2f (target <= 2)\n", Small * 1000,
                Large * 1000, Large / Small);
  }
}
BENCHMARK(BM_PaintViewport)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
