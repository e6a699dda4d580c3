// Time and peak memory of large pages, from the text to the first layout (the document built,
// styled and laid out at 800 px), beside the reference measured in the same run: parsing the
// same text into a tree alone. Each figure comes from a child process of its own, so the peak
// resident size (the kernel's ru_maxrss for that child) holds that step only. Pages:
//   - one paragraph of 2 MB of words;
//   - a table of 100,000 rows of two cells.
// The targets these sizes are held to are printed beside the figures.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.HtmlParser.h"
#include "brisel/source/htmlview/Brisel.NativeContainer.h"

namespace {

const char* const Head = "<!DOCTYPE html><html><head><style>html{font:12px 'DejaVu Sans'}</style></head><body>";

std::string Paragraph(size_t Bytes) {
  static const char* const Words[] = {"host ", "latency ", "probe ", "loss ", "echo ", "reply ", "route ", "alert "};
  std::string H = std::string(Head) + "<p>";
  for (size_t I = 0; H.size() < Bytes; ++I) H += Words[(I * 7 + I / 8) % 8];
  return H + "</p></body></html>";
}

std::string Rows(int Count) {
  std::string H = std::string(Head) + "<table>";
  for (int I = 0; I < Count; ++I) H += "<tr><td>host " + std::to_string(I) + "</td><td>12.5 ms</td></tr>";
  return H + "</table></body></html>";
}

enum TStep { stParse, stLayout };

// Runs Step on the page in this process; returns the seconds it took.
double RunStep(const std::string& Page, TStep Step) {
  const auto Start = std::chrono::steady_clock::now();
  if (Step == stParse) {
    const auto Root = BriselParseHtml(Page);
    if (!Root) std::abort();
  } else {
    const std::unique_ptr<TBriselNativeContainer> Container =
        TBriselNativeContainer::CreateOffscreen(800, 600, TBriselWebColor::Create(255, 255, 255, 255));
    const std::unique_ptr<TBriselDocument> Doc = TBriselDocument::CreateFromString(Page, Container.get(), "", "");
    Doc->Render(800);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

struct TFigures {
  double Seconds = -1;
  double PeakMb = -1;
};

// Builds the page and runs Step in a child process: its time and its peak resident size.
template <typename TMake>
TFigures Measure(TMake Make, TStep Step) {
  int Pipe[2];
  if (pipe(Pipe) != 0) return {};
  const pid_t Pid = fork();
  if (Pid == 0) {
    close(Pipe[0]);
    const double Seconds = RunStep(Make(), Step);
    if (write(Pipe[1], &Seconds, sizeof Seconds) != sizeof Seconds) _exit(1);
    _exit(0);
  }
  close(Pipe[1]);
  TFigures Result;
  double Seconds = 0;
  if (Pid > 0 && read(Pipe[0], &Seconds, sizeof Seconds) == sizeof Seconds) Result.Seconds = Seconds;
  close(Pipe[0]);
  int Status = 0;
  rusage Usage{};
  if (Pid > 0 && wait4(Pid, &Status, 0, &Usage) == Pid && WIFEXITED(Status) && WEXITSTATUS(Status) == 0)
    Result.PeakMb = static_cast<double>(Usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  else
    Result.Seconds = -1;
  return Result;
}

template <typename TMake>
void Report(const char* Name, TMake Make, double TargetSeconds, double TargetMb) {
  const TFigures Parse = Measure(Make, stParse);
  const TFigures Layout = Measure(Make, stLayout);
  std::printf("%s\n", Name);
  std::printf("  parse only (reference): %8.2f s, peak %8.1f MB\n", Parse.Seconds, Parse.PeakMb);
  if (Layout.Seconds < 0) {
    std::printf("  to first layout:        failed\n");
    return;
  }
  std::printf("  to first layout:        %8.2f s, peak %8.1f MB (target: %.0f s, %.0f MB)\n", Layout.Seconds,
              Layout.PeakMb, TargetSeconds, TargetMb);
  if (Parse.Seconds > 0 && Parse.PeakMb > 0)
    std::printf("  ratio to parsing:       time %6.1f, peak memory %6.1f\n", Layout.Seconds / Parse.Seconds,
                Layout.PeakMb / Parse.PeakMb);
}

}  // namespace

int main() {
  setenv("FONTCONFIG_FILE", HW_SOURCE_DIR "/tests/data/fonts/fonts.conf", 1);
  Report("A paragraph of 2 MB", [] { return Paragraph(2 * 1024 * 1024); }, 3, 300);
  Report("A table of 100,000 rows of two cells", [] { return Rows(100000); }, 10, 600);
  return 0;
}
