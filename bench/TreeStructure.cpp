// Flat trees of 1,000 and 100,000 nodes: setting the count, sorting, finding the node at a
// pixel position and walking one viewport of rows from there. Prints each 100k time beside the
// 1k time of the same run. Targets: position lookup and viewport walk at most 5x the 1k time
// (the position cache keeps them sub-linear); sorting within O(n log n), i.e. a ratio near
// 100 x log2(100000)/log2(1000) = 167.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <random>
#include <string>

#include "BenchReporter.h"
#include "arborline/Arborline.Core.h"

namespace {

constexpr int ViewportRows = 40;

std::unique_ptr<TBaseVirtualTree> MakeTree(uint32_t Count) {
  auto Tree = std::make_unique<TBaseVirtualTree>();
  Tree->TreeOptions().AutoOptions.Exclude(toAutoSort);
  Tree->SetNodeDataSize(8);
  Tree->OnCompareNodes = [](TBaseVirtualTree* T, PVirtualNode A, PVirtualNode B, TColumnIndex, int32_t& Result) {
    const uint64_t KA = *T->GetNodeData<uint64_t>(A), KB = *T->GetNodeData<uint64_t>(B);
    Result = KA < KB ? -1 : KA > KB ? 1 : 0;
  };
  Tree->SetRootNodeCount(Count);
  return Tree;
}

void Shuffle(TBaseVirtualTree& Tree, std::mt19937& Rng) {
  for (PVirtualNode N = Tree.GetFirstNoInit(); N; N = Tree.GetNextNoInit(N))
    *Tree.GetNodeData<uint64_t>(N) = Rng();
}

void BM_SetCount(benchmark::State& State) {
  const auto Count = static_cast<uint32_t>(State.range(0));
  std::unique_ptr<TBaseVirtualTree> Tree;
  for (auto _ : State) {
    State.PauseTiming();  // freeing the previous nodes is not part of setting the count
    Tree = std::make_unique<TBaseVirtualTree>();
    Tree->TreeOptions().AutoOptions.Exclude(toAutoSort);
    State.ResumeTiming();
    Tree->SetRootNodeCount(Count);
    benchmark::DoNotOptimize(Tree->RootNode()->TotalHeight);
  }
}

void BM_Sort(benchmark::State& State) {
  auto Tree = MakeTree(static_cast<uint32_t>(State.range(0)));
  std::mt19937 Rng(7);
  for (auto _ : State) {
    State.PauseTiming();
    Shuffle(*Tree, Rng);
    State.ResumeTiming();
    Tree->Sort(nullptr, 0, sdAscending, false);
  }
}

void BM_NodeAtPosition(benchmark::State& State) {
  auto Tree = MakeTree(static_cast<uint32_t>(State.range(0)));
  std::mt19937 Rng(11);
  const uint32_t Height = Tree->TotalHeight() - Tree->DefaultNodeHeight();
  for (auto _ : State) {
    int32_t Top;
    benchmark::DoNotOptimize(Tree->InternalGetNodeAt(0, static_cast<int32_t>(Rng() % Height), false, Top));
  }
}

void BM_ViewportWalk(benchmark::State& State) {
  auto Tree = MakeTree(static_cast<uint32_t>(State.range(0)));
  std::mt19937 Rng(13);
  const uint32_t Height = Tree->TotalHeight() - Tree->DefaultNodeHeight();
  for (auto _ : State) {
    int32_t Top;
    PVirtualNode Node = Tree->InternalGetNodeAt(0, static_cast<int32_t>(Rng() % Height), false, Top);
    for (int Row = 0; Node && Row < ViewportRows; ++Row) Node = Tree->GetNextVisible(Node);
    benchmark::DoNotOptimize(Node);
  }
}

}  // namespace

BENCHMARK(BM_SetCount)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sort)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NodeAtPosition)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ViewportWalk)->Arg(1000)->Arg(100000);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TCapturingReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  std::printf("\n%-18s %14s %14s %10s %s\n", "operation", "1k (cpu)", "100k (cpu)", "ratio", "target");
  const double NLogN = 100.0 * std::log2(100000.0) / std::log2(1000.0);
  for (const char* Name : {"BM_SetCount", "BM_Sort", "BM_NodeAtPosition", "BM_ViewportWalk"}) {
    const std::string Base = Name;
    const auto Small = Reporter.CpuTimesByArgs.find(Base + "/1000");
    const auto Large = Reporter.CpuTimesByArgs.find(Base + "/100000");
    if (Small == Reporter.CpuTimesByArgs.end() || Large == Reporter.CpuTimesByArgs.end()) continue;
    const double Ratio = Large->second / Small->second;
    std::string Target = "linear (about 100)";
    if (Base == "BM_Sort") Target = "n log n (about " + std::to_string(static_cast<int>(NLogN)) + ")";
    if (Base == "BM_NodeAtPosition" || Base == "BM_ViewportWalk") Target = "<= 5";
    std::printf("%-18s %14.3f %14.3f %10.2f %s\n", Name, Small->second, Large->second, Ratio, Target.c_str());
  }
  // Time per comparison grows with memory traffic at 100k nodes; the comparison count shows the
  // algorithm's own growth.
  for (uint32_t Count : {1000u, 100000u}) {
    auto Tree = MakeTree(Count);
    std::mt19937 Rng(7);
    Shuffle(*Tree, Rng);
    uint64_t Comparisons = 0;
    auto Compare = Tree->OnCompareNodes;
    Tree->OnCompareNodes = [&](TBaseVirtualTree* T, PVirtualNode A, PVirtualNode B, TColumnIndex C, int32_t& R) {
      ++Comparisons;
      Compare(T, A, B, C, R);
    };
    Tree->Sort(nullptr, 0, sdAscending, false);
    std::printf("sort of %u nodes: %llu comparisons = %.3f x n log2 n\n", Count,
                static_cast<unsigned long long>(Comparisons), Comparisons / (Count * std::log2(double(Count))));
  }
  benchmark::Shutdown();
  return 0;
}
