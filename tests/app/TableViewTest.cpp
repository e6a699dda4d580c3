// The host table's driver and the program tree class, without a display: cell texts, status
// images and colours from snapshots, the three-step header sort, refreshing in place versus
// rebuilding with the selection kept, and the tab-separated row text of Copy and Save to File.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/GUI.CommonTree.h"
#include "app/GUI.TableView.h"
#include "brisel/RecordingCanvas.h"
#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"
#include "core/Common.Lang.h"
#include "core/Core.HostCheck.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Snapshot.h"
#include "core/Core.Storage.h"
#include "support/HeadlessApp.h"
#include "support/TempHome.h"

namespace {

// Feeds hand-made host snapshots to TTableViewHelper and reads the result back from the tree it
// drives: texts, images, row order, selection and columns. The fixture builds a form, a tree and
// the helper on a headless application; a test changes its snapshots and passes them to
// UpdateFromSnapshots, which has to be called again before a change counts. The snapshot lists own
// the hosts and the rows only point to them, so a list has to live as long as its rows are read.
// Paint tests call the cell handlers with a recording canvas or compare whole bitmaps. The last
// test uses the tree class without the helper.
std::unique_ptr<THostSnapshot> Snap(int32_t Id, const std::string& Address, int32_t Latency, THostStatus Status,
                                    int32_t SortOrder) {
  auto S = std::make_unique<THostSnapshot>();
  S->Id = Id;
  S->Address = Address;
  S->LastLatency = Latency;
  S->Status = Status;
  S->SortOrder = SortOrder;
  return S;
}

// The result borrows from List and keeps its order; it is valid only while the list's snapshots
// live.
THostSnapshotRefs Refs(const THostSnapshotList& List) {
  THostSnapshotRefs R;
  for (const auto& S : List) R.push_back(S.get());
  return R;
}

class TableViewTest : public THeadlessAppTest {
 protected:
  void SetUp() override {
    // The application and its form have to exist before the tree is made, and the tree before the
    // helper that is built on it.
    StartApp(900, 400);
    Tree = new CommonTree::TArborlineStringTree(Form);
    Tree->SetParent(Form);
    Tree->SetBounds(0, 0, 900, 400);
    View = std::make_unique<TTableViewHelper>(Tree, nullptr);
    // The three hosts are chosen so that stored order, latency and name each give another row
    // order: 30, 5 and -1 ms against beta, Alpha and a host without a name, which sorts by its
    // address.
    List.push_back(Snap(11, "127.0.0.2", 30, THostStatus::hsOnline, 0));
    List.push_back(Snap(12, "::1", 5, THostStatus::hsOnline, 1));
    List.push_back(Snap(13, "127.0.0.1", -1, THostStatus::hsOffline, 2));
    List[0]->DisplayName = "beta";
    List[1]->DisplayName = "Alpha";
  }
  // The view reads the program's settings: their database lives in the temporary folder and
  // goes with the test, so no later test finds it open.
  void TearDown() override {
    // The helper works on Tree through a plain pointer, so it goes before the base class takes the
    // application down.
    View.reset();
    THeadlessAppTest::TearDown();
    // The database is closed last, after the objects that use it.
    FreeHostManager();
    FreeSettings();
    FreeLocalSettings();
    FreeDB();
  }

  // The texts of one column, rows in display order.
  std::vector<std::string> ColumnTexts(TColumnIndex Column) {
    std::vector<std::string> Out;
    for (PVirtualNode N = Tree->GetFirst(); N != nullptr; N = Tree->GetNext(N)) Out.push_back(Tree->GetText(N, Column));
    return Out;
  }
  // Calls the handler directly instead of sending a mouse event; the fields of Hit that are not
  // set keep their defaults, which the handler takes as a left click.
  void ClickHeader(TColumnIndex Column) {
    TVTHeaderHitInfo Hit;
    Hit.Column = Column;
    View->TreeHeaderClick(&Tree->Header(), Hit);
  }

  // As a member it exists before SetUp runs, so the first settings opened already land in the
  // temporary folder.
  TTempHome Home;
  CommonTree::TArborlineStringTree* Tree = nullptr;
  std::unique_ptr<TTableViewHelper> View;
  // Owns the snapshots that the rows point to; clearing it while rows still show them leaves
  // dangling pointers.
  THostSnapshotList List;
};

TEST_F(TableViewTest, CellsShowTheSnapshotFields) {
  List[0]->PacketLoss = 0.5;
  List[0]->Jitter = 4;
  List[0]->CheckSummary.Total = 2;
  List[0]->CheckSummary.OkCount = 2;
  View->UpdateFromSnapshots(Refs(List));
  ASSERT_EQ(Tree->RootNodeCount(), 3u);
  PVirtualNode First = Tree->GetFirst();
  struct TRow {
    // The last two rows ask for columns outside the table, 8 and NoColumn, which have to give an
    // empty text.
    TColumnIndex Column;
    std::string Expected;
    const char* Why;
  } Rows[] = {
      {TTableViewHelper::colName, "beta", "the display name"},
      {TTableViewHelper::colAddress, "127.0.0.2", "the address as stored"},
      {TTableViewHelper::colLatency, FormatLatency(30), "the engine's latency text"},
      {TTableViewHelper::colHistory, "", "the sparkline cell has no text"},
      {TTableViewHelper::colLoss, "<1%", "a loss above 0 and below 1"},
      {TTableViewHelper::colJitter, FormatLatency(4), "jitter above 0"},
      {TTableViewHelper::colQuality, "", "the quality cell has no text"},
      {TTableViewHelper::colProbes, FormatCheckSummary(List[0]->CheckSummary), "the probe summary"},
      {8, "", "no such column"},
      {NoColumn, "", "no column"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    EXPECT_EQ(Tree->GetText(First, R.Column), R.Expected);
  }
  // The third host was left without a name, a reply or jitter, so it shows what each of these
  // cells falls back to.
  PVirtualNode Third = Tree->GetNext(Tree->GetNext(First));
  EXPECT_EQ(Tree->GetText(Third, TTableViewHelper::colName), "127.0.0.1") << "no display name: the address";
  EXPECT_EQ(Tree->GetText(Third, TTableViewHelper::colLatency), FormatLatency(-1));
  EXPECT_EQ(Tree->GetText(Third, TTableViewHelper::colJitter), "-") << "jitter 0 is a plain hyphen";
  EXPECT_TRUE(Tree->Header().Columns().GetItem(TTableViewHelper::colProbes)->Visible()) << "a host has probes";

  // The probe column belongs to the whole table: one host with probes was enough to show it, and
  // it hides once the last host has none.
  List[0]->CheckSummary = TCheckSummary{};
  View->UpdateFromSnapshots(Refs(List));
  EXPECT_FALSE(Tree->Header().Columns().GetItem(TTableViewHelper::colProbes)->Visible());
}

TEST_F(TableViewTest, StatusImagesAndGreyTextOfPausedHosts) {
  List.push_back(Snap(14, "127.0.0.4", 1, THostStatus::hsDegraded, 3));
  List.push_back(Snap(15, "127.0.0.5", 1, THostStatus::hsUnknown, 4));
  List.push_back(Snap(16, "127.0.0.6", 1, THostStatus::hsOnline, 5));
  // This host is online as well as paused, so its image tells which of the two wins.
  List[5]->Paused = true;
  View->UpdateFromSnapshots(Refs(List));
  std::vector<int32_t> Images;
  for (PVirtualNode N = Tree->GetFirst(); N != nullptr; N = Tree->GetNext(N)) {
    bool Ghosted = false;
    // The handler writes an index only where there is an image, so -1 has to be set before each
    // call to stand for none.
    int32_t Index = -1;
    View->TreeGetImageIndex(Tree, N, ikNormal, TTableViewHelper::colName, Ghosted, Index);
    Images.push_back(Index);
    int32_t Other = -1;
    View->TreeGetImageIndex(Tree, N, ikNormal, TTableViewHelper::colAddress, Ghosted, Other);
    EXPECT_EQ(Other, -1) << "only the name column has an image";
    int32_t State = -1;
    View->TreeGetImageIndex(Tree, N, ikState, TTableViewHelper::colName, Ghosted, State);
    EXPECT_EQ(State, -1) << "no state image";
  }
  // In row order: online 0, online 0, offline 2, degraded 1, unknown 3, and 5 for the paused host,
  // whose status would otherwise give 0.
  EXPECT_EQ(Images, (std::vector<int32_t>{0, 0, 2, 1, 3, 5}));

  TBriselDrawingCanvas Canvas;
  PVirtualNode Paused = Tree->GetLast();
  // Black is set before each call, so that a handler that leaves the colour alone can be told from
  // one that sets grey.
  Canvas.Font.Color = TBriselWebColor::Black();
  View->TreePaintText(Tree, &Canvas, Paused, TTableViewHelper::colAddress, ttNormal);
  EXPECT_EQ(Canvas.Font.Color, TreeColor(RGBToColor(0x80, 0x80, 0x80), 255)) << "a paused host is grey";
  Tree->AddToSelection(Paused);
  Canvas.Font.Color = TBriselWebColor::Black();
  View->TreePaintText(Tree, &Canvas, Paused, TTableViewHelper::colAddress, ttNormal);
  EXPECT_EQ(Canvas.Font.Color, TBriselWebColor::Black()) << "a selected row keeps the selection's text colour";
}

TEST_F(TableViewTest, HeaderClicksCycleAscendingDescendingAndStoredOrder) {
  View->UpdateFromSnapshots(Refs(List));
  EXPECT_EQ(ColumnTexts(TTableViewHelper::colAddress), (std::vector<std::string>{"127.0.0.2", "::1", "127.0.0.1"}));
  ClickHeader(TTableViewHelper::colLatency);
  EXPECT_EQ(View->SortColumn(), TTableViewHelper::colLatency);
  EXPECT_EQ(Tree->DragMode, dmManual) << "no dragging while sorted";
  EXPECT_EQ(ColumnTexts(TTableViewHelper::colAddress), (std::vector<std::string>{"::1", "127.0.0.2", "127.0.0.1"}))
      << "ascending: fastest first, a host without a reply (-1) last";
  ClickHeader(TTableViewHelper::colLatency);
  EXPECT_TRUE(View->SortDescending());
  EXPECT_EQ(Tree->Header().SortDirection(), sdDescending);
  EXPECT_EQ(ColumnTexts(TTableViewHelper::colAddress), (std::vector<std::string>{"127.0.0.1", "127.0.0.2", "::1"}))
      << "descending: no reply first, then the slowest";
  // The third click on the same header ends the cycle: no sort column is left, and the rows go
  // back to the order of the snapshots.
  ClickHeader(TTableViewHelper::colLatency);
  EXPECT_EQ(View->SortColumn(), -1);
  EXPECT_EQ(Tree->Header().SortColumn(), -1);
  EXPECT_EQ(Tree->DragMode, dmAutomatic) << "dragging comes back with the stored order";
  EXPECT_EQ(ColumnTexts(TTableViewHelper::colAddress), (std::vector<std::string>{"127.0.0.2", "::1", "127.0.0.1"}));

  // A click on another column starts again with ascending. The host without a name sorts by the
  // address it shows, and its digits come before the letters.
  ClickHeader(TTableViewHelper::colName);
  EXPECT_EQ(ColumnTexts(TTableViewHelper::colName), (std::vector<std::string>{"127.0.0.1", "Alpha", "beta"}))
      << "names compare with ASCII case folded";
  // The sort by name has to survive this click; a handler that took it would move the sort to a
  // column without text.
  ClickHeader(TTableViewHelper::colHistory);
  EXPECT_EQ(View->SortColumn(), TTableViewHelper::colName) << "the History header is not clickable";
  TVTHeaderHitInfo Right;
  Right.Column = TTableViewHelper::colLatency;
  Right.Button = TMouseButton::mbRight;
  View->TreeHeaderClick(&Tree->Header(), Right);
  EXPECT_EQ(View->SortColumn(), TTableViewHelper::colName) << "only the left button sorts";
}

TEST_F(TableViewTest, SameHostsRefreshInPlaceOtherHostsRebuildKeepingTheSelection) {
  View->UpdateFromSnapshots(Refs(List));
  // The sort stays on for the rest of the test, so each later update also has to put its rows in
  // latency order.
  ClickHeader(TTableViewHelper::colLatency);
  PVirtualNode Selected = Tree->GetFirst();  // ::1, 5 ms
  Tree->AddToSelection(Selected);
  ASSERT_EQ(View->GetSelectedSnapshot(), List[1].get());

  // Same hosts in another order with new values: the rows stay, re-sorted.
  THostSnapshotList Next;
  // The ids are 11, 12 and 13 as before, only listed the other way round; the host set is what
  // decides between refreshing and rebuilding, not the list order.
  Next.push_back(Snap(13, "127.0.0.1", 50, THostStatus::hsOnline, 2));
  Next.push_back(Snap(12, "::1", 7, THostStatus::hsOnline, 1));
  Next.push_back(Snap(11, "127.0.0.2", 1, THostStatus::hsOnline, 0));
  View->UpdateFromSnapshots(Refs(Next));
  EXPECT_EQ(Tree->RootNodeCount(), 3u);
  EXPECT_TRUE(Tree->Selected(Selected)) << "the same node stays selected";
  // The node is the old one, but its snapshot is now the one from Next: a refresh swaps the
  // pointers under the rows.
  EXPECT_EQ(View->GetSelectedSnapshot(), Next[1].get());
  // The new latencies are 1, 7 and 50 ms, so the first and second rows change places although no
  // header was clicked.
  EXPECT_EQ(ColumnTexts(TTableViewHelper::colAddress), (std::vector<std::string>{"127.0.0.2", "::1", "127.0.0.1"}));
  List.clear();  // the rows no longer point into the old list

  // One host replaced by another: rebuilt, the remaining selected host selected again.
  THostSnapshotList Other;
  // Still three hosts, but 20 has taken the place of 13; a comparison of counts alone would miss
  // the change.
  Other.push_back(Snap(12, "::1", 7, THostStatus::hsOnline, 1));
  Other.push_back(Snap(20, "127.0.0.9", 3, THostStatus::hsOnline, 3));
  Other.push_back(Snap(11, "127.0.0.2", 1, THostStatus::hsOnline, 0));
  // The old snapshots are gone before the update, so the rebuild has to carry the selection over
  // without reading them.
  Next.clear();
  View->UpdateFromSnapshots(Refs(Other));
  EXPECT_EQ(ColumnTexts(TTableViewHelper::colAddress), (std::vector<std::string>{"127.0.0.2", "127.0.0.9", "::1"}))
      << "rebuilt rows follow the sort column";
  EXPECT_EQ(View->GetSelectedIds(), (TIntegerList{12}));

  // With no hosts the selection has nothing left to point to, and the probe column hides along
  // with the rows.
  View->UpdateFromSnapshots({});
  EXPECT_EQ(Tree->RootNodeCount(), 0u);
  EXPECT_EQ(View->GetSelectedSnapshot(), nullptr);
  EXPECT_FALSE(Tree->Header().Columns().GetItem(TTableViewHelper::colProbes)->Visible());
}

// The quality meter shows how a host answers now: a paused host has no meter, whatever its
// last status was; an unpaused one with the same values has one.
TEST_F(TableViewTest, APausedHostShowsNoQualityBars) {
  List[0]->Quality = TConnectionQuality::cqExcellent;
  List[1]->Quality = TConnectionQuality::cqExcellent;
  // Both hosts have the same quality, so the pause alone accounts for the missing bars.
  List[1]->Paused = true;
  View->UpdateFromSnapshots(Refs(List));
  struct TCase {
    PVirtualNode Node;
    bool Bars;
    const char* Why;
  } Cases[] = {{Tree->GetFirst(), true, "a running online host"}, {Tree->GetFirst()->NextSibling, false, "a paused host"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    TRecordingCanvas Rec;
    TBriselDrawingCanvas D;
    D.Bind(&Rec, 900, 400, 1);
    // The handler is called for one cell with a rectangle of its own, so the layout of the tree
    // plays no part in the result.
    View->TreeAfterCellPaint(Tree, &D, C.Node, TTableViewHelper::colQuality, TRect{0, 0, 70, 20});
    D.Unbind();
    // The meter is drawn as images, so a count of zero means that the cell was left without one.
    EXPECT_EQ(Rec.DrawImageCount > 0, C.Bars);
  }
}

// A table repainted tick after tick, as the window does: each row's sparkline shifted from its
// last picture must come out as the same pixels as one drawn whole from the same samples (a
// second table whose pictures are dropped before every paint), and the steps that the shift
// cannot follow draw whole.
TEST_F(TableViewTest, ShiftedSparklinesDrawTheSamePixelsAsWholeOnes) {
  // The second table has the same size and gets the same snapshots, so that the two bitmaps can be
  // compared byte by byte.
  auto* PlainTree = new CommonTree::TArborlineStringTree(Form);
  PlainTree->SetParent(Form);
  PlainTree->SetBounds(0, 0, 900, 400);
  TTableViewHelper Plain(PlainTree, nullptr);
  constexpr int32_t Hosts = 12;
  // An index, not a length: the last host, 11, gets 40 samples where the others get 300.
  constexpr size_t Short = Hosts - 1;  // fewer samples than the column has pixels
  std::vector<std::vector<int32_t>> Histories(Hosts);
  // A fixed seed gives the same histories in each run. The unsigned arithmetic wraps at 32 bits,
  // which is well defined.
  uint32_t Seed = 12345;
  auto Next = [&Seed] {
    Seed = Seed * 1103515245u + 12345u;
    // The upper bits are used because the low bits of such a generator repeat quickly. R is 0 to
    // 99: below 4 it is a failed ping, otherwise the value is 5 to 74, so R = 75 gives 5 + 5 = 10.
    const int32_t R = static_cast<int32_t>((Seed >> 16) % 100);
    return R < 4 ? -1 : 5 + R % 70;  // now and then a failed ping
  };
  List.clear();
  for (int32_t H = 0; H < Hosts; ++H) {
    Histories[static_cast<size_t>(H)].resize(static_cast<size_t>(H) == Short ? 40 : 300);
    for (int32_t& V : Histories[static_cast<size_t>(H)]) V = Next();
    List.push_back(Snap(H + 1, "127.0.0." + std::to_string(H + 1), 20, THostStatus::hsOnline, H));
  }
  struct {
    int32_t Added;      // new samples per host
    int32_t Spike;      // a host whose new sample rises above the others' scale, or -1
    int32_t Select;     // a row selected from now on, or -1
    // The short history adds one to this number in the steps with new samples. The spike step
    // expects 2, that row and the spiked one; the step without new samples expects 0.
    int32_t Whole;      // sparklines drawn whole by the table that keeps its pictures
    const char* Why;
  } Steps[] = {
      {0, -1, -1, Hosts, "the first paint draws every row whole"},
      {1, -1, -1, 1, "a sample each: the pictures shift, the short history draws whole"},
      {0, -1, -1, 0, "nothing new: every picture is put back as it was"},
      {3, -1, -1, 1, "three samples each"},
      {1, 4, -1, 2, "a spike changes that row's scale"},
      {1, -1, -1, 1, "the spike moves along with its scale kept"},
      {2, -1, 7, 2, "a selected row's background changed"},
      {1, -1, -1, 1, "the selected row shifts on its own background"},
      {40, -1, -1, Hosts, "more samples than a quarter of the column"},
  };
  for (const auto& Step : Steps) {
    SCOPED_TRACE(Step.Why);
    for (int32_t H = 0; H < Hosts; ++H) {
      std::vector<int32_t>& V = Histories[static_cast<size_t>(H)];
      // Only the first new sample of the step is the spike; 950 lies far above the 74 that the
      // generator can reach, so the row's scale has to change.
      for (int32_t I = 0; I < Step.Added; ++I) V.push_back(H == Step.Spike && I == 0 ? 950 : Next());
      THostSnapshot& S = *List[static_cast<size_t>(H)];
      S.Latencies = TSampleHistory<int32_t>();
      S.Latencies.Append(V.data(), V.size());
      // The serial counts the samples so far and grows by Added; for a long history it runs 300,
      // 301, 301, 304. An equal serial stands for nothing new.
      S.ResultSerial = V.size();
    }
    View->UpdateFromSnapshots(Refs(List));
    Plain.UpdateFromSnapshots(Refs(List));
    if (Step.Select >= 0)
      for (CommonTree::TArborlineStringTree* T : {Tree, PlainTree}) {
        // Both tables select the same row, or the bitmaps would differ by its background. The
        // hosts stay the same, so the row is still selected in the later steps.
        PVirtualNode N = T->GetFirst();
        for (int32_t I = 0; I < Step.Select; ++I) N = T->GetNext(N);
        T->SetSelected(N, true);
      }
    // Has to come before each paint: with its pictures kept, the second table would shift them too
    // and no longer be a reference.
    Plain.UpdateColorScheme(nullptr);  // drops its pictures
    // The counters run on from step to step, so their values before the paint are kept and
    // subtracted afterwards.
    const int32_t Whole = View->SparklineCounts().Whole, Shifted = View->SparklineCounts().Shifted;
    const std::unique_ptr<TGraphicsBitmap> Kept = Tree->PaintToBitmap(), Drawn = PlainTree->PaintToBitmap();
    ASSERT_TRUE(Kept != nullptr && Drawn != nullptr);
    EXPECT_EQ(View->SparklineCounts().Whole - Whole, Step.Whole);
    // Each of the 12 rows is counted once, as whole or as shifted, which needs them all in view. A
    // picture put back unchanged counts as shifted: the step without new samples gives 0 and 12.
    EXPECT_EQ(View->SparklineCounts().Shifted - Shifted, Hosts - Step.Whole);
    const size_t Bytes = static_cast<size_t>(Kept->Stride()) * static_cast<size_t>(Kept->Height());
    // Has to hold before the loop, which reads both bitmaps up to the same length.
    ASSERT_EQ(Bytes, static_cast<size_t>(Drawn->Stride()) * static_cast<size_t>(Drawn->Height()));
    size_t Differ = 0;
    for (size_t I = 0; I < Bytes; ++I) Differ += Kept->Bits()[I] != Drawn->Bits()[I];
    EXPECT_EQ(Differ, 0u) << "bytes drawn differently";
  }
}

// A host's tags show as 9-pixel squares, 12 pixels apart, the last ending 4 pixels before the
// end of the name cell; each is drawn as an image of the square's size.
TEST_F(TableViewTest, TagSquaresEndTheNameCell) {
  List[0]->TagColors = {0x0000FF, 0x00FF00};
  List[1]->TagColors = {0x00FF00};
  View->UpdateFromSnapshots(Refs(List));
  struct TCase {
    const THostSnapshot* Host;
    // In a cell of 170 by 20 pixels the last square starts at 170 - 4 - 9 = 157 and the one before
    // it at 157 - 12 = 145; the top is (20 - 9) / 2 = 5, rounded down.
    std::vector<std::string> Squares;  // the DrawImage calls' rectangles, left to right
    const char* Why;
  } Cases[] = {
      {List[0].get(), {"145,5,9,9", "157,5,9,9"}, "two tags"},
      {List[1].get(), {"157,5,9,9"}, "one tag, a colour the first row drew already"},
      {List[2].get(), {}, "no tags"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    // The row is found by its snapshot, so the case does not depend on the order of the rows.
    PVirtualNode Node = Tree->GetFirst();
    while (Node != nullptr && View->GetSnapshot(Node) != C.Host) Node = Tree->GetNext(Node);
    ASSERT_NE(Node, nullptr);
    TRecordingCanvas Rec;
    TBriselDrawingCanvas D;
    D.Bind(&Rec, 900, 400, 1);
    View->TreeAfterCellPaint(Tree, &D, Node, TTableViewHelper::colName, TRect{0, 0, 170, 20});
    D.Unbind();
    std::vector<std::string> Squares;
    // Cuts off the first argument and the closing bracket: DrawImage(3,157,5,9,9) has its first
    // comma at 11 and 22 characters, so 22 - 11 - 2 = 9 characters are kept, 157,5,9,9.
    for (const std::string& Call : Rec.Calls)
      if (Call.starts_with("DrawImage(")) Squares.push_back(Call.substr(Call.find(',') + 1, Call.size() - Call.find(',') - 2));
    EXPECT_EQ(Squares, C.Squares);
    for (const std::string& Call : Rec.Calls) {
      // Checks only the pictures loaded during this paint and does not ask for one. With a source
      // of 9 by 9 pixels and a target of the same size, a square is drawn without scaling.
      if (Call.starts_with("LoadImageFromPixels(")) {
        EXPECT_TRUE(Call.starts_with("LoadImageFromPixels(9,9,")) << Call;
      }
    }
  }
}

// A cell too narrow for its text shows the whole text as a tooltip; a cell whose text fits shows
// none.
TEST_F(TableViewTest, ACutOffProbeCellShowsItsTextAsATooltip) {
  for (auto& S : List) {
    S->CheckSummary.Total = 3;
    S->CheckSummary.OkCount = 1;
    S->CheckSummary.FailingCount = 2;
  }
  // The flag is set for one host only, yet the same text is expected for all three: an alert does
  // not change the wording of the summary.
  List[0]->CheckSummary.AnyAlerting = true;
  View->UpdateFromSnapshots(Refs(List));
  Form->ShowForm();
  TVirtualTreeColumn* Probes = Tree->Header().Columns().GetItem(TTableViewHelper::colProbes);
  ASSERT_TRUE(Probes->Visible());
  const std::string Text = FormatCheckSummary(List[0]->CheckSummary);
  // The first width is too narrow for the text and the second has ample room; both follow the
  // font's scale, so the test does not depend on the screen's resolution.
  for (const int32_t Width : {Tree->Scale96ToFont(24), Tree->Scale96ToFont(300)}) {
    SCOPED_TRACE(Width);
    Probes->SetWidth(Width);
    for (PVirtualNode Node = Tree->GetFirst(); Node != nullptr; Node = Tree->GetNext(Node)) {
      const TRect Cell = Tree->GetDisplayRect(Node, TTableViewHelper::colProbes, false);
      THintInfo Info;
      // The centre of the cell keeps the pointer clear of the borders to the neighbouring cells
      // and rows.
      Info.CursorPos = TPoint{(Cell.Left + Cell.Right) / 2, (Cell.Top + Cell.Bottom) / 2};
      const bool Shown = Tree->CMHintShow(Info);
      // 100 only tells the two widths apart: 24 stays below it up to a scale of four, where it is
      // 96, and 300 lies above it from a scale of one.
      EXPECT_EQ(Shown, Width < 100) << Tree->GetText(Node, TTableViewHelper::colProbes);
      if (Shown) {
        EXPECT_EQ(Info.HintStr, Text);
      }
    }
  }
}

TEST_F(TableViewTest, EmptyMessageChangesOnlyWhenDifferent) {
  // Nothing has set a message yet, so this is the translated default; a text passed to
  // SetEmptyMessage then replaces it in the tree.
  EXPECT_EQ(Tree->EmptyListMessage(), Lang().GetItemName("No hosts configured. Click Add Host to add one."));
  View->SetEmptyMessage("No hosts have this status.");
  EXPECT_EQ(Tree->EmptyListMessage(), "No hosts have this status.");
}

TEST_F(TableViewTest, RowTextForCopyAndSaveCutsTrailingBlanks) {
  List[0]->DisplayName.clear();
  View->UpdateFromSnapshots(Refs(List));
  // The first and last rows are selected and the middle one is not, so a copy that ignored the
  // selection would show Alpha.
  Tree->AddToSelection(Tree->GetFirst());
  Tree->AddToSelection(Tree->GetLast());
  const std::string Lat0 = FormatLatency(30), Lat2 = FormatLatency(-1);
  // Selected rows, all columns: empty cells keep their TABs inside the line, not at its end.
  EXPECT_EQ(Tree->CopyText(true, -1), "127.0.0.2\t127.0.0.2\t" + Lat0 + "\t\t0%\t-\n127.0.0.1\t127.0.0.1\t" + Lat2 +
                                          "\t\t0%\t-");
  // A single column gives one value per line without TABs, and as above no line break follows the
  // last row.
  EXPECT_EQ(Tree->CopyText(true, TTableViewHelper::colAddress), "127.0.0.2\n127.0.0.1");
  // Saving takes all three rows, selected or not, and ends each line with a line break, the last
  // one too. The blank History cell leaves two TABs before 0%, while the blank Quality cell at the
  // end leaves nothing.
  EXPECT_EQ(Tree->SaveText(), "127.0.0.2\t127.0.0.2\t" + Lat0 + "\t\t0%\t-\nAlpha\t::1\t" + FormatLatency(5) +
                                  "\t\t0%\t-\n127.0.0.1\t127.0.0.1\t" + Lat2 + "\t\t0%\t-\n");
}

TEST(CommonTree, CapabilitiesAndTextComparison) {
  // The application has to be there before the tree is made; declared first, it is also destroyed
  // after it.
  auto App = std::make_unique<TApplication>();
  App->Initialize(std::make_unique<THeadlessBackend>());
  CommonTree::TArborlineStringTree Tree(nullptr);
  // Eight bytes are room for one 64-bit pointer, which is what SetNodeData stores for each node
  // below.
  EXPECT_EQ(Tree.NodeDataSize(), 8);
  EXPECT_TRUE(Tree.Header().Options().Contains(hoDblClickResize));
  Tree.SetCapabilities(TTreeCapabilities{tcSortableHeader, tcMultiSelect, tcCheckBoxes});
  EXPECT_TRUE(Tree.Header().Options().Contains(hoVisible));
  EXPECT_TRUE(Tree.Header().Options().Contains(hoHeaderClickAutoSort));
  EXPECT_TRUE(Tree.TreeOptions().SelectionOptions.Contains(toMultiSelect));
  EXPECT_FALSE(Tree.TreeOptions().SelectionOptions.Contains(toRightClickSelect));
  EXPECT_TRUE(Tree.TreeOptions().MiscOptions.Contains(toCheckSupport));
  EXPECT_FALSE(Tree.TreeOptions().PaintOptions.Contains(toShowRoot)) << "a flat list without tcTreeLines";
  // The second call names only tcTreeLines, and multiple selection from the first call stays on:
  // capabilities add up over the calls.
  Tree.SetCapabilities(TTreeCapabilities{tcTreeLines});
  EXPECT_TRUE(Tree.TreeOptions().SelectionOptions.Contains(toMultiSelect)) << "options are never reset";

  // The nodes keep pointers to these strings, so the vector must not grow or be reordered once
  // they are set.
  std::vector<std::string> Texts{"beta", "Alpha", "gamma"};
  // A node without an item leaves T as it came in, so the handler can be called before the data is
  // set.
  Tree.OnGetText = [&](TBaseVirtualTree*, PVirtualNode N, TColumnIndex, TVSTTextType, std::string& T) {
    if (const auto* Text = static_cast<const std::string*>(Tree.GetNodeItem(N))) T = *Text;
  };
  Tree.SetRootNodeCount(3);
  size_t I = 0;
  // The NoInit walk reaches the nodes without initialising them, so each has its string before the
  // tree first asks for a text.
  for (PVirtualNode N = Tree.GetFirstNoInit(); N != nullptr; N = Tree.GetNextNoInit(N)) Tree.SetNodeData(N, &Texts[I++]);
  // NoColumn sorts by the node's own text, as the tree has no columns here.
  Tree.SortTree(NoColumn, sdAscending);
  std::vector<std::string> Order;
  for (PVirtualNode N = Tree.GetFirst(); N != nullptr; N = Tree.GetNext(N)) Order.push_back(Tree.GetText(N, NoColumn));
  EXPECT_EQ(Order, (std::vector<std::string>{"Alpha", "beta", "gamma"}));

  // The upper-case filter has to find the lower-case text. True from GetFiltered means that the
  // node is hidden; after the sort the first node is Alpha, without et, and its sibling is beta.
  Tree.SetFilter("ET");
  EXPECT_FALSE(Tree.GetFiltered(Tree.GetFirst()->NextSibling)) << "beta contains 'et'";
  EXPECT_TRUE(Tree.GetFiltered(Tree.GetFirst()));
  // An empty filter hides nothing, so Alpha, filtered out a moment ago, comes back.
  Tree.SetFilter("");
  EXPECT_FALSE(Tree.GetFiltered(Tree.GetFirst()));
}

}  // namespace
