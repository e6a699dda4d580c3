// The HTML view core without a window: a fake host answers its callbacks and records its
// requests, and the core paints into an off-screen bitmap (pixel probes) or onto the recording
// canvas (exact scrollbar calls). Covered: creation, loading and rebuilding (binary text,
// standalone SVG, re-entrant loads from parse, paint and link handlers with the retired list),
// zoom, layout at paint, scrolling and its limits, resizing and media re-evaluation, in-document
// anchor jumps, keys, the wheel, the overlay scrollbar and its fading, automatic scrolling while
// selecting, the caret, the CSS cursor and the animation cursors. The clock is the headless
// application's, moved by hand; timer handlers are called by hand.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RecordingCanvas.h"
#include "base/Base.Streams.h"
#include "base/Base.StringList.h"
#include "brisel/source/common/Brisel.AnimatedImage.h"
#include "brisel/source/common/Brisel.Canvas.CG.h"
#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/common/Brisel.SvgRenderer.Canvas.h"
#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.ElTextInput.h"
#include "brisel/source/htmlview/Brisel.HtmlTag.h"
#include "brisel/source/htmlview/Brisel.HtmlView.Core.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"
#include "platform/graphics/Graphics.Context.h"
#include "platform/widgets/Widgets.Clipboard.h"
#include "platform/widgets/Widgets.Timers.h"
#include "support/HeadlessApp.h"
#include "support/PinFonts.h"
#include "support/Pixels.h"
#include "support/TempHome.h"

namespace {

using HwTestSupport::PixelAt;
using HwTestSupport::PixelNear;
using HwTestSupport::TRgba;

// The components are red, green, blue and alpha, as the pixel probes return them.
constexpr TRgba White{255, 255, 255, 255}, Red{255, 0, 0, 255}, Blue{0, 0, 255, 255}, Lime{0, 255, 0, 255};

// A page of Height pixels: a red block 100 high at the top, then white space.
std::string TallPage(int Height, const std::string& Extra = {}) {
  // Height must be at least 100, because the second block gets the rest: 1000 gives 100 + 900.
  // Extra follows both blocks, so visible markup in it makes the page taller, and a style element
  // in it comes after the one in the head and can override the rule for the red block.
  return "<!DOCTYPE html><html><head><style>body{margin:0} #top{height:100px;background:#f00}</style></head><body>"
         "<div id=top></div><div style='height:" +
         std::to_string(Height - 100) + "px'></div>" + Extra + "</body></html>";
}

// Answers the core's questions and records what it asks for.
struct TFakeHost {
  // The callbacks read these values at each call, so a test may change the size, scale, background
  // or focus at any time without attaching again. The core still has to be told of a new size
  // through HandleResize.
  float Width = 400, Height = 300, Scale = 1;
  TBriselWebColor Background = TBriselWebColor::White();
  bool Focused = true;
  int Invalidates = 0, FocusRequests = 0, CaretResets = 0, ImeUpdates = 0;
  // The lists keep the arguments in the order of the calls. Tests clear them before the step they
  // want to look at.
  std::vector<TBriselPosition> Rects;
  std::vector<TBriselCursorKind> Cursors;
  std::vector<std::string> Copied;
  std::vector<std::string> Events;

  // The callbacks hold a pointer to this host, which therefore has to outlive the core. The link,
  // element click and fetch handlers stay unset, so that tests can check the core with and without
  // them.
  void Attach(TBriselHtmlViewCore& C) {
    C.OnInvalidate = [this] { ++Invalidates; };
    C.OnInvalidateRect = [this](const TBriselPosition& R) { Rects.push_back(R); };
    C.OnSetCursor = [this](TBriselCursorKind K) { Cursors.push_back(K); };
    C.OnSetFocus = [this] { ++FocusRequests; };
    C.OnGetViewWidth = [this] { return Width; };
    C.OnGetViewHeight = [this] { return Height; };
    C.OnGetScaleFactor = [this] { return Scale; };
    C.OnGetBackgroundColor = [this] { return Background; };
    C.OnCopyToClipboard = [this](const std::string& T) { Copied.push_back(T); };
    C.OnIsFocused = [this] { return Focused; };
    C.OnResetCaret = [this] { ++CaretResets; };
    C.OnUpdateIme = [this] { ++ImeUpdates; };
    // Parse and scroll notices go into one list, so that their order can be compared as well as
    // their number.
    C.OnBeforeParse = [this](TComponent*) { Events.push_back("before-parse"); };
    C.OnAfterParse = [this](TComponent*) { Events.push_back("after-parse"); };
    C.OnScrollChanged = [this](TComponent*) { Events.push_back("scroll"); };
  }
  // Returns the number of whole view repaints since the last call and starts again from zero.
  // Tests call it once to drop the repaints of their own preparation.
  int Take() {
    const int N = Invalidates;
    Invalidates = 0;
    return N;
  }
};

// The core over a real canvas, painted into a bitmap of the host's size.
class HtmlViewCoreTest : public THeadlessAppTest {
 protected:
  void SetUp() override {
    StartApp(100, 100);
    // The core gets the address of the canvas and does not own it. The scrollbar tests use this to
    // put a recording canvas in its place.
    Core = std::make_unique<TBriselHtmlViewCore>(&Canvas);
    Host.Attach(*Core);
  }
  void TearDown() override {
    // The core goes first, before the headless application that provides its clock is torn down.
    Core.reset();
    THeadlessAppTest::TearDown();
  }
  std::unique_ptr<TGraphicsBitmap> Paint() {
    return PaintRect(TBriselPosition::Create(0, 0, Host.Width, Host.Height));
  }
  std::unique_ptr<TGraphicsBitmap> PaintRect(const TBriselPosition& Update) {
    // Each paint gets a fresh bitmap of the full view size, even when only a part is updated.
    // Pixels the core leaves alone stay transparent, and a test can look for that.
    auto Bitmap = TGraphicsBitmap::Create(static_cast<int32_t>(Host.Width), static_cast<int32_t>(Host.Height));
    {
      // The inner block ends the context before the bitmap is flushed and its pixels are read.
      TGraphicsContext Context(*Bitmap);
      Core->HandlePaint(BriselDCFromContext(&Context), Update);
    }
    Bitmap->Flush();
    return Bitmap;
  }
  static TRgba At(TGraphicsBitmap& B, int32_t X, int32_t Y) { return PixelAt(B.Bits(), B.Stride(), X, Y); }
  // Loads and lays out.
  void Show(const std::string& Html) {
    // Loading only builds the document. The layout is done by the first paint, so the content
    // height, element positions and scroll limits are valid only after both steps.
    Core->LoadFromString(Html, "");
    Paint();
  }

  // The core points to the canvas and its callbacks point to the host. Declared last, it would
  // also be destroyed first if TearDown had not already released it.
  TBriselCGCanvas Canvas;
  TFakeHost Host;
  std::unique_ptr<TBriselHtmlViewCore> Core;
};

TEST_F(HtmlViewCoreTest, ANewCoreHasNoDocumentAndItsDefaults) {
  TBriselHtmlViewCore& C = *Core;
  EXPECT_EQ(C.Document, nullptr);
  EXPECT_EQ(C.Zoom, 1.0);
  EXPECT_EQ(C.ScrollY, 0);
  EXPECT_TRUE(C.NeedsLayout());
  EXPECT_EQ(C.GetColorScheme(), TBriselColorScheme::bcsAuto);
  EXPECT_EQ(C.GetClickTrigger(), TBriselClickTrigger::bctMouseUp);
  EXPECT_EQ(C.Container->Canvas, &Canvas);
  // Nothing moves in a new view, so all three timers have to be off. Each is started only when
  // there is something to scroll, fade or animate.
  for (const TTimer* T : {&C.AutoScrollTimer(), &C.ScrollbarHideTimer(), &C.AnimTimer()}) EXPECT_FALSE(T->Enabled());
  EXPECT_EQ(C.AutoScrollTimer().Interval(), 50u);
  EXPECT_EQ(C.AnimTimer().Interval(), 16u);
  // The constructor connects the container to the core. Without these links, clicks, fetches and
  // animations from inside a document would not reach it.
  EXPECT_TRUE(C.Container->OnAnchorClickEvent && C.Container->OnElementClickEvent && C.Container->OnFetchUrl &&
              C.Container->OnAcquireAnimationCursor && C.Container->OnAcquireTimedCursor &&
              C.Container->OnReleaseAnimationCursor && C.Container->OnAnimationInUse);
  TBriselScrollbarSettings& S = C.Scrollbar();
  EXPECT_EQ(S.Width(), 4);
  EXPECT_EQ(S.Margin(), 2);
  EXPECT_EQ(S.MinThumbLength(), 16);
  EXPECT_EQ(S.ThumbColor(), TBriselWebColor::Create(128, 128, 128, 160));
  // An alpha of 0 makes the track invisible by default, so only the thumb shows until a track
  // colour is set.
  EXPECT_EQ(S.TrackColor().A, 0);
  // Mode 2 is the overlay bar that shows on scrolling and fades. Mode 0 draws it all the time and
  // mode 1 never, as the scrollbar tests show.
  EXPECT_EQ(S.Mode(), 2);
  S.SetWidth(4);
  EXPECT_EQ(Host.Take(), 0) << "an unchanged setting repaints nothing";
  S.SetWidth(6);
  EXPECT_EQ(Host.Take(), 1) << "a changed one repaints through the core";
  // Without text only the background is painted.
  Host.Background = TBriselWebColor::Create(0, 0, 255, 255);
  // There is no document yet, so this also shows that painting an empty core works and fills the
  // view with the host's colour.
  auto B = Paint();
  EXPECT_TRUE(PixelNear(At(*B, 200, 150), Blue, 0));
}

TEST_F(HtmlViewCoreTest, ZoomIsClampedAndAnUnchangedZoomDoesNothing) {
  Host.Scale = 2;
  const struct {
    // The zoom is kept between 0.25 and 4, and the host's scale of 2 is multiplied in afterwards:
    // 0.1 becomes 0.25, with an effective scale of 0.5. The last row leaves the zoom at 4, which
    // the checks below build on.
    double Set, Want;
  } Rows[] = {{0.1, 0.25}, {10, 4}, {1.5, 1.5}, {0.25, 0.25}, {4, 4}};
  for (const auto& R : Rows) {
    SCOPED_TRACE(R.Set);
    Core->SetZoom(R.Set);
    EXPECT_EQ(Core->Zoom, R.Want);
    EXPECT_EQ(Core->GetEffectiveScale(), R.Want * 2);
    EXPECT_EQ(Canvas.Scale(), static_cast<float>(R.Want * 2));
  }
  Show(TallPage(1000));
  ASSERT_FALSE(Core->NeedsLayout());
  Host.Take();
  Core->SetZoom(4);
  // The comparison is made after limiting: 40 becomes 4, which is already set, so nothing happens.
  Core->SetZoom(40);
  EXPECT_FALSE(Core->NeedsLayout()) << "the same zoom does not relayout";
  EXPECT_EQ(Host.Take(), 0) << "nor repaint";
  Core->SetZoom(1);
  EXPECT_TRUE(Core->NeedsLayout());
  EXPECT_EQ(Host.Take(), 1);
  // The scale callback is optional, and without it the scale counts as 1.
  Core->OnGetScaleFactor = nullptr;
  EXPECT_EQ(Core->GetEffectiveScale(), 1.0) << "the zoom alone without a scale factor";
}

TEST_F(HtmlViewCoreTest, LoadingBuildsADocumentEveryTimeWithTheViewportInCssPixels) {
  // 401 / 2 = 200.5 and 303 / 2 = 151.5: halves go to the even neighbour.
  Host.Width = 401;
  Host.Height = 303;
  Host.Scale = 2;
  Core->LoadFromString("<p id=x>Hello</p>", "/nowhere/");
  ASSERT_NE(Core->Document, nullptr);
  // Exactly one pair of events, in this order, for one load.
  EXPECT_EQ(Host.Events, (std::vector<std::string>{"before-parse", "after-parse"}));
  EXPECT_EQ(Core->Container->ViewportWidth, 200);
  EXPECT_EQ(Core->Container->ViewportHeight, 152);
  EXPECT_EQ(Core->BaseUrl, "/nowhere/");
  EXPECT_EQ(Core->Container->BaseUrl, "/nowhere/");
  EXPECT_NE(Core->Document->GetElementById("x"), nullptr);
  const TBriselDocument* First = Core->Document.get();
  // The rebuild counter shows whether a call really built the document again. The document pointer
  // alone could not, as a new document may get the address of the old one.
  const int32_t Count = Core->RebuildCount();
  Core->LoadFromString("<p id=x>Hello</p>", "/nowhere/");
  EXPECT_EQ(Core->RebuildCount(), Count + 1) << "identical text is loaded again";
  EXPECT_NE(Core->Document, nullptr);
  (void)First;

  // Equal settings do nothing; different ones rebuild.
  Core->SetBaseUrl("/nowhere/");
  Core->SetUserCss("");
  EXPECT_EQ(Core->RebuildCount(), Count + 1);
  // Each of these two calls changes a setting and rebuilds at once, so the count goes from one to
  // three above the start.
  Core->SetUserCss("p{color:red}");
  Core->SetBaseUrl("/elsewhere/");
  EXPECT_EQ(Core->RebuildCount(), Count + 3);
  EXPECT_EQ(Core->Container->BaseUrl, "/elsewhere/");

  // HandleLoaded rebuilds only when there is text.
  Core->Lines->Clear();
  // The lines were emptied directly, which rebuilds nothing by itself, and HandleLoaded finds no
  // text to build from. The count stays where it was.
  Core->HandleLoaded();
  EXPECT_EQ(Core->RebuildCount(), Count + 3);
  TStringList Text;
  Text.SetText("<b>bold</b>");
  // Setting the lines rebuilds by itself. The HandleLoaded after it then builds once more from the
  // same text.
  Core->SetLines(Text);
  EXPECT_EQ(Core->RebuildCount(), Count + 4);
  Core->HandleLoaded();
  EXPECT_EQ(Core->RebuildCount(), Count + 5);
  // Empty text: no document, nothing built, the view repainted.
  Host.Take();
  Core->LoadFromString("", "");
  EXPECT_EQ(Core->Document, nullptr);
  // At least one repaint, as the old content has to disappear. The exact number is left open.
  EXPECT_GE(Host.Take(), 1);
}

TEST_F(HtmlViewCoreTest, AFolderBaseUrlLetsTheDocumentReadImagesFromThere) {
  TTempHome Temp;
  const std::string Folder = Temp.Home();
  {
    // A blue 2 × 2 PNG beside the page.
    const uint8_t Pixels[16] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    // The pixel bytes are in the order blue, green, red, alpha, so 255, 0, 0, 255 is opaque blue,
    // as the probe below confirms.
    TMemoryStream Png;
    TBriselCanvas::WritePNGStream(Png, Pixels, 2, 2, 8);
    Png.SaveToFile(Folder + "/blue.png");
  }
  // The three possible colours tell the outcomes apart: blue means the image was read, white that
  // the rule applied without an image, and red that the added rule did not apply at all.
  const std::string Html = TallPage(1000, "<style>#top{background:url(blue.png)}</style>");
  Core->LoadFromString(Html, Folder + "/");
  // The folder is kept without the slash that ends the base address. A base given without one
  // leads to the same folder, as the last lines check.
  EXPECT_EQ(Core->Container->BaseFolder(), Folder);
  auto B = Paint();
  EXPECT_TRUE(PixelNear(At(*B, 10, 10), Blue, 0)) << "the image came from the folder";
  // A URL base is no folder: nothing is read from the file system.
  Core->LoadFromString(Html, "https://example.invalid/");
  EXPECT_EQ(Core->Container->BaseFolder(), "");
  B = Paint();
  EXPECT_TRUE(PixelNear(At(*B, 10, 10), White, 0)) << "no image (the shorthand cleared the colour)";
  Core->SetBaseUrl(Folder);
  EXPECT_EQ(Core->Container->BaseFolder(), Folder);
}

TEST_F(HtmlViewCoreTest, BinaryTextRaisesAndLeavesAnEmptyView) {
  Show(TallPage(1000));
  ASSERT_NE(Core->Document, nullptr);
  // The exception is caught by hand because its message is checked too, not only its type.
  try {
    Core->LoadFromString(std::string("<p>text\x01\x02</p>", 11), "");
    FAIL() << "no exception";
  } catch (const EBriselBinaryContent& E) {
    EXPECT_STREQ(E.what(), "Binary content");
  }
  // The load drops the old document before it refuses the new text. A caller that catches the
  // exception has an empty view and not the previous page.
  EXPECT_EQ(Core->Document, nullptr) << "the previous document is gone too";
  auto B = Paint();
  EXPECT_TRUE(PixelNear(At(*B, 10, 10), White, 0)) << "only the background";
}

TEST_F(HtmlViewCoreTest, AStandaloneSvgIsFittedIntoTheViewWithoutParseEvents) {
  Host.Width = 200;
  Host.Height = 100;
  // The text starts with an svg element and not with HTML, so the core makes a renderer for it and
  // builds no document.
  Core->LoadFromString(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill="red"/></svg>)",
      "");
  EXPECT_EQ(Core->Document, nullptr);
  ASSERT_NE(Core->SvgRenderer(), nullptr);
  EXPECT_TRUE(Host.Events.empty()) << "no parse events for SVG";
  EXPECT_EQ(Core->SvgCursor(), nullptr) << "a still picture has no cursor";
  // A background unlike the picture shows where the picture ends. The 10 × 10 drawing grows by the
  // smaller factor, 100 / 10 = 10, and lies centred from x = 50 to 150 in a view 200 wide.
  Host.Background = TBriselWebColor::Create(0, 0, 255, 255);
  auto B = Paint();
  EXPECT_TRUE(PixelNear(At(*B, 100, 50), Red, 2)) << "scaled up into the view";
  EXPECT_TRUE(PixelNear(At(*B, 100, 5), Red, 2));
  EXPECT_TRUE(PixelNear(At(*B, 5, 50), Blue, 2)) << "the background beside it";

  // An animated SVG plays through a cursor without an owner; a new text releases it.
  Core->LoadFromString(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">
      <rect width="10" height="10" fill="red"><set attributeName="fill" to="lime" begin="1s"/></rect></svg>)",
                       "");
  // The animation makes the core acquire a cursor for the picture. No element belongs to it, so
  // its owner is null and a tick cannot work out a rectangle to repaint.
  ASSERT_NE(Core->SvgCursor(), nullptr);
  EXPECT_EQ(Core->SvgCursor()->Owner, nullptr);
  EXPECT_EQ(Core->AnimCursors().size(), 1u);
  EXPECT_TRUE(Core->AnimTimer().Enabled());
  // The clock moves to the moment at which the colour changes. Nothing runs by itself here: the
  // tick and the paint are called by hand.
  Backend->Advance(1000);
  Host.Take();
  Core->DoAnimationTick();
  EXPECT_EQ(Host.Take(), 1) << "an owner-less cursor repaints the whole view";
  B = Paint();
  EXPECT_TRUE(PixelNear(At(*B, 100, 50), Lime, 2)) << "the picture at the cursor's time";
  // An HTML text replaces the picture. Its cursor has to be released with it, and as it was the
  // only one, the timer stops too.
  Core->LoadFromString("<p>x</p>", "");
  EXPECT_EQ(Core->SvgCursor(), nullptr);
  EXPECT_TRUE(Core->AnimCursors().empty());
  EXPECT_FALSE(Core->AnimTimer().Enabled());
}

TEST_F(HtmlViewCoreTest, PaintLaysOutDrawsScrolledAndScrollingIsLimited) {
  Core->LoadFromString(TallPage(1000), "");
  EXPECT_TRUE(Core->NeedsLayout());
  // The content height is unknown before the layout, so there is no upper limit to apply yet. The
  // lower limit of 0 holds at all times.
  Core->SetScrollY(5000);
  EXPECT_EQ(Core->ScrollY, 5000) << "before the first layout the offset is not limited from above";
  Core->SetScrollY(-3);
  EXPECT_EQ(Core->ScrollY, 0) << "negative is 0";
  // Drops the events of the two calls above, so that only those of the paint are counted.
  Host.Events.clear();
  auto B = Paint();
  EXPECT_FALSE(Core->NeedsLayout());
  EXPECT_EQ(Core->ContentHeight(), 1000);
  EXPECT_EQ(Host.Events, (std::vector<std::string>{"scroll"})) << "the content height changed";
  // Row 99 is the last one of the red block and row 100 the first one below it, so an error of a
  // single pixel would show.
  EXPECT_TRUE(PixelNear(At(*B, 50, 99), Red, 0));
  EXPECT_TRUE(PixelNear(At(*B, 50, 100), White, 0));

  Host.Events.clear();
  Core->SetScrollY(5000);
  EXPECT_EQ(Core->ScrollY, 700) << "content 1000 minus view 300";
  EXPECT_EQ(Host.Events, (std::vector<std::string>{"scroll"}));
  Core->SetScrollY(700);
  EXPECT_EQ(Host.Events.size(), 1u) << "no change, no event";
  // Scrolled by 60, the block of 100 pixels ends at 100 - 60 = 40. Row 39 is still red and row 40
  // no longer is.
  Core->SetScrollY(60);
  B = Paint();
  EXPECT_TRUE(PixelNear(At(*B, 50, 39), Red, 0)) << "the block moved up by the offset";
  EXPECT_TRUE(PixelNear(At(*B, 50, 40), White, 0));

  // Only the update rectangle is painted.
  Host.Background = TBriselWebColor::Create(0, 0, 255, 255);
  Core->SetScrollY(0);
  // Only rows 150 to 199 are to be painted. The blocks there have no background of their own, so
  // the blue of the host shows through.
  B = PaintRect(TBriselPosition::Create(0, 150, 400, 50));
  EXPECT_TRUE(PixelNear(At(*B, 50, 160), Blue, 0));
  EXPECT_EQ(At(*B, 50, 50).A, 0) << "outside the update rectangle nothing is drawn";
}

TEST_F(HtmlViewCoreTest, ResizingRelayoutsOnlyForANewSizeAndTheOffsetFollowsShorterContent) {
  // Narrow views make the page 2000 high; wide ones 1000.
  Host.Width = 200;
  // At a width of 200 the media query matches and the red block is 1100 high: 1100 + 900 = 2000.
  Show(TallPage(1000, "<style>@media (max-width: 300px) { #top { height: 1100px } }</style>"));
  EXPECT_EQ(Core->ContentHeight(), 2000);
  // This call and the paint settle the core at the present size, so that the second HandleResize
  // below finds nothing new.
  Core->HandleResize();
  Paint();
  Core->SetScrollY(1500);
  ASSERT_EQ(Core->ScrollY, 1500);
  Host.Take();
  Core->HandleResize();
  EXPECT_FALSE(Core->NeedsLayout()) << "the same size and scale only clamps";
  EXPECT_EQ(Host.Take(), 0);

  Host.Width = 400;
  Core->HandleResize();
  EXPECT_TRUE(Core->NeedsLayout());
  // The container learns the new width at once, while the layout waits for the next paint.
  EXPECT_EQ(Core->Container->ViewportWidth, 400);
  Host.Events.clear();
  auto B = Paint();
  EXPECT_EQ(Core->ContentHeight(), 1000) << "the media query no longer matches";
  // The offset was 1500, but the page is now 1000 high in a view of 300, so the paint lowers it to
  // 700.
  EXPECT_EQ(Core->ScrollY, 700) << "the offset drops to the new largest one";
  EXPECT_EQ(Host.Events, (std::vector<std::string>{"scroll", "scroll"})) << "height, then offset";
}

TEST_F(HtmlViewCoreTest, TheColorSchemeReevaluatesMediaQueries) {
  // The light scheme is set first so that the start does not depend on what the automatic choice
  // gives.
  Core->SetColorScheme(TBriselColorScheme::bcsLight);
  Show(TallPage(1000, "<style>@media (prefers-color-scheme: dark) { #top { background: #00f } }</style>"));
  auto B = Paint();
  EXPECT_TRUE(PixelNear(At(*B, 10, 10), Red, 0));
  Core->SetColorScheme(TBriselColorScheme::bcsDark);
  EXPECT_EQ(Core->GetColorScheme(), TBriselColorScheme::bcsDark);
  // A new scheme can switch rules on or off, so the old layout counts as out of date until the
  // next paint.
  EXPECT_TRUE(Core->NeedsLayout());
  B = Paint();
  EXPECT_TRUE(PixelNear(At(*B, 10, 10), Blue, 0));
  Host.Take();
  Core->SetColorScheme(TBriselColorScheme::bcsDark);
  EXPECT_EQ(Host.Take(), 0) << "the same scheme does nothing";
  Core->SetClickTrigger(TBriselClickTrigger::bctMouseDown);
  // The click trigger is passed on to the container, where the document's side of the press
  // handling can see it.
  EXPECT_EQ(Core->Container->ClickTrigger, TBriselClickTrigger::bctMouseDown);
}

TEST_F(HtmlViewCoreTest, AParseHandlerThatLoadsOtherTextWins) {
  int Outer = 0;
  Core->OnBeforeParse = [&](TComponent*) {
    // The handler runs for the inner load too, and the counter stops it from loading again without
    // end. The inner load finishes completely while the outer one is still waiting for its handler
    // to return.
    if (Outer++ == 0) Core->LoadFromString("<p id=inner>inner</p>", "");
  };
  int After = 0;
  Core->OnAfterParse = [&](TComponent*) { ++After; };
  Core->LoadFromString("<p id=outer>outer</p>", "");
  ASSERT_NE(Core->Document, nullptr);
  EXPECT_NE(Core->Document->GetElementById("inner"), nullptr);
  EXPECT_EQ(Core->Document->GetElementById("outer"), nullptr);
  // The outer build must notice that a newer text has been loaded and give up. If it went on, it
  // would replace the inner document and raise a second event.
  EXPECT_EQ(After, 1) << "only the inner build finished";
}

TEST_F(HtmlViewCoreTest, ALoadFromALinkHandlerKeepsTheOldDocumentUntilTheDispatchEnds) {
  Show(TallPage(1000));
  // These raw pointers are used again after the new load. They stay valid only because the old
  // document is kept until the running dispatch ends.
  TBriselDocument* Old = Core->Document.get();
  TBriselElement* OldTop = Old->GetElementById("top");
  bool Checked = false;
  Core->OnAnchorClick = [&](TComponent* Sender, TBriselElement* Element, const std::string& Url) {
    EXPECT_EQ(Sender, Core->Owner);
    EXPECT_EQ(Element, OldTop);
    EXPECT_EQ(Url, "https://example.invalid/next");
    // Loading here makes a new current document while the element that was clicked is still in use
    // further up the call stack. Freeing the old tree at once would leave that caller with a
    // dangling pointer.
    Core->LoadFromString("<p id=next>next</p>", "");
    EXPECT_EQ(Core->RetiredCount(), 1u) << "retired, not freed";
    EXPECT_EQ(Old->GetElementById("top"), OldTop) << "the old document is still usable";
    Checked = true;
  };
  // The paint is a dispatch: a link activated from inside it runs within the bracket.
  Core->OnBeforePaint = [&](TComponent*) {
    // Checked limits the click to one, as the handler sets it.
    if (!Checked) Core->DoAnchorClick(OldTop, "https://example.invalid/next");
  };
  auto B = Paint();
  EXPECT_TRUE(Checked);
  // The retired list is emptied once the outermost dispatch returns. From here on Old and OldTop
  // must not be used.
  EXPECT_EQ(Core->RetiredCount(), 0u) << "freed when the dispatch returned";
  EXPECT_EQ(Core->DispatchDepth(), 0);
  ASSERT_NE(Core->Document, nullptr);
  EXPECT_NE(Core->Document->GetElementById("next"), nullptr);
  EXPECT_FALSE(Core->NeedsLayout()) << "the new document was laid out in the same paint";
}

TEST_F(HtmlViewCoreTest, AnExceptionInsidePaintStillEndsThePaintAndTheDispatch) {
  TRecordingCanvas Recording;
  TBriselHtmlViewCore C(&Recording);
  Host.Attach(C);
  // Replaced after Attach, which would otherwise overwrite it. The background is asked for during
  // a paint, so the exception leaves the core between the start and the end of painting.
  C.OnGetBackgroundColor = []() -> TBriselWebColor { throw std::runtime_error("host gone"); };
  EXPECT_THROW(C.HandlePaint(7, TBriselPosition::Create(0, 0, 10, 10)), std::runtime_error);
  // The 7 is the device context passed in. The matching EndPaint must come even when the paint
  // fails, or the canvas would stay in the middle of it.
  EXPECT_EQ(Recording.Calls, (std::vector<std::string>{"BeginPaint(7)", "EndPaint()"}));
  // The depth has to return to zero too. Left at one, the core would go on behaving as if a
  // dispatch were running, and retired documents would wait for its end.
  EXPECT_EQ(C.DispatchDepth(), 0);
}

TEST_F(HtmlViewCoreTest, InDocumentLinksScrollAndOtherLinksGoToTheHandler) {
  Show(TallPage(2000, "<div style='height:300px'></div><p id='a b'>spaced</p><p><a name=named>named</a></p>"
                      "<div style='height:1000px'></div><p id=end>end</p>"));
  // Taken from the layout and not computed by hand, as it depends on the 300 pixel block and on
  // paragraph margins. The id contains a space, which the link writes as %20.
  const float Spaced = TBriselHtmlViewCore::ElementDocBounds(Core->Document->GetElementById("a b")).Y;
  ASSERT_GT(Spaced, 2000);
  std::vector<std::string> Links;
  Core->OnAnchorClick = [&](TComponent*, TBriselElement*, const std::string& Url) { Links.push_back(Url); };
  // The rows run in order on one view. The missing name expects the offset of the row before it,
  // because it must leave the view where it is.
  const struct {
    const char* Url;
    float Scroll;
    const char* Why;
  } Rows[] = {
      {"#top", 0, "the first block"},
      {"#a%20b", Spaced, "the percent-decoded id when no id equals the encoded text"},
      {"#missing", Spaced, "a name that names nothing neither scrolls nor reaches the handler"},
      {"#named", TBriselHtmlViewCore::ElementDocBounds(Core->Document->FindAnchorTarget("named")).Y,
       "an a element's name"},
      {"#end", Core->ContentHeight() - 300, "limited to the largest offset"},
  };
  for (const auto& R : Rows) {
    SCOPED_TRACE(R.Why);
    // The jump needs only the address, so no element is passed.
    Core->DoAnchorClick(nullptr, R.Url);
    EXPECT_EQ(Core->ScrollY, R.Scroll);
  }
  EXPECT_TRUE(Links.empty());
  // These do not count as jumps inside the document: a lone #, an empty address, a page name
  // before the # and a full address. Each reaches the handler unchanged.
  for (const char* Url : {"#", "", "page.html#x", "https://example.invalid/"}) Core->DoAnchorClick(nullptr, Url);
  EXPECT_EQ(Links, (std::vector<std::string>{"#", "", "page.html#x", "https://example.invalid/"}));

  // After a jump the wheel rests for 200 ms.
  Core->DoAnchorClick(nullptr, "#top");
  // The time of the jump is noted so that wheel events still arriving from an earlier gesture do
  // not move the view off the target.
  EXPECT_EQ(Core->AnchorJumpTime(), Backend->NowMs());
  Backend->Advance(199);
  // The wheel event is reported as used although nothing scrolls, so the host does not pass it on.
  EXPECT_TRUE(Core->HandleMouseWheel(-120, false, 10, 10));
  EXPECT_EQ(Core->ScrollY, 0) << "swallowed";
  Backend->Advance(1);
  // At exactly 200 ms the rest is over. This event scrolls by one notch and sets the noted time
  // back to zero.
  Core->HandleMouseWheel(-120, false, 10, 10);
  EXPECT_EQ(Core->ScrollY, 40);
  EXPECT_EQ(Core->AnchorJumpTime(), 0u);
}

TEST_F(HtmlViewCoreTest, ElementClicksAndFetchesReachTheHandlersWithTheOwner) {
  TComponent Owner(nullptr);
  Core->Owner = &Owner;
  EXPECT_FALSE(Core->DoElementClick(nullptr)) << "unhandled without a handler";
  Core->OnElementClick = [&](TComponent* Sender, TBriselElement*) { return Sender == &Owner; };
  // The call goes through the container's callback and not straight to the core, so it checks the
  // link between them as well as the sender.
  EXPECT_TRUE(Core->Container->OnElementClick(nullptr));
  bool Success = true;
  TMemoryStream Data;
  // Success is passed by reference with true in it. It comes back unchanged, as no handler was
  // there to set it.
  Core->DoFetchUrl("https://example.invalid/a.css", Data, Success);
  EXPECT_TRUE(Success) << "left alone without a handler";
  Core->OnFetchUrl = [&](void* Sender, const std::string& Url, TStream& S, bool& Ok) {
    // The handler reports through Ok whether it got the expected sender and address. Success is
    // false before the call, so a handler that never ran would fail the check.
    Ok = Sender == &Owner && Url == "https://example.invalid/a.css";
    S.Write("x", 1);
  };
  Success = false;
  Core->DoFetchUrl("https://example.invalid/a.css", Data, Success);
  EXPECT_TRUE(Success);
  EXPECT_EQ(Data.Size(), 1);
}

TEST_F(HtmlViewCoreTest, RepaintRectanglesAreScaledAndMovedByTheOffset) {
  Host.Scale = 2;
  Show(TallPage(2000));
  Core->SetScrollY(10);
  Host.Rects.clear();
  Core->InvalidateRect(TBriselPosition::Create(10, 20, 30, 40));
  Core->InvalidateScreenRect(TBriselPosition::Create(1, 2, 3, 4));
  // The first rectangle is in document coordinates: y is (20 - 10) × 2 = 20, x is 10 × 2 = 20, and
  // the size is doubled. The second is relative to the view, so it is scaled without the offset: 2
  // × 2 = 4.
  ASSERT_EQ(Host.Rects.size(), 2u);
  EXPECT_EQ(Host.Rects[0].X, 20);
  EXPECT_EQ(Host.Rects[0].Y, 20);
  EXPECT_EQ(Host.Rects[0].Width, 60);
  EXPECT_EQ(Host.Rects[0].Height, 80);
  EXPECT_EQ(Host.Rects[1].Y, 4);
  Core->OnInvalidateRect = nullptr;
  Host.Take();
  Core->InvalidateRect(TBriselPosition::Create(10, 20, 30, 40));
  EXPECT_EQ(Host.Take(), 1) << "the whole view without a rectangle callback";
  // A null element gives an empty rectangle, so callers need not check for it first.
  EXPECT_EQ(TBriselHtmlViewCore::ElementDocBounds(nullptr).Width, 0);
}

TEST_F(HtmlViewCoreTest, TheCssCursorNameMapsToACursorKind) {
  // Names are compared exactly: a capital letter, an unknown name and an empty one all fall back
  // to kind 0, the default cursor.
  const struct {
    const char* Name;
    TBriselCursorKind Kind;
  } Rows[] = {{"pointer", 1}, {"text", 2}, {"crosshair", 3}, {"move", 4}, {"Pointer", 0}, {"auto", 0}, {"", 0}};
  for (const auto& R : Rows) {
    // Set directly in place of a pointer movement over an element with that cursor.
    Core->Container->Cursor = R.Name;
    Core->UpdateCursorFromCss();
    ASSERT_FALSE(Host.Cursors.empty());
    EXPECT_EQ(Host.Cursors.back(), R.Kind) << R.Name;
  }
  Show(TallPage(1000));
  Host.Cursors.clear();
  Core->HandleMouseLeave();
  EXPECT_EQ(Host.Cursors, (std::vector<TBriselCursorKind>{0})) << "leaving shows the default cursor";
}

TEST_F(HtmlViewCoreTest, KeysScrollZoomAndConsumeTheCommandShortcuts) {
  Show(TallPage(1000));
  using enum TShiftStateEnum;
  // The largest offset is 1000 - 300 = 700. The page keys move by the view height of 300 and the
  // arrows by 40, both kept between 0 and 700. Used says whether the core consumed the key: the
  // arrow up at offset 0 is consumed although nothing moves, while the left arrow and the tab key
  // go back to the host.
  const struct {
    uint16_t Key;
    bool Command;
    float Before, After;
    bool Used;
  } Rows[] = {
      {VK_END, false, 0, 700, true},      {VK_HOME, false, 500, 0, true},    {VK_NEXT, false, 100, 400, true},
      {VK_NEXT, false, 600, 700, true},   {VK_PRIOR, false, 400, 100, true}, {VK_PRIOR, false, 100, 0, true},
      {VK_DOWN, false, 0, 40, true},      {VK_UP, false, 40, 0, true},       {VK_UP, false, 0, 0, true},
      {VK_DOWN, false, 690, 700, true},   {VK_A, true, 10, 10, true},        {VK_C, true, 10, 10, true},
      {VK_A, false, 10, 10, false},       {VK_LEFT, false, 10, 10, false},   {VK_TAB, false, 10, 10, false},
  };
  for (const auto& R : Rows) {
    SCOPED_TRACE(std::to_string(R.Key) + (R.Command ? " with Command" : ""));
    Core->SetScrollY(R.Before);
    // Whether the shortcut key is down comes as a separate argument besides the shift state, so a
    // caller has to keep the two in agreement.
    EXPECT_EQ(Core->HandleKeyDown(R.Key, R.Command ? TShiftState{ssCtrl, ssMeta} : TShiftState{}, R.Command), R.Used);
    EXPECT_EQ(Core->ScrollY, R.After);
  }
  // Command+A selected the page's white space only (it has no words), so Command+C left the
  // clipboard alone.
  EXPECT_TRUE(Host.Copied.empty()) << "a selection without text copies nothing";
  // The paragraph gives the page something to copy. The blocks before it contribute no text.
  Show(TallPage(1000, "<p>Ping loss 2%</p>"));
  EXPECT_TRUE(Core->HandleKeyDown(VK_A, TShiftState{ssCtrl, ssMeta}, true));
  EXPECT_TRUE(Core->HandleKeyDown(VK_C, TShiftState{ssCtrl, ssMeta}, true));
  EXPECT_EQ(Host.Copied, (std::vector<std::string>{"Ping loss 2%\n"})) << "a paragraph ends with its line break";
  Core->SetZoom(2);
  // Command+0 takes the zoom back to 1.
  EXPECT_TRUE(Core->HandleKeyDown(VK_0, TShiftState{ssCtrl, ssMeta}, true));
  EXPECT_EQ(Core->Zoom, 1.0);
  // A key scroll shows the overlay scrollbar and starts its fade.
  Core->SetScrollY(0);
  Core->HandleKeyDown(VK_DOWN, {}, false);
  EXPECT_EQ(Core->ScrollbarOpacity(), 1);
  EXPECT_TRUE(Core->ScrollbarHideTimer().Enabled());
}

TEST_F(HtmlViewCoreTest, TheWheelScrollsFortyPixelsPerNotchAndZoomsWithControl) {
  // A notch is 120 units and a negative amount scrolls down. From 40, half a notch adds 20, and
  // two notches up would go to 60 - 80, which becomes 0.
  Show(TallPage(1000));
  EXPECT_TRUE(Core->HandleMouseWheel(-120, false, 10, 10));
  EXPECT_EQ(Core->ScrollY, 40);
  Core->HandleMouseWheel(-60, false, 10, 10);
  EXPECT_EQ(Core->ScrollY, 60) << "half a notch, half the step";
  Core->HandleMouseWheel(240, false, 10, 10);
  EXPECT_EQ(Core->ScrollY, 0) << "limited at the top";
  Core->HandleMouseWheel(-120 * 100, false, 10, 10);
  EXPECT_EQ(Core->ScrollY, 700) << "limited at the end";

  // With Control held, a notch multiplies the zoom by 1.1 and a notch the other way divides by it.
  // The limits still hold: 3.9 × 1.1 = 4.29 becomes 4, and 0.26 / 1.1, about 0.236, becomes 0.25.
  const struct {
    double From;
    int32_t Delta;
    double Want;
  } Rows[] = {
      {0.91, 120, 1.0},                    // 1.001 snaps to 1
      {1.0, 120, 1.1},    {1.0, -120, 1.0 / 1.1}, {1.1, -120, 1.0},  // 1.1 / 1.1 lands in the snap band
      {3.9, 120, 4.0},    {0.26, -120, 0.25},
  };
  for (const auto& R : Rows) {
    SCOPED_TRACE(R.From);
    Core->SetZoom(R.From);
    EXPECT_TRUE(Core->HandleMouseWheel(R.Delta, true, 10, 10));
    EXPECT_DOUBLE_EQ(Core->Zoom, R.Want);
  }
}

// The scrollbar on the recording canvas: its exact calls.
class HtmlViewScrollbarTest : public HtmlViewCoreTest {
 protected:
  void SetUp() override {
    HtmlViewCoreTest::SetUp();
    // The core of the base class was made for the real canvas. It is replaced by one on the
    // recording canvas, to which the host then has to be attached anew.
    Core.reset();
    Core = std::make_unique<TBriselHtmlViewCore>(&Recording);
    Host.Attach(*Core);
    Core->LoadFromString(TallPage(1200), "");
    // The first paint does the layout. Without it the content height would be unknown and there
    // would be no scrollbar to test.
    PaintRecorded();
    ASSERT_EQ(Core->ContentHeight(), 1200);
  }
  // Paints the whole view and returns only the calls that belong to the scrollbar. They are known
  // by their x of 394, which is the view width 400 less the margin 2 and the bar width 4, so the
  // filter works only for the default width, margin and view.
  std::vector<std::string> PaintRecorded() {
    Recording.Calls.clear();
    Core->HandlePaint(1, TBriselPosition::Create(0, 0, Host.Width, Host.Height));
    std::vector<std::string> Bar;
    for (const std::string& C : Recording.Calls)
      if (C.starts_with("FillRoundedRect(394") || C.starts_with("FillRect(394")) Bar.push_back(C);
    return Bar;
  }
  // This member is destroyed before those of the base class, among them the core that points to
  // it. The base TearDown releases the core earlier, which makes the order right.
  TRecordingCanvas Recording;
};

TEST_F(HtmlViewScrollbarTest, GeometryAndDrawingFollowTheOffsetAndTheOpacity) {
  // View 300, content 1200: track 296 from y 2, thumb 300 / 1200 × 296 = 74 long.
  const TBriselPosition Strip = Core->GetScrollbarStripRect(400, 300);
  // The strip is the bar with its margin on both sides, 4 + 2 × 2 = 8 pixels, at the right edge:
  // 400 - 8 = 392. It runs over the full height, unlike the track.
  EXPECT_EQ(Strip.X, 392);
  EXPECT_EQ(Strip.Width, 8);
  EXPECT_EQ(Strip.Height, 300);
  EXPECT_TRUE(PaintRecorded().empty()) << "an overlay scrollbar at opacity 0 is not drawn";
  // Mode 0 draws the bar at full strength whatever the opacity of the overlay is. The alpha of 160
  // appears as A0.
  Core->Scrollbar().SetMode(0);
  EXPECT_EQ(PaintRecorded(), (std::vector<std::string>{"FillRoundedRect(394,2,4,74,2,#808080A0)"}));
  Core->SetScrollY(900);  // the end: the thumb's top is 2 + 296 - 74
  Core->Scrollbar().SetTrackColor(TBriselWebColor::Create(0, 0, 0, 100));
  EXPECT_EQ(PaintRecorded(),
            (std::vector<std::string>{"FillRect(394,2,4,296,#00000064)", "FillRoundedRect(394,224,4,74,2,#808080A0)"}));
  Core->Scrollbar().SetMode(2);
  // The key moves the offset from 900 to 860 and sets the opacity to 1. The thumb top is then 2 +
  // 860 / 900 × 222 = 214.13, where 222 is the track of 296 less the thumb of 74.
  Core->HandleKeyDown(VK_UP, {}, false);
  // Five of the ten fading steps, each taking a tenth off the opacity.
  for (int I = 0; I < 5; ++I) Core->DoScrollbarHideTimer();
  // Half faded: alpha 160 × 0.5 = 80 and 100 × 0.5 = 50 (float steps land just below a half).
  EXPECT_EQ(PaintRecorded(), (std::vector<std::string>{"FillRect(394,2,4,296,#00000032)",
                                                       "FillRoundedRect(394,214.13333129882812,4,74,2,#80808050)"}));
  Core->Scrollbar().SetMode(1);
  EXPECT_TRUE(PaintRecorded().empty()) << "mode 1 never draws";
  // Content no taller than the view: no scrollbar in any mode.
  Core->Scrollbar().SetMode(0);
  // A view as high as the content leaves nothing to scroll, so even the mode that draws the bar
  // all the time has nothing to draw.
  Host.Height = 1200;
  Core->HandleResize();
  EXPECT_TRUE(PaintRecorded().empty());
}

TEST_F(HtmlViewScrollbarTest, AnOverlayScrollbarShowsOnTheWheelAndFadesInTenSteps) {
  Core->HandleMouseWheel(-120, false, 10, 10);
  EXPECT_EQ(Core->ScrollY, 40);
  EXPECT_EQ(Core->ScrollbarOpacity(), 1);
  EXPECT_TRUE(Core->ScrollbarHideTimer().Enabled());
  EXPECT_EQ(Core->ScrollbarHideTimer().Interval(), 50u);
  Host.Rects.clear();
  int Steps = 0;
  // The timer handler is called by hand until it switches its timer off. The limit of 20 keeps a
  // fade that never ends from hanging the test.
  while (Core->ScrollbarHideTimer().Enabled() && Steps < 20) {
    Core->DoScrollbarHideTimer();
    ++Steps;
  }
  EXPECT_EQ(Steps, 10) << "500 ms";
  EXPECT_EQ(Core->ScrollbarOpacity(), 0);
  ASSERT_EQ(Host.Rects.size(), 10u) << "each step repaints the strip";
  // Only the strip at the right edge is repainted, not the whole view.
  EXPECT_EQ(Host.Rects[0].X, 392);

  // The pointer resting over the strip holds it.
  Core->HandleMouseWheel(-120, false, 10, 10);
  Core->HandleMouseMove(395, 100);
  // The pointer at x = 395 is over the strip, which begins at 392. Being hot stops the fade that
  // the wheel had just started.
  EXPECT_TRUE(Core->ScrollbarHot());
  EXPECT_FALSE(Core->ScrollbarHideTimer().Enabled());
  Core->HandleMouseWheel(-120, false, 395, 100);
  EXPECT_FALSE(Core->ScrollbarHideTimer().Enabled()) << "no fade under the pointer";
  // The zone begins at 400 - 16 = 384, further left than the visible strip, which makes the narrow
  // bar easier to catch.
  Core->HandleMouseMove(384, 100);
  EXPECT_TRUE(Core->ScrollbarHot()) << "the hot zone is at least 16 pixels wide";
  Core->HandleMouseMove(300, 100);
  EXPECT_FALSE(Core->ScrollbarHot());
  EXPECT_TRUE(Core->ScrollbarHideTimer().Enabled()) << "leaving the strip starts the fade";
  Core->HandleMouseMove(395, 100);
  // Leaving the view counts as leaving the strip. Without this the bar would stay visible, since
  // no further pointer movement arrives.
  Core->HandleMouseLeave();
  EXPECT_FALSE(Core->ScrollbarHot());
  EXPECT_TRUE(Core->ScrollbarHideTimer().Enabled());
}

TEST_F(HtmlViewScrollbarTest, PressesOnTheStripPageOrDragTheThumb) {
  Core->Scrollbar().SetMode(0);
  // Thumb 2..76 at offset 0. Below it: one view height down, not to the press point.
  Core->HandleMouseDown(true, false, 395, 250);
  EXPECT_EQ(Core->ScrollY, 300);
  // A press on the strip belongs to the scrollbar alone. If it went on to the document, it would
  // start a text selection under the bar.
  EXPECT_FALSE(Core->Selecting()) << "the document saw nothing";
  Core->HandleMouseUp(true, 395, 250);
  // At 850 the thumb covers about 212 to 286, so a press at 290 is below it. A full page down
  // would give 1150, beyond the largest offset of 900.
  Core->SetScrollY(850);
  Core->HandleMouseDown(true, false, 395, 290);
  EXPECT_EQ(Core->ScrollY, 900) << "limited to the end";
  // The thumb now starts at 224, so a press at 5 is above it and takes one page off: 900 - 300 =
  // 600.
  Core->HandleMouseDown(true, false, 395, 5);
  EXPECT_EQ(Core->ScrollY, 600) << "above the thumb: one view height up";

  // Drag: the thumb (top 2 + 600 / 900 × 222 = 150) is grabbed 10 pixels below its top.
  Core->HandleMouseDown(true, false, 395, 160);
  // A press inside the thumb scrolls nothing by itself. It starts a drag, which remembers where
  // the thumb was taken hold of.
  ASSERT_TRUE(Core->ThumbDragging());
  Core->HandleMouseMove(395, 160 - 111);  // the thumb top moves to 39: offset 37 / 222 × 900
  EXPECT_FLOAT_EQ(Core->ScrollY, 150);
  // The offset is limited as the pointer goes on, and the drag stays active outside the view.
  Core->HandleMouseMove(395, 2000);
  EXPECT_EQ(Core->ScrollY, 900) << "dragged past the track's end: the largest offset";
  // Only the height of the pointer matters during a drag. It may leave the strip sideways, here to
  // x = 10, without letting go of the thumb.
  Core->HandleMouseMove(10, -500);
  EXPECT_EQ(Core->ScrollY, 0);
  Core->HandleMouseUp(true, 10, 10);
  EXPECT_FALSE(Core->ThumbDragging());

  // Mode 1: the strip takes no presses; they go to the document and may start a selection.
  Core->Scrollbar().SetMode(1);
  // The same place that paged the view in mode 0 now belongs to the page below it.
  Core->HandleMouseDown(true, false, 395, 250);
  EXPECT_FALSE(Core->ThumbDragging());
  EXPECT_TRUE(Core->Selecting());
  EXPECT_EQ(Core->ScrollY, 0);
  Core->HandleMouseUp(true, 395, 250);

  // Content as tall as the view: a drag ends at the first move.
  Core->Scrollbar().SetMode(0);
  Core->HandleMouseDown(true, false, 395, 10);
  ASSERT_TRUE(Core->ThumbDragging());
  // The host becomes higher in the middle of the drag, without a call to HandleResize. The move
  // finds no distance left to scroll, has nothing to turn the thumb position into, and ends the
  // drag.
  Host.Height = 1200;
  Core->HandleMouseMove(395, 50);
  EXPECT_FALSE(Core->ThumbDragging());
}

TEST_F(HtmlViewCoreTest, PressesFocusTheHostAndStartASelectionUnlessClicksComeOnThePress) {
  Show(TallPage(1000));
  // The first argument tells whether it is the left button, and here it is another one.
  Core->HandleMouseDown(false, false, 10, 10);
  EXPECT_EQ(Host.FocusRequests, 1) << "every button takes the focus";
  EXPECT_FALSE(Core->Selecting()) << "only the left button goes on";
  Core->HandleMouseDown(true, false, 10, 10);
  // A press only prepares a selection. It selects nothing until the pointer moves, and no word,
  // because this is not a double click.
  EXPECT_TRUE(Core->Selecting());
  EXPECT_TRUE(Core->SelectionArmed());
  EXPECT_FALSE(Core->WordSelecting());
  Core->HandleMouseUp(true, 10, 10);
  EXPECT_FALSE(Core->Selecting());
  // With this setting the click is delivered on the press. A selection started by the same press
  // would get in the way of whatever the click did.
  Core->SetClickTrigger(TBriselClickTrigger::bctMouseDown);
  Core->HandleMouseDown(true, false, 10, 10);
  EXPECT_FALSE(Core->Selecting()) << "a press that delivered the click starts no selection";
  EXPECT_FALSE(Core->SelectionArmed());
  Core->HandleMouseUp(true, 10, 10);
  Core->LoadFromString("", "");
  Core->HandleMouseDown(true, false, 10, 10);
  // Four presses so far, one for each button press in this test. The last one asks for the focus
  // even though there is no document any more.
  EXPECT_EQ(Host.FocusRequests, 4);
  EXPECT_FALSE(Core->Selecting()) << "nothing without a document";
}

TEST_F(HtmlViewCoreTest, DraggingPastAnEdgeScrollsAutomaticallyAndSlowsWhenThePointerRests) {
  Show(TallPage(1000));
  // Automatic scrolling needs a selection under way, so the press comes first, well inside the
  // view.
  Core->HandleMouseDown(true, false, 100, 150);
  ASSERT_TRUE(Core->Selecting());
  Core->HandleMouseMove(100, 150);
  EXPECT_FALSE(Core->AutoScrollTimer().Enabled()) << "inside the view";
  Core->HandleMouseMove(100, 295);  // within 10 pixels of the bottom edge
  EXPECT_TRUE(Core->AutoScrollTimer().Enabled());
  EXPECT_EQ(Core->AutoScrollSpeed(), 20) << "no sideways move: the first level";
  // Each move is 4 pixels sideways while the pointer stays in the edge zone. The first three raise
  // the level to 3 and the speed from 20 to 80, and the fourth finds the limit.
  for (int X : {104, 108, 112, 116}) Core->HandleMouseMove(X, 295);
  EXPECT_EQ(Core->AutoScrollLevel(), 3) << "three levels at most";
  EXPECT_EQ(Core->AutoScrollSpeed(), 80);
  // The pointer rests from here on. Each tick scrolls at the present speed and then slows by 20,
  // but not below 20, which gives offsets of 80, 140, 180, 200 and 220.
  const float Ticks[] = {80, 60, 40, 20, 20};
  float Expected = 0;
  for (float Step : Ticks) {
    Core->DoAutoScrollTimer();
    Expected += Step;
    EXPECT_EQ(Core->ScrollY, Expected);
  }
  Core->HandleMouseMove(116, 100);
  EXPECT_FALSE(Core->AutoScrollTimer().Enabled()) << "back inside: stopped";
  EXPECT_EQ(Core->AutoScrollSpeed(), 0);
  // Upwards near the top, and the end stops it.
  Core->HandleMouseMove(116, 3);
  // The top edge has a zone of its own, and a negative speed means upwards. The level starts again
  // from the slowest step after the stop.
  EXPECT_EQ(Core->AutoScrollSpeed(), -20);
  // From 220 at 20 a tick the top is reached after 11 ticks, so the limit of 20 is there only to
  // end a loop that would not stop.
  for (int I = 0; I < 20 && Core->AutoScrollTimer().Enabled(); ++I) Core->DoAutoScrollTimer();
  EXPECT_EQ(Core->ScrollY, 0);
  EXPECT_FALSE(Core->AutoScrollTimer().Enabled()) << "the top ends it";
  Core->HandleMouseMove(116, 298);
  EXPECT_TRUE(Core->AutoScrollTimer().Enabled());
  Core->HandleMouseUp(true, 116, 298);
  EXPECT_FALSE(Core->AutoScrollTimer().Enabled()) << "the release ends it";
  // A tick that was already due may arrive after the release. It must neither scroll nor start the
  // timer again.
  Core->DoAutoScrollTimer();
  EXPECT_FALSE(Core->AutoScrollTimer().Enabled()) << "a late tick without a selection stops";

  // Views 20 pixels high or lower never scroll automatically.
  Core->UpdateAutoScroll(19, 20, 5);
  EXPECT_FALSE(Core->AutoScrollTimer().Enabled());
  // In a view 30 high the last ten pixels begin at 20, so 25 lies in the lower zone. A view of 20
  // would consist of nothing but the two zones.
  Core->UpdateAutoScroll(25, 30, 5);
  EXPECT_EQ(Core->AutoScrollSpeed(), 40);
  Core->StopAutoScroll();
  EXPECT_EQ(Core->AutoScrollLevel(), 0);
}

TEST_F(HtmlViewCoreTest, TheCaretBlinksAndResets) {
  Show(TallPage(1000));
  EXPECT_FALSE(Core->Container->CaretVisible);
  Host.Take();
  // Each call turns the caret over, whether or not a control has the focus. Only the repaint
  // depends on a focused control.
  Core->HandleCaretTimer();
  EXPECT_TRUE(Core->Container->CaretVisible);
  Core->HandleCaretTimer();
  EXPECT_FALSE(Core->Container->CaretVisible);
  EXPECT_EQ(Host.Take(), 0) << "no focused form control: no repaint";
  // A reset shows the caret at once and tells the host, which runs the blinking. It stays visible
  // even if it was in its hidden half before.
  Core->ResetCaret();
  EXPECT_TRUE(Core->Container->CaretVisible);
  EXPECT_EQ(Host.CaretResets, 1);
  Core->OnResetCaret = nullptr;
  Core->ResetCaret();
  EXPECT_EQ(Host.CaretResets, 1) << "a missing callback is skipped";
  // The answer false lets the host know that the text was not used. The second call, with empty
  // text, must be harmless as well.
  EXPECT_FALSE(Core->HandleCharInput("x")) << "nothing focused takes typed text";
  EXPECT_FALSE(Core->HandleCharInput(""));
}

// An animation of two frames of 100 ms each.
std::unique_ptr<TBriselAnimatedImage> TwoFrames() {
  // The caller owns the image. Cursors refer to it by pointer, so it has to live longer than any
  // cursor made from it.
  auto A = std::make_unique<TBriselAnimatedImage>();
  A->AddFrame(0, 100);
  A->AddFrame(0, 100);
  return A;
}

TEST_F(HtmlViewCoreTest, AnimationCursorsRepaintTheirOwnersPauseAndResume) {
  // The second element starts at 2000, far below a view of 300, so one cursor has a visible owner
  // and the other has not.
  Show(TallPage(2000, "<div id=far style='height:50px'></div>"));
  TBriselElement* Top = Core->Document->GetElementById("top");
  TBriselElement* Far = Core->Document->GetElementById("far");
  ASSERT_GT(TBriselHtmlViewCore::ElementDocBounds(Far).Y, 1900);
  auto Image = TwoFrames();
  TBriselAnimationCursor* OnScreen = Core->Container->AcquireAnimationCursor(Top, Image.get());
  ASSERT_NE(OnScreen, nullptr);
  EXPECT_TRUE(Core->AnimTimer().Enabled());
  // The timer is set to the time left in the frame, 100 ms, in place of its usual 16 ms, so that a
  // slow animation does not wake the application for nothing.
  EXPECT_EQ(Core->AnimTimer().Interval(), 100u) << "asleep until the next frame is due";
  TBriselAnimationCursor* OffScreen = Core->Container->AcquireAnimationCursor(Far, Image.get());
  // As long as a cursor uses the image, the core reports it as in use. An owner of the image can
  // ask this before letting go of it.
  EXPECT_TRUE(Core->DoAnimationInUse(Image.get()));
  EXPECT_TRUE(Core->Container->OnAnimationInUse(Image.get()));

  Backend->Advance(100);
  Host.Rects.clear();
  Host.Take();
  Core->DoAnimationTick();
  EXPECT_EQ(OnScreen->FrameIndex, 1);
  // The cursor of the hidden element advances as well. It only saves the repaint, and shows the
  // right frame when it is scrolled into view.
  EXPECT_EQ(OffScreen->FrameIndex, 1);
  ASSERT_EQ(Host.Rects.size(), 1u) << "only the visible owner is repainted";
  EXPECT_EQ(Host.Rects[0].Y, 0);
  EXPECT_EQ(Host.Rects[0].Height, 100);
  // An owner gives a rectangle to repaint, so the whole view is not invalidated as it is for a
  // cursor without one.
  EXPECT_EQ(Host.Take(), 0);

  // Hidden for five seconds: the frames stay where they were.
  Core->PauseAnimations();
  EXPECT_FALSE(Core->AnimTimer().Enabled());
  EXPECT_TRUE(OnScreen->IsPaused());
  // Fifty frames' worth of time goes by. Without the pause the cursor would have to catch up, or
  // would jump on the first tick.
  Backend->Advance(5000);
  Core->ResumeAnimations();
  EXPECT_FALSE(OnScreen->IsPaused());
  EXPECT_TRUE(Core->AnimTimer().Enabled());
  // The second frame had just begun when the pause started, so all of its 100 ms are still to run.
  // After 99 ms it must still show.
  Backend->Advance(99);
  Core->DoAnimationTick();
  EXPECT_EQ(OnScreen->FrameIndex, 1) << "the paused time does not count";
  Backend->Advance(1);
  Core->DoAnimationTick();
  // After the last frame the animation starts again at frame 0.
  EXPECT_EQ(OnScreen->FrameIndex, 0);
  // Pauses do not add up: a single resume undoes both, and the timer is running again in the check
  // after the first release below.
  Core->PauseAnimations();
  Core->PauseAnimations();
  Core->ResumeAnimations();

  Core->Container->ReleaseAnimationCursor(OnScreen);
  EXPECT_EQ(Core->AnimCursors().size(), 1u);
  EXPECT_TRUE(Core->AnimTimer().Enabled());
  Core->Container->ReleaseAnimationCursor(OffScreen);
  EXPECT_TRUE(Core->AnimCursors().empty());
  // The timer stops with the last cursor and not before, since the remaining one still needed it a
  // moment ago.
  EXPECT_FALSE(Core->AnimTimer().Enabled());
  EXPECT_FALSE(Core->DoAnimationInUse(Image.get()));
  // A late tick without cursors must not start the timer again.
  Core->DoAnimationTick();
  EXPECT_FALSE(Core->AnimTimer().Enabled());
  // A cursor left at the core's end is freed with it (the sanitizer sees any leak).
  Core->Container->AcquireAnimationCursor(nullptr, Image.get());
  // Released here and not in TearDown, because Image is a local that dies at the end of this test
  // and a cursor still refers to it.
  Core.reset();
}

}  // namespace

namespace {

// The whole path from host events to the document: a drag and a double click select text that
// Command+C copies, the pointer over a link shows the hand, and a click on it reports its address.
TEST_F(HtmlViewCoreTest, HostEventsSelectCopyAndFollowLinksThroughTheDocument) {
  // The sizes are fixed so that positions can be worked out: the paragraph is one line of 24
  // pixels and the link a block of 20 below it, from 24 to 44. A press at y = 10 hits the text and
  // one at y = 34 the link.
  Show("<!DOCTYPE html><html><body style='margin:0'>"
       "<p id=p style=\"margin:0;font:20px/24px 'DejaVu Sans Mono'\">alpha beta gamma</p>"
       "<a href='https://hostwatch.invalid/x' style='display:block;height:20px'>link</a></body></html>");
  ASSERT_NE(Core->Document, nullptr);
  using enum TShiftStateEnum;
  const TShiftState Command{ssCtrl, ssMeta};
  // Copies through the shortcut and returns the text the host received. The list is cleared first,
  // so an old copy cannot pass for a new one, and an empty selection, which copies nothing, gives
  // a marker that no page text here equals.
  const auto Copy = [&] {
    Host.Copied.clear();
    Core->HandleKeyDown(VK_C, Command, true);
    return Host.Copied.empty() ? std::string("(nothing)") : Host.Copied.back();
  };

  // Monospace 20 px: 12 px a character; "alpha beta" ends at 10 characters, 120 px.
  Core->HandleMouseDown(true, false, 2, 10);
  Core->HandleMouseMove(60, 10);
  Core->HandleMouseMove(121, 12);
  // The release at 121 is one pixel past the end of the tenth character. The nearest gap between
  // characters is at 120, so the space after "beta" is not included.
  Core->HandleMouseUp(true, 121, 12);
  EXPECT_EQ(Copy(), "alpha beta") << "a drag selects from the press to the release";
  // Taken as a tag because the pseudo classes are kept there. The press made the paragraph active,
  // and the end of the drag has to clear that although no click follows.
  const auto* P = dynamic_cast<TBriselHtmlTag*>(Core->Document->GetElementById("p"));
  ASSERT_NE(P, nullptr);
  EXPECT_FALSE(P->HasPseudoClass(bsid_active)) << "the drag's press is released without a click";

  // The second argument marks a double click. At 150 pixels the pointer is over character 150 / 12
  // = 12.5, inside "gamma", which begins after 11 characters at 132.
  Core->HandleMouseDown(true, true, 150, 10);
  Core->HandleMouseUp(true, 150, 10);
  EXPECT_EQ(Copy(), "gamma") << "a double click selects the word";

  // The text ends at 16 × 12 = 192, so this press lands to the right of it.
  Core->HandleMouseDown(true, false, 300, 10);
  Core->HandleMouseUp(true, 300, 10);
  EXPECT_EQ(Copy(), "(nothing)") << "a plain click ends the selection";

  std::string Url;
  Core->OnAnchorClick = [&](TComponent*, TBriselElement*, const std::string& U) { Url = U; };
  Host.Cursors.clear();
  Core->HandleMouseMove(10, 34);
  ASSERT_FALSE(Host.Cursors.empty());
  EXPECT_EQ(Host.Cursors.back(), 1) << "the pointer cursor over a link";
  // Press and release on the same link make the click. The address arrives as it is written in the
  // markup.
  Core->HandleMouseDown(true, false, 10, 34);
  Core->HandleMouseUp(true, 10, 34);
  EXPECT_EQ(Url, "https://hostwatch.invalid/x");
  // A hand that moves a pixel between press and release still clicks.
  Url.clear();
  Core->HandleMouseDown(true, false, 10, 34);
  Core->HandleMouseMove(11, 34);
  Core->HandleMouseUp(true, 11, 34);
  EXPECT_EQ(Url, "https://hostwatch.invalid/x");
}

TEST_F(HtmlViewCoreTest, TextFieldsTakeClicksKeysTypingAndTheClipboardThroughTheCore) {
  Show("<!DOCTYPE html><html><body style='margin:0'>"
       "<input id=f type=text value=ab style=\"font:20px 'DejaVu Sans Mono'; width:90px; padding:0\"></body></html>");
  ASSERT_NE(Core->Document, nullptr);
  // The cast gives access to the caret and the value, which the element base class does not offer
  // here.
  auto* F = dynamic_cast<TBriselElTextBase*>(Core->Document->GetElementById("f"));
  ASSERT_NE(F, nullptr);
  using enum TShiftStateEnum;
  const TShiftState Command{ssCtrl, ssMeta};
  // Monospace 20 px: 12 px a character; a press at 13 px lands after "a".
  Core->HandleMouseDown(true, false, 13, 10);
  Core->HandleMouseUp(true, 13, 10);
  // The press alone moves the focus into the field. The keys and the typed text below go there for
  // that reason.
  EXPECT_EQ(Core->Document->FocusedElement(), F);
  EXPECT_EQ(F->Caret(), 1);
  EXPECT_TRUE(Core->HandleCharInput("\xC3\xA9"));
  // The typed letter takes two bytes in UTF-8 and goes in at the caret, between a and b. The
  // string is split because a b directly after the escape would be read as another hexadecimal
  // digit.
  EXPECT_EQ(F->Value(), "a\xC3\xA9" "b");
  // Backspace has to remove both bytes of the letter. Taking just one would leave invalid UTF-8 in
  // the value.
  EXPECT_TRUE(Core->HandleKeyDown(VK_BACK, {}, false));
  EXPECT_EQ(F->Value(), "ab");
  float X = 0, Y = 0, H = 0;
  EXPECT_TRUE(Core->Document->GetFocusedCaretPos(X, Y, H));
  // After the deletion the caret is behind one character again, at 12 pixels.
  EXPECT_NEAR(X, 12, 0.5);
  // Select all and copy go to the field, not the page.
  EXPECT_TRUE(Core->HandleKeyDown(VK_A, Command, true));
  EXPECT_TRUE(Core->HandleKeyDown(VK_C, Command, true));
  // A field copies to the application's clipboard, while page text goes through the host's copy
  // callback.
  EXPECT_EQ(Clipboard().AsText(), "ab");
  // End drops the selection and puts the caret behind the text, so the paste adds to it. With "ab"
  // still selected, the paste would replace it and the value would stay "ab".
  EXPECT_TRUE(Core->HandleKeyDown(VK_END, {}, false));
  EXPECT_TRUE(Core->HandleKeyDown(VK_V, Command, true));
  EXPECT_EQ(F->Value(), "abab");
  const auto Shot = Paint();
  EXPECT_TRUE(PixelNear(At(*Shot, 0, 10), TRgba{0, 112, 201, 255}, 2)) << "the focus ring";
  // A drag inside the field selects its text from the press.
  Core->HandleMouseDown(true, false, 1, 10);
  Core->HandleMouseMove(37, 10);
  Core->HandleMouseUp(true, 37, 10);
  EXPECT_TRUE(Core->HandleKeyDown(VK_C, Command, true));
  // The drag runs from the start of the field to 37 pixels, just past three characters of 12, so
  // "aba" is copied out of "abab".
  EXPECT_EQ(Clipboard().AsText(), "aba");
}

}  // namespace
