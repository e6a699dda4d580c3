// Tag pills (measuring, hit zones, colours by state) and the tag bar control: display-free on
// the headless back end, whose clock only moves when the test advances it, and once in a real
// window under Xvfb, clicked, double-clicked and typed into with xdotool (a dead key included).
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <filesystem>

#include "brisel/source/tagbar/Brisel.TagBar.h"
#include "platform/graphics/Graphics.Context.h"
#include "platform/system/System.Clock.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Gtk.h"
#include "platform/widgets/Widgets.Headless.h"
#include "platform/widgets/Widgets.Timers.h"
#include "RecordingCanvas.h"
#include "support/ChildRun.h"
#include "support/HeadlessApp.h"
#include "support/PinFonts.h"
#include "support/Pixels.h"
#include "support/Xvfb.h"

// Last: Xlib's macros (None, Bool, KeyPress) stay out of the headers above.
#include <gdk/gdkx.h>

#include "support/SpareKeys.h"

namespace {

using HwTestSupport::PixelAt;
using HwTestSupport::PixelNear;
using HwTestSupport::TRgba;
using enum TBriselTagBarOption;
using enum TBriselTagPillOption;
using enum TBriselTagPillState;
using enum TBriselTagHitZone;

// The painting test repeats these channels as a literal TRgba, so a change here has to be made
// there too.
constexpr TBriselWebColor Blue = TBriselWebColor::Create(33, 150, 243, 255);
constexpr TBriselWebColor White = TBriselWebColor::White();

// A label splits only when text remains on both sides of the first colon after trimming. "a:b:c"
// gives "a" and "b:c", and " k :\tv " loses its blanks and tab. "x:" and " : " fail that test, so
// key and value both come back empty.
TEST(TagPillTest, LabelsSplitAtTheFirstColonWhenBothPartsHaveText) {
  const struct {
    const char* Text;
    const char* Key;
    const char* Value;
  } Rows[] = {
      {"env: prod", "env", "prod"}, {"a:b:c", "a", "b:c"}, {":x", "", ""}, {"x:", "", ""},
      {" : ", "", ""},              {"plain", "", ""},     {" k :\tv ", "k", "v"},
  };
  TRecordingCanvas C;
  for (const auto& R : Rows) {
    SCOPED_TRACE(R.Text);
    const TBriselTagPillMetrics M = MeasureTagPill(C, 1, R.Text, "", "", 20, {}, TBriselTagShape::tsPill);
    EXPECT_EQ(M.KeyText, R.Key);
    EXPECT_EQ(M.ValueText, R.Value);
    // DividerX doubles as the sign of a split: above zero for a split pill, zero otherwise. An
    // expected key that starts with the terminator means no split.
    EXPECT_EQ(M.DividerX > 0, *R.Key != 0);
    EXPECT_EQ(MeasureTagPill(C, 1, R.Text, "", "", 20, {tpoEditing}, TBriselTagShape::tsPill).DividerX, 0)
        << "an editor's text is never split";
  }
}

TEST(TagPillTest, PillSizesAreFractionsOfTheHeight) {
  TRecordingCanvas C;  // 7 pixels a byte
  const float H = 20;
  // A one-glyph pill in the round shape is as wide as it is high, 20 by 20, whatever the glyph
  // measures.
  EXPECT_FLOAT_EQ(MeasureTagPill(C, 1, "+", "", "", H, {tpoGlyph}, TBriselTagShape::tsPill).Width, H);
  // The rectangular shape follows the glyph instead: 7 for the "+" plus half the height gives 17.
  EXPECT_FLOAT_EQ(MeasureTagPill(C, 1, "+", "", "", H, {tpoGlyph}, TBriselTagShape::tsRect).Width, 7 + H / 2);
  // Padding is 0.35 of the height at each end: 7 + 21 + 7 = 35 for three letters.
  EXPECT_FLOAT_EQ(MeasureTagPill(C, 1, "abc", "", "", H, {}, TBriselTagShape::tsPill).Width, 0.35f * H * 2 + 21);

  // A swatch takes half a height; a lead icon wins over it and takes its own width.
  TBriselTagPillMetrics M = MeasureTagPill(C, 1, "ab", "", "", H, {tpoSwatch, tpoDismiss}, TBriselTagShape::tsPill);
  // Running from the left: padding 7, swatch 10, gap 4, so the text starts at 21. Its 14 pixels
  // and another gap put the dismiss mark at 39, and 11 for the mark plus 7 of padding end the pill
  // at 57.
  EXPECT_FLOAT_EQ(M.LeadRect.Width, 10);
  EXPECT_FLOAT_EQ(M.TextX, 7 + 10 + 4);
  EXPECT_FLOAT_EQ(M.DismissRect.X, 21 + 14 + 4);
  EXPECT_FLOAT_EQ(M.Width, 39 + 11 + 7);
  // Taken from the sizes above: 41 lies in the dismiss mark (39 to 50), 8 in the swatch (7 to 17)
  // and 25 in the text. The right and bottom edges are exclusive, so x = 57 and y = 20 already
  // miss the pill.
  const struct {
    float X, Y;
    TBriselTagHitZone Zone;
  } Hits[] = {{41, 10, thzDismiss}, {8, 10, thzLead}, {25, 1, thzBody}, {57, 10, thzNone}, {41, 20, thzNone}};
  for (const auto& Hit : Hits) EXPECT_EQ(HitTestTagPill(Hit.X, Hit.Y, M), Hit.Zone) << Hit.X << "," << Hit.Y;
  // The three-byte icon measures 21 and replaces the swatch's 10, which moves the text to 32 and
  // the trailing text to 50.
  M = MeasureTagPill(C, 1, "ab", "ico", "t", H, {tpoSwatch}, TBriselTagShape::tsPill);
  EXPECT_FLOAT_EQ(M.LeadRect.Width, 21);
  EXPECT_FLOAT_EQ(M.TrailRect.X, 7 + 21 + 4 + 14 + 4);
}

TEST(TagPillTest, FillsAndTextFollowTheStateAndTheBackground) {
  const TBriselWebColor Dark = TBriselWebColor::Create(40, 40, 40, 255);
  const struct {
    TBriselTagPillState State;
    TBriselWebColor Background;
    TBriselWebColor Outline, Fill, Text;
    const char* Why;
  } Rows[] = {
      {tpsRest, White, BriselTagOutlineColor(Blue), White, BriselTagTextColor(Blue, false, false),
       "at rest only the outline shows"},
      {tpsHover, White, BriselTagOutlineColor(Blue), BriselTagHoverFill(Blue, false),
       BriselTagTextColor(Blue, false, false), "hover tone"},
      {tpsPressed, Dark, BriselTagOutlineColor(Blue), BriselTagPressFill(Blue, true),
       BriselTagTextColor(Blue, false, true), "pressed on a dark background"},
      {tpsChecked, Dark, BriselTagBorderColor(Blue), Blue, BriselTagTextColor(Blue, true, true),
       "checked: the tag colour itself"},
      {tpsCheckedHover, White, BriselTagBorderColor(Blue), BriselTagBlend(Blue, White, 0.15f),
       BriselTagTextColor(Blue, true, false), "lighter under the pointer"},
      {tpsDisabled, White, BriselTagBorderColor(Blue), BriselTagInactiveFill(Blue, false),
       BriselTagTextColor(Blue, false, false), "disabled"},
      {tpsEditing, Dark, BriselTagBorderColor(Blue), BriselTagRestFill(Blue, true),
       BriselTagTextColor(Blue, false, true), "editing"},
  };
  // A plain pill is drawn in exactly three calls: the whole shape in the outline colour, a smaller
  // shape in the fill colour on top, and the text. The outline is what the second shape leaves
  // uncovered, so the order of the calls matters.
  for (const auto& R : Rows) {
    SCOPED_TRACE(R.Why);
    TRecordingCanvas C;
    const TBriselFontMetrics FM{10, 12.5f, 7.5f};
    const TBriselTagPillMetrics M = MeasureTagPill(C, 1, "ab", "", "", 20, {}, TBriselTagShape::tsPill);
    DrawTagPill(C, 1, FM, "ab", "", "", 0, 0, 20, Blue, R.Background, R.State, TBriselTagShape::tsPill, {}, M);
    ASSERT_EQ(C.Calls.size(), 3u);
    // This relies on the order of the enum: rest, hover and pressed come before tpsChecked and
    // have a 1.5 pixel band, while checked, checked hover, disabled and editing have 1 pixel. A
    // new state must be placed on the right side of tpsChecked.
    const bool Thin = R.State >= tpsChecked;
    const std::string Band = Thin ? "1" : "1.5";
    EXPECT_TRUE(C.Calls[0].starts_with("FillRoundedRect(0,0,")) << C.Calls[0];
    // The 10 before the colour is the corner radius, half of the height of 20, which makes the
    // ends round.
    EXPECT_TRUE(C.Calls[0].ends_with(",10," + TRecordingCanvas::Col(R.Outline) + ")")) << C.Calls[0];
    EXPECT_TRUE(C.Calls[1].starts_with("FillRoundedRect(" + Band + "," + Band + ",")) << C.Calls[1];
    EXPECT_TRUE(C.Calls[1].ends_with(TRecordingCanvas::Col(R.Fill) + ")")) << C.Calls[1];
    EXPECT_TRUE(C.Calls[2].starts_with("DrawText(\"ab\",1," + TRecordingCanvas::Col(R.Text))) << C.Calls[2];
  }
}

// ---- the control without a display ----

class TagBarControlTest : public THeadlessAppTest {
 protected:
  // The bar is parented before the form is shown, so each test starts with an empty bar in a
  // visible form.
  void SetUp() override {
    StartApp(400, 200);
    Bar = new TBriselTagBar(Form);
    Bar->SetParent(Form);
    Form->ShowForm();
  }
  // Runs what is waiting in the application's queue, such as the deferred layout pass. Tests call
  // it after advancing the clock, before they look at results.
  void Pump() { App->ProcessMessages(); }
  // Takes the position of a pill in Layout, not a tag id, and returns its middle in the bar's own
  // coordinates. The layout is brought up to date first because adding a tag or changing a setting
  // can leave it stale. A bad index, negative ones included, throws from at().
  std::pair<int32_t, int32_t> Centre(int32_t L) {
    Bar->Core().EnsureLayout();
    const TBriselTagPillLayout& E = Bar->Core().Layout.at(static_cast<size_t>(L));
    return {static_cast<int32_t>(E.X + E.Metrics.Width / 2), static_cast<int32_t>(E.Y + Bar->Core().GetPillHeight() / 2)};
  }
  // A full left click, down and up at the same point. Two calls do not make a double click by
  // themselves; the caller passes ssDouble with the second.
  void Press(int32_t L, TShiftState Shift = {}) {
    const auto [X, Y] = Centre(L);
    Bar->DispatchMouseDown(TMouseButton::mbLeft, Shift, X, Y);
    Bar->DispatchMouseUp(TMouseButton::mbLeft, Shift, X, Y);
  }

  // Created with Form as its owner, so the fixture does not delete it.
  TBriselTagBar* Bar = nullptr;
};

// Loose has neither owner nor parent and shows the bare defaults; the fixture's bar shows how the
// height follows the tags.
TEST_F(TagBarControlTest, ANewBarIsWhiteThreeHundredByThirtySixAndGrowsWithItsTags) {
  TBriselTagBar Loose(nullptr);
  EXPECT_EQ(Loose.Width(), 300);
  EXPECT_EQ(Loose.Height(), 36);
  EXPECT_EQ(Loose.Color(), clWhite);
  EXPECT_TRUE(Loose.TabStop);
  EXPECT_TRUE(Loose.AutoHeight());
  EXPECT_FALSE(Loose.ShowBorder());
  EXPECT_EQ(Loose.TagShape(), TBriselTagShape::tsPill);
  EXPECT_EQ(Loose.Options(), (TBriselTagBarOptions{tboShowAll, tboAllowCheck}));
  EXPECT_EQ(Bar->CaretTimer()->Interval(), 530u);
  // The click test depends on this value: it expects no toggle after 399 ms and one at 400.
  EXPECT_EQ(Bar->ClickTimer()->Interval(), 400u);

  // Enough labels to need more than one row, so the automatic height has to leave 36.
  for (int I = 0; I < 9; ++I) Bar->AddTag("tag number " + std::to_string(I), Blue);
  EXPECT_EQ(Bar->Height(), 36) << "the height changes in the deferred pass";
  Pump();
  EXPECT_GT(Bar->Height(), 60);
  EXPECT_EQ(Bar->Height(), Bar->Core().DesiredHeight);

  // ShowBorder only repaints; the other settings lay out again.
  Bar->Core().EnsureLayout();
  // EnsureLayout has just made the layout valid, so the flag can tell a setter that keeps it from
  // one that drops it.
  Bar->SetShowBorder(true);
  EXPECT_TRUE(Bar->Core().LayoutValid);
  Bar->SetTagShape(TBriselTagShape::tsRect);
  EXPECT_FALSE(Bar->Core().LayoutValid);
}

TEST_F(TagBarControlTest, AClickTogglesWhenTheClickTimerFiresOnTheApplicationsClock) {
  // With editing allowed a click cannot toggle at once, since a second press may still turn it
  // into a double click. The click timer holds the toggle back until then.
  Bar->SetOptions({tboShowAll, tboAllowCheck, tboAllowEdit});
  const int32_t ID = Bar->AddTag("web", Blue);
  Bar->AddTag("db", Blue);
  Pump();
  std::vector<int32_t> Toggled;
  Bar->OnTagChecked = [&](TBriselTagBarCore* Sender, int32_t Id, bool) {
    EXPECT_EQ(Sender, &Bar->Core()) << "handlers get the engine";
    Toggled.push_back(Id);
  };
  Press(0);
  EXPECT_TRUE(Bar->ClickTimer()->Enabled());
  // Stops one millisecond short of the 400 ms interval; the next step completes it.
  Backend->Advance(399);
  Pump();
  EXPECT_TRUE(Toggled.empty());
  Backend->Advance(1);
  Pump();
  EXPECT_EQ(Toggled, std::vector<int32_t>{ID});
  // The timer stops after firing, so one click gives one toggle.
  EXPECT_FALSE(Bar->ClickTimer()->Enabled());

  // A double click (the second press 150 ms later) opens the editor; typing and Enter rename.
  Backend->Advance(1000);
  // The pause above is longer than the click interval, so this press starts a new click instead of
  // pairing with the earlier one.
  Press(0);
  Backend->Advance(150);
  // The press goes straight to the bar, so the test supplies the double-click flag itself. At 150
  // ms the first press's toggle is still pending, and this press has to cancel it.
  Press(0, TShiftState{TShiftStateEnum::ssDouble});
  ASSERT_EQ(Bar->Core().EditMode, TBriselTagEditMode::temExisting);
  EXPECT_TRUE(Bar->CaretTimer()->Enabled());
  // Well past 400 ms, so a toggle left pending would have fired. The count of 1 comes from the
  // single click before.
  Backend->Advance(1000);
  Pump();
  EXPECT_EQ(Toggled.size(), 1u) << "a double click never toggles";
  // KeyPreview lets the form see keys, so the counter shows which ones the bar kept to itself.
  Form->KeyPreview = true;
  int FormKeys = 0;
  Form->OnKeyDown = [&](TComponent*, uint16_t&, TShiftState) { ++FormKeys; };
  Form->OnUTF8KeyPress = [&](TComponent*, std::string&) { ++FormKeys; };
  // The editor opens with its caret at the end: Backspace turns "web" into "we", and the X makes
  // "weX". A used key is set to 0 and used text is emptied, so both are assigned afresh before
  // each dispatch.
  uint16_t Key = VK_BACK;
  EXPECT_TRUE(Bar->DispatchKeyDown(Key, {}));
  EXPECT_EQ(Key, 0);
  std::string Typed = "X";
  EXPECT_TRUE(Bar->DispatchUTF8KeyPress(Typed));
  EXPECT_TRUE(Typed.empty());
  Key = VK_RETURN;
  Bar->DispatchKeyDown(Key, {});
  EXPECT_EQ(FormKeys, 0) << "keys the bar used never reach the form";
  EXPECT_EQ(Bar->GetTag(0).Text, "weX");
  // The bar has no use for F5, so dispatch returns false and the form counts its first key.
  Key = VK_F5;
  EXPECT_FALSE(Bar->DispatchKeyDown(Key, {}));
  EXPECT_EQ(FormKeys, 1);

  // Losing the focus commits an open editor.
  auto* Other = new TBriselTagBar(Form);
  Other->SetParent(Form);
  Bar->SetFocus();
  Key = VK_F2;
  Bar->DispatchKeyDown(Key, {});
  ASSERT_EQ(Bar->Core().FocusIndex, -1) << "no pill is focused yet: F2 does nothing";
  // With no pill focused, the right arrow goes to the first one, and F2 then has a pill to edit.
  Key = VK_RIGHT;
  Bar->DispatchKeyDown(Key, {});
  Key = VK_F2;
  Bar->DispatchKeyDown(Key, {});
  Typed = "!";
  Bar->DispatchUTF8KeyPress(Typed);
  // No Enter is sent: moving the focus to the second bar is what has to store "weX!".
  Other->SetFocus();
  EXPECT_EQ(Bar->Core().EditMode, TBriselTagEditMode::temNone);
  EXPECT_EQ(Bar->GetTag(0).Text, "weX!");

  // A right click changes nothing in the bar but still reaches OnMouseDown.
  int Downs = 0;
  Bar->OnMouseDown = [&](TComponent*, TMouseButton, TShiftState, int32_t, int32_t) { ++Downs; };
  const auto [X, Y] = Centre(1);
  Bar->DispatchMouseDown(TMouseButton::mbRight, {}, X, Y);
  Bar->DispatchMouseUp(TMouseButton::mbRight, {}, X, Y);
  // Gives the click timer time to fire, in case the right press had started it.
  Backend->Advance(1000);
  Pump();
  EXPECT_EQ(Downs, 1);
  EXPECT_EQ(Toggled.size(), 1u);
}

// The destructor has to withdraw the layout pass that AddTag queued.
TEST_F(TagBarControlTest, ABarFreedWithALayoutPassQueuedNeverRunsIt) {
  auto* Doomed = new TBriselTagBar(Form);
  Doomed->SetParent(Form);
  Doomed->AddTag("a", Blue);
  // Proves that a pass really is waiting; without one the test would show nothing.
  EXPECT_TRUE(Doomed->Core().LayoutRequested);
  delete Doomed;
  Pump();  // a queued pass on the freed bar would be a use after free
  // A freed bar cannot be asked anything, so a failure shows up as a crash or a memory checker's
  // report.
  SUCCEED();
}

// Pixels of a painted bar: the checked pill in the tag colour, a resting pill's body in the
// background with a tinted outline, the frame; in a light and a dark bar.
TEST_F(TagBarControlTest, PaintedPillsShowTheirStatesOnLightAndDarkBackgrounds) {
  // Automatic height would replace the 40 set next, and the frame is sampled at y = 39.
  Bar->SetAutoHeight(false);
  Bar->SetBounds(0, 0, 300, 40);
  Bar->SetOptions({tboShowAll, tboAllowCheck, tboShowDismiss});
  Bar->AddTag("checked", Blue);
  Bar->AddTag("env: prod", TBriselWebColor::Create(76, 175, 80, 255));
  Bar->AddTag("rest", Blue);
  // Ids count from 1 and Layout from 0, so these calls check Layout[0] and Layout[1].
  Bar->CheckTag(1, true);
  Bar->CheckTag(2, true);
  // The dark value has three equal bytes, so the order of the colour channels does not matter.
  for (TColor Background : {clWhite, static_cast<TColor>(0x303030)}) {
    SCOPED_TRACE(Background == clWhite ? "light" : "dark");
    Bar->SetColor(Background);
    Bar->SetShowBorder(true);
    const TBriselWebColor Bg = Bar->GetBackgroundColor();
    const bool Dark = BriselTagIsDark(Bg);
    EXPECT_EQ(Dark, Background != clWhite);
    std::unique_ptr<TGraphicsBitmap> Image = Bar->PaintToBitmap();
    ASSERT_NE(Image, nullptr);
    // Positions are cut to whole pixels, not rounded.
    const auto At = [&](float X, float Y) {
      return PixelAt(Image->Bits(), Image->Stride(), static_cast<int32_t>(X), static_cast<int32_t>(Y));
    };
    const TBriselTagBarCore& C = Bar->Core();
    const float H = C.GetPillHeight();
    // Indexed without a range check and without EnsureLayout, so the calls above must already have
    // laid out all three pills.
    const TBriselTagPillLayout& Checked = C.Layout[0];
    const TBriselTagPillLayout& Split = C.Layout[1];
    const TBriselTagPillLayout& Rest = C.Layout[2];
    // Checked: the tag colour between the text and the edge.
    EXPECT_TRUE(PixelNear(At(Checked.X + 4, Checked.Y + H / 2), TRgba{33, 150, 243, 255}, 2));
    // A checked key:value pill: key on the tag colour, value on the background inside a frame.
    EXPECT_TRUE(PixelNear(At(Split.X + Split.Metrics.DividerX - 2, Split.Y + H / 2), TRgba{76, 175, 80, 255}, 2));
    // Two pixels past the value text, so no glyph is sampled.
    EXPECT_TRUE(PixelNear(At(Split.X + Split.Metrics.ValueX + Split.Metrics.ValueWidth + 2, Split.Y + H / 2),
                          TRgba{Bg.R, Bg.G, Bg.B, 255}, 2));
    // At rest: the body is the background, the outline a blend of the tag colour over it.
    EXPECT_TRUE(PixelNear(At(Rest.X + 5, Rest.Y + H / 2), TRgba{Bg.R, Bg.G, Bg.B, 255}, 2));
    // Goes 200/255 of the way from the background to the tag colour, on white about (81, 173,
    // 246). The wide tolerance of 40 allows for antialiasing on the pill's top row.
    const TBriselWebColor Outline = BriselTagBlend(Bg, Blue, 200.0f / 255.0f);
    EXPECT_TRUE(PixelNear(At(Rest.X + Rest.Metrics.Width / 2, Rest.Y), TRgba{Outline.R, Outline.G, Outline.B, 255}, 40));
    // The frame in the border grey, and the background right of the pills (inside the focus
    // ring the focused bar shows along its frame).
    EXPECT_TRUE(PixelNear(At(150, 39), TRgba{128, 128, 128, 255}, 40));
    EXPECT_TRUE(PixelNear(At(290, 20), TRgba{Bg.R, Bg.G, Bg.B, 255}, 2));
  }
}

// ---- a real window ----

TEST(TagBarWindowTest, ARealBarIsToggledByAClickAndRenamedByADoubleClickAndTyping) {
  // Without a display or xdotool the test is skipped, not failed.
  if (!SharedXvfb().Started()) GTEST_SKIP() << SharedXvfb().Error();
  if (!ProgramOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  TApplication App;
  App.Initialize(std::make_unique<TGtkBackend>());
  auto* Form = App.CreateForm<TForm>();
  Form->SetBounds(40, 40, 420, 140);
  Form->SetCaption("Tags");
  auto* Bar = new TBriselTagBar(Form);
  Bar->SetBounds(10, 10, 400, 36);
  Bar->SetParent(Form);
  // A system colour rather than a fixed one, so the background can follow the switch to the dark
  // theme at the end.
  Bar->SetColor(clWindow);
  Bar->SetShowBorder(true);
  Bar->SetOptions({tboShowAll, tboAllowCheck, tboAllowEdit, tboAllowCreate, tboShowDismiss});
  Bar->AddTag("web", Blue);
  Bar->AddTag("env: prod", TBriselWebColor::Create(76, 175, 80, 255));
  Bar->AddTag("db", TBriselWebColor::Create(255, 152, 0, 255), "\xE2\x97\x8F");
  Bar->CheckTag(2, true);
  // The handler is attached after CheckTag, so the count covers only what the mouse causes.
  int Checks = 0;
  Bar->OnTagChecked = [&](TBriselTagBarCore*, int32_t, bool) { ++Checks; };
  Form->ShowForm();
  // Pumps until the condition holds or ten seconds pass. The empty call queued in each round gives
  // HandleMessage something to handle, so it does not block in an idle window and the condition is
  // tested again. Done runs repeatedly and once more for the result, so it must have no side
  // effects.
  const auto PumpUntil = [&](auto Done) {
    const uint64_t Deadline = GetTickCount64() + 10000;
    while (!Done() && GetTickCount64() < Deadline) {
      App.QueueAsyncCall(&App, [] {});
      App.HandleMessage();
    }
    return Done();
  };
  // Waits while still handling messages, which a plain sleep would not. PumpUntil's limit applies,
  // so waits over ten seconds end early.
  const auto Settle = [&](uint64_t Ms) {
    const uint64_t Until = GetTickCount64() + Ms;
    PumpUntil([&] { return GetTickCount64() > Until; });
  };
  // Captures the top left of the screen, where the form covers 40,40 to 460,180, and leaves a
  // picture in the temp directory for a person to look at. A failed save goes unreported. The
  // ASSERT leaves only this lambda, not the test.
  const auto Shoot = [&](const char* Name) {
    GdkPixbuf* Shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), 0, 0, 500, 220);
    ASSERT_NE(Shot, nullptr);
    gdk_pixbuf_save(Shot, (std::filesystem::temp_directory_path() / Name).c_str(), "png", nullptr, nullptr);
    g_object_unref(Shot);
  };
  // Gives the window time to appear before its screen position is read. The position is read once,
  // so the window must stay put from here on.
  Settle(300);
  Bar->Core().EnsureLayout();
  const TPoint O = Bar->ClientToScreen(TPoint{});
  // Four pixels into the text, clear of the lead icon and the dismiss mark. Screen coordinates
  // come back as strings because xdotool takes them as arguments.
  const auto PillPoint = [&](int32_t L) {
    const TBriselTagPillLayout& E = Bar->Core().Layout.at(static_cast<size_t>(L));
    return std::pair<std::string, std::string>{std::to_string(O.X + static_cast<int>(E.X + E.Metrics.TextX + 4)),
                                               std::to_string(O.Y + static_cast<int>(E.Y + 10))};
  };
  Shoot("hostwatch-tagbar-light.png");

  // One click: toggled once the double-click window has passed.
  auto [X0, Y0] = PillPoint(0);
  ASSERT_EQ(RunChild({"xdotool", "mousemove", "--sync", X0, Y0, "click", "1"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return Checks == 1; }));
  // Id 1 comes from the click and id 2 was checked during setup.
  EXPECT_EQ(Bar->GetCheckedIDs(), (std::vector<int32_t>{1, 2}));
  // Longer than the 400 ms click interval, so the next press is not paired with this one.
  Settle(500);

  // A double click opens the editor; typed text, a dead key (through GTK's input method) and
  // Return rename the tag. The editor's caret, for the input method, moves on with the text.
  TRect Caret;
  EXPECT_FALSE(Bar->ImeCaretRect(Caret)) << "no editor, no caret";
  // The pointer still rests on the first pill. Presses 80 ms apart fall well inside the click
  // interval.
  ASSERT_EQ(RunChild({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return Bar->Core().EditMode == TBriselTagEditMode::temExisting; }));
  ASSERT_TRUE(Bar->ImeCaretRect(Caret));
  // Spans the full height of the bar, so the check is really about the caret's horizontal place.
  const TRect Pill = TRect::Bounds(static_cast<int32_t>(Bar->Core().Layout.at(0).X), 0,
                                   static_cast<int32_t>(Bar->Core().Layout.at(0).Metrics.Width), Bar->Height());
  EXPECT_TRUE(Pill.Contains(TPoint{Caret.Left, Caret.Top + Caret.Height() / 2})) << "the caret sits in the pill";
  ASSERT_EQ(RunChild({"xdotool", "type", "--delay", "30", "site"}), 0);
  // The caret starts behind "web", so the letters are appended.
  ASSERT_TRUE(PumpUntil([&] { return Bar->Core().EditText == "website"; }));
  TRect Typed;
  ASSERT_TRUE(Bar->ImeCaretRect(Typed));
  EXPECT_GT(Typed.Left, Caret.Left + 10) << "four more letters";
  {
    // The server's keyboard layout may have no dead acute, so a spare key is given that symbol.
    // Keys lives only for this block, so the presses that need it stay inside.
    TSpareKeys Keys(gdk_x11_display_get_xdisplay(gdk_display_get_default()), {XK_dead_acute});
    ASSERT_TRUE(Keys.Bound(1));
    // GDK has to notice the changed keyboard map first, or the press would arrive as an unknown
    // key.
    ASSERT_TRUE(PumpUntil([] { return GdkKnowsKeyval(GDK_KEY_dead_acute); }));
    // The dead key alone adds no text; the input method joins it with the e into one character.
    ASSERT_EQ(RunChild({"xdotool", "key", "--delay", "30", "dead_acute", "e"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return Bar->Core().EditText == "website\u00e9"; })) << Bar->Core().EditText;
  }
  Settle(100);
  Shoot("hostwatch-tagbar-editing.png");
  ASSERT_EQ(RunChild({"xdotool", "key", "Return"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return Bar->GetTag(0).Text == "website\u00e9"; }));
  // Long enough for a toggle held back by the double click to fire and be counted.
  Settle(600);
  EXPECT_EQ(Checks, 1) << "the double click toggled nothing";

  // The same bar in the dark theme.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  Form->SetColor(clForm);
  Bar->SetColor(clWindow);
  Bar->Invalidate();
  Settle(400);
  Shoot("hostwatch-tagbar-dark.png");
  EXPECT_TRUE(BriselTagIsDark(Bar->GetBackgroundColor()));
  // The setting belongs to the whole process, so it is put back for tests that run later. The
  // check before it is an EXPECT, so a failure there still reaches this line.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

}  // namespace
