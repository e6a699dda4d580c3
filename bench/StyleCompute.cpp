// Style computation of a generated page of 10,000 elements: the full cascade and compute pass of
// every element (TBriselDocument::Rebuild), the restyle after the pointer enters an element high
// in the tree (hover set on it and its ancestors, then FindStylesChanges from the root), and
// building the whole document from its text (CreateFromString). The reference, measured in the
// same run, is parsing the same text with the HTML parser alone: the ratios say how many parses
// of the page each styling step costs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchReporter.h"
#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.HtmlParser.h"
#include "brisel/source/htmlview/Brisel.HtmlTag.h"
#include "tests/brisel/RecordingContainer.h"

namespace {

constexpr int TargetElements = 10000;

// Fonts and media as a desktop view has them; nothing is recorded, so iterations do not grow.
class TBenchContainer : public TFixedMetricsContainer {
 public:
  TBenchContainer() {
    ScreenWidth = 1024;
    ScreenHeight = 768;
  }
};

// A page like the monitor's status and tile views, many times over: sections of host cards with
// nested spans, lists and tables, styled by class, id, descendant, child and :hover rules,
// custom properties and calc().
const std::string& Page() {
  static const std::string Text = [] {
    std::string Css =
        ":root { --accent: #0070c9; --gap: 4px }\n"
        "body { font: 13px/1.4 sans-serif; margin: 0 }\n"
        "section { margin: 8px; padding: var(--gap) }\n"
        "section:hover { background-color: #eef }\n"
        "section:hover .card { border-color: var(--accent) }\n"
        ".card { display: inline-block; border: 1px solid #ccc; padding: calc(var(--gap) * 2); margin: 2px }\n"
        ".card > .name { font-weight: bold; font-size: 1.1em }\n"
        ".card .latency { color: green } .card .latency.slow { color: #c60 }\n"
        ".card:hover .name { color: var(--accent) }\n"
        "ul.tags li { display: inline; margin-right: 0.5em }\n"
        "table.stats td { padding: 1px 4px; text-align: right }\n"
        "#summary { font-size: 1.2em; line-height: 1.5 }\n";
    for (int I = 0; I < 40; ++I)
      Css += ".c" + std::to_string(I) + " .name { letter-spacing: " + std::to_string(I % 3) + "px; color: #" +
             std::to_string(100 + I) + "aa }\n";
    std::string Body;
    int Elements = 0;
    for (int S = 0; Elements < TargetElements; ++S) {
      Body += "<section id=s" + std::to_string(S) + ">";
      ++Elements;
      for (int C = 0; C < 20 && Elements < TargetElements; ++C) {
        const std::string N = std::to_string(S * 20 + C);
        Body += "<div class='card c" + std::to_string(C % 40) + "'><span class=name>host-" + N +
                "</span><span class='latency" + (C % 5 == 0 ? std::string(" slow") : "") + "'>" +
                std::to_string(C * 3) + " ms</span><ul class=tags><li>lan</li><li>srv</li></ul>"
                "<table class=stats><tr><td>1</td><td>2</td></tr></table></div>";
        Elements += 11;
      }
      Body += "</section>";
    }
    return "<!DOCTYPE html><html><head><style>" + Css + "</style></head><body><div id=summary>" + Body +
           "</div></body></html>";
  }();
  return Text;
}

struct TBuilt {
  TBenchContainer Container;
  std::unique_ptr<TBriselDocument> Doc;
  TBuilt() { Doc = TBriselDocument::CreateFromString(Page(), &Container, "", ""); }
};

int64_t ElementCount() {
  static const int64_t Count = [] {
    TBuilt B;
    return static_cast<int64_t>(B.Doc->Elements().size());
  }();
  return Count;
}

void BM_ParseHtml(benchmark::State& State) {
  for (auto _ : State) {
    const std::unique_ptr<TBriselHtmlNode> Tree = BriselParseHtml(Page());
    benchmark::DoNotOptimize(Tree.get());
  }
  State.SetItemsProcessed(State.iterations() * ElementCount());
}
BENCHMARK(BM_ParseHtml)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_CreateDocument(benchmark::State& State) {
  TBenchContainer Container;
  for (auto _ : State) {
    const auto Doc = TBriselDocument::CreateFromString(Page(), &Container, "", "");
    benchmark::DoNotOptimize(Doc.get());
  }
  State.SetItemsProcessed(State.iterations() * ElementCount());
}
BENCHMARK(BM_CreateDocument)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_FullStyle(benchmark::State& State) {
  TBuilt B;
  for (auto _ : State) B.Doc->Rebuild();
  State.SetItemsProcessed(State.iterations() * ElementCount());
}
BENCHMARK(BM_FullStyle)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The pointer enters the second section (hover on it and its ancestors) and leaves it again:
// two restyles per iteration, each limited to the elements whose recorded selectors change.
void BM_HoverRestyle(benchmark::State& State) {
  TBuilt B;
  TBriselElement* Section = B.Doc->GetElementById("s1");
  std::vector<TBriselPosition> Redraw;
  for (auto _ : State) {
    Section->OnMouseOver();
    B.Doc->Root()->FindStylesChanges(Redraw);
    Section->OnMouseLeave();
    B.Doc->Root()->FindStylesChanges(Redraw);
    Redraw.clear();
  }
  State.SetItemsProcessed(State.iterations() * ElementCount());
}
BENCHMARK(BM_HoverRestyle)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TCapturingReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  const double Count = static_cast<double>(ElementCount());
  const auto Ms = [&](const char* Name) {
    const auto It = Reporter.CpuTimes.find(Name);
    return It == Reporter.CpuTimes.end() ? 0.0 : It->second;
  };
  const double Parse = Ms("BM_ParseHtml");
  std::printf("\nPage of %.0f elements, %zu bytes (CPU time per pass)\n", Count, Page().size());
  std::printf("  %-28s %9.3f ms %8.1f ns/element  (reference)\n", "HTML parse", Parse, Parse * 1e6 / Count);
  for (const char* Name : {"BM_CreateDocument", "BM_FullStyle", "BM_HoverRestyle"}) {
    const double T = Ms(Name);
    std::printf("  %-28s %9.3f ms %8.1f ns/element  %6.2f x the parse\n", Name + 3, T, T * 1e6 / Count,
                Parse > 0 ? T / Parse : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
