// CSS throughput: tokenize + parse (BriselCssTokenize, BriselCssParseStylesheet) and the whole
// style sheet build (selectors, declarations, media groups, index) of a generated 1 MB style
// sheet, beside a plain byte scan of the same buffer (memchr for "}" plus a byte sum, the
// cheapest pass any reader must make) measured in the same run as the reference.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/BenchReporter.h"
#include "brisel/source/htmlview/Brisel.CssParser.h"
#include "brisel/source/htmlview/Brisel.Stylesheet.h"

namespace {

constexpr size_t TargetBytes = 1024 * 1024;

// Rules like the program's own sheets and typical author CSS: class, id and attribute selectors,
// combinators, pseudo-classes, shorthands with numbers and colours, functions, media and
// supports blocks, comments and strings.
const std::string& Sheet() {
  static const std::string Text = [] {
    std::string Out;
    for (int I = 0; Out.size() < TargetBytes; ++I) {
      const std::string N = std::to_string(I);
      Out += "/* host tile " + N + " */\n"
             ".tile-" + N + " > .status:hover, #host-" + N + " .name::before, a[href^=\"https://\"]:not(.x) {\n"
             "  color: #" + std::to_string(100000 + I % 800000) + "; background: linear-gradient(to right, rgba(0, 0, 0, .5), #fff 40%);\n"
             "  margin: 0 auto 1.5em; padding: 4px 8px !important; font: 12px/1.4 \"Helvetica Neue\", sans-serif;\n"
             "  border-radius: calc(2px + 0.25em); content: 'tile " + N + "'; --accent-" + std::to_string(I % 10) + ": 10px;\n"
             "}\n";
      if (I % 16 == 0)
        Out += "@media screen and (min-width: 600px) and (prefers-color-scheme: dark) { .tile-" + N +
               " { width: 50%; } }\n@supports (display: grid) { .grid-" + N + " { display: grid; gap: 4px } }\n";
    }
    return Out;
  }();
  return Text;
}


// Runs Pass over the sheet once per iteration and reports bytes per second.
template <typename TPass>
void MeasurePasses(benchmark::State& State, TPass Pass) {
  const std::string& Text = Sheet();
  for (auto _ : State) Pass(Text);
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Text.size()));
}

void BM_ByteScan(benchmark::State& State) {
  MeasurePasses(State, [](const std::string& Text) {
    size_t Closers = 0;
    uint32_t Sum = 0;
    for (const char *P = Text.data(), *End = P + Text.size();
         (P = static_cast<const char*>(std::memchr(P, '}', size_t(End - P)))); ++P)
      ++Closers;
    for (const char Ch : Text) Sum += static_cast<uint8_t>(Ch);
    benchmark::DoNotOptimize(Closers);
    benchmark::DoNotOptimize(Sum);
  });
}
BENCHMARK(BM_ByteScan)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_TokenizeAndParse(benchmark::State& State) {
  MeasurePasses(State, [](const std::string& Text) {
    const TBriselCssRawRuleList Rules = BriselCssParseStylesheet(BriselCssTokenize(Text), true);
    benchmark::DoNotOptimize(Rules.data());
  });
}
BENCHMARK(BM_TokenizeAndParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Tokenize(benchmark::State& State) {
  MeasurePasses(State, [](const std::string& Text) {
    const TBriselCssTokenList Tokens = BriselCssTokenize(Text);
    benchmark::DoNotOptimize(Tokens.data());
  });
}
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_StylesheetBuild(benchmark::State& State) {
  MeasurePasses(State, [](const std::string& Text) {
    TBriselStylesheet S;
    S.ParseCssStylesheet(Text, "", TBriselDocumentMode::dmNoQuirks, nullptr, true);
    S.SortSelectors();
    benchmark::DoNotOptimize(S.Selectors.data());
  });
}
BENCHMARK(BM_StylesheetBuild)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TCapturingReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  const double MB = Sheet().size() / 1e6;
  const auto Rate = [&](const char* Name) {
    const auto It = Reporter.CpuTimes.find(Name);
    return It == Reporter.CpuTimes.end() || It->second <= 0 ? 0.0 : MB / (It->second / 1e3);
  };
  const double Scan = Rate("BM_ByteScan");
  std::printf("\nCSS of %.2f MB (times are CPU time per pass)\n", MB);
  std::printf("  byte scan (memchr + sum), reference: %9.1f MB/s\n", Scan);
  for (const char* Name : {"BM_Tokenize", "BM_TokenizeAndParse", "BM_StylesheetBuild"}) {
    const double R = Rate(Name);
    std::printf("  %-36s %9.1f MB/s  (%.3f of the byte scan)\n", Name + 3, R, Scan > 0 ? R / Scan : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
