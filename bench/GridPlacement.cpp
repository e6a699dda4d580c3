// Grid auto-placement of 10,000 items: all auto in 12 columns, a mix of spans and definite lines,
// and a worst case of items spanning 1000 x 1000 tracks whose every probe costs a million cells
// (the pass's probe budget bounds it). Then full layout passes of a grid container (placement,
// measuring, track sizing, the layout of every item in its cell and alignment) over 10,000
// auto-placed sized blocks in 12 auto columns, and over the worst case of 10,000 blocks each
// spanning 1000 columns and 1000 rows. The reference, measured in the same run, is a plain loop
// over the same items that resets each placement and writes it at the next cell row by row:
// the least work any placement of these items does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "bench/BenchReporter.h"
#include "brisel/source/htmlview/Brisel.CssProperties.h"
#include "brisel/source/htmlview/Brisel.GridItem.h"
#include "brisel/source/htmlview/Brisel.RenderGrid.h"
#include "tests/brisel/ElementFixtures.h"

namespace {

constexpr int32_t ItemCount = 10000;
constexpr int32_t Columns = 12;

std::vector<TBriselGridPlacement> AllAuto() { return std::vector<TBriselGridPlacement>(ItemCount); }

// Spans of 1 to 3 columns, every seventh item two rows high, every eleventh on a definite row
// and every thirteenth in a definite column.
std::vector<TBriselGridPlacement> Mixed() {
  std::vector<TBriselGridPlacement> Out(ItemCount);
  for (int32_t I = 0; I < ItemCount; ++I) {
    TBriselGridPlacement& P = Out[static_cast<size_t>(I)];
    if (I % 3 != 0) P.ColumnEnd = -(1 + I % 3);
    if (I % 7 == 0) P.RowEnd = -2;
    if (I % 11 == 0) P.RowStart = I % 900;
    if (I % 13 == 0) P.ColumnStart = I % Columns;
  }
  return Out;
}

std::vector<TBriselGridPlacement> HugeSpans() {
  std::vector<TBriselGridPlacement> Out(ItemCount);
  for (TBriselGridPlacement& P : Out) {
    P.RowEnd = -1000;
    P.ColumnEnd = -1000;
  }
  return Out;
}

TBriselGridItems MakeItems(size_t Count) {
  TBriselGridItems Items;
  for (size_t I = 0; I < Count; ++I) Items.push_back(std::make_unique<TBriselGridItem>(nullptr, int32_t(I)));
  return Items;
}

void ResetPlacements(TBriselGridItems& Items, const std::vector<TBriselGridPlacement>& Input) {
  for (size_t I = 0; I < Items.size(); ++I) Items[I]->Placement = Input[I];
}

void BM_PlainLoop(benchmark::State& State) {
  const std::vector<TBriselGridPlacement> Input = AllAuto();
  TBriselGridItems Items = MakeItems(Input.size());
  for (auto _ : State) {
    ResetPlacements(Items, Input);
    int32_t Row = 0, Col = 0;
    for (const auto& Item : Items) {
      Item->Placement = {Row, Row + 1, Col, Col + 1};
      if (++Col == Columns) Col = 0, ++Row;
    }
    benchmark::DoNotOptimize(Items.back()->Placement);
  }
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);

template <typename TMake>
void MeasurePlacement(benchmark::State& State, TMake Make) {
  const std::vector<TBriselGridPlacement> Input = Make();
  TBriselGridItems Items = MakeItems(Input.size());
  // The container keeps its track lists and map between passes and empties them.
  TBriselGridOccupancy Occupancy;
  TBriselGridTracks ColumnTracks, RowTracks;
  for (auto _ : State) {
    ResetPlacements(Items, Input);
    ColumnTracks.clear();
    RowTracks.clear();
    GridGrowTracks(ColumnTracks, Columns);
    TBriselGridPlacer Placer(ColumnTracks, RowTracks, Occupancy);
    Placer.AutoPlace(Items);
    benchmark::DoNotOptimize(Items.back()->Placement);
  }
}

void BM_AutoPlaceAllAuto(benchmark::State& State) { MeasurePlacement(State, AllAuto); }
BENCHMARK(BM_AutoPlaceAllAuto)->Unit(benchmark::kMicrosecond);
void BM_AutoPlaceMixed(benchmark::State& State) { MeasurePlacement(State, Mixed); }
BENCHMARK(BM_AutoPlaceMixed)->Unit(benchmark::kMicrosecond);
void BM_AutoPlaceHugeSpans(benchmark::State& State) { MeasurePlacement(State, HugeSpans); }
BENCHMARK(BM_AutoPlaceHugeSpans)->Unit(benchmark::kMicrosecond);

// --- full layout passes ---

TBriselCssLength Px(float V) { return TBriselCssLength::Create(V, TBriselCssUnits::cssUnitsPx); }

// A div with the computed initial values (auto sizes and insets, zero margins).
TBriselHtmlTag* StyledBox(TTestTree& Tree, TBriselElement* Parent, uint8_t Display) {
  TBriselHtmlTag* E = Tree.Tag(Parent, "div");
  TBriselCssProperties& Css = E->CssW();
  for (const TBriselCssLengthField& F : BriselCssLengthFields()) Css.*F.Field = F.Initial;
  const TBriselCssLength Auto = TBriselCssLength::PredefValue(0);
  Css.Offsets = {Auto, Auto, Auto, Auto};
  Css.Margins = {Px(0), Px(0), Px(0), Px(0)};
  Css.Display = Display;
  return E;
}

// A grid of ItemCount blocks 20 x 10 px, laid out as the document lays out its root box.
class TGridDocument {
 public:
  explicit TGridDocument(bool HugeSpans) {
    TBriselHtmlTag* Grid = StyledBox(Tree, nullptr, cdGrid);
    Grid->CssW().RowGap = Grid->CssW().ColumnGap = Px(2);
    if (!HugeSpans)
      Grid->CssW().GridTemplateColumns =
          std::make_unique<std::vector<TBriselCssLength>>(size_t{Columns}, TBriselCssLength::PredefValue(0));
    for (int32_t I = 0; I < ItemCount; ++I) {
      TBriselHtmlTag* Item = StyledBox(Tree, Grid, cdBlock);
      Item->CssW().Width = Px(20);
      Item->CssW().Height = Px(10);
      if (HugeSpans) Item->CssW().GridColumnEnd = Item->CssW().GridRowEnd = TBriselCssLength::Create(-1000, {});
    }
    Box = Grid->CreateRenderItem(nullptr);
    if (std::unique_ptr<TBriselRenderItem> Replacement = Box->Init()) Box = std::move(Replacement);
    // Also keeps the grid unit, whose start-up registers the class, in the program.
    if (!dynamic_cast<TBriselRenderGrid*>(Box.get())) throw std::runtime_error("the grid element got no grid box");
    Cb.Width = TBriselTypedPixel::Create(1000, cbcFixed);
    Cb.RenderWidth = Cb.Width;
    Cb.Height = TBriselTypedPixel::Create(800, cbcFixed);
  }
  float Layout() { return Box->Render(0, 0, Cb, nullptr, false); }

  TTestTree Tree;
  std::unique_ptr<TBriselRenderItem> Box;
  TBriselContainingBlockContext Cb;
};

void MeasureLayout(benchmark::State& State, bool HugeSpans) {
  TGridDocument Doc(HugeSpans);
  for (auto _ : State) benchmark::DoNotOptimize(Doc.Layout());
  State.counters["height"] = Doc.Box->Pos.Height;
}

void BM_LayoutAllAuto(benchmark::State& State) { MeasureLayout(State, false); }
BENCHMARK(BM_LayoutAllAuto)->Unit(benchmark::kMicrosecond);
void BM_LayoutHugeSpans(benchmark::State& State) { MeasureLayout(State, true); }
BENCHMARK(BM_LayoutHugeSpans)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TCapturingReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  const auto Time = [&](const char* Name) {
    const auto It = Reporter.CpuTimes.find(Name);
    return It == Reporter.CpuTimes.end() ? 0.0 : It->second;
  };
  const double Reference = Time("BM_PlainLoop");
  std::printf("\nGrid placement and full layout of %d items (CPU time per pass)\n", ItemCount);
  std::printf("  plain loop over the items, reference: %10.1f us\n", Reference);
  for (const char* Name : {"BM_AutoPlaceAllAuto", "BM_AutoPlaceMixed", "BM_AutoPlaceHugeSpans", "BM_LayoutAllAuto",
                           "BM_LayoutHugeSpans"}) {
    const double T = Time(Name);
    std::printf("  %-36s %10.1f us  (%.1f x the reference)\n", Name + 3, T, Reference > 0 ? T / Reference : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
