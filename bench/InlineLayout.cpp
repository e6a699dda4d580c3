// Inline layout throughput: one paragraph of N words (3 to 9 letters, single spaces) with five
// floats spread through it (200 x 300 px, alternately left and right), laid out at 800 px on the
// fixed-metrics test container (10 px per byte), for N = 1,000 and 100,000 so that a cliff would
// show. The reference, measured in the same run, styles and measures the same N words once (each
// text piece copies its parent's style and asks the container for its width): the per-word work
// any layout of the text starts from.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchReporter.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.ElText.h"
#include "brisel/source/htmlview/Brisel.FormattingContext.h"
#include "brisel/source/htmlview/Brisel.HtmlTag.h"
#include "brisel/source/htmlview/Brisel.RenderInline.h"
#include "tests/brisel/RecordingContainer.h"

namespace {

constexpr int32_t Floats = 5;

// A paragraph and its render tree, built once per size.
class TParagraph {
 public:
  explicit TParagraph(int32_t Words) : Doc(&Container) {
    Root = Block(nullptr);
    const int32_t FloatEvery = Words / (Floats + 1);
    for (int32_t I = 0; I < Words; ++I) {
      if (FloatEvery > 0 && I > 0 && I % FloatEvery == 0 && I / FloatEvery <= Floats) {
        TBriselHtmlTag* F = Block(Root);
        F->CssW().Float = (I / FloatEvery) % 2 ? 1 : 2;
        F->CssW().Width = TBriselCssLength::Create(200, TBriselCssUnits::cssUnitsPx);
        F->CssW().Height = TBriselCssLength::Create(300, TBriselCssUnits::cssUnitsPx);
      }
      if (I > 0) Pieces.push_back(Piece(" ", true));
      Pieces.push_back(Piece(std::string(3 + static_cast<size_t>(I * 7919) % 7, 'a' + I % 26), false));
    }
    Style();
    RootBox = Root->CreateRenderItem(nullptr);
    if (std::unique_ptr<TBriselRenderItem> Replacement = RootBox->Init()) RootBox = std::move(Replacement);
    Cb.Width = TBriselTypedPixel::Create(800, cbcFixed);
    Cb.Height = TBriselTypedPixel::Create(600, cbcFixed);
  }

  // Copies the parent's style into every text piece and measures it.
  void Style() {
    for (TBriselElText* P : Pieces) P->ComputeStyles(false);
  }
  // Lays the whole paragraph out; returns its height.
  float Layout() {
    RootBox->Render(0, 0, Cb, nullptr, false);
    return RootBox->Pos.Height;
  }
  size_t Lines() const { return static_cast<TBriselRenderInlineContext*>(RootBox.get())->Lines.size(); }

 private:
  TFixedMetricsContainer Container;
  TBriselDocument Doc;
  TBriselHtmlTag* Root = nullptr;
  std::vector<TBriselElText*> Pieces;
  std::unique_ptr<TBriselRenderItem> RootBox;
  TBriselContainingBlockContext Cb;

  TBriselHtmlTag* Block(TBriselElement* Parent) {
    auto* E = static_cast<TBriselHtmlTag*>(Doc.RegisterElement(std::make_unique<TBriselHtmlTag>(&Doc)));
    E->SetTagName("div");
    if (Parent) Parent->AppendChild(E);
    TBriselCssProperties& Css = E->CssW();
    for (const TBriselCssLengthField& F : BriselCssLengthFields()) Css.*F.Field = F.Initial;
    const TBriselCssLength Auto = TBriselCssLength::PredefValue(0);
    const TBriselCssLength Zero = TBriselCssLength::Create(0, TBriselCssUnits::cssUnitsPx);
    Css.Offsets = {Auto, Auto, Auto, Auto};
    Css.Margins = {Zero, Zero, Zero, Zero};
    Css.Display = cdBlock;
    TBriselFontDescription Font;
    Font.Size = 16;
    Css.Font = Container.CreateFont(Font, &Doc, Css.FontMetrics);
    Css.FontMetrics.CalcShifts();
    Css.SetFontSize(16);
    Css.LineHeightPx = Css.FontMetrics.Height;
    return E;
  }
  TBriselElText* Piece(const std::string& Text, bool Space) {
    std::unique_ptr<TBriselElText> Owned = Space ? std::make_unique<TBriselElSpace>(Text, &Doc)
                                                 : std::make_unique<TBriselElText>(Text, &Doc);
    auto* E = static_cast<TBriselElText*>(Doc.RegisterElement(std::move(Owned)));
    Root->AppendChild(E);
    return E;
  }
};

TParagraph& Paragraph(int64_t Words) {
  static std::unique_ptr<TParagraph> Small;
  static std::unique_ptr<TParagraph> Large;
  std::unique_ptr<TParagraph>& P = Words <= 1000 ? Small : Large;
  if (!P) P = std::make_unique<TParagraph>(static_cast<int32_t>(Words));
  return *P;
}

void BM_MeasureWords(benchmark::State& State) {
  TParagraph& P = Paragraph(State.range(0));
  for (auto _ : State) P.Style();
  State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_MeasureWords)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_LayoutParagraph(benchmark::State& State) {
  TParagraph& P = Paragraph(State.range(0));
  for (auto _ : State) benchmark::DoNotOptimize(P.Layout());
  State.SetItemsProcessed(State.iterations() * State.range(0));
  State.counters["lines"] = static_cast<double>(P.Lines());
}
BENCHMARK(BM_LayoutParagraph)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TCapturingReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  const auto Time = [&](const std::string& Name) {
    const auto It = Reporter.CpuTimesByArgs.find(Name);
    return It == Reporter.CpuTimesByArgs.end() ? 0.0 : It->second;
  };
  std::printf("\nInline layout of one paragraph at 800 px with %d floats (CPU time per pass)\n", Floats);
  for (const int32_t Words : {1000, 100000}) {
    const std::string Arg = "/" + std::to_string(Words);
    const double Reference = Time("BM_MeasureWords" + Arg);
    const double T = Time("BM_LayoutParagraph" + Arg);
    std::printf("  %6d words: styling and measuring the words, reference: %10.1f us\n", Words, Reference);
    std::printf("  %6d words: layout %10.1f us = %.2f million words/s  (%.2f x the reference)\n", Words, T,
                T > 0 ? Words / T : 0.0, Reference > 0 ? T / Reference : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
