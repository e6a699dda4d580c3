// Load to paint: the HTML view's whole path from a page's text to its pixels (CreateFromString,
// Render at the view width, Draw of the viewport on an off-screen cairo canvas) for
//   (a) a status line: about 40 elements, nested flex rows, colours through var() and an inline
//       SVG status icon per host coloured through currentColor, in a view
//       800 x 24 pixels (target: at most 2 ms);
//   (b) a page of 5,000 elements (1,000 flex rows of a name, an address, a time and a badge) in
//       a view 800 x 600.
// The reference, measured in the same run on the same canvas, paints plain rectangles: one
// FillRect for each element box the page has (the boxes as laid out), which is the least any
// painting of that many boxes costs. Fonts are pinned to DejaVu as in the tests. Each case is
// loaded once before its timing (the first load of a page pays for fonts and the heap growing);
// after the table, the three steps and the freeing of the document are timed apart.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchReporter.h"
#include "bench/BenchTiming.h"
#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.HtmlTag.h"
#include "brisel/source/htmlview/Brisel.NativeContainer.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"
#include "tests/support/PinFonts.h"

namespace {

struct TPageCase {
  std::string Html;
  int32_t Width;
  int32_t Height;
};

const TPageCase& StatusLine() {
  static const TPageCase Page = [] {
    std::string H =
        "<!DOCTYPE html><html><head><style>"
        ":root { --bg: #1e2630; --fg: #d8dee9; --ok: #a3be8c; --warn: #ebcb8b; --bad: #bf616a; --gap: 6px; }"
        "html { font-family: 'DejaVu Sans'; font-size: 12px; }"
        "body { margin: 0; background: var(--bg); color: var(--fg); }"
        ".bar { display: flex; align-items: center; gap: var(--gap); padding: 2px 6px; height: 20px; }"
        ".item { display: flex; align-items: center; gap: 3px; padding: 0 4px; border-radius: 3px; "
        "background: rgba(255, 255, 255, 0.06); }"
        ".dot { width: 8px; height: 8px; color: var(--ok); }"
        ".warn .dot { color: var(--warn); } .bad .dot { color: var(--bad); }"
        ".spacer { flex: 1; } .v { font-weight: bold; }"
        "</style></head><body><div class=\"bar\">";
    const char* Kinds[] = {"", "", "warn", "", "bad", "", "", "warn"};
    for (int I = 0; I < 8; ++I)
      H += std::string("<div class=\"item ") + Kinds[I] + "\"><svg class=\"dot\" viewBox=\"0 0 8 8\" width=\"8\" height=\"8\">"
           "<circle cx=\"4\" cy=\"4\" r=\"4\" fill=\"currentColor\"/></svg><span>host-0" +
           std::to_string(I) + "</span><span class=\"v\">" + std::to_string(10 + I * 7) + " ms</span></div>";
    H += "<div class=\"spacer\"></div><div class=\"item\"><span>03:12:45</span></div></div></body></html>";
    return TPageCase{H, 800, 24};
  }();
  return Page;
}

const TPageCase& LargePage() {
  static const TPageCase Page = [] {
    std::string H =
        "<!DOCTYPE html><html><head><style>"
        "html { font-family: 'DejaVu Sans'; font-size: 13px; } body { margin: 0; }"
        ".row { display: flex; align-items: center; gap: 8px; padding: 2px 8px; border-bottom: 1px solid #ddd; }"
        ".name { width: 160px; font-weight: bold; } .addr { width: 140px; color: #555; }"
        ".ms { flex: 1; text-align: right; } .badge { width: 10px; height: 10px; border-radius: 5px; "
        "background: #3a3; }"
        "</style></head><body>";
    for (int I = 0; I < 999; ++I)
      H += "<div class=\"row\"><span class=\"name\">host-" + std::to_string(I) + "</span><span class=\"addr\">10.0." +
           std::to_string(I / 250) + "." + std::to_string(I % 250) + "</span><span class=\"ms\">" +
           std::to_string(I % 97) + " ms</span><span class=\"badge\"></span></div>";
    H += "</body></html>";
    return TPageCase{H, 800, 600};
  }();
  return Page;
}

// The container and canvas a case is painted on, made once per case.
TBriselNativeContainer& Canvas(const TPageCase& Page) {
  static std::unique_ptr<TBriselNativeContainer> Small, Large;
  std::unique_ptr<TBriselNativeContainer>& C = &Page == &StatusLine() ? Small : Large;
  if (!C) C = TBriselNativeContainer::CreateOffscreen(Page.Width, Page.Height, TBriselWebColor::Create(255, 255, 255, 255));
  return *C;
}

std::unique_ptr<TBriselDocument> Load(const TPageCase& Page) {
  return TBriselDocument::CreateFromString(Page.Html, &Canvas(Page), "", "");
}

// Paints the view's area of the laid-out page.
void DrawView(TBriselDocument& Doc, const TPageCase& Page) {
  const TBriselPosition Clip =
      TBriselPosition::Create(0, 0, static_cast<float>(Page.Width), static_cast<float>(Page.Height));
  Doc.Draw(0, 0, 0, &Clip);
}

// One whole load to paint; the element count of the page.
size_t LoadToPaint(const TPageCase& Page) {
  const std::unique_ptr<TBriselDocument> Doc = Load(Page);
  Doc->Render(static_cast<float>(Page.Width));
  DrawView(*Doc, Page);
  return Doc->Elements().size();
}

// The three steps of LoadToPaint timed apart (milliseconds, the median of Passes runs each).
struct TSplit {
  double Create = 0, Render = 0, Draw = 0, Free = 0;
};

TSplit SplitLoadToPaint(const TPageCase& Page, int Passes) {
  using TClock = std::chrono::steady_clock;
  const auto Ms = [](TClock::time_point A, TClock::time_point B) {
    return std::chrono::duration<double, std::milli>(B - A).count();
  };
  std::vector<double> Create, Render, Draw, Free;
  for (int I = 0; I < Passes; ++I) {
    Canvas(Page);  // made before the clock starts
    const auto T0 = TClock::now();
    std::unique_ptr<TBriselDocument> Doc = Load(Page);
    const auto T1 = TClock::now();
    Doc->Render(static_cast<float>(Page.Width));
    const auto T2 = TClock::now();
    DrawView(*Doc, Page);
    const auto T3 = TClock::now();
    Doc.reset();
    const auto T4 = TClock::now();
    Create.push_back(Ms(T0, T1));
    Render.push_back(Ms(T1, T2));
    Draw.push_back(Ms(T2, T3));
    Free.push_back(Ms(T3, T4));
  }
  return TSplit{Median(Create), Median(Render), Median(Draw), Median(Free)};
}

void CollectBoxes(const TBriselElement* E, std::vector<TBriselPosition>& Boxes) {
  if (const TBriselRenderItem* Item = E->GetRenderItem(); Item && dynamic_cast<const TBriselHtmlTag*>(E)) {
    TBriselPosition P = Item->AbsolutePos();
    P.AddMargins(Item->Padding);
    P.AddMargins(Item->Borders);
    Boxes.push_back(P);
  }
  for (const TBriselElement* Child : E->Children()) CollectBoxes(Child, Boxes);
}

// The element boxes of the laid-out page, found once per case.
const std::vector<TBriselPosition>& Boxes(const TPageCase& Page) {
  static std::vector<TBriselPosition> Small, Large;
  std::vector<TBriselPosition>& B = &Page == &StatusLine() ? Small : Large;
  if (B.empty()) {
    const std::unique_ptr<TBriselDocument> Doc = Load(Page);
    Doc->Render(static_cast<float>(Page.Width));
    if (Doc->Root()) CollectBoxes(Doc->Root(), B);
  }
  return B;
}

void PaintRectangles(const TPageCase& Page) {
  TBriselCanvas* C = Canvas(Page).Canvas;
  const TBriselWebColor Fill = TBriselWebColor::Create(40, 80, 120, 255);
  for (const TBriselPosition& P : Boxes(Page)) C->FillRect(P.X, P.Y, P.Width, P.Height, Fill);
}

void BM_StatusLineLoadToPaint(benchmark::State& State) {
  size_t Elements = LoadToPaint(StatusLine());
  for (auto _ : State) Elements = LoadToPaint(StatusLine());
  State.counters["elements"] = static_cast<double>(Elements);
}
BENCHMARK(BM_StatusLineLoadToPaint)->Unit(benchmark::kMillisecond);

void BM_StatusLineRectangles(benchmark::State& State) {
  Boxes(StatusLine());
  for (auto _ : State) PaintRectangles(StatusLine());
  State.counters["boxes"] = static_cast<double>(Boxes(StatusLine()).size());
}
BENCHMARK(BM_StatusLineRectangles)->Unit(benchmark::kMillisecond);

void BM_LargePageLoadToPaint(benchmark::State& State) {
  // One pass first: the first load of a page this size pays for fonts, caches and the heap growing.
  size_t Elements = LoadToPaint(LargePage());
  for (auto _ : State) Elements = LoadToPaint(LargePage());
  State.counters["elements"] = static_cast<double>(Elements);
}
BENCHMARK(BM_LargePageLoadToPaint)->MinTime(3)->Unit(benchmark::kMillisecond);

void BM_LargePageRectangles(benchmark::State& State) {
  Boxes(LargePage());
  for (auto _ : State) PaintRectangles(LargePage());
  State.counters["boxes"] = static_cast<double>(Boxes(LargePage()).size());
}
BENCHMARK(BM_LargePageRectangles)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TCapturingReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  const auto Ms = [&](const char* Name) {
    const auto It = Reporter.Times.find(Name);
    return It == Reporter.Times.end() ? 0.0 : It->second;
  };
  std::printf("\nLoad to paint (CreateFromString + Render + Draw on an off-screen canvas), wall time per pass\n");
  const struct {
    const char* Label;
    const char* Load;
    const char* Rects;
    const TPageCase& Page;
    const char* Target;
  } Rows[] = {{"status line", "BM_StatusLineLoadToPaint", "BM_StatusLineRectangles", StatusLine(), "  target <= 2 ms"},
              {"5,000 elements", "BM_LargePageLoadToPaint", "BM_LargePageRectangles", LargePage(), ""}};
  for (const auto& R : Rows) {
    const double Load = Ms(R.Load), Rects = Ms(R.Rects);
    if (Load == 0 || Rects == 0) continue;  // left out by --benchmark_filter
    std::printf("  %-15s load to paint %8.3f ms; %5zu boxes as plain rectangles %7.3f ms (reference); "
                "ratio %7.1f%s\n",
                R.Label, Load, Boxes(R.Page).size(), Rects, Rects > 0 ? Load / Rects : 0.0, R.Target);
    const TSplit Split = SplitLoadToPaint(R.Page, 5);
    std::printf("  %-15s   of which CreateFromString %.3f ms, Render %.3f ms, Draw %.3f ms, freeing the document "
                "%.3f ms (median of 5)\n",
                "", Split.Create, Split.Render, Split.Draw, Split.Free);
  }
  benchmark::Shutdown();
  return 0;
}
