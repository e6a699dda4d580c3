// The route view: hop rows from route snapshots (texts, images by the traced host's thresholds,
// grey rows without reply, rows kept or rebuilt as the route grows or shrinks, the sort kept
// across updates, stale updates dropped), typing an address, and a real trace through a router
// inside network namespaces the test makes, the rows shown by the view.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/GUI.RouteView.h"
#include "core/Core.Host.h"
#include "core/Core.HostManager.h"
#include "core/Core.RouteTracer.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "platform/system/System.Dispatcher.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "support/HeadlessApp.h"
#include "support/TempHome.h"
#include "tests/core/FakeHostInfo.h"
#include "tests/core/NetNamespace.h"

namespace {

// Feeds handmade route snapshots straight into the view's update handler, so hop rows can be
// checked without a network, and reads the tree back as strings. An update carries the tracer it
// came from, so a trace is started first and the snapshots are passed in that tracer's name. The
// fixture keeps one view on a headless form, with a dispatcher that the tests pump themselves. The
// routed test takes another path: a function running inside a network namespace drives a view of
// its own with a real trace and hands back plain text, which the outer test compares or turns into
// a skip.
std::unique_ptr<TRouteHopSnapshot> Hop(int32_t Number, const std::string& Address, TTraceHopStatus Status,
                                       std::vector<int32_t> Latencies) {
  auto H = std::make_unique<TRouteHopSnapshot>();
  H->Hop = Number;
  H->Address = Address;
  H->Status = Status;
  H->Latencies = std::move(Latencies);
  H->LastLatency = H->Latencies.empty() ? -1 : H->Latencies.back();
  return H;
}

// A route of hops with the given last latencies (-1: no reply, no address).
std::unique_ptr<TRouteSnapshot> Route(const std::vector<int32_t>& Last) {
  auto R = std::make_unique<TRouteSnapshot>();
  for (size_t I = 0; I < Last.size(); ++I) {
    const int32_t N = static_cast<int32_t>(I) + 1;
    if (Last[I] < 0)
      R->Hops.push_back(Hop(N, "", TTraceHopStatus::thsNoReply, {}));
    else
      R->Hops.push_back(Hop(N, "127.0.0." + std::to_string(N), TTraceHopStatus::thsResponded, {5, Last[I]}));
  }
  return R;
}

// Holds one view for each test. TearDown drops the view ahead of the form it was built on, and
// Dispatcher is declared before View, so the dispatcher is still there while the view goes.
class RouteViewTest : public THeadlessAppTest {
 protected:
  void SetUp() override {
    StartApp(700, 400);
    SetMainDispatcher(&Dispatcher);
    View = std::make_unique<TRouteViewHelper>(Form, nullptr);
    Form->ShowForm();
  }
  void TearDown() override {
    View.reset();
    THeadlessAppTest::TearDown();
    // The shared objects go after the view and the application, the database last, since the
    // settings are kept in it.
    FreeHostManager();
    FreeSettings();
    FreeLocalSettings();
    FreeDB();
  }
  // The rows as "hop|address|latency|image", display order (reverse names depend on the
  // machine's resolver: checked apart).
  std::vector<std::string> Rows() {
    // Calls the tree's image handler directly, as no painting takes place here. Image starts at
    // -1, so a handler that sets nothing shows up as "-1" in the row.
    std::vector<std::string> Out;
    CommonTree::TArborlineStringTree& T = View->Tree();
    for (PVirtualNode N = T.GetFirst(); N != nullptr; N = T.GetNext(N)) {
      bool Ghosted = false;
      int32_t Image = -1;
      T.OnGetImageIndex(&T, N, TVTImageKind::ikNormal, TRouteViewHelper::colHop, Ghosted, Image);
      Out.push_back(T.GetText(N, 0) + "|" + T.GetText(N, 1) + "|" + T.GetText(N, 3) + "|" + std::to_string(Image));
    }
    return Out;
  }
  // Passes the view's present tracer, which makes the update count as current; a test for a stale
  // update has to call OnTracerUpdate itself with an older tracer.
  void Update(std::unique_ptr<TRouteSnapshot> R) { View->OnTracerUpdate(View->Tracer(), std::move(R)); }

  TTempHome Home;
  TPumpedDispatcher Dispatcher;
  std::unique_ptr<TRouteViewHelper> View;
};

TEST_F(RouteViewTest, HopImagesFollowTheThresholdsAndSilentHopsShowTimedOut) {
  View->StartTrace("127.0.0.99", "");
  ASSERT_TRUE(View->Tracing());
  EXPECT_EQ(View->GoodThreshold(), 50);
  EXPECT_EQ(View->DegradedThreshold(), 200);
  auto R = Route({50, 51, 200, 201, -1});
  // Route can make just answered and silent hops, so these two are added by hand. Hop 6 has a
  // latency of 3 ms, well within the good threshold, and still gets image 2: its status outweighs
  // its latency.
  R->Hops.push_back(Hop(6, "127.0.0.6", TTraceHopStatus::thsUnreachable, {3}));
  R->Hops.push_back(Hop(7, "127.0.0.7", TTraceHopStatus::thsReached, {}));
  Update(std::move(R));
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        "1|127.0.0.1|50 ms|0",   // equal to the good threshold: online
                        "2|127.0.0.2|51 ms|1",   // above it: degraded
                        "3|127.0.0.3|200 ms|1",  // equal to the degraded threshold
                        "4|127.0.0.4|201 ms|2",  // above it: offline
                        "5||\u2014|3",           // no reply
                        "6|127.0.0.6|3 ms|2",    // unreachable
                        "7|127.0.0.7|\u2014|3",  // no latency yet
                    }));
  PVirtualNode Fifth = View->Tree().GetFirst();
  for (int I = 0; I < 4; ++I) Fifth = View->Tree().GetNext(Fifth);
  EXPECT_EQ(View->Tree().GetText(Fifth, TRouteViewHelper::colHostname), "Request timed out");
}

TEST_F(RouteViewTest, RowsAreKeptWhenTheRouteGrowsRebuiltWhenItShrinksAndStaySorted) {
  View->StartTrace("127.0.0.99", "");
  Update(Route({30, 10}));
  // The node pointer is kept to compare identity: equal texts alone would not tell a kept row from
  // a rebuilt one.
  PVirtualNode First = View->Tree().GetFirst();
  Update(Route({30, 10, 20}));
  EXPECT_EQ(View->Tree().GetFirst(), First) << "a longer route keeps the rows and appends";
  EXPECT_EQ(View->Tree().RootNodeCount(), 3u);
  // Sorting by latency holds across later updates.
  View->Tree().Header().SetSortColumn(TRouteViewHelper::colLatency);
  View->Tree().Header().SetSortDirection(TSortDirection::sdAscending);
  // The latencies 30, 10, 20 belong to hops 1, 2, 3, so ascending order shows hops 2, 3, 1. The
  // next route has two hops instead of three, which forces the rebuild, and 5 ms must still come
  // before 40 ms.
  Update(Route({30, 10, 20}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"2|127.0.0.2|10 ms|0", "3|127.0.0.3|20 ms|0", "1|127.0.0.1|30 ms|0"}));
  Update(Route({40, 5}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"2|127.0.0.2|5 ms|0", "1|127.0.0.1|40 ms|0"})) << "rebuilt, sorted";
  // An update of a stopped tracer changes nothing.
  TRouteTracerThread* Old = View->Tracer();
  // The tracer is saved before the stop and its late update has three hops; two rows afterwards
  // show that it was dropped.
  View->StopTrace();
  View->OnTracerUpdate(Old, Route({1, 1, 1}));
  EXPECT_EQ(View->Tree().RootNodeCount(), 2u);
  View->ShowNoSelection();
  EXPECT_EQ(View->Tree().RootNodeCount(), 0u);
  EXPECT_EQ(View->Route(), nullptr);
}

TEST_F(RouteViewTest, ReturnTracesTheTypedAddressWithDefaultThresholds) {
  THost* H = HostManager().Add("127.0.0.1", "lo");
  {
    // The fields are changed and handed to Update under one guard, so no other user of the lock
    // sees half of the change. UseCustomSettings has to be on for 5 and 9 to replace the defaults.
    THostLockGuard Guard(HostManager());
    H->UseCustomSettings = true;
    H->ThresholdGood = 5;
    H->ThresholdDegraded = 9;
    HostManager().Update(*H);
  }
  View->SelectHost(H->Id);
  EXPECT_EQ(View->HostBox().ItemIndex(), 0);
  EXPECT_FALSE(View->Tracing()) << "choosing in code starts nothing";
  View->CurrentHostId = H->Id;
  View->StartTrace(H->Address, "");
  EXPECT_EQ(View->GoodThreshold(), 5);
  EXPECT_EQ(View->DegradedThreshold(), 9);
  // The typed text is a known host's address with blanks around it. It still counts as a free
  // address: the current host becomes -1 and the thresholds go from 5 and 9 back to 50 and 200.
  View->HostBox().SetText("  127.0.0.1 ");
  uint16_t Key = VK_RETURN;
  View->OnComboKeyDown(Key, TShiftState{});
  EXPECT_EQ(Key, 0) << "Return is consumed";
  EXPECT_EQ(View->CurrentHostId, -1);
  EXPECT_EQ(View->GoodThreshold(), 50);
  EXPECT_EQ(View->DegradedThreshold(), 200);
  EXPECT_TRUE(View->Tracing());
}

// this side (rvA 10.201.0.1) -- router (rvB 10.201.0.2, rvC 10.201.1.1) -- far host (rvD 10.201.1.2)
std::string ShowTraceAcrossTheRouter() {
  hwtest::TNamespaceChild Router, Far;
  // The order matters. Both children must run first, because the links are moved to them by Pid;
  // their commands name rvB, rvC and rvD, which exist there after that move, so Configure comes
  // later. The far host needs its default route for replies to find the way back to 10.201.0.1.
  const bool Ready =
      Router.Start("ip link set lo up && ip link set rvB up && ip addr add 10.201.0.2/24 dev rvB && "
                   "ip link set rvC up && ip addr add 10.201.1.1/24 dev rvC && sysctl -qw net.ipv4.ip_forward=1") &&
      Far.Start("ip link set lo up && ip link set rvD up && ip addr add 10.201.1.2/24 dev rvD && "
                "ip route add default via 10.201.1.1") &&
      hwtest::RunQuiet("ip link add rvA type veth peer name rvB && ip link set rvB netns " + std::to_string(Router.Pid) +
                       " && ip link add rvC type veth peer name rvD && ip link set rvC netns " +
                       std::to_string(Router.Pid) + " && ip link set rvD netns " + std::to_string(Far.Pid) +
                       " && ip link set lo up && ip link set rvA up && ip addr add 10.201.0.1/24 dev rvA") &&
      Router.Configure() && Far.Configure() && hwtest::RunQuiet("ip route add 10.201.1.0/24 via 10.201.0.2") &&
      hwtest::OpenPingGroupRange();
  // The "setup=" prefix tells the caller that there was no network to trace through, which it
  // reports as a skip and not as a wrong route.
  if (!Ready) return "setup=failed\n";
  auto Names = std::make_shared<hwtest::TFakeNames>();
  Names->Answers["10.201.0.2"] = "router.test";
  hwtest::TFakeHostInfoScope Scope(Names);
  auto App = std::make_unique<TApplication>();
  App->Initialize(std::make_unique<THeadlessBackend>());
  TPumpedDispatcher Dispatcher;
  SetMainDispatcher(&Dispatcher);
  TForm* Form = App->CreateForm<TForm>();
  Form->SetBounds(0, 0, 700, 300);
  std::ostringstream Out;
  {
    // The inner block ends the view before App.reset() takes away the form it was built on.
    TRouteViewHelper View(Form, nullptr);
    View.HostBox().SetText("10.201.1.2");
    uint16_t Key = VK_RETURN;
    View.OnComboKeyDown(Key, TShiftState{});
    // Until the route is complete and every hop has been measured twice.
    const auto Done = [&] {
      // There is no route before the first update, hence the null check.
      const TRouteSnapshot* R = View.Route();
      if (R == nullptr || !R->Complete || R->Hops.size() != 2) return false;
      for (const auto& H : R->Hops)
        if (H->Latencies.size() < 2) return false;
      return true;
    };
    // Gives up after 50 rounds. The rows are printed even then, so the comparison in the caller
    // shows what was missing.
    for (int I = 0; I < 50 && !Done(); ++I) Dispatcher.WaitAndProcess(3000);
    CommonTree::TArborlineStringTree& T = View.Tree();
    for (PVirtualNode N = T.GetFirst(); N != nullptr; N = T.GetNext(N)) {
      bool Ghosted = false;
      int32_t Image = -1;
      T.OnGetImageIndex(&T, N, TVTImageKind::ikNormal, TRouteViewHelper::colHop, Ghosted, Image);
      // Real latencies differ from run to run, so the text says just whether one is shown; image 0
      // in the expected text still requires it to be within the good threshold.
      Out << T.GetText(N, 0) << " " << T.GetText(N, 1) << " image " << Image << " latency "
          << (T.GetText(N, 3) != "\u2014" ? "shown" : "none") << "\n";
    }
  }
  App.reset();
  return Out.str();
}

TEST(RouteViewRouted, ATraceThroughARouterShowsEachHop) {
  TTempHome Home;
  const std::optional<std::string> Out = hwtest::RunInFreshNetNamespace(ShowTraceAcrossTheRouter);
  if (!Out) GTEST_SKIP() << "no network namespace can be made here";
  if (Out->rfind("setup=", 0) == 0) GTEST_SKIP() << "could not build the namespaced network (ip, veth, sysctl)";
  EXPECT_EQ(*Out,
            "1 10.201.0.2 image 0 latency shown\n"
            "2 10.201.1.2 image 0 latency shown\n");
}

}  // namespace
