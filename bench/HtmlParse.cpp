// HTML parse throughput: BriselParseHtml (tokenizer and tree construction, the tree freed within
// each pass) over a generated 5 MB document of nested tables, lists, paragraphs with formatting
// elements, attributes and character references, beside a plain byte scan of the same buffer
// (memchr for "<" plus a byte sum, the cheapest pass any reader must make) measured in the same
// run as the reference. A second pair shows hostile nesting costs linear time: 100,000 and
// 400,000 unclosed tags. Last, single passes of each, alternating, with the CPU time of every
// pass: on a shared machine the rate of one pass moves with the load (a busy sibling of the core,
// the clock), so the spread of the passes (min/median/max) says how steady the figure is.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchReporter.h"
#include "bench/BenchTiming.h"
#include "brisel/source/htmlview/Brisel.HtmlParser.h"

namespace {

constexpr size_t TargetBytes = 5 * 1024 * 1024;

const std::string& Document() {
  static const std::string Text = [] {
    std::string Out = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Hosts &amp; probes</title>"
                      "<style>td { padding: 2px }</style></head>\n<body class=\"report\">\n";
    for (int I = 0; Out.size() < TargetBytes; ++I) {
      const std::string N = std::to_string(I);
      Out += "<div class=\"host\" id=\"host-" + N + "\" data-index=\"" + N + "\">\n"
             "<h2>Host " + N + " &mdash; <a href=\"/hosts/" + N + "?tab=stats&amp;range=7d\" title='details'>details</a></h2>\n"
             "<table class=\"stats\" border=1><thead><tr><th scope=col>Probe<th scope=col>Latency<th>Loss</tr></thead>\n<tbody>\n";
      for (int R = 0; R < 4; ++R)
        Out += "<tr class=\"row-" + std::to_string(R) + "\"><td><b>ping</b> #" + std::to_string(R) +
               "<td align=right>12.5&nbsp;ms<td>0&#37; <i>(&lt;1&#x25;)</i>\n"
               "<td><table><tr><td>inner &copy; " + N + "</td><td><span style=\"color:#0a0\">ok</span></td></tr></table></td></tr>\n";
      Out += "</tbody></table>\n<ul class=\"tags\"><li>office<li>core &amp; edge<li><em>critical</em>"
             "<ol><li>first<li>second</ol></ul>\n"
             "<p>Checked every <strong>1000&nbsp;ms</strong>; last alert &ldquo;loss&rdquo; at 12:0" + std::to_string(I % 10) +
             ".<br>Notes: <code>a &lt; b</code> &hellip;</p>\n<!-- host " + N + " -->\n</div>\n";
    }
    Out += "</body></html>\n";
    return Out;
  }();
  return Text;
}

std::string Hostile(int Count) {
  std::string Out;
  for (int I = 0; I < Count; ++I) Out += I % 3 == 0 ? "<div>" : I % 3 == 1 ? "<b>" : "<table><td>";
  return Out;
}

void BM_ByteScan(benchmark::State& State) {
  const std::string& Text = Document();
  for (auto _ : State) {
    size_t Tags = 0;
    uint32_t Sum = 0;
    for (const char *P = Text.data(), *End = P + Text.size();
         (P = static_cast<const char*>(std::memchr(P, '<', size_t(End - P)))); ++P)
      ++Tags;
    for (const char Ch : Text) Sum += static_cast<uint8_t>(Ch);
    benchmark::DoNotOptimize(Tags);
    benchmark::DoNotOptimize(Sum);
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Text.size()));
}
BENCHMARK(BM_ByteScan)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Each pass copies the text (the parser takes its string by value), parses and frees the tree.
// One untimed pass first grows the heap, so that a run of few iterations (on a busy machine)
// does not time the first page faults of the process.
void BM_ParseHtml(benchmark::State& State) {
  const std::string& Text = Document();
  BriselParseHtml(Text).reset();
  for (auto _ : State) {
    auto Root = BriselParseHtml(Text);
    benchmark::DoNotOptimize(Root.get());
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Text.size()));
}
BENCHMARK(BM_ParseHtml)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The tokenizer alone, for the share of the parse that tree construction takes.
void BM_TokenizeOnly(benchmark::State& State) {
  const std::string& Text = Document();
  for (auto _ : State) {
    TBriselTokenizer Tokenizer(Text);
    TBriselToken Token;
    size_t Count = 0;
    do {
      Tokenizer.NextToken(Token);
      ++Count;
    } while (Token.Kind != TBriselTokenKind::tkEof);
    benchmark::DoNotOptimize(Count);
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Text.size()));
}
BENCHMARK(BM_TokenizeOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_HostileNesting(benchmark::State& State) {
  const std::string Text = Hostile(int(State.range(0)));
  for (auto _ : State) {
    auto Root = BriselParseHtml(Text);
    benchmark::DoNotOptimize(Root.get());
  }
}
BENCHMARK(BM_HostileNesting)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);

// Rates in MB/s of Passes single passes of the parse and of the byte scan, taken in turns so that
// both see the same load.
void MeasurePasses(int Passes, std::vector<double>& Parse, std::vector<double>& Scan) {
  const std::string& Text = Document();
  const double MB = double(Text.size()) / 1e6;
  for (int I = 0; I < Passes; ++I) {
    double Start = ThreadCpuSeconds();
    auto Root = BriselParseHtml(Text);
    Root.reset();
    Parse.push_back(MB / (ThreadCpuSeconds() - Start));
    Start = ThreadCpuSeconds();
    size_t Tags = 0;
    uint32_t Sum = 0;
    for (const char *P = Text.data(), *End = P + Text.size();
         (P = static_cast<const char*>(std::memchr(P, '<', size_t(End - P)))); ++P)
      ++Tags;
    for (const char Ch : Text) Sum += static_cast<uint8_t>(Ch);
    benchmark::DoNotOptimize(Tags);
    benchmark::DoNotOptimize(Sum);
    Scan.push_back(MB / (ThreadCpuSeconds() - Start));
  }
  std::sort(Parse.begin(), Parse.end());
  std::sort(Scan.begin(), Scan.end());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TCapturingReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  const double MB = Document().size() / 1e6;
  const auto Time = [&](const char* Name) {
    const auto It = Reporter.CpuTimes.find(Name);
    return It == Reporter.CpuTimes.end() ? 0.0 : It->second;
  };
  const auto Rate = [&](const char* Name) { return Time(Name) > 0 ? MB / (Time(Name) / 1e3) : 0.0; };
  const double Scan = Rate("BM_ByteScan"), Parse = Rate("BM_ParseHtml");
  std::printf("\nHTML document of %.2f MB (times are CPU time per pass)\n", MB);
  std::printf("  byte scan (memchr + sum), reference: %9.1f MB/s\n", Scan);
  std::printf("  BriselParseHtml:                     %9.1f MB/s  (%.3f of the byte scan)\n", Parse,
              Scan > 0 ? Parse / Scan : 0.0);
  const double Tokenize = Rate("BM_TokenizeOnly");
  std::printf("  tokenizer alone:                     %9.1f MB/s  (%.3f of the byte scan)\n", Tokenize,
              Scan > 0 ? Tokenize / Scan : 0.0);
  const auto ByArgs = [&](const char* Name) {
    const auto It = Reporter.CpuTimesByArgs.find(Name);
    return It == Reporter.CpuTimesByArgs.end() ? 0.0 : It->second;
  };
  const double Small = ByArgs("BM_HostileNesting/100000"), Large = ByArgs("BM_HostileNesting/400000");
  std::printf("  hostile nesting: 100,000 tags %.1f ms, 400,000 tags %.1f ms (ratio %.2f; 4.00 is linear)\n", Small,
              Large, Small > 0 ? Large / Small : 0.0);
  std::vector<double> Passes, ScanPasses;
  constexpr int kPasses = 15;
  MeasurePasses(kPasses, Passes, ScanPasses);
  std::printf("  %d single passes, MB/s min / median / max:\n", kPasses);
  std::printf("    BriselParseHtml %7.1f / %7.1f / %7.1f\n", Passes.front(), Passes[kPasses / 2], Passes.back());
  std::printf("    byte scan       %7.1f / %7.1f / %7.1f  (median parse %.3f of the median byte scan)\n",
              ScanPasses.front(), ScanPasses[kPasses / 2], ScanPasses.back(),
              Passes[kPasses / 2] / ScanPasses[kPasses / 2]);
  benchmark::Shutdown();
  return 0;
}
