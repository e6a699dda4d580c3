// The widget layer without a display: input routing and painting of controls, layout, focus
// and keys, the loop's timers and queued calls, synchronised calls from worker threads, and
// the input helpers the GTK binding uses (click counting, wheel gathering, key and modifier
// mapping).
#include <gtest/gtest.h>

#include <gdk/gdk.h>

#include <atomic>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/Base.Thread.h"
#include "platform/graphics/Graphics.Context.h"
#include "platform/widgets/Widgets.ActnList.h"
#include "platform/widgets/Widgets.Clipboard.h"
#include "platform/widgets/Widgets.Menus.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Gtk.h"
#include "platform/widgets/Widgets.Headless.h"
#include "platform/widgets/Widgets.Input.h"
#include "platform/widgets/Widgets.Resources.h"
#include "platform/widgets/Widgets.Timers.h"
#include "support/HeadlessApp.h"
#include "support/Pixels.h"

// GoogleTest finds a PrintTo through the argument's own type, so these two stand at global scope,
// outside the anonymous namespace below. With them a failed comparison shows coordinates instead
// of raw bytes.
void PrintTo(const TRect& R, std::ostream* Out) {
  *Out << "(" << R.Left << ", " << R.Top << ", " << R.Right << ", " << R.Bottom << ")";
}
void PrintTo(const TPoint& P, std::ostream* Out) { *Out << "(" << P.X << ", " << P.Y << ")"; }

namespace {

using enum TShiftStateEnum;
using HwTestSupport::PixelAt;
using HwTestSupport::PixelNear;
using HwTestSupport::TRgba;

// A custom control that logs every step it sees and paints a red square on its colour.
class TProbeControl : public TCustomControl {
 public:
  // TabStop lets a probe take part in the focus order; the key test relies on it when the form
  // picks its first active control.
  explicit TProbeControl(TComponent* AOwner) : TCustomControl(AOwner) { TabStop = true; }
  // The tests' event handlers push into this same list, so its order also shows whether an event
  // ran before or after the overridden method.
  std::vector<std::string> Log;
  int Windows = 0;  // native windows made for it
  // When set, the key methods zero the key or clear the text they got by reference, which is how a
  // control tells its caller that the input is used up.
  bool ConsumeKeys = false;

 protected:
  // Counts each run of the window set-up, so a window made twice for one control shows up as 2.
  void InitializeWnd() override {
    TCustomControl::InitializeWnd();
    ++Windows;
  }
  // The inherited step runs first and fires OnMouseDown, so an "OnMouseDown" entry comes before
  // the "down" entry of the same press.
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override {
    TCustomControl::MouseDown(Button, Shift, X, Y);
    Log.push_back("down " + std::to_string(static_cast<int>(Button)) + " " + std::to_string(X) + "," +
                  std::to_string(Y) + (Shift.Contains(ssDouble) ? " double" : "") +
                  (Shift.Contains(ssTriple) ? " triple" : ""));
  }
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override {
    TCustomControl::MouseUp(Button, Shift, X, Y);
    Log.push_back("up " + std::to_string(X) + "," + std::to_string(Y));
  }
  // The inherited step returns true when an OnMouseWheel handler took the motion, and then nothing
  // is logged here. Otherwise the probe logs it and takes it itself, so this method returns true
  // in both cases.
  bool DoMouseWheel(TShiftState Shift, int32_t Delta, TPoint P) override {
    if (TCustomControl::DoMouseWheel(Shift, Delta, P)) return true;
    Log.push_back("wheel " + std::to_string(Delta) + (Shift.Contains(ssShift) ? " shift" : ""));
    return true;
  }
  // Logs before it zeroes the key; the other way round the log would show "key 0" for a consumed
  // key.
  void KeyDown(uint16_t& Key, TShiftState Shift) override {
    TCustomControl::KeyDown(Key, Shift);
    Log.push_back("key " + std::to_string(Key));
    if (ConsumeKeys) Key = 0;
  }
  void UTF8KeyPress(std::string& Text) override {
    TCustomControl::UTF8KeyPress(Text);
    Log.push_back("char " + Text);
    if (ConsumeKeys) Text.clear();
  }
  void DoEnter() override { Log.push_back("enter"); }
  void DoExit() override { Log.push_back("exit"); }
  void WMTimer(uint32_t Id) override { Log.push_back("timer " + std::to_string(Id)); }
  // Fills the client area with the control's colour, then a square over pixels 2 to 5 on both
  // axes, as the right and bottom edges are exclusive. The pixel checks of the painting test
  // depend on these numbers.
  void Paint() override {
    Canvas().Brush.Color = Color();
    Canvas().FillRect(ClientRect());
    Canvas().Brush.Color = clRed;
    Canvas().FillRect(TRect{2, 2, 6, 6});
  }
};

class WidgetsTest : public THeadlessAppTest {
 protected:
  // The form's client area is 200 by 100 and starts at (100, 50) on the screen. The expected
  // layout and screen coordinates in the tests below are worked out from these numbers.
  void SetUp() override { StartApp(200, 100, 100, 50); }

  // The form owns the probe and frees it, so a test need not delete it. A test that does delete
  // one must not use the pointer again.
  TProbeControl* AddProbe(int32_t L, int32_t T, int32_t W, int32_t H) {
    auto* P = new TProbeControl(Form);
    P->SetBounds(L, T, W, H);
    P->SetParent(Form);
    return P;
  }

};

TEST_F(WidgetsTest, MouseStepsFireEventsFirstAndClicksFollowTheSeries) {
  TProbeControl* P = AddProbe(10, 10, 50, 40);
  P->OnMouseDown = [P](TComponent*, TMouseButton, TShiftState, int32_t, int32_t) { P->Log.push_back("OnMouseDown"); };
  P->OnClick = [P](TComponent*) { P->Log.push_back("OnClick"); };
  P->OnDblClick = [P](TComponent*) { P->Log.push_back("OnDblClick"); };
  // The test passes the click flags in itself: the control does not count presses but acts on
  // ssDouble in the shift state.
  P->DispatchMouseDown(TMouseButton::mbLeft, {ssLeft}, 5, 6);
  P->DispatchMouseUp(TMouseButton::mbLeft, {}, 5, 6);
  // A press flagged as double fires OnDblClick right after MouseDown, before the release, and the
  // release that follows adds no second OnClick.
  P->DispatchMouseDown(TMouseButton::mbLeft, {ssLeft, ssDouble}, 5, 6);
  P->DispatchMouseUp(TMouseButton::mbLeft, {}, 5, 6);
  P->DispatchMouseDown(TMouseButton::mbRight, {ssRight}, 1, 1);
  P->DispatchMouseUp(TMouseButton::mbRight, {}, 1, 1);
  // A press released outside the control does not click.
  P->DispatchMouseDown(TMouseButton::mbLeft, {ssLeft}, 5, 6);
  // The control is 50 wide, so x = 80 lies outside it. MouseUp still runs with that position, but
  // no OnClick follows.
  P->DispatchMouseUp(TMouseButton::mbLeft, {}, 80, 6);
  // The left button is logged as 0 and the right one as 1. The right press and release pass
  // through the same methods but give no click.
  EXPECT_EQ(P->Log, (std::vector<std::string>{"OnMouseDown", "down 0 5,6", "up 5,6", "OnClick",
                                              "OnMouseDown", "down 0 5,6 double", "OnDblClick", "up 5,6",
                                              "OnMouseDown", "down 1 1,1", "up 1,1",
                                              "OnMouseDown", "down 0 5,6", "up 80,6"}));
}

TEST_F(WidgetsTest, WheelGoesToTheHandlerFirstAndDisabledControlsHearNothing) {
  TProbeControl* P = AddProbe(0, 0, 50, 50);
  bool HandlerTakes = false;
  // Reads HandlerTakes by reference, so the test can switch the same handler from declining to
  // taking the wheel between two dispatches.
  P->OnMouseWheel = [&](TComponent*, TShiftState, int32_t Delta, TPoint, bool& Handled) {
    P->Log.push_back("OnMouseWheel " + std::to_string(Delta));
    Handled = HandlerTakes;
  };
  // The handler declines, so the motion goes on to the probe's own DoMouseWheel, which takes it;
  // both leave an entry.
  EXPECT_TRUE(P->DispatchMouseWheel({}, -120, 3, 3));
  HandlerTakes = true;
  EXPECT_TRUE(P->DispatchMouseWheel({ssShift}, 240, 3, 3));
  // Disabling the form is enough to silence the probe, whose own flag is not touched. The wheel
  // then reports false and neither the wheel nor the press leaves a log entry.
  Form->SetEnabled(false);
  EXPECT_FALSE(P->DispatchMouseWheel({}, 120, 3, 3));
  P->DispatchMouseDown(TMouseButton::mbLeft, {}, 1, 1);
  EXPECT_EQ(P->Log, (std::vector<std::string>{"OnMouseWheel -120", "wheel -120", "OnMouseWheel 240"}));
}

// A TGraphicControl gets its mouse input through the form, so the test dispatches to the form and
// checks what reaches the child. With the child at (20, 30), a press at (25, 35) arrives as (5,
// 5), and the captured release at (190, 90) as (170, 60).
TEST_F(WidgetsTest, GraphicChildrenGetTheMouseOfTheirParentWindowInTheirOwnCoordinates) {
  auto* G = new TGraphicControl(Form);
  G->SetBounds(20, 30, 40, 20);
  G->SetParent(Form);
  std::vector<std::string> Log;
  G->OnMouseDown = [&](TComponent*, TMouseButton, TShiftState, int32_t X, int32_t Y) {
    Log.push_back("g down " + std::to_string(X) + "," + std::to_string(Y));
  };
  G->OnMouseUp = [&](TComponent*, TMouseButton, TShiftState, int32_t X, int32_t Y) {
    Log.push_back("g up " + std::to_string(X) + "," + std::to_string(Y));
  };
  G->OnMouseEnter = [&](TComponent*) { Log.push_back("g enter"); };
  G->OnMouseLeave = [&](TComponent*) { Log.push_back("g leave"); };
  Form->OnMouseDown = [&](TComponent*, TMouseButton, TShiftState, int32_t, int32_t) { Log.push_back("form down"); };
  Form->DispatchMouseMove({}, 25, 35);
  Form->DispatchMouseDown(TMouseButton::mbLeft, {}, 25, 35);
  // Released outside: the capture still sends it to the control that got the press.
  Form->DispatchMouseUp(TMouseButton::mbLeft, {}, 190, 90);
  // The release has ended the capture, so this move counts as leaving the child, and the next
  // press at the same place goes to the form itself.
  Form->DispatchMouseMove({}, 190, 90);
  Form->DispatchMouseDown(TMouseButton::mbLeft, {}, 190, 90);
  // "form down" appears once, at the end: the first press went to the child and did not reach the
  // form's handler as well.
  EXPECT_EQ(Log, (std::vector<std::string>{"g enter", "g down 5,5", "g up 170,60", "g leave", "form down"}));
}

TEST_F(WidgetsTest, ControlsPaintIntoAnImageWithTheirWindowlessChildrenClipped) {
  // White must not show up in the image. The first probe below expects transparent pixels, since
  // setting the colour alone paints nothing on this form.
  Form->SetColor(clWhite);
  TProbeControl* P = AddProbe(10, 20, 30, 30);
  P->SetColor(clBlue);
  auto* G = new TGraphicControl(Form);
  G->SetBounds(100, 10, 20, 20);
  G->SetParent(Form);
  G->OnPaint = [G](TComponent*) {
    G->Canvas().Brush.Color = clLime;
    G->Canvas().FillRect(TRect{-50, -50, 500, 500});  // clipped to the control
  };
  std::unique_ptr<TGraphicsBitmap> Image = Form->PaintToBitmap();
  ASSERT_NE(Image, nullptr);
  ASSERT_EQ(Image->Width(), 200);
  // Positions are in form pixels. The probe stands at (10, 20), so (13, 23) is its own (3, 3),
  // inside the red square. The graphic child spans x from 100 to 119, so x = 125 is past its edge
  // although its fill asks for far more.
  const struct {
    int X, Y;
    TRgba Want;
    const char* Why;
  } Probes[] = {
      {0, 0, {0, 0, 0, 0}, "a form without a paint of its own leaves its area untouched"},
      {13, 23, {255, 0, 0, 255}, "the control's red square at its own (2, 2)"},
      {30, 40, {0, 0, 255, 255}, "the control's blue background"},
      {110, 20, {0, 255, 0, 255}, "the graphic child"},
      {125, 20, {0, 0, 0, 0}, "the graphic child's fill stops at its edge"},
  };
  for (const auto& Probe : Probes) {
    SCOPED_TRACE(Probe.Why);
    // The tolerance of 0 asks for exact colours, which works because the sampled points lie inside
    // plain fills or in untouched area, away from edges.
    EXPECT_TRUE(PixelNear(PixelAt(Image->Bits(), Image->Stride(), Probe.X, Probe.Y), Probe.Want, 0));
  }
  // At device scale 2 the square covers twice the pixels.
  std::unique_ptr<TGraphicsBitmap> Double = P->PaintToBitmap(2.0f);
  ASSERT_NE(Double, nullptr);
  // A control 30 wide gives a bitmap 60 wide at scale 2.
  EXPECT_EQ(Double->Width(), 60);
  // The square from 2 to 6 becomes 4 to 12, so pixel 11 is its last red one on each axis and 13 is
  // already background.
  EXPECT_TRUE(PixelNear(PixelAt(Double->Bits(), Double->Stride(), 11, 11), TRgba{255, 0, 0, 255}, 0));
  EXPECT_TRUE(PixelNear(PixelAt(Double->Bits(), Double->Stride(), 13, 13), TRgba{0, 0, 255, 255}, 0));
}

TEST_F(WidgetsTest, AlignedControlsTakeTheEdgesInOrderAndAnchorsFollowTheParent) {
  // Alignment is set before the parent, so a control joins the form already aligned. An aligned
  // control keeps just the size across its edge: the top bar keeps its height of 20 and loses its
  // width of 10.
  auto Make = [&](TAlign A, int32_t W, int32_t H) {
    auto* C = new TProbeControl(Form);
    C->SetBounds(0, 0, W, H);
    C->SetAlign(A);
    C->SetParent(Form);
    return C;
  };
  TProbeControl* Top = Make(TAlign::alTop, 10, 20);
  TProbeControl* Bottom = Make(TAlign::alBottom, 10, 15);
  TProbeControl* Left = Make(TAlign::alLeft, 30, 10);
  TProbeControl* Client = Make(TAlign::alClient, 1, 1);
  // The last value is a margin on all four sides. The space left over is (30, 20, 200, 85), and 4
  // off each side gives the (34, 24, 196, 81) expected below.
  Client->SetBorderSpacing(TControlBorderSpacing{0, 0, 0, 0, 4});
  auto* Anchored = new TProbeControl(Form);
  Anchored->SetBounds(150, 60, 30, 10);
  Anchored->SetParent(Form);
  // Anchored to the right and bottom only, the control keeps its distances to those edges, 200 -
  // 180 = 20 and 100 - 70 = 30. In the 300 by 150 form its right edge is then 280 and its bottom
  // 120, with the size unchanged.
  Anchored->SetAnchors({TAnchorKind::akRight, TAnchorKind::akBottom});
  std::vector<std::string> Resizes;
  // Set after the first layout, so the list holds just the sizes that come from the changes below.
  Client->OnResize = [&](TComponent*) { Resizes.push_back(std::to_string(Client->Width()) + "x" + std::to_string(Client->Height())); };

  EXPECT_EQ(Top->BoundsRect(), (TRect{0, 0, 200, 20}));
  EXPECT_EQ(Bottom->BoundsRect(), (TRect{0, 85, 200, 100}));
  // The left bar gets the height between the top and bottom bars, 20 to 85, because those took
  // their edges first.
  EXPECT_EQ(Left->BoundsRect(), (TRect{0, 20, 30, 85}));
  EXPECT_EQ(Client->BoundsRect(), (TRect{34, 24, 196, 81}));

  Form->SetBounds(100, 50, 300, 150);
  EXPECT_EQ(Client->BoundsRect(), (TRect{34, 24, 296, 131}));
  // The size is 296 - 34 = 262 by 131 - 24 = 107. A single entry means no size from halfway
  // through the layout was reported.
  EXPECT_EQ(Resizes, (std::vector<std::string>{"262x107"})) << "Resize runs once the layout has set the size";
  EXPECT_EQ(Anchored->BoundsRect(), (TRect{250, 110, 280, 120}));
  // A taller top bar pushes the client control down.
  Top->SetHeight(40);
  EXPECT_EQ(Client->Top(), 44);
  // A hidden control gives its edge back to the others, so the client control moves up to its
  // margin of 4.
  Top->SetVisible(false);
  EXPECT_EQ(Client->Top(), 4);
}

TEST_F(WidgetsTest, ColourAndFontComeFromTheParentUntilSetAndDisablingCascades) {
  auto* Panel = new TCustomControl(Form);
  Panel->SetParent(Form);
  Panel->SetColor(clRed);
  auto* Child = new TProbeControl(Form);
  // Asks for the parent's colour before there is a parent; the colour is taken over once SetParent
  // gives it one.
  Child->SetParentColor(true);
  Child->SetParent(Panel);
  EXPECT_EQ(Child->Color(), clRed);
  Panel->SetColor(clBlue);
  EXPECT_EQ(Child->Color(), clBlue) << "a parent colour change reaches the children";
  // Setting a colour of its own ends the link to the parent, so the panel's next change no longer
  // reaches the child.
  Child->SetColor(clLime);
  Panel->SetColor(clRed);
  EXPECT_EQ(Child->Color(), clLime);
  TFont Bold;
  Bold.Style.Include(TFontStyleEnum::fsBold);
  Panel->SetFont(Bold);
  EXPECT_TRUE(Child->Font().Style.Contains(TFontStyleEnum::fsBold));
  Panel->SetEnabled(false);
  // Enabled gives the control's own flag, which the panel does not change, while IsEnabled takes
  // the parents into account. Code that wants to know whether a control reacts to input needs the
  // second.
  EXPECT_TRUE(Child->Enabled());
  EXPECT_FALSE(Child->IsEnabled());
  EXPECT_FALSE(Child->CanFocus());
}

TEST_F(WidgetsTest, KeysReachTheFocusedControlThenTheFormsPreviewUnlessConsumed) {
  TProbeControl* A = AddProbe(0, 0, 10, 10);
  TProbeControl* B = AddProbe(20, 0, 10, 10);
  // The tab order is the reverse of the creation order, so the test can tell which of the two
  // decides the first focus.
  A->TabOrder = 1;
  B->TabOrder = 0;
  Form->ShowForm();
  EXPECT_EQ(Form->ActiveControl(), B) << "the first tab stop takes the focus";
  EXPECT_TRUE(B->Focused());
  std::vector<std::string> Preview;
  Form->KeyPreview = true;
  Form->OnKeyDown = [&](TComponent*, uint16_t& Key, TShiftState) { Preview.push_back(std::to_string(Key)); };
  Form->OnUTF8KeyPress = [&](TComponent*, std::string& Text) { Preview.push_back(Text); };

  uint16_t Key = VK_A;
  // False means the key was not used up. The control sees it first, and then the form's handler
  // puts it into Preview as 65, the value of VK_A.
  EXPECT_FALSE(B->DispatchKeyDown(Key, {}));
  std::string Text = "a";
  EXPECT_FALSE(B->DispatchUTF8KeyPress(Text));
  B->ConsumeKeys = true;
  Key = VK_ESCAPE;
  EXPECT_TRUE(B->DispatchKeyDown(Key, {}));
  Text = "é";
  // A consumed text comes back empty and a consumed key as 0. That stops both before the form's
  // handlers, so Preview keeps its two entries.
  EXPECT_TRUE(B->DispatchUTF8KeyPress(Text));
  EXPECT_EQ(Preview, (std::vector<std::string>{"65", "a"})) << "consumed keys never reach the preview";

  B->ConsumeKeys = false;
  Key = VK_TAB;
  B->DispatchKeyDown(Key, {});
  EXPECT_EQ(Form->ActiveControl(), A);
  // The dispatch takes the key by reference and may change it, so it is set again before each use.
  Key = VK_TAB;
  A->DispatchKeyDown(Key, {ssShift});
  EXPECT_EQ(Form->ActiveControl(), B);
  // The control logs the Tab key before "exit": it gets the key first, and the focus moves
  // afterwards.
  EXPECT_EQ(A->Log, (std::vector<std::string>{"enter", "key 9", "exit"}));
  // Only the two ends are checked, since the keys sent to B lie between its first entry and its
  // return to focus.
  EXPECT_EQ(B->Log.front(), "enter");
  EXPECT_EQ(B->Log.back(), "enter");
}

// Time is the backend's own clock, which moves by Advance, and what has come due runs when the
// messages are pumped. The steps below reach 99, 100, 150, 210 and 250 ms, so the due times can be
// followed exactly without waiting.
TEST_F(WidgetsTest, TimersAndQueuedCallsRunInOrderWhenPumped) {
  std::vector<std::string> Log;
  auto* Fast = new TTimer(Form);
  Fast->SetInterval(100);
  Fast->SetOnTimer([&](TComponent*) { Log.push_back("fast"); });
  auto* Slow = new TTimer(Form);
  Slow->SetInterval(250);
  Slow->SetOnTimer([&](TComponent*) { Log.push_back("slow"); });
  TProbeControl* P = AddProbe(0, 0, 5, 5);
  P->SetTimer(7, 100);
  App->QueueAsyncCall(Form, [&] { Log.push_back("queued 1"); });
  // A call queued from inside a queued call is left for the next pump, so a call that keeps
  // queuing itself cannot hold one pump forever. That is why "queued later" is missing from the
  // first list.
  App->QueueAsyncCall(P, [&] {
    Log.push_back("queued 2");
    App->QueueAsyncCall(Form, [&] { Log.push_back("queued later"); });
  });
  EXPECT_TRUE(Log.empty()) << "nothing runs before the loop is pumped";

  App->ProcessMessages();
  EXPECT_EQ(Log, (std::vector<std::string>{"queued 1", "queued 2"}));
  Log.clear();
  // One millisecond before the first ticks are due: the pump runs the call left over from the last
  // one and no timer.
  Backend->Advance(99);
  App->ProcessMessages();
  EXPECT_EQ(Log, (std::vector<std::string>{"queued later"}));
  Log.clear();
  Backend->Advance(1);
  App->ProcessMessages();
  EXPECT_EQ(Log, (std::vector<std::string>{"fast"}));
  EXPECT_EQ(P->Log, (std::vector<std::string>{"timer 7"})) << "created after Fast, so it ticks after it";
  Log.clear();
  // Switching a timer off and on starts a fresh period: Fast is due at 250 with Slow now, and
  // restarted later, so it ticks after it.
  Backend->Advance(50);
  Fast->SetEnabled(false);
  Fast->SetEnabled(true);
  // The clock is at 210. Without the restart Fast would have ticked at 200; the probe's own timer
  // does tick then, for the second time.
  Backend->Advance(60);
  App->ProcessMessages();
  EXPECT_EQ(Log, (std::vector<std::string>{}));
  Backend->Advance(40);
  App->ProcessMessages();
  EXPECT_EQ(Log, (std::vector<std::string>{"slow", "fast"}));
  P->KillTimer(7);
  // The clock goes to 1250, far past 300 where the probe's timer would have been due next. Its log
  // keeps the two entries from 100 and 200.
  Backend->Advance(1000);
  App->ProcessMessages();
  EXPECT_EQ(P->Log.size(), 2u) << "a killed window timer stays silent";
}

TEST_F(WidgetsTest, QueuedCallsOfARemovedOrDestroyedOwnerNeverRun) {
  std::vector<std::string> Log;
  // The owner serves just as a key for removing calls, so the address of a plain int will do; it
  // need not be a component.
  int Owner = 0;
  TProbeControl* P = AddProbe(0, 0, 5, 5);
  App->QueueAsyncCall(&Owner, [&] { Log.push_back("removed"); });
  App->QueueAsyncCall(P, [&] { Log.push_back("destroyed"); });
  App->QueueAsyncCall(Form, [&] { Log.push_back("kept"); });
  App->RemoveAsyncCalls(&Owner);
  // Deleting a component drops the calls queued under it. A call that uses a control should
  // therefore be queued with that control as owner, so it cannot run after the control is gone.
  delete P;
  App->ProcessMessages();
  EXPECT_EQ(Log, (std::vector<std::string>{"kept"}));
}

TEST_F(WidgetsTest, ErrorsInTicksAndQueuedCallsGoToTheReportAndTheTimerGoesOn) {
  App->Title = "Hostwatch";
  int Ticks = 0;
  auto* T = new TTimer(Form);
  T->SetInterval(10);
  // Throws on every tick. The count of 2 after two periods shows that an exception neither stops
  // the timer nor leaves the message loop.
  T->SetOnTimer([&](TComponent*) {
    ++Ticks;
    throw std::runtime_error("tick failed");
  });
  App->QueueAsyncCall(Form, [] { throw std::runtime_error("call failed"); });
  Backend->Advance(10);
  App->ProcessMessages();
  Backend->Advance(10);
  App->ProcessMessages();
  EXPECT_EQ(Ticks, 2);
  // The queued call is reported before the tick of the same pump, and each report starts with the
  // application's title.
  EXPECT_EQ(Backend->ErrorReports,
            (std::vector<std::string>{"Hostwatch: call failed", "Hostwatch: tick failed", "Hostwatch: tick failed"}));
  std::vector<std::string> Handled;
  // With a handler set, the error arrives there as the exception itself, so the text has no title
  // in front.
  App->OnException = [&](TComponent*, const std::exception& E) { Handled.push_back(E.what()); };
  Backend->Advance(10);
  App->ProcessMessages();
  EXPECT_EQ(Handled, (std::vector<std::string>{"tick failed"}));
}

// A worker that runs one synchronised call.
class TSyncWorker : public TThread {
 public:
  // Created suspended, so the thread does not enter Execute until the test calls Start, by which
  // time the object is fully built.
  explicit TSyncWorker(std::atomic<int>& Ran) : TThread(TThreadStart::tsSuspended), FRan(Ran) {}
  // Synchronize returns after the main thread has run the call, while Queue only leaves its call
  // behind and goes on. The worker can therefore end with the second increment still to come.
  void Execute() override {
    MainDispatcher().Synchronize([this] {
      EXPECT_TRUE(IsMainThread());
      ++FRan;
    });
    // The queued call uses the worker, so both blocks of the test let it run before their worker
    // goes out of scope.
    MainDispatcher().Queue(this, [this] { ++FRan; });
  }

 private:
  std::atomic<int>& FRan;
};

TEST_F(WidgetsTest, SynchronisedCallsOfWorkersCompleteWhileTheMainThreadWaits) {
  std::atomic<int> Ran{0};
  {
    // The loop waits for events and wakes for the worker's call.
    TSyncWorker Worker(Ran);
    // The loop handles messages until both increments are in; calling WaitFor first could leave
    // the queued one undone.
    Worker.Start();
    while (Ran.load() < 2) App->HandleMessage();
    Worker.WaitFor();
  }
  EXPECT_GT(Backend->Wakes.load(), 0);
  {
    // A main thread blocked in WaitFor serves the call too.
    TSyncWorker Worker(Ran);
    Worker.Start();
    Worker.WaitFor();
    // Ran goes on from 2. Waiting serves the synchronised call, which makes 3, but not the queued
    // one; that needs the pump below and makes 4.
    EXPECT_EQ(Ran.load(), 3);
    App->ProcessMessages();
    EXPECT_EQ(Ran.load(), 4);
  }
}

TEST_F(WidgetsTest, ClosingHidesOrFreesAsTheFormDecidesAndTheMainFormEndsTheLoop) {
  auto* Second = App->CreateForm<TForm>();
  Second->ShowForm();
  bool Destroyed = false;
  Second->OnDestroy = [&](TComponent*) { Destroyed = true; };
  bool Allow = false;
  // The answer is read from Allow at each Close, so the first attempt is refused and the second
  // goes through.
  Second->OnCloseQuery = [&](TComponent*, bool& CanClose) { CanClose = Allow; };
  Second->OnClose = [](TComponent*, TCloseAction& Action) { Action = TCloseAction::caFree; };
  Second->Close();
  EXPECT_TRUE(Second->Visible()) << "CloseQuery refused";
  Allow = true;
  // With caFree the form hides at once, but the object lives until the next pump. A form can thus
  // close itself from one of its own handlers without being deleted under it.
  Second->Close();
  EXPECT_FALSE(Second->Visible());
  EXPECT_FALSE(Destroyed) << "freed only after the handler returned";
  App->ProcessMessages();
  EXPECT_TRUE(Destroyed);
  // Closing a second form leaves the application running; it is the main form that ends it.
  EXPECT_FALSE(App->Terminated());
  // Queued so that it runs inside Run. Closing the main form there is what makes Run return.
  App->QueueAsyncCall(Form, [&] { Form->Close(); });
  App->Run();
  EXPECT_TRUE(App->Terminated());
}

TEST_F(WidgetsTest, ModalLoopKeepsTimersAndEndsOnAModalResult) {
  auto* Dialog = App->CreateForm<TForm>();
  int Ticks = 0;
  auto* T = new TTimer(Dialog);
  T->SetInterval(10);
  // Each tick moves the clock on by one period, because nothing else does while ShowModal blocks;
  // otherwise the second tick would never come due. The third tick sets the result and makes a
  // fourth one due, but the loop ends first, so the count stays 3.
  T->SetOnTimer([&](TComponent*) {
    if (++Ticks == 3) Dialog->ModalResult = mrOK;
    Backend->Advance(10);
  });
  Backend->Advance(10);
  EXPECT_EQ(Dialog->ShowModal(), mrOK);
  EXPECT_EQ(Ticks, 3);
  EXPECT_FALSE(Dialog->Visible());
}

// A control paints its selection by whether it is focused: its form must be the active one
// again once a dialog over it closes (nested dialogs too), even when the window system does not
// report handing the focus back; and a window that gains the focus makes its form active.
TEST_F(WidgetsTest, TheFocusedControlIsFocusedAgainAfterADialogCloses) {
  Form->ShowForm();
  auto* Probe = AddProbe(0, 0, 50, 20);
  Probe->SetFocus();
  ASSERT_TRUE(Probe->Focused());
  auto* Outer = App->CreateForm<TForm>();
  auto* Inner = App->CreateForm<TForm>();
  // Each flag starts as the opposite of what is expected, so the test also fails if a queued call
  // never runs.
  bool DuringOuter = true, DuringInner = true, AfterInner = false;
  // ShowModal blocks, so what should happen while the dialog is open is queued beforehand and runs
  // inside its loop. The inner dialog is opened the same way from within this call.
  App->QueueAsyncCall(Outer, [&] {
    DuringOuter = Probe->Focused();
    App->QueueAsyncCall(Inner, [&] {
      DuringInner = App->Screen().ActiveForm() == Outer;
      Inner->ModalResult = mrOK;
    });
    Inner->ShowModal();
    AfterInner = App->Screen().ActiveForm() == Outer;
    // Without a result here the outer ShowModal would not return and the test would hang.
    Outer->ModalResult = mrOK;
  });
  Outer->ShowModal();
  EXPECT_FALSE(DuringOuter) << "a dialog over the form has the focus";
  EXPECT_FALSE(DuringInner);
  EXPECT_TRUE(AfterInner) << "the outer dialog is active again";
  EXPECT_EQ(App->Screen().ActiveForm(), Form);
  EXPECT_TRUE(Probe->Focused());

  int Activations = 0;
  Outer->OnActivate = [&](TComponent*) { ++Activations; };
  // Shows the form without making it active, so that the NativeActivated call below, which plays
  // the window system's report, is what changes the active form.
  Outer->ShowNoActivate();
  Outer->NativeActivated(true);
  EXPECT_EQ(App->Screen().ActiveForm(), Outer);
  EXPECT_FALSE(Probe->Focused());
  Form->NativeActivated(true);
  EXPECT_TRUE(Probe->Focused());
  // Showing the form and activating it fire OnActivate once between them. The earlier modal
  // showing is not counted, as the handler was set after it.
  EXPECT_EQ(Activations, 1);
}

TEST_F(WidgetsTest, ActionsOfWindowsBelowTheInnermostModalFormAreBlockedUntilItCloses) {
  auto* MainList = new TActionList(Form);
  auto* MainAction = new TAction(Form);
  MainAction->SetActionList(MainList);
  auto* Disabled = new TAction(Form);
  Disabled->SetActionList(MainList);
  // Switched off by hand, to show that lifting the block does not switch on what was off for
  // another reason.
  Disabled->SetEnabled(false);
  int MainRuns = 0;
  MainAction->OnExecute = [&](TComponent*) { ++MainRuns; };
  MainAction->SetShortCut(scCtrl | 'R');
  // The menu item shows the action's state.
  auto* Item = new TMenuItem(Form);
  Item->SetAction(MainAction);

  auto* Outer = App->CreateForm<TForm>();
  auto* OuterList = new TActionList(Outer);
  auto* OuterAction = new TAction(Outer);
  OuterAction->SetActionList(OuterList);
  auto* Inner = App->CreateForm<TForm>();
  auto* InnerList = new TActionList(Inner);
  auto* InnerAction = new TAction(Inner);
  InnerAction->SetActionList(InnerList);

  std::vector<std::string> Seen;
  int Changes = 0;
  // Registered under the test object as key. The handler refers to a local variable, so it must be
  // removed again before the test ends.
  App->AddModalHandler(this, [&] { ++Changes; });
  // Records the state of one action per window, and of the menu item, at a named moment. One
  // comparison at the end then covers the whole sequence.
  auto Probe = [&](const char* Where) {
    Seen.push_back(std::string(Where) + ": main " + (MainAction->Enabled() ? "on" : "off") + ", item " +
                   (Item->Enabled() ? "on" : "off") + ", outer " + (OuterAction->Enabled() ? "on" : "off") +
                   ", inner " + (InnerAction->Enabled() ? "on" : "off") + ", runs " + std::to_string(MainRuns));
  };
  App->QueueAsyncCall(Outer, [&] {
    // Neither a direct call nor the shortcut runs a blocked action.
    EXPECT_FALSE(MainAction->Execute());
    EXPECT_FALSE(MainList->IsShortCut('R', TShiftState{ssCtrl}));
    Probe("outer open");
    App->QueueAsyncCall(Inner, [&] {
      Probe("inner open");
      Inner->ModalResult = mrOK;
    });
    EXPECT_EQ(Inner->ShowModal(), mrOK);
    Probe("inner closed");
    Outer->ModalResult = mrOK;
  });
  EXPECT_EQ(Outer->ShowModal(), mrOK);
  Probe("all closed");
  EXPECT_TRUE(MainAction->Execute());
  EXPECT_FALSE(Disabled->Enabled()) << "an action disabled before stays disabled";
  App->RemoveModalHandlers(this);
  // Two openings and two closings: the handler hears of each modal form that comes or goes.
  EXPECT_EQ(Changes, 4);
  // Any form but the innermost modal one is blocked, the dialog not yet opened as well.
  EXPECT_EQ(Seen, (std::vector<std::string>{"outer open: main off, item off, outer on, inner off, runs 0",
                                            "inner open: main off, item off, outer off, inner on, runs 0",
                                            "inner closed: main off, item off, outer on, inner off, runs 0",
                                            "all closed: main on, item on, outer on, inner on, runs 0"}));
  // The one run is the call after both dialogs closed; the blocked Execute did not reach
  // OnExecute.
  EXPECT_EQ(MainRuns, 1);
}

TEST_F(WidgetsTest, HandlesFollowTheControlsAndInvalidationIsRecorded) {
  TProbeControl* P = AddProbe(10, 10, 40, 30);
  P->SetCursor(crHandPoint);
  Form->ShowForm();
  THeadlessWindow* W = THeadlessBackend::WindowOf(*P);
  ASSERT_NE(W, nullptr);
  // The window's bounds are relative to the form and given as edges: 10 + 40 = 50 and 10 + 30 =
  // 40.
  EXPECT_EQ(W->Bounds, (TRect{10, 10, 50, 40}));
  EXPECT_EQ(W->Cursor, crHandPoint);
  // The form's origin, the control's position and the point add up: 100 + 10 + 1 = 111 and 50 + 10
  // + 2 = 62.
  EXPECT_EQ(P->ClientToScreen(TPoint{1, 2}), (TPoint{111, 62}));
  EXPECT_EQ(P->ScreenToClient(TPoint{111, 62}), (TPoint{1, 2}));
  // Cleared first, so that what is read next comes from InvalidateRect alone and not from showing
  // the form.
  W->Invalid = TRect{};
  P->InvalidateRect(TRect{5, 5, 10, 10}, false);
  EXPECT_EQ(W->Invalid, (TRect{5, 5, 10, 10}));
  P->SetWidth(60);
  EXPECT_EQ(W->Bounds, (TRect{10, 10, 70, 40}));
  P->SetVisible(false);
  // Hiding keeps the window and only marks it invisible, so W can still be read here.
  EXPECT_FALSE(W->Visible);
  delete P;
  EXPECT_EQ(Form->ControlCount(), 0);
}

// A control that needs its window before its form has one (to measure itself) makes the form's
// window, which makes the windows of all its children: each control gets one window, kept.
TEST_F(WidgetsTest, AControlMadeBeforeItsFormHasAWindowGetsOneWindow) {
  TProbeControl* Before = AddProbe(0, 0, 10, 10);
  TProbeControl* P = AddProbe(10, 10, 40, 30);
  // The case under test needs a form without a window; if the fixture ever showed the form first,
  // the checks below would prove nothing.
  ASSERT_FALSE(Form->HandleAllocated());
  P->HandleNeeded();
  THeadlessWindow* W = THeadlessBackend::WindowOf(*P);
  ASSERT_NE(W, nullptr);
  Form->ShowForm();
  EXPECT_EQ(THeadlessBackend::WindowOf(*P), W);
  EXPECT_EQ(P->Windows, 1);
  // This probe never asked for a window. It got its one together with the form's.
  EXPECT_EQ(Before->Windows, 1);
}

TEST_F(WidgetsTest, ComponentsAreFreedByTheirOwnerAndNotifyThoseWhoAsked) {
  struct TWatcher : TComponent {
    using TComponent::TComponent;
    std::vector<std::string> Gone;
    // Reads the name during the notification, so a component must still have it when it reports
    // its removal.
    void Notification(TComponent* C, TOperation Op) override {
      if (Op == TOperation::opRemove) Gone.push_back(C->Name());
    }
  };
  // Has no owner and lives on the stack until the end of the test, so it outlasts both components
  // that notify it.
  TWatcher Watcher(nullptr);
  auto* A = new TComponent(Form);
  A->SetName("a");
  auto* B = new TComponent(Form);
  B->SetName("b");
  // Names are unique within one owner. The refused call leaves B under its old name, which the
  // lookup below confirms.
  EXPECT_THROW(B->SetName("a"), EComponentError);
  EXPECT_EQ(Form->FindComponent("b"), B);
  A->FreeNotification(&Watcher);
  B->FreeNotification(&Watcher);
  delete A;
  EXPECT_EQ(Watcher.Gone, (std::vector<std::string>{"a"}));
  // Deleting the form frees B, which it owns, and B notifies the watcher just as A did when
  // deleted directly.
  delete Form;
  // The pointer belongs to the fixture and is cleared so that nothing uses the freed form
  // afterwards.
  Form = nullptr;
  EXPECT_EQ(Watcher.Gone, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(App->Terminated()) << "the main form is gone";
}

TEST_F(WidgetsTest, ClipboardResourcesAndSystemColoursWork) {
  Clipboard().SetAsText("10.0.0.1\tRouter");
  EXPECT_EQ(Clipboard().AsText(), "10.0.0.1\tRouter");
  EXPECT_TRUE(ResourceExists("LANGUAGES"));
  std::unique_ptr<TStream> S = CreateResourceStream("LANGUAGES");
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Size(), static_cast<int64_t>(ResourceData("LANGUAGES").size()));
  // An unknown name gives a null stream rather than an exception, so callers must check the
  // result.
  EXPECT_EQ(CreateResourceStream("NO_SUCH_THING"), nullptr);
  EXPECT_EQ(CreateResourceStream("LANGUAGES", 3), nullptr) << "only raw data is kept";

  // The system colours are shared by the whole process. They are saved here and put back below, or
  // later tests would run with the dark ones.
  const TSystemColors Saved = CurrentSystemColors();
  // A plain colour and clNone pass through unchanged; only system colours such as clWindow are
  // looked up in the current set.
  EXPECT_EQ(ColorToRGB(clRed), clRed);
  EXPECT_EQ(ColorToRGB(clNone), clNone);
  TThemePalette Dark = DefaultLightPalette();
  Dark.Base = RGBToColor(0x2D, 0x2D, 0x2D);
  Dark.Bg = RGBToColor(0x35, 0x35, 0x35);
  SetSystemColors(SystemColorsFromPalette(Dark));
  // clWindow follows the palette's Base, so the same constant gives another colour once the set is
  // replaced.
  EXPECT_EQ(ColorToRGB(clWindow), RGBToColor(0x2D, 0x2D, 0x2D));
  EXPECT_EQ(ColorToRGB(clForm), ColorToRGB(clBtnFace));
  EXPECT_LT(ColorBrightness(clWindow), 128);
  SetSystemColors(Saved);
  EXPECT_GT(ColorBrightness(clWindow), 128);
}

TEST(WidgetsInputTest, PressesCountIntoMultipleClicksWithinTimeAndDistance) {
  // The rows go through one counter in turn, so each result depends on the rows before it and
  // their order matters. "Too late" is 2101 - 1700 = 401 ms against a limit of 400; "too far" is
  // 110 - 102 = 8 px against 5.
  const struct {
    TMouseButton Button;
    int32_t X, Y;
    uint64_t Time;
    int Want;
    const char* Why;
  } Rows[] = {
      {TMouseButton::mbLeft, 100, 100, 1000, 1, "first press"},
      {TMouseButton::mbLeft, 102, 99, 1300, 2, "within 400 ms and 5 px"},
      {TMouseButton::mbLeft, 102, 99, 1500, 3, "third"},
      {TMouseButton::mbLeft, 102, 99, 1600, 4, "fourth"},
      {TMouseButton::mbLeft, 102, 99, 1700, 1, "a fifth starts again"},
      {TMouseButton::mbLeft, 102, 99, 2101, 1, "too late"},
      {TMouseButton::mbLeft, 110, 99, 2200, 1, "too far"},
      {TMouseButton::mbRight, 110, 99, 2300, 1, "another button"},
      {TMouseButton::mbRight, 110, 99, 2400, 2, "right double click"},
  };
  TClickCounter Counter;
  for (const auto& R : Rows) {
    SCOPED_TRACE(R.Why);
    EXPECT_EQ(Counter.Press(R.Button, R.X, R.Y, R.Time, 400, 5), R.Want);
  }
  // Turns a count into the flag a press carries: 2 and 3 have their own, a single press has none.
  EXPECT_EQ(TClickCounter::ClickShift(2), TShiftState{ssDouble});
  EXPECT_EQ(TClickCounter::ClickShift(3), TShiftState{ssTriple});
  EXPECT_EQ(TClickCounter::ClickShift(1), TShiftState{});
}

TEST(WidgetsInputTest, WheelMotionComesOutIn120thsPerNotch) {
  TWheelAccumulator W;
  // The sign turns round: a negative motion, a notch up, gives a positive delta, as
  // DispatchMouseWheel expects.
  EXPECT_EQ(W.Add(-1.0), 120) << "a notch up";
  EXPECT_EQ(W.Add(2.0), -240) << "two notches down";
  // Smooth scrolling: fractions gather and whole 120ths come out.
  EXPECT_EQ(W.Add(0.004), 0);
  EXPECT_EQ(W.Add(0.004), 0);
  // Each step is worth 0.004 * 120 = 0.48. The sums are 0.48, 0.96 and 1.44, so the third step is
  // the first to give a whole unit, and 0.44 stays behind.
  EXPECT_EQ(W.Add(0.004), -1);
  int32_t Sum = 0;
  for (int I = 0; I < 10; ++I) Sum += W.Add(-0.1);
  // Each step is worth 12. The tolerance of 1 allows for a fraction lost to floating-point
  // rounding, since 0.1 has no exact binary form.
  EXPECT_NEAR(Sum, 120, 1) << "ten tenths make one notch, direction change drops the rest";
  // A motion that is not a number must give 0, because converting it to an integer is undefined in
  // C++.
  EXPECT_EQ(W.Add(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(WidgetsInputTest, ControlCountsAsCommandAndKeysMapToVirtualCodes) {
  // One Control key sets both ssCtrl and ssMeta, so code that tests for either flag reacts to it.
  const struct {
    unsigned State;
    TShiftState Want;
    const char* Why;
  } Mods[] = {
      {GDK_CONTROL_MASK, {ssCtrl, ssMeta}, "Control is also the Command key"},
      {GDK_SUPER_MASK, {ssSuper}, "Super is neither Control nor Command"},
      {GDK_SHIFT_MASK | GDK_MOD1_MASK, {ssShift, ssAlt}, "Shift and Alt"},
      {GDK_BUTTON1_MASK | GDK_BUTTON3_MASK, {ssLeft, ssRight}, "buttons held"},
      {0, {}, "nothing"},
  };
  for (const auto& M : Mods) {
    SCOPED_TRACE(M.Why);
    EXPECT_EQ(ShiftStateFromModifiers(M.State), M.Want);
  }
  // Letters give the same code in either case, and keypad keys share the code of their main key,
  // except the digits, which have codes of their own. GDK reports Shift+Tab as ISO_Left_Tab, so it
  // must map to Tab for backward focus moves to work. A letter without a virtual code gives
  // VK_UNKNOWN.
  const struct {
    unsigned Keyval;
    uint16_t Want;
  } Keys[] = {
      {GDK_KEY_a, VK_A}, {GDK_KEY_C, VK_C}, {GDK_KEY_BackSpace, VK_BACK}, {GDK_KEY_ISO_Left_Tab, VK_TAB},
      {GDK_KEY_KP_Enter, VK_RETURN}, {GDK_KEY_Escape, VK_ESCAPE}, {GDK_KEY_Page_Up, VK_PRIOR},
      {GDK_KEY_KP_Down, VK_DOWN}, {GDK_KEY_Delete, VK_DELETE}, {GDK_KEY_F2, VK_F2}, {GDK_KEY_F5, VK_F5},
      {GDK_KEY_KP_7, VK_NUMPAD0 + 7}, {GDK_KEY_5, VK_0 + 5}, {GDK_KEY_Control_R, VK_CONTROL},
      {GDK_KEY_eacute, VK_UNKNOWN},
  };
  for (const auto& K : Keys) EXPECT_EQ(VirtualKeyFromKeyval(K.Keyval), K.Want) << "keyval " << K.Keyval;
  EXPECT_STREQ(CursorName(crHandPoint), "pointer");
  EXPECT_STREQ(CursorName(crIBeam), "text");
  // A cursor number without an entry falls back to the default name instead of a null pointer.
  EXPECT_STREQ(CursorName(12345), "default");
}

}  // namespace
