// One steady-state refresh tick of the main window with 1,000 and 10,000 hosts that each hold
// 3,600 results, one new result per host since the last tick: the kept snapshot list brought up
// to date (RefreshSnapshot), the table's rows handed over, re-pointed and re-sorted (by the
// Address column, a text comparison), and the table painted onto a kept window surface with the
// sparklines and quality meters of its visible rows (a 1000 x 600 table: 23 rows).
// The status line is rebuilt as the window does each tick (counts, markup, compared with the
// last one shown; only when it changed, the changed counts are put into the document shown, or
// the whole document loaded when more changed, and painted), and timed apart; after the rounds its
// load to paint (the document built from the markup, laid out and painted in its 800 x 30 view)
// is timed on its own, every round, against the HTML load-to-paint target for a status line (at
// most 2 ms).
// The alert pass runs in every tick as in the window (latency and loss alerts on, 60-second
// windows, the desktop popup as the only action): in the steady rounds nothing changes; in the
// alert rounds that follow, every host has just lost a ping and the alert state was cleared
// before the tick, so every host changes state in that one tick and the popup shows them all.
// Target for the alert rounds too: the whole tick, alert pass and popup included, at most 1x
// the memcpy.
// Reference: a memcpy of every host's full history (3,600 latencies of 4 bytes and time stamps of
// 8 bytes per host) between two buffers kept for the run.
// Target: the tick at most 1x the memcpy at both sizes (it costs what changed and what shows).
//
// The two are timed the same way and in turns: each round times one copy and one tick, the order
// alternating, so load from other processes falls on both alike. Each is the median of its
// rounds; the minimum of each (the cost without interference) is shown beside it.
//
// No host is pinged: the tick's pieces run without the ping threads the window would start.
//
// Usage: bench_RefreshTick [host counts...]   (default 1000 10000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/GUI.AlertActions.h"
#include "app/GUI.CommonTree.h"
#include "app/GUI.FormHtmlView.h"
#include "app/GUI.Notification.h"
#include "app/GUI.StatusLine.h"
#include "app/GUI.TableView.h"
#include "bench/BenchHosts.h"
#include "core/Core.Settings.h"
#include "platform/graphics/Graphics.Context.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Headless.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "tests/support/TempHome.h"

using namespace BenchHosts;

namespace {

constexpr int Rounds = 41;

struct TResult {
  double Memcpy = 0, MemcpyMin = 0, Tick = 0, TickMin = 0, Snapshot = 0, Table = 0, Paint = 0, Status = 0,
         StatusLoad = 0, Alerts = 0;
  // The alert rounds: the reference, the whole tick and its alert pass (popup included).
  double ChangeMemcpy = 0, ChangeTick = 0, ChangeAlerts = 0;
  size_t PopupLines = 0;
};

TResult Measure(int HostCount) {
  TTempHome Home;  // a private database for the hosts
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
  auto* Tree = new CommonTree::TArborlineStringTree(Form);
  Tree->SetParent(Form);
  Tree->SetAlign(TAlign::alClient);
  auto* Status = new FormHtmlView::TBriselHtmlView(Form);
  Status->SetParent(Form);
  Status->SetAlign(TAlign::alBottom);
  Status->SetHeight(30);
  const TStatusLineIcons Icons = LoadStatusLineIcons();
  std::string LastStatus;
  auto View = std::make_unique<TTableViewHelper>(Tree, nullptr);
  TSettingsManager& S = Settings();
  S.SetBoolean("ALERT_LAT_ENABLED", true);
  S.SetBoolean("ALERT_LOSS_ENABLED", true);
  S.SetInteger("ALERT_LOSS_PCT", 1);
  S.SetBoolean("ALERT_DESKTOP", true);
  TAlertRunner Alerts;
  Alerts.Clock = [&Clock] { return Clock; };

  // The window's surface, as the desktop keeps it between paints.
  const std::unique_ptr<TGraphicsBitmap> Surface = TGraphicsBitmap::Create(Tree->Width(), Tree->Height());
  TGraphicsContext Context(*Surface);
  const std::unique_ptr<TGraphicsBitmap> StatusSurface = TGraphicsBitmap::Create(1000, 30);
  TGraphicsContext StatusContext(*StatusSurface);
  // The status line's load to paint: the document built from the markup, fitted and painted.
  auto LoadStatus = [&](const std::string& Markup) {
    Status->ShowBody(Markup, StatusLineCss());
    Status->PaintWindow(StatusContext, Status->ClientRect());
  };

  // The tick's update of the line, as the window makes it, then painted.
  auto UpdateStatus = [&](const std::string& Markup) {
    Status->UpdateBody(Markup, StatusLineCss());
    Status->PaintWindow(StatusContext, Status->ClientRect());
  };

  THostSnapshotList Kept;
  std::vector<double> Snap, Table, Paint, StatusTimes, AlertTimes;
  // The whole tick in milliseconds; its parts go to the lists when Record.
  auto Tick = [&](bool Record) {
    const auto T0 = TClock::now();
    Hosts.RefreshSnapshot(Kept);
    THostSnapshotRefs Rows;
    Rows.reserve(Kept.size());
    for (const auto& S : Kept) Rows.push_back(S.get());
    const auto T1 = TClock::now();
    View->UpdateFromSnapshots(std::move(Rows));
    const auto TA = TClock::now();
    Alerts.Check(Kept);
    const auto T2 = TClock::now();
    Tree->PaintWindow(Context, Tree->ClientRect());
    const auto T3 = TClock::now();
    TStatusCounts Counts;
    Hosts.GetStatusCounts(Counts);
    const std::string Markup = StatusLineMarkup(Counts, TStatusGroup::sgAll, Icons, TAlertLineState{}, Clock);
    std::string Key = Markup + Status->BodyCSS();
    if (Key != LastStatus) {
      LastStatus = std::move(Key);
      UpdateStatus(Markup);
    }
    const auto T4 = TClock::now();
    if (Record) {
      Snap.push_back(std::chrono::duration<double, std::milli>(T1 - T0).count());
      Table.push_back(std::chrono::duration<double, std::milli>(TA - T1).count());
      AlertTimes.push_back(std::chrono::duration<double, std::milli>(T2 - TA).count());
      Paint.push_back(std::chrono::duration<double, std::milli>(T3 - T2).count());
      StatusTimes.push_back(std::chrono::duration<double, std::milli>(T4 - T3).count());
    }
    return std::chrono::duration<double, std::milli>(T4 - T0).count();
  };
  // The first ticks copy every history and build the rows; then sort by Address.
  Tick(false);
  TVTHeaderHitInfo Click;
  Click.Column = TTableViewHelper::colAddress;
  View->TreeHeaderClick(&Tree->Header(), Click);
  Tick(false);

  std::vector<double> Copies, Ticks;
  TimeTicksBesideCopies(Rounds, Hosts, Clock, Reference, [&] { return Tick(true); }, Ticks, Copies);
  R.Memcpy = Median(Copies);
  R.MemcpyMin = *std::min_element(Copies.begin(), Copies.end());
  R.Tick = Median(Ticks);
  R.TickMin = *std::min_element(Ticks.begin(), Ticks.end());
  R.Snapshot = Median(Snap);
  R.Table = Median(Table);
  R.Paint = Median(Paint);
  R.Status = Median(StatusTimes);
  R.Alerts = Median(AlertTimes);

  // Alert rounds: every host changes state in the tick.
  {
    std::vector<double> ChangeCopies, ChangeTicks;
    AlertTimes.clear();
    for (int I = 0; I < Rounds; ++I) {
      Clock = IncSecond(Clock);
      AddOneResultEach(Hosts, Clock, false);
      Alerts.Engine().Reset();
      if (I % 2 == 0) {
        ChangeCopies.push_back(Reference.TimeOne());
        ChangeTicks.push_back(Tick(true));
      } else {
        ChangeTicks.push_back(Tick(true));
        ChangeCopies.push_back(Reference.TimeOne());
      }
      if (TfmNotification* Popup = TfmNotification::Active(); Popup == nullptr) {
        std::fprintf(stderr, "the alert rounds showed no popup\n");
        std::abort();
      }
    }
    R.ChangeMemcpy = Median(ChangeCopies);
    R.ChangeTick = Median(ChangeTicks);
    R.ChangeAlerts = Median(AlertTimes);
    const std::string Text = TfmNotification::Active()->MessageLabel().Caption();
    R.PopupLines = static_cast<size_t>(std::count(Text.begin(), Text.end(), '\n')) + 1;
    if (Text.find(std::to_string(HostCount) + " hosts: packet loss") == std::string::npos) {
      std::fprintf(stderr, "the popup does not count every host: %s\n", Text.c_str());
      std::abort();
    }
  }
  {
    TStatusCounts Counts;
    Hosts.GetStatusCounts(Counts);
    const std::string Markup = StatusLineMarkup(Counts, TStatusGroup::sgAll, Icons, TAlertLineState{}, Clock);
    std::vector<double> Loads;
    for (int I = 0; I < Rounds; ++I) {
      const auto T0 = TClock::now();
      LoadStatus(Markup);
      Loads.push_back(std::chrono::duration<double, std::milli>(TClock::now() - T0).count());
    }
    R.StatusLoad = Median(Loads);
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
  std::printf("steady-state refresh tick (snapshot, table refresh and sort, paint of the visible rows) beside the "
              "reference, a memcpy of every host's full history (%d x 12 bytes per host): %d rounds of one each, "
              "in turns; median and minimum of each\n",
              ResultsPerHost, Rounds);
  std::printf("%8s %10s %10s %10s %10s %10s %10s %11s %10s %10s %10s %10s %12s\n", "hosts", "memcpy ms", "min",
              "tick ms", "min", "tick/copy", "min/min", "snapshot ms", "table ms", "alerts ms", "paint ms", "status ms",
              "status load");
  bool Met = true, StatusMet = true, AlertMet = true;
  std::vector<TResult> Results;
  for (int N : Sizes) {
    const TResult R = Measure(N);
    Results.push_back(R);
    const double Ratio = R.Tick / R.Memcpy;
    std::printf("%8d %10.3f %10.3f %10.3f %10.3f %10.3f %10.3f %11.3f %10.3f %10.3f %10.3f %10.3f %12.3f\n", N,
                R.Memcpy, R.MemcpyMin, R.Tick, R.TickMin, Ratio, R.TickMin / R.MemcpyMin, R.Snapshot, R.Table, R.Alerts,
                R.Paint, R.Status, R.StatusLoad);
    std::fflush(stdout);
    Met = Met && Ratio <= 1.0;
    StatusMet = StatusMet && R.StatusLoad <= 2.0;
  }
  std::printf("alert rounds: every host changes state in one tick (popup with every host counted)\n");
  std::printf("%8s %10s %10s %10s %10s %12s\n", "hosts", "memcpy ms", "tick ms", "tick/copy", "alerts ms", "popup lines");
  for (size_t I = 0; I < Sizes.size(); ++I) {
    const TResult& R = Results[I];
    const double Ratio = R.ChangeTick / R.ChangeMemcpy;
    std::printf("%8d %10.3f %10.3f %10.3f %10.3f %12zu\n", Sizes[I], R.ChangeMemcpy, R.ChangeTick, Ratio, R.ChangeAlerts,
                R.PopupLines);
    AlertMet = AlertMet && Ratio <= 1.0;
  }
  std::printf("target: tick/copy (medians) <= 1 at every size: %s\n", Met ? "met" : "NOT met");
  std::printf("target: with every host changing state, tick/copy (medians) <= 1 at every size: %s\n",
              AlertMet ? "met" : "NOT met");
  std::printf("target: status line load to paint (median) <= 2 ms at every size: %s\n", StatusMet ? "met" : "NOT met");
  return 0;
}
