// One steady-state refresh tick of the main window's tiles view with 1,000 and 10,000 hosts that
// each hold 3,600 results, one new result per host since the last tick: the kept snapshot list
// brought up to date (RefreshSnapshot), the tiles view given the rows (filter pass, layout, the
// selection kept), and the view painted onto a kept window surface of 1000 x 600 with every tile
// in view (status fill, name, latency, sparkline, loss, quality), at each of the three tile sizes
// (small tiles show the most hosts at once).
// Reference: a memcpy of every host's full history (3,600 latencies of 4 bytes and time stamps of
// 8 bytes per host) between two buffers kept for the run.
// Target: the tick at most 1x the memcpy at the largest host count (10,000 by default), at every
// tile size. Smaller counts are printed beside it: there the paint of the tiles in view, which
// does not grow with the host count, weighs against a copy ten times smaller.
//
// The two are timed in turns (the order alternating each round) so that load from other
// processes falls on both alike; each is the median of its rounds, the minimum shown beside it.
// No host is pinged.
//
// Usage: bench_RefreshTickTiles [host counts...]   (default 1000 10000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/GUI.TilesView.h"
#include "bench/BenchHosts.h"
#include "core/Core.Settings.h"
#include "platform/graphics/Graphics.Context.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Headless.h"
#include "tests/support/TempHome.h"

using namespace BenchHosts;

namespace {

constexpr int Rounds = 41;

struct TResult {
  double Memcpy = 0, MemcpyMin = 0, Tick = 0, TickMin = 0, Snapshot = 0, Tiles = 0, Paint = 0;
  int Visible = 0;
};

TResult Measure(int HostCount, TTileSize Size) {
  TTempHome Home;
  TResult R;
  TDateTime Clock = IncHour(Now(), -1);
  FillHosts(HostCount, Clock);
  Clock = IncSecond(Clock, ResultsPerHost + 100);
  THostManager& Hosts = HostManager();
  TMemcpyReference Reference(HistoryBytes(HostCount));

  auto App = std::make_unique<TApplication>();
  App->Initialize(std::make_unique<THeadlessBackend>());
  TForm* Form = App->CreateForm<TForm>();
  Form->SetBounds(0, 0, 1000, 600);
  auto View = std::make_unique<TTilesViewHelper>(Form, nullptr);
  View->SetTileSize(Size);
  Form->ShowForm();

  THostSnapshotList Kept;
  std::unique_ptr<TGraphicsBitmap> Surface;
  std::unique_ptr<TGraphicsContext> Context;
  std::vector<double> Snap, Tiles, Paint;
  auto Tick = [&](bool Record) {
    const auto T0 = TClock::now();
    Hosts.RefreshSnapshot(Kept);
    THostSnapshotRefs Rows;
    Rows.reserve(Kept.size());
    for (const auto& S : Kept) Rows.push_back(S.get());
    const auto T1 = TClock::now();
    View->UpdateFromSnapshots(std::move(Rows));
    const auto T2 = TClock::now();
    TTilesBox& Box = View->Box();
    if (Surface == nullptr) {
      Surface = TGraphicsBitmap::Create(Box.ClientWidth(), Box.ClientHeight());
      Context = std::make_unique<TGraphicsContext>(*Surface);
    }
    Box.PaintWindow(*Context, Box.ClientRect());
    const auto T3 = TClock::now();
    if (Record) {
      Snap.push_back(std::chrono::duration<double, std::milli>(T1 - T0).count());
      Tiles.push_back(std::chrono::duration<double, std::milli>(T2 - T1).count());
      Paint.push_back(std::chrono::duration<double, std::milli>(T3 - T2).count());
    }
    return std::chrono::duration<double, std::milli>(T3 - T0).count();
  };
  Tick(false);
  // A selected tile, as a user has one.
  View->TileClick(3);
  Tick(false);

  std::vector<double> Copies, Ticks;
  TimeTicksBesideCopies(Rounds, Hosts, Clock, Reference, [&] { return Tick(true); }, Ticks, Copies);
  R.Memcpy = Median(Copies);
  R.MemcpyMin = *std::min_element(Copies.begin(), Copies.end());
  R.Tick = Median(Ticks);
  R.TickMin = *std::min_element(Ticks.begin(), Ticks.end());
  R.Snapshot = Median(Snap);
  R.Tiles = Median(Tiles);
  R.Paint = Median(Paint);
  for (int32_t I = 0; I < View->ShownCount(); ++I) {
    const TRect T = View->Box().TileRect(I);
    if (T.Top >= View->Box().ClientHeight()) break;
    ++R.Visible;
  }

  View.reset();
  App.reset();
  Kept.clear();
  FreeEngine();
  return R;
}

}  // namespace

int main(int Argc, char** Argv) {
  const std::vector<int> Sizes = HostCounts(Argc, Argv, {1000, 10000});
  std::printf("steady-state refresh tick of the tiles view (snapshot, tiles refresh, paint of the tiles in view) "
              "beside the reference, a memcpy of every host's full history (%d x 12 bytes per host): %d rounds of one "
              "each, in turns; median and minimum of each\n",
              ResultsPerHost, Rounds);
  std::printf("%8s %7s %8s %10s %10s %10s %10s %10s %10s %11s %10s %10s\n", "hosts", "size", "in view", "memcpy ms",
              "min", "tick ms", "min", "tick/copy", "min/min", "snapshot ms", "tiles ms", "paint ms");
  bool Met = true;
  const int Largest = *std::max_element(Sizes.begin(), Sizes.end());
  const char* Names[] = {"small", "medium", "large"};
  for (int N : Sizes)
    for (TTileSize Size : {TTileSize::tsSmall, TTileSize::tsMedium, TTileSize::tsLarge}) {
      const TResult R = Measure(N, Size);
      const double Ratio = R.Tick / R.Memcpy;
      std::printf("%8d %7s %8d %10.3f %10.3f %10.3f %10.3f %10.3f %10.3f %11.3f %10.3f %10.3f\n", N,
                  Names[static_cast<int>(Size)], R.Visible, R.Memcpy, R.MemcpyMin, R.Tick, R.TickMin, Ratio,
                  R.TickMin / R.MemcpyMin, R.Snapshot, R.Tiles, R.Paint);
      std::fflush(stdout);
      if (N == Largest) Met = Met && Ratio <= 1.0;
    }
  std::printf("target: tick/copy (medians) <= 1 at %d hosts, every tile size: %s\n", Largest, Met ? "met" : "NOT met");
  return 0;
}
