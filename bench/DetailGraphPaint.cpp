// Repainting the detail panel's latency graph from statistics rows, beside painting the same
// points from memory. One host of a private database holds hour rows for 8 days and minute rows
// for 2 days (the statistics a week of monitoring leaves) and 3,600 live samples.
//   7 days, hour rows:   the detail panel's graph on its 7-day range, repainted as on every
//                        refresh tick (its rows cached), and once more with the rows read again
//                        from the database first (as after the cache's minute is over).
//   24 hours, minute rows: 24 hours of minute rows read from the database and painted.
// Reference for each: a paint box of the same size whose paint draws the same points, already in
// memory, with the same renderer settings.
// Target: each repaint at most 2x its reference.
//
// Each round times the graph and its reference in turns (the order alternating); medians and
// minima of the rounds are printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/GUI.DetailPanel.h"
#include "app/GUI.Graphs.h"
#include "app/Common.ColorSchemes.h"
#include "bench/BenchHosts.h"
#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"
#include "brisel/source/paintbox/Brisel.PaintBox.h"
#include "core/Core.Snapshot.h"
#include "core/General.SQLiteDB.h"
#include "platform/graphics/Graphics.Context.h"
#include "platform/widgets/Widgets.ExtCtrls.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Headless.h"
#include "tests/support/TempHome.h"

using namespace BenchHosts;

namespace {

constexpr int Rounds = 61;
constexpr int HostId = 1;

void FillStatistics(TDateTime Now_) {
  THostwatchDB& Db = DB();
  TDBLockGuard Lock(Db);
  Db.BeginTrans();
  Db.ExecSQL("INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) VALUES (1, '192.0.2.1', 0)");
  const auto Row = [&](const char* Table, const char* Column, TDateTime Start, int I) {
    const int Samples = 60, Successes = I % 97 == 0 ? 0 : 60 - I % 3;
    Db.ExecSQL(std::string("INSERT INTO ") + Table + " (HOST_ID, " + Column +
               ", SAMPLE_COUNT, SUCCESS_COUNT, LATENCY_SUM, LATENCY_MIN, LATENCY_MAX) VALUES (1, '" +
               SQLDateToStr(Start, true) + "', " + std::to_string(Samples) + ", " + std::to_string(Successes) + ", " +
               std::to_string(Successes * (20 + I % 37)) + ", " + std::to_string(10 + I % 5) + ", " +
               std::to_string(60 + I % 41) + ")");
  };
  for (int H = 1; H <= 8 * 24; ++H) Row("PING_STATS_HOURLY", "HOUR_START", StartOfTheHour(Now_) - H * OneHour, H);
  for (int M = 1; M <= 2 * 1440; ++M)
    Row("PING_STATS_MINUTE", "MINUTE_START", StartOfTheMinute(Now_) - M * OneMinute, M);
  Db.CommitTrans();
}

struct TCase {
  const char* Name;
  double Graph = 0, GraphMin = 0, Reference = 0, ReferenceMin = 0;
  size_t Points = 0;
};

// Times Paint and Reference in turns.
void Time(TCase& C, const std::function<void()>& Paint, const std::function<void()>& Reference) {
  std::vector<double> G, R;
  Paint();
  Reference();
  for (int I = 0; I < Rounds; ++I) {
    const auto Once = [](const std::function<void()>& F) {
      const auto T0 = TClock::now();
      F();
      return MsSince(T0);
    };
    if (I % 2 == 0) {
      G.push_back(Once(Paint));
      R.push_back(Once(Reference));
    } else {
      R.push_back(Once(Reference));
      G.push_back(Once(Paint));
    }
  }
  C.Graph = Median(G);
  C.GraphMin = *std::min_element(G.begin(), G.end());
  C.Reference = Median(R);
  C.ReferenceMin = *std::min_element(R.begin(), R.end());
}

}  // namespace

int main() {
  TTempHome Home;
  const TDateTime Now_ = Now();
  FillStatistics(Now_);
  HostManager().LoadFromDB();

  auto App = std::make_unique<TApplication>();
  App->Initialize(std::make_unique<THeadlessBackend>());
  TForm* Form = App->CreateForm<TForm>();
  Form->SetBounds(0, 0, 1000, 600);
  auto* Host = new TPanel(Form);
  Host->SetParent(Form);
  Host->SetBounds(0, 0, 1000, 300);
  auto Detail = std::make_unique<TDetailPanelHelper>(Host);
  Detail->SetClock([Now_] { return Now_; });
  // The reference: a paint box of the graph's size drawing points from memory.
  auto* RefBox = new TBriselPaintBox(Form);
  RefBox->SetParent(Form);
  RefBox->SetBuffered(true);
  RefBox->SetColor(clDefault);
  Form->ShowForm();

  THostSnapshot Snap;
  Snap.Id = HostId;
  Snap.Address = "192.0.2.1";
  Snap.Status = THostStatus::hsOnline;
  {
    std::vector<int32_t> L;
    std::vector<TDateTime> T;
    for (int I = 0; I < 3600; ++I) {
      L.push_back(15 + I % 23);
      T.push_back(Now_ - (3599 - I) * OneSecond);
    }
    Snap.Latencies.Append(L.data(), L.size());
    Snap.Times.Append(T.data(), T.size());
  }
  Detail->UpdateFromSnapshot(&Snap);
  Detail->SetTimeRange(TTimeRange::tr7Days);
  Detail->GoLive();
  TBriselPaintBox& Graph = Detail->GraphBox();
  RefBox->SetBounds(0, 300, Graph.Width(), Graph.Height());

  const std::unique_ptr<TGraphColorScheme> Scheme = GetSavedColorScheme();
  TLatencyGraphRenderer Renderer;
  Renderer.Scheme = Scheme.get();
  TWindowSeries Points;
  TDateTime T0 = 0, T1 = 0;
  double Gap = 0;
  RefBox->OnPaint = [&](TComponent*, TBriselDrawingCanvas* C) {
    Renderer.Draw(*C, C->AreaRect(), Points.LatencyList, Points.TimeList, T0, T1, Gap);
  };
  const std::unique_ptr<TGraphicsBitmap> Surface = TGraphicsBitmap::Create(Graph.Width(), Graph.Height());
  TGraphicsContext Context(*Surface);
  const auto PaintGraph = [&] { Graph.PaintWindow(Context, Graph.ClientRect()); };
  const auto PaintReference = [&] { RefBox->PaintWindow(Context, RefBox->ClientRect()); };

  std::vector<TCase> Cases;
  // 7 days: the panel's own points, then the same points from memory.
  Points = Detail->BuildWindowSeries();
  T0 = Detail->WindowStart();
  T1 = Detail->WindowEnd();
  Gap = Detail->GapThreshold();
  {
    TCase C{"7 days, hour rows (cached)"};
    C.Points = Points.Count();
    Time(C, PaintGraph, PaintReference);
    Cases.push_back(C);
  }
  {
    TCase C{"7 days, hour rows (read again)"};
    C.Points = Points.Count();
    // Another host in between drops the cache: the next update reads the rows again.
    THostSnapshot Other;
    Other.Id = HostId + 1;
    Time(C,
         [&] {
           Detail->UpdateFromSnapshot(&Other);
           Detail->UpdateFromSnapshot(&Snap);
           PaintGraph();
         },
         PaintReference);
    Cases.push_back(C);
  }
  {
    // 24 hours of minute rows, read from the database and painted.
    TCase C{"24 hours, minute rows (read)"};
    T1 = Now_;
    T0 = Now_ - 1;
    Gap = 120;
    TWindowSeries Rows;
    HostManager().GetMinuteStats(HostId, T0, T1, Rows.LatencyList, Rows.TimeList, Rows.LossList, Rows.MinList,
                                 Rows.MaxList);
    Points = Rows;
    C.Points = Points.Count();
    TLatencyGraphRenderer FromRows;
    FromRows.Scheme = Scheme.get();
    auto* RowsBox = new TBriselPaintBox(Form);
    RowsBox->SetParent(Form);
    RowsBox->SetBuffered(true);
    RowsBox->SetColor(clDefault);
    RowsBox->SetBounds(0, 300, Graph.Width(), Graph.Height());
    RowsBox->OnPaint = [&](TComponent*, TBriselDrawingCanvas* Canvas) {
      TWindowSeries Read;
      HostManager().GetMinuteStats(HostId, T0, T1, Read.LatencyList, Read.TimeList, Read.LossList, Read.MinList,
                                   Read.MaxList);
      FromRows.Draw(*Canvas, Canvas->AreaRect(), Read.LatencyList, Read.TimeList, T0, T1, Gap);
    };
    Time(C, [&] { RowsBox->PaintWindow(Context, RowsBox->ClientRect()); }, PaintReference);
    Cases.push_back(C);
  }

  std::printf("detail graph repaint from statistics rows beside the same points painted from memory (%d x %d "
              "graph): %d rounds each, in turns; median and minimum\n",
              Graph.Width(), Graph.Height(), Rounds);
  std::printf("%-32s %7s %10s %10s %10s %10s %10s %10s\n", "case", "points", "graph ms", "min", "memory ms", "min",
              "ratio", "min/min");
  bool Met = true;
  for (const TCase& C : Cases) {
    const double Ratio = C.Graph / C.Reference;
    std::printf("%-32s %7zu %10.3f %10.3f %10.3f %10.3f %10.3f %10.3f\n", C.Name, C.Points, C.Graph, C.GraphMin,
                C.Reference, C.ReferenceMin, Ratio, C.GraphMin / C.ReferenceMin);
    Met = Met && Ratio <= 2.0;
  }
  std::printf("target: every ratio (medians) <= 2: %s\n", Met ? "met" : "NOT met");
  Detail.reset();
  App.reset();
  FreeEngine();
  return 0;
}
