// The HTML view control: its defaults, the host callbacks it gives its core, and the widget
// events it forwards (paint, wheel, keys, mouse, visibility, the caret timer), display-free on
// the headless back end (its clock moves only when the test advances it); then in a real window
// under Xvfb, where a styled page shows in the light and the dark scheme (screenshots in the
// temporary folder), a wheel notch scrolls it and a click reaches the core.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cmath>
#include <memory>
#include <string>

#include "base/Base.StringList.h"
#include "brisel/source/common/Brisel.AnimatedImage.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.HtmlView.h"
#include "platform/graphics/Graphics.Context.h"
#include "platform/widgets/Widgets.Clipboard.h"
#include "platform/widgets/Widgets.ExtCtrls.h"
#include "platform/widgets/Widgets.Timers.h"
#include "support/ChildRun.h"
#include "support/GtkWindowTest.h"
#include "support/HeadlessApp.h"
#include "support/PinFonts.h"
#include "support/Pixels.h"

namespace {

using HwTestSupport::PixelNear;
using HwTestSupport::TRgba;
using enum TShiftStateEnum;

// A light page with a red block 100 high at the top, 1000 pixels in all; dark colours in the
// dark scheme.
const char* const Page =
    "<!DOCTYPE html><html><head><style>"
    "html,body{margin:0;background:#fff;color:#000} #top{height:100px;background:#e00000;margin:0 20px}"
    "#box{height:40px;margin:8px 20px;border:4px solid #008000}p{margin:8px 20px;font:16px sans-serif}"
    "@media (prefers-color-scheme: dark){html,body{background:#202020;color:#f0f0f0} #top{background:#0050e0} #box{border-color:#00c0c0} a{color:#8ab4f8}}"
    "#help{display:block;height:30px;margin:0 20px}"
    "</style></head><body><div id=top></div><div id=box></div><p>Hostwatch renders this page.</p>"
    "<a id=help href='https://hostwatch.invalid/help'>Help</a>"
    "<div style='height:800px'></div></body></html>";

// The callback given to StartView changes nothing on the view, so the tests here begin with the
// constructor's defaults, and a test that wants other settings makes them itself.
class HtmlViewTest : public THeadlessViewTest<TBriselHtmlView> {
 protected:
  void SetUp() override {
    StartView(500, 400, [](TBriselHtmlView&) {});
  }
};

// The two light-scheme colours of Page as bytes: #fff is 255 in each channel and #e00000 is 0xe0 =
// 224 in red alone.
constexpr TRgba White{255, 255, 255, 255}, BlockRed{224, 0, 0, 255};

TEST_F(HtmlViewTest, ANewViewIsEmptyWithItsDefaults) {
  EXPECT_EQ(View->Width(), 400);
  EXPECT_EQ(View->Height(), 300);
  EXPECT_EQ(View->Color(), clWhite);
  EXPECT_EQ(View->BorderStyle(), TBriselControlBorder::cbSingle);
  EXPECT_EQ(View->Zoom(), 1.0);
  EXPECT_EQ(View->ColorScheme(), TBriselColorScheme::bcsAuto);
  EXPECT_EQ(View->ClickTrigger(), TBriselClickTrigger::bctMouseUp);
  EXPECT_EQ(View->GetDocument(), nullptr);
  EXPECT_TRUE(View->TabStop);
  ASSERT_NE(View->CaretTimer(), nullptr);
  EXPECT_TRUE(View->CaretTimer()->Enabled());
  EXPECT_EQ(View->CaretTimer()->Interval(), 530u);
  EXPECT_EQ(View->Core().Owner, View);
  auto B = Paint();
  EXPECT_TRUE(PixelNear(At(*B, 200, 150), White, 0)) << "the background only";
  // The leftmost column halfway down the view: the frame covers it, while the same point shows the
  // background once the border style is cbNone. B is a picture of one paint, so the style change
  // needs a new Paint() before the second look.
  EXPECT_FALSE(PixelNear(At(*B, 0, 150), White, 0)) << "the single border";
  View->SetBorderStyle(TBriselControlBorder::cbNone);
  B = Paint();
  EXPECT_TRUE(PixelNear(At(*B, 0, 150), White, 0));
}

TEST_F(HtmlViewTest, TheSettingsAndEventsLiveInTheCore) {
  // A zoom out of range is clamped, not refused: 9 becomes 4. It is put back to 1 before the rest
  // of the test.
  View->SetZoom(9);
  EXPECT_EQ(View->Zoom(), 4.0);
  View->SetZoom(1);
  View->SetColorScheme(TBriselColorScheme::bcsDark);
  EXPECT_EQ(View->Core().Container->ColorScheme, TBriselColorScheme::bcsDark);
  View->SetClickTrigger(TBriselClickTrigger::bctMouseDown);
  EXPECT_EQ(View->Core().Container->ClickTrigger, TBriselClickTrigger::bctMouseDown);
  View->SetUserCss("p{color:red}");
  EXPECT_EQ(View->Core().UserCss, "p{color:red}");
  // A base URL that is not empty is set first, so that the empty one expected after LoadFromString
  // can only come from the load itself.
  View->SetBaseUrl("/tmp/");
  EXPECT_EQ(View->BaseUrl(), "/tmp/");
  TComponent* Sender = nullptr;
  View->OnAfterParse = [&](TComponent* S) { Sender = S; };
  // Assigning the control's event must leave a handler in the core too, since it is the core that
  // parses. The handler set above is then called with the control, not the core, as its argument.
  EXPECT_TRUE(View->Core().OnAfterParse);
  View->LoadFromString("<p>x</p>");
  EXPECT_EQ(Sender, View) << "events come with the control as Sender";
  ASSERT_NE(View->GetDocument(), nullptr);
  EXPECT_EQ(View->GetDocument(), View->Core().Document.get());
  EXPECT_EQ(View->BaseUrl(), "") << "LoadFromString sets the base URL too";

  // Lines: an assignment rebuilds; loading the same text twice rebuilds twice.
  const int32_t Count = View->Core().RebuildCount();
  TStringList Text;
  Text.SetText("<p>y</p>");
  View->SetLines(Text);
  // Compared with the list's own Text, not with the literal, so a line end that the list may add
  // counts on both sides.
  EXPECT_EQ(View->Lines().Text(), Text.Text());
  View->LoadFromString("<p>y</p>");
  View->LoadFromString("<p>y</p>");
  // One rebuild for SetLines and one for each of the two loads make three. The text is the same
  // all three times, so a shortcut that skipped unchanged text would fail here.
  EXPECT_EQ(View->Core().RebuildCount(), Count + 3);
  // The length is given explicitly, and the three control bytes are refused as binary content. The
  // page loaded before does not survive the refusal: GetDocument() is null afterwards.
  EXPECT_THROW(View->LoadFromString(std::string("\x01\x02\x03", 3)), EBriselBinaryContent);
  EXPECT_EQ(View->GetDocument(), nullptr);
}

TEST_F(HtmlViewTest, TheLoadedPageIsPaintedAndTheWheelScrollsIt) {
  // Without the frame, view coordinates and page coordinates agree while nothing is scrolled, so
  // the samples below can be read straight off the style sheet: the block covers y 0 to 100 and
  // starts at x 20.
  View->SetBorderStyle(TBriselControlBorder::cbNone);
  View->LoadFromString(Page);
  auto B = Paint();
  EXPECT_TRUE(PixelNear(At(*B, 200, 50), BlockRed, 0));
  EXPECT_TRUE(PixelNear(At(*B, 10, 50), White, 0)) << "the block's margin";
  EXPECT_GT(View->Core().ContentHeight(), 900);

  // A negative delta scrolls down. The block's bottom edge moves from 100 to 100 - 40 = 60, so the
  // samples at y 59 and y 61 lie on either side of it.
  EXPECT_TRUE(View->DispatchMouseWheel({}, -WHEEL_DELTA, 200, 150));
  EXPECT_EQ(View->Core().ScrollY, 40) << "one notch, 40 pixels";
  B = Paint();
  EXPECT_TRUE(PixelNear(At(*B, 200, 59), BlockRed, 0));
  EXPECT_TRUE(PixelNear(At(*B, 200, 61), White, 0));

  // Control and the wheel zoom; an application handler that takes the wheel keeps the view still.
  View->DispatchMouseWheel({ssCtrl, ssMeta}, WHEEL_DELTA, 200, 150);
  EXPECT_DOUBLE_EQ(View->Zoom(), 1.1);
  View->OnMouseWheel = [](TComponent*, TShiftState, int32_t, TPoint, bool& Handled) { Handled = true; };
  View->DispatchMouseWheel({}, -WHEEL_DELTA, 200, 150);
  // Still 40, which covers both steps before it: zooming did not move the page, and the notch that
  // the handler marked as Handled was dropped.
  EXPECT_EQ(View->Core().ScrollY, 40);
}

TEST_F(HtmlViewTest, KeysThatTheCoreUsesAreConsumed) {
  View->LoadFromString(Page);
  Paint();
  uint16_t Key = VK_END;
  EXPECT_TRUE(View->DispatchKeyDown(Key, {}));
  // The key is passed by reference and set to 0 once it is consumed, which is why the test assigns
  // Key again before each further dispatch.
  EXPECT_EQ(Key, 0);
  // The content is over 900 high and the view 300, so the end of the page lies more than 900 - 300
  // = 600 down.
  EXPECT_GT(View->Core().ScrollY, 600);
  Key = VK_HOME;
  View->DispatchKeyDown(Key, {});
  EXPECT_EQ(View->Core().ScrollY, 0);
  Key = VK_C;
  EXPECT_TRUE(View->DispatchKeyDown(Key, {ssCtrl, ssMeta})) << "Command+C is used, even with nothing selected";
  // Tab past the last focusable element is left to the form, which moves the focus on.
  auto* Next = new TBriselHtmlView(Form);
  // A second view on the same form gives the focus somewhere to go when the first one lets Tab
  // through.
  Next->SetParent(Form);
  View->SetFocus();
  ASSERT_TRUE(View->Focused());
  // The core is asked directly first, to show that the refusal is its own. The dispatch that
  // follows goes through the widget, where the form can act on that refusal.
  EXPECT_FALSE(View->Core().HandleKeyDown(VK_TAB, {}, false));
  Key = VK_TAB;
  View->DispatchKeyDown(Key, {});
  EXPECT_TRUE(Next->Focused());
  std::string Char = "x";
  EXPECT_FALSE(View->DispatchUTF8KeyPress(Char)) << "no text field takes it";
  // An unused character must come back unchanged, because the parameter is a reference through
  // which a handler could alter or swallow it.
  EXPECT_EQ(Char, "x");
}

// The input method is told where the focused text field's caret is: in client pixels, where
// the view computes it for its own use, after the scroll and the zoom; no field, no caret.
TEST_F(HtmlViewTest, TheFocusedTextFieldsCaretIsOfferedToTheInputMethod) {
  View->SetBorderStyle(TBriselControlBorder::cbNone);
  // The first div puts the field's top at y 50, so the click at y 60 lands inside it, to the right
  // of the short text. The last div makes the page tall enough to scroll.
  View->LoadFromString("<html><body style='margin:0'><div style='height:50px'></div>"
                       "<input id=t value=ab style='margin:0;font:16px sans-serif;width:200px'>"
                       "<div style='height:900px'></div></body></html>");
  Paint();
  TRect Caret;
  // The return value says whether there is a caret at all; the rectangle means something only when
  // it is true.
  EXPECT_FALSE(View->ImeCaretRect(Caret)) << "no field has the focus";
  View->DispatchMouseDown(TMouseButton::mbLeft, {ssLeft}, 150, 60);
  View->DispatchMouseUp(TMouseButton::mbLeft, {}, 150, 60);
  ASSERT_TRUE(View->ImeCaretRect(Caret));
  EXPECT_EQ((TPoint{Caret.Left, Caret.Top}), View->ImePosition()) << "one scale: the view's own caret position";
  EXPECT_GT(Caret.Top, 49);
  EXPECT_GT(Caret.Height(), 8);
  std::string Typed = "x";
  ASSERT_TRUE(View->DispatchUTF8KeyPress(Typed));
  TRect After;
  ASSERT_TRUE(View->ImeCaretRect(After));
  EXPECT_GT(After.Left, Caret.Left) << "typing moves the caret on";
  // The scroll offset and the zoom are changed together, so that the order in which they are
  // applied shows in the result.
  View->Core().ScrollY = 20;
  View->SetZoom(2);
  ASSERT_TRUE(View->ImeCaretRect(Caret));
  float X = 0, Y = 0, Height = 0;
  ASSERT_TRUE(View->GetDocument()->GetFocusedCaretPos(X, Y, Height));
  // The scroll is in page units, so it is taken off before scaling. A caret at page y 52 with a
  // scroll of 20 and zoom 2 belongs at (52 - 20) * 2 = 64; scaling first would give 52 * 2 - 20 =
  // 84.
  EXPECT_EQ(Caret.Top, static_cast<int32_t>(std::nearbyint((Y - View->Core().ScrollY) * 2)));
  EXPECT_EQ(Caret.Height(), static_cast<int32_t>(std::nearbyint(Height * 2)));
}

TEST_F(HtmlViewTest, MouseEventsReachTheCore) {
  View->LoadFromString(Page);
  Paint();
  View->DispatchMouseDown(TMouseButton::mbLeft, {ssLeft}, 100, 200);
  EXPECT_TRUE(View->Core().Selecting()) << "a press on text starts a selection";
  // The view is 300 high, so y 295 is within 5 pixels of its bottom edge. The release that follows
  // has to end both the selection drag and the scroll timer.
  View->DispatchMouseMove({ssLeft}, 150, 295);
  EXPECT_TRUE(View->Core().AutoScrollTimer().Enabled()) << "a drag at the bottom edge scrolls";
  View->DispatchMouseUp(TMouseButton::mbLeft, {}, 150, 295);
  EXPECT_FALSE(View->Core().Selecting());
  EXPECT_FALSE(View->Core().AutoScrollTimer().Enabled());
  // A double click asks for a word (none under the pointer here); a third press does not, unless
  // clicks come on the press.
  View->DispatchMouseDown(TMouseButton::mbLeft, {ssLeft, ssDouble}, 100, 200);
  EXPECT_FALSE(View->Core().Selecting());
  View->DispatchMouseUp(TMouseButton::mbLeft, {}, 100, 200);
  View->DispatchMouseDown(TMouseButton::mbLeft, {ssLeft, ssTriple}, 100, 200);
  EXPECT_TRUE(View->Core().Selecting());
  View->DispatchMouseUp(TMouseButton::mbLeft, {}, 100, 200);
  // Leaving shows the default cursor again.
  View->Core().Container->Cursor = "pointer";
  // The hand cursor is put in place by way of the core first; otherwise the default cursor
  // expected after the leave would prove nothing.
  View->Core().UpdateCursorFromCss();
  EXPECT_EQ(View->Cursor(), crHandPoint);
  View->DispatchMouseEnter();
  View->DispatchMouseLeave();
  EXPECT_EQ(View->Cursor(), crDefault);
}

TEST_F(HtmlViewTest, HostCallbacksReachTheWidget) {
  TBriselHtmlViewCore& C = View->Core();
  App->ProcessMessages();
  // Pending messages are handled and the record is emptied first, so that the rectangle read below
  // comes from this one callback.
  Window()->Invalid = TRect{};
  // The rectangle is rounded outwards so that partly covered pixels are repainted: x runs from
  // 10.5 to 15.5 and becomes 10 to 16, y from 20.25 to 25.25 and becomes 20 to 26.
  C.OnInvalidateRect(TBriselPosition::Create(10.5f, 20.25f, 5, 5));
  EXPECT_EQ(Window()->Invalid.Left, 10);
  EXPECT_EQ(Window()->Invalid.Top, 20);
  EXPECT_EQ(Window()->Invalid.Right, 16);
  EXPECT_EQ(Window()->Invalid.Bottom, 26);
  // The core is given the client size, not the outer size, so the page is laid out inside the
  // frame.
  EXPECT_EQ(C.OnGetViewWidth(), static_cast<float>(View->ClientWidth()));
  EXPECT_EQ(C.OnGetViewHeight(), static_cast<float>(View->ClientHeight()));
  EXPECT_EQ(C.OnGetScaleFactor(), 1.0f);
  EXPECT_EQ(C.OnGetBackgroundColor(), TBriselWebColor::White());
  C.OnCopyToClipboard("copied text");
  EXPECT_EQ(Clipboard().AsText(), "copied text");
  C.OnSetFocus();
  EXPECT_TRUE(C.OnIsFocused());
  C.OnSetCursor(2);
  EXPECT_EQ(View->Cursor(), crIBeam);
  C.OnUpdateIme();
  EXPECT_EQ(View->ImePosition().X, 0) << "no text field: nothing computed";

  // The caret timer ticks every 530 ms into the core; a reset restarts the period.
  const bool Caret = C.Container->CaretVisible;
  Backend->Advance(530);
  App->ProcessMessages();
  EXPECT_NE(C.Container->CaretVisible, Caret);
  // This leaves the timer 30 ms short of its next tick. Without the restart, the next 500 ms would
  // contain that tick and hide the caret; with it, the tick comes 530 ms after the reset, at the
  // last step of 30.
  Backend->Advance(500);
  C.ResetCaret();
  EXPECT_TRUE(C.Container->CaretVisible);
  Backend->Advance(500);
  App->ProcessMessages();
  EXPECT_TRUE(C.Container->CaretVisible) << "the period started again at the reset";
  Backend->Advance(30);
  App->ProcessMessages();
  EXPECT_FALSE(C.Container->CaretVisible);
}

TEST_F(HtmlViewTest, HidingTheViewOrAParentPausesItsAnimations) {
  View->LoadFromString(Page);
  TBriselAnimatedImage Image;
  Image.AddFrame(0, 100);
  // Two frames of 100 ms each, so that advancing the clock by 100 later moves the cursor from
  // frame 0 to frame 1.
  Image.AddFrame(0, 100);
  TBriselAnimationCursor* Cursor = View->Core().Container->AcquireAnimationCursor(nullptr, &Image);
  ASSERT_NE(Cursor, nullptr);
  EXPECT_TRUE(View->Core().AnimTimer().Enabled());
  View->Hide();
  EXPECT_TRUE(Cursor->IsPaused());
  // With its one animation paused the timer has no work, so it is stopped as well and not left
  // ticking behind a hidden view.
  EXPECT_FALSE(View->Core().AnimTimer().Enabled());
  View->Show();
  EXPECT_FALSE(Cursor->IsPaused());
  EXPECT_TRUE(View->Core().AnimTimer().Enabled());
  Backend->Advance(100);
  App->ProcessMessages();
  EXPECT_EQ(Cursor->FrameIndex, 1) << "the timer drives the cursor";

  // A hidden panel or form hides the view with it, whichever is shown first.
  auto* Panel = new TPanel(Form);
  Panel->SetParent(Form);
  // Moving from one visible parent to another must not pause anything; the check after it guards
  // against treating every change of parent as a hide.
  View->SetParent(Panel);
  EXPECT_FALSE(Cursor->IsPaused());
  Panel->Hide();
  EXPECT_TRUE(Cursor->IsPaused()) << "the panel is hidden";
  View->Hide();
  // From here three things hide the view: the panel, its own flag and the form. They are undone
  // one at a time, and the animation may resume only after the last.
  Form->HideForm();
  Panel->Show();
  EXPECT_TRUE(Cursor->IsPaused()) << "the view itself and its form are still hidden";
  View->Show();
  EXPECT_TRUE(Cursor->IsPaused()) << "the form is still hidden";
  Form->ShowForm();
  EXPECT_FALSE(Cursor->IsPaused());
  EXPECT_TRUE(View->Core().AnimTimer().Enabled());
  Panel->Hide();
  // The panel stays hidden, so it is the change of parent alone that has to make the view look at
  // its visibility again.
  View->SetParent(Form);
  EXPECT_FALSE(Cursor->IsPaused()) << "moved out of the hidden panel";

  // Taken off the form, the view is off screen; an animation that starts meanwhile waits too.
  View->SetParent(nullptr);
  EXPECT_TRUE(Cursor->IsPaused());
  // A cursor acquired while the view is off screen starts out paused and must not start the timer.
  // Both cursors resume when the view gets its parent back.
  TBriselAnimationCursor* Later = View->Core().Container->AcquireAnimationCursor(nullptr, &Image);
  ASSERT_NE(Later, nullptr);
  EXPECT_TRUE(Later->IsPaused());
  EXPECT_FALSE(View->Core().AnimTimer().Enabled());
  View->SetParent(Form);
  EXPECT_FALSE(Later->IsPaused());
  EXPECT_TRUE(View->Core().AnimTimer().Enabled());
  // The cursors were acquired for Image, a local of this test, while the view belongs to the
  // fixture and outlives it, so they are given back before Image goes away.
  View->Core().Container->ReleaseAnimationCursor(Later);
  View->Core().Container->ReleaseAnimationCursor(Cursor);
}

// ---- a real window ----

class HtmlViewWindowTest : public TGtkWindowTest {};

TEST_F(HtmlViewWindowTest, APageShowsInBothSchemesScrollsAndTakesClicks) {
  auto* Form = App->CreateForm<TForm>();
  Form->SetBounds(40, 40, 440, 340);
  Form->SetCaption("HTML view");
  auto* View = new TBriselHtmlView(Form);
  View->SetBounds(20, 20, 400, 300);
  View->SetParent(Form);
  int Paints = 0;
  View->OnAfterPaint = [&](TComponent*) { ++Paints; };
  // The default scheme is bcsAuto, so light is set explicitly to keep the first picture
  // independent of the desktop's setting.
  View->SetColorScheme(TBriselColorScheme::bcsLight);
  View->LoadFromString(Page);
  Form->ShowForm();
  ASSERT_TRUE(PumpUntil([&] { return Paints > 0; })) << "never painted";
  Settle();
  // The view's origin on the screen, taken once the window has settled. The pixel samples and
  // pointer positions below are offsets from it, so they hold wherever the window ends up.
  const TPoint O = View->ClientToScreen(TPoint{});
  struct TShot {
    const char* Name;
    TRgba Block, Page, Border;
  };
  // The colours are those of Page's style sheet in bytes: #0050e0 is 0, 80, 224, #202020 is 32
  // three times and #00c0c0 is 0, 192, 192.
  const TShot Shots[] = {
      {"hostwatch-htmlview-light.png", {224, 0, 0, 255}, {255, 255, 255, 255}, {0, 128, 0, 255}},
      {"hostwatch-htmlview-dark.png", {0, 80, 224, 255}, {32, 32, 32, 255}, {0, 192, 192, 255}}};
  for (const TShot& S : Shots) {
    SCOPED_TRACE(ScreenshotPath(S.Name));
    if (&S != &Shots[0]) {
      // The first picture uses the page as already painted. For the second, the count is read
      // before the scheme changes, so the wait ends only on a paint made after the change.
      const int Before = Paints;
      View->SetColorScheme(TBriselColorScheme::bcsDark);
      ASSERT_TRUE(PumpUntil([&] { return Paints > Before; }));
      Settle();
    }
    GdkPixbuf* Shot = Screenshot(S.Name);
    ASSERT_NE(Shot, nullptr);
    EXPECT_TRUE(PixelNear(ScreenPixel(Shot, TPoint{O.X + 200, O.Y + 50}), S.Block, 2)) << "the block";
    EXPECT_TRUE(PixelNear(ScreenPixel(Shot, TPoint{O.X + 10, O.Y + 50}), S.Page, 2)) << "the page beside it";
    // The box starts 8 below the block, so its 4 pixel top border covers y 108 to 112 and y 110 is
    // in the middle of it. Its inside, 40 high, begins at 112, which puts the next sample at 130
    // well within.
    EXPECT_TRUE(PixelNear(ScreenPixel(Shot, TPoint{O.X + 200, O.Y + 110}), S.Border, 2)) << "the box's border";
    EXPECT_TRUE(PixelNear(ScreenPixel(Shot, TPoint{O.X + 200, O.Y + 130}), S.Page, 2)) << "inside the box";
    // The picture belongs to the caller, so each round releases its own.
    g_object_unref(Shot);
  }

  // The skip leaves the test here, after the checks of both schemes have run; only the part that
  // needs real pointer input is lost.
  if (!ProgramOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  auto Xdotool = [](const std::vector<std::string>& Args) {
    std::vector<std::string> Argv{"xdotool"};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    return RunChild(Argv) == 0;
  };
  const std::string X = std::to_string(O.X + 200), Y = std::to_string(O.Y + 150);
  ASSERT_TRUE(Xdotool({"mousemove", "--sync", X, Y, "click", "1"}));
  ASSERT_TRUE(PumpUntil([&] { return View->Core().SelectionArmed(); })) << "the press reached the core";
  EXPECT_TRUE(PumpUntil([&] { return View->Focused(); }));
  // A click on the link reports its address; nothing is fetched.
  std::string Clicked;
  View->OnAnchorClick = [&](TComponent*, TBriselElement*, const std::string& Url) { Clicked = Url; };
  const TBriselElement* Help = View->GetDocument()->GetElementById("help");
  ASSERT_NE(Help, nullptr);
  // These are document coordinates. They can be added to the view's origin as they stand only
  // because the page is not scrolled or zoomed yet, so the link has to be clicked before the wheel
  // is turned.
  const TBriselPosition Link = TBriselHtmlViewCore::ElementDocBounds(Help);
  ASSERT_GT(Link.Height, 0) << "the link has a box";
  ASSERT_TRUE(Xdotool({"mousemove", "--sync", std::to_string(O.X + int(Link.X + 10)),
                       std::to_string(O.Y + int(Link.Y + Link.Height / 2)), "click", "1"}));
  ASSERT_TRUE(PumpUntil([&] { return !Clicked.empty(); })) << "the link click never arrived";
  EXPECT_EQ(Clicked, "https://hostwatch.invalid/help");
  ASSERT_TRUE(Xdotool({"mousemove", "--sync", X, Y}));
  // Under X11 button 5 is a wheel notch down. The pointer was moved back over the middle of the
  // view first, since the notch goes to whatever is under it.
  ASSERT_TRUE(Xdotool({"click", "5"}));
  ASSERT_TRUE(PumpUntil([&] { return View->Core().ScrollY != 0; }));
  Settle();
  EXPECT_EQ(View->Core().ScrollY, 40) << "one wheel notch down";
  const int Before = Paints;
  // Waits for one more paint or for the scroll bar to have faded out. The second condition is
  // needed because, once the fade is over, no further paint may come and the first alone would
  // time out.
  ASSERT_TRUE(PumpUntil([&] { return Paints > Before || View->Core().ScrollbarOpacity() == 0; }));
  Settle();
  GdkPixbuf* Shot = Screenshot("hostwatch-htmlview-scrolled.png");
  ASSERT_NE(Shot, nullptr);
  // The dark scheme is still set. The block now ends at 100 - 40 = 60, so y 55 is still blue, and
  // y 65 falls in the 8 pixel gap above the box and shows the page colour.
  EXPECT_TRUE(PixelNear(ScreenPixel(Shot, TPoint{O.X + 200, O.Y + 55}), TRgba{0, 80, 224, 255}, 2));
  EXPECT_TRUE(PixelNear(ScreenPixel(Shot, TPoint{O.X + 200, O.Y + 65}), TRgba{32, 32, 32, 255}, 2))
      << "the block moved up by 40";
  g_object_unref(Shot);
}

}  // namespace
