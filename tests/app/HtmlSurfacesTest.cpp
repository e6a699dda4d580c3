// The pieces every HTML surface of the program is built from: the style tokens and base sheet,
// the conversion of plain text into HTML, the body style of a view and the theme test, and the
// form HTML view fitting its height to a laid-out body, and a body shown again with new counts
// taking them in place while it draws as a fresh load of the same body would.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <regex>

#include "app/GUI.FormHtmlView.h"
#include "app/GUI.HtmlText.h"
#include "app/GUI.SharedStyle.h"
#include "app/GUI.StatusLine.h"
#include "base/Base.Exception.h"
#include "base/Base.StringList.h"
#include "platform/graphics/Graphics.Context.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Headless.h"
#include "support/PinFonts.h"

namespace {

// The search goes on one character after each hit, so overlapping matches count: "--" is found
// twice in "---".
size_t Count(const std::string& S, const std::string& What) {
  size_t N = 0;
  for (size_t At = S.find(What); At != std::string::npos; At = S.find(What, At + 1)) ++N;
  return N;
}

// Twenty tokens in each of two blocks give the 40 "--". Since the names found below account for
// all of them, the sheet only declares tokens and never refers to one through var().
TEST(SharedStyle, TokenCssHoldsBothBlocksInTokenOrder) {
  const std::string& Css = TokenCSS();
  EXPECT_EQ(Count(Css, "--"), 40u);
  // A search limited to position 0 can only match at the start, so the result 0 means the sheet
  // begins with this text.
  EXPECT_EQ(Css.rfind("html{--accent:#4f8a00;--link:#0070a8;", 0), 0u) << "the light link keeps its leading zero";
  const size_t Media = Css.find("@media (prefers-color-scheme: dark){html{--accent:#8cc63f;");
  // The split below compares positions with Media. Were it npos, every name would count as light
  // and the two lists could not be compared.
  ASSERT_NE(Media, std::string::npos);
  EXPECT_TRUE(Css.ends_with("--bad-bd:#a85550;}}"));
  // Both blocks name the tokens in the same order.
  const std::regex Name("--([a-z-]+):");
  std::vector<std::string> Light, Dark;
  // A name that starts before the media query belongs to the light block, any other to the dark
  // one. The cast is needed because match positions are signed while Media is not.
  for (auto It = std::sregex_iterator(Css.begin(), Css.end(), Name); It != std::sregex_iterator(); ++It)
    (static_cast<size_t>(It->position()) < Media ? Light : Dark).push_back((*It)[1]);
  EXPECT_EQ(Light, Dark);
  // Stops the test on a different count, so the loop never reads STYLETOKENS beyond index 19.
  ASSERT_EQ(Light.size(), 20u);
  for (size_t I = 0; I < Light.size(); ++I) EXPECT_EQ(Light[I], STYLETOKENS[I].Name);
  // Compares addresses, not text: callers may keep the reference, as each call returns the same
  // string.
  EXPECT_EQ(&TokenCSS(), &Css) << "built once";
}

TEST(SharedStyle, BaseCssIsTheFixedSheet) {
  // The exact length catches a change anywhere between the two ends checked below; an intended
  // edit of the sheet has to change this number too.
  EXPECT_EQ(BaseCSS().size(), 1333u);
  EXPECT_TRUE(BaseCSS().starts_with("body{margin:0}a{color:var(--link);text-decoration:none}"));
  EXPECT_TRUE(BaseCSS().ends_with("\"Liberation Mono\",monospace}"));
}

TEST(SharedStyle, ResourceTextIsTrimmedAndEmptyWhenMissing) {
  EXPECT_EQ(ResourceText("no/such/resource"), "");
  const std::string Icon = ResourceText("icons/status-online.svg");
  // front() and back() are undefined on an empty string, so the test must stop here if the icon
  // was not found.
  ASSERT_FALSE(Icon.empty());
  EXPECT_EQ(Icon.front(), '<');
  EXPECT_EQ(Icon.back(), '>') << "the trailing line break is cut";
}

// HtmlText only escapes markup and leaves breaks, tabs and blanks as they are. PlainHtml also
// turns breaks into <br> and each pair of blanks into a blank and &nbsp;, so that HTML does not
// collapse them. A tab counts as two such pairs; of three blanks the first two form a pair and the
// third stays.
TEST(HtmlText, EscapesAndKeepsTheLayoutOfPlainText) {
  struct {
    std::string In, Html, Plain, Why;
  } Rows[] = {
      {"a&lt;", "a&amp;lt;", "a&amp;lt;", "entities are escaped again"},
      {"<b \"x\">", "&lt;b &quot;x&quot;&gt;", "&lt;b &quot;x&quot;&gt;", "markup characters"},
      {"one\r\ntwo", "one\r\ntwo", "one<br>two", "CR LF is one break"},
      {"one\rtwo\nthree", "one\rtwo\nthree", "one<br>two<br>three", "CR and LF each break"},
      {"a\tb", "a\tb", "a &nbsp; &nbsp;b", "a tab is four blanks"},
      {"a   b", "a   b", "a &nbsp; b", "one pair of three blanks replaced, the third kept"},
      {"", "", "", "empty"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_EQ(HtmlText(Row.In), Row.Html);
    EXPECT_EQ(PlainHtml(Row.In), Row.Plain);
  }
}

// The text of the format is escaped like the arguments, but only the arguments are set in bold. %%
// gives one percent sign and takes no argument.
TEST(HtmlText, FormatHtmlBoldsEscapedArguments) {
  EXPECT_EQ(FormatHtml("%s", {"a<b>"}), "<b>a&lt;b&gt;</b>");
  EXPECT_EQ(FormatHtml("<%s> & %d%%", {"x", 5}), "&lt;<b>x</b>&gt; &amp; <b>5</b>%");
  // %1:s takes "one" and %0:s takes "zero"; the plain %s then continues from index 0, not from the
  // highest index used, and takes "one" again.
  EXPECT_EQ(FormatHtml("%1:s then %0:s, next %s", {"zero", "one", "two"}),
            "<b>one</b> then <b>zero</b>, next <b>one</b>")
      << "a specifier without index takes the argument after the last one used";
  // The star takes 4 as the width, so 7 is padded to three blanks and the digit. Those blanks are
  // then kept as PlainHtml keeps them, and %s goes on with the third argument.
  EXPECT_EQ(FormatHtml("%*d|%s", {4, 7, "x"}), "<b> &nbsp; 7</b>|<b>x</b>") << "a star consumes an argument";
  EXPECT_EQ(FormatHtml("100%% done", {}), "100% done");
  EXPECT_THROW(FormatHtml("%s and %s", {"one"}), Exception) << "a missing argument is Format's error";
  EXPECT_THROW(FormatHtml("%d", {"text"}), Exception);
}

TEST(FormHtmlView, BodyStyleFromFontAndColour) {
  // The colour holds red in its lowest byte, so 0x112233 is written as #332211. Size 0 stands for
  // 12 px, and both "default" and an empty name give the system font. Other sizes are rounded:
  // 13.4 to 13, 14.6 to 15.
  EXPECT_EQ(BodyCSSFor(0, "default", 0x112233), "font:12px system-ui,sans-serif;color:#332211");
  EXPECT_EQ(BodyCSSFor(13.4, "", 0), "font:13px system-ui,sans-serif;color:#000000");
  EXPECT_EQ(BodyCSSFor(14.6, "Cantarell", 0xFFFFFF), "font:15px \"Cantarell\",sans-serif;color:#FFFFFF");
  // The double quote is dropped from the name. The brace stays, but inside the quoted string it is
  // only a character.
  EXPECT_EQ(BodyCSSFor(12, "Evil\"}body{x", 0), "font:12px \"Evil}body{x\",sans-serif;color:#000000")
      << "a font name cannot end the CSS string";
}

TEST(FormHtmlView, DarkThemeFollowsTheButtonFaceBrightness) {
  // The system colours outlive this test, so they are put back at the end. The checks in between
  // are EXPECTs, which let a failing test still reach that line.
  const TSystemColors Saved = CurrentSystemColors();
  TSystemColors Colors = Saved;
  // 127 and 128 lie on either side of the limit: a grey button face of 127 is dark, one of 128 is
  // light.
  Colors[TSystemColorIndex::sciBtnFace] = RGBToColor(127, 127, 127);
  SetSystemColors(Colors);
  EXPECT_TRUE(DarkTheme());
  EXPECT_EQ(ThemeScheme(), TBriselColorScheme::bcsDark);
  Colors[TSystemColorIndex::sciBtnFace] = RGBToColor(128, 128, 128);
  SetSystemColors(Colors);
  EXPECT_FALSE(DarkTheme());
  SetSystemColors(Saved);
}

TEST(FormHtmlView, ShowBodyFitsTheHeightAndIgnoresTheWheel) {
  TApplication App;
  auto Backend = std::make_unique<THeadlessBackend>();
  // Set before the backend is moved into the application. This is the 16px the body style is
  // expected to start with.
  Backend->FontPixelHeight = 16;
  App.Initialize(std::move(Backend));
  TForm* Form = App.CreateForm<TForm>();
  Form->SetBounds(0, 0, 400, 300);
  auto* View = new FormHtmlView::TBriselHtmlView(Form);
  View->SetParent(Form);
  View->SetBounds(0, 0, 300, 10);
  EXPECT_FALSE(View->TabStop);
  const std::string Before = View->BodyCSS();
  EXPECT_EQ(Before.rfind("font:16px system-ui,sans-serif;color:#", 0), 0u) << Before;
  View->Fit();
  EXPECT_EQ(View->Height(), 10) << "no document: the height stays";
  View->ShowBody("<div style=\"height:57.2px\"></div>", BaseCSS());
  // The base sheet removes the body margin, which leaves 57.2 px, rounded up so that the last part
  // of a pixel is not cut off.
  EXPECT_EQ(View->Height(), 58);
  View->ShowBody("<div style=\"height:20px\"></div><div style=\"height:20px\"></div>", "");
  // Two blocks of 20 px and a margin of 8 px above and below make 56.
  EXPECT_EQ(View->Height(), 56) << "the user agent's body margin of 8 px, without the base sheet";
  // The view reports the wheel as handled, yet its content must not move.
  EXPECT_TRUE(View->DispatchMouseWheel({}, -WHEEL_DELTA, 5, 5));
  EXPECT_EQ(View->Core().ScrollY, 0);
}

// Two status lines side by side: one shown with UpdateBody as the window does each tick, the
// other loaded afresh with ShowBody every step. Both must draw the same pixels at every step.
class TwinStatusLines {
 public:
  TwinStatusLines() {
    auto Backend = std::make_unique<THeadlessBackend>();
    Backend->FontPixelHeight = 13;
    App.Initialize(std::move(Backend));
    Form = App.CreateForm<TForm>();
    Form->SetBounds(0, 0, 900, 200);
    Updated = NewView(0);
    Loaded = NewView(100);
  }

  // Both views get the same left edge, width and starting height, so equal bodies wrap alike; only
  // Top differs, which keeps them apart on the form.
  FormHtmlView::TBriselHtmlView* NewView(int32_t Top) {
    auto* View = new FormHtmlView::TBriselHtmlView(Form);
    View->SetParent(Form);
    View->SetBounds(0, Top, 800, 30);
    return View;
  }

  // The pixels of the view painted whole onto a bitmap of its size.
  static std::vector<uint8_t> Pixels(FormHtmlView::TBriselHtmlView& View) {
    const std::unique_ptr<TGraphicsBitmap> Bitmap = TGraphicsBitmap::Create(View.Width(), View.Height());
    {
      // The inner block ends the drawing context before the bitmap is flushed and its bits are
      // read.
      TGraphicsContext Context(*Bitmap);
      View.PaintWindow(Context, View.ClientRect());
    }
    Bitmap->Flush();
    const uint8_t* Bits = Bitmap->Bits();
    // Copies the bytes, as the bitmap is freed on return. Whole strides are taken, so any padding
    // at the end of a row is compared too.
    return {Bits, Bits + static_cast<size_t>(Bitmap->Stride()) * static_cast<size_t>(Bitmap->Height())};
  }

  TApplication App;
  TForm* Form = nullptr;
  FormHtmlView::TBriselHtmlView* Updated = nullptr;
  FormHtmlView::TBriselHtmlView* Loaded = nullptr;
};

TStatusCounts StatusCounts(int32_t On, int32_t Degraded, int32_t Off, int32_t Paused) {
  TStatusCounts C;
  C[TStatusGroup::sgOnline] = On;
  C[TStatusGroup::sgDegraded] = Degraded;
  C[TStatusGroup::sgOffline] = Off;
  C[TStatusGroup::sgPaused] = Paused;
  // The total is derived here, so a row cannot contradict itself: 4, 1, 2 and 1 give 8.
  C[TStatusGroup::sgAll] = On + Degraded + Off + Paused;
  return C;
}

TEST(FormHtmlView, UpdateBodyTakesNewCountsInPlaceAndDrawsAsALoad) {
  TwinStatusLines Twins;
  const TStatusLineIcons Icons = LoadStatusLineIcons();
  TAlertLineState Alerts;
  Alerts.Enabled = true;
  // The rows build on each other: Loads tells whether the step from the row before needs a load,
  // so moving or removing a row can change what the next one expects.
  struct {
    TStatusCounts Counts;
    TStatusGroup Filter;
    bool Loads;  // the whole document is loaded (else the counts are put in place)
    std::string Why;
  } Rows[] = {
      {StatusCounts(3, 1, 2, 1), TStatusGroup::sgAll, true, "the first body loads"},
      {StatusCounts(4, 1, 2, 1), TStatusGroup::sgAll, false, "one count"},
      {StatusCounts(12, 1, 2, 1), TStatusGroup::sgAll, false, "a count one digit longer moves the links after it"},
      {StatusCounts(9, 2, 3, 1), TStatusGroup::sgAll, false, "three counts at once, one digit shorter"},
      {StatusCounts(9, 0, 3, 1), TStatusGroup::sgAll, true, "an empty group is dimmed: its class changes"},
      {StatusCounts(9, 0, 4, 1), TStatusGroup::sgAll, false, "a count again after the load"},
      {StatusCounts(9, 0, 4, 1), TStatusGroup::sgOffline, true, "the filtered group's link is marked"},
      {StatusCounts(10, 0, 4, 1), TStatusGroup::sgOffline, false, "a count under a filter"},
      {StatusCounts(0, 0, 0, 0), TStatusGroup::sgAll, true, "no hosts: the chip reads Idle"},
  };
  // A fixed time keeps the markup dependent on the row alone.
  const TDateTime Now = EncodeDateTime(2026, 12, 17, 10, 0, 0, 0);
  int32_t Loads = 0;
  std::vector<uint8_t> Before;
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    const std::string Body = StatusLineMarkup(Row.Counts, Row.Filter, Icons, Alerts, Now);
    // Read before the update, so that only rebuilds caused by this row are counted.
    const int32_t Rebuilds = Twins.Updated->Core().RebuildCount();
    EXPECT_TRUE(Twins.Updated->UpdateBody(Body, StatusLineCss()));
    if (Row.Loads) ++Loads;
    // BodyLoads is compared with a running total, which reaches 4 after the last row.
    EXPECT_EQ(Twins.Updated->BodyLoads(), Loads);
    EXPECT_EQ(Twins.Updated->Core().RebuildCount(), Rebuilds + (Row.Loads ? 1 : 0)) << "the document is kept";
    EXPECT_FALSE(Twins.Updated->UpdateBody(Body, StatusLineCss())) << "the same body again changes nothing";
    Twins.Loaded->ShowBody(Body, StatusLineCss());
    EXPECT_EQ(Twins.Updated->Height(), Twins.Loaded->Height());
    // Replacing text in place must also change the stored source, or a later rebuild would bring
    // back the old counts.
    EXPECT_EQ(Twins.Updated->Lines().Text(), Twins.Loaded->Lines().Text()) << "a rebuild would show the new body";
    std::vector<uint8_t> Shown = TwinStatusLines::Pixels(*Twins.Updated);
    EXPECT_TRUE(Shown == TwinStatusLines::Pixels(*Twins.Loaded)) << "drawn differently from a fresh load";
    // Before is empty in the first row, so any drawing differs from it.
    EXPECT_FALSE(Shown == Before) << "every step shows something new";
    Before = std::move(Shown);
  }
}

// A text is replaced in place only if it is the whole content of its element before and after,
// holds no character reference and no tag has changed. Style sheets and SVG texts load even then.
TEST(FormHtmlView, UpdateBodyLoadsWhatItCannotReplaceInPlace) {
  TwinStatusLines Twins;
  struct {
    std::string Before, After;
    bool InPlace;
    std::string Why;
  } Rows[] = {
      {"<p><b>1</b> of <i>x y</i></p>", "<p><b>22</b> of <i>x</i></p>", true, "texts that fill their elements"},
      {"<p><b>1</b> of 3</p>", "<p><b>1</b> of 4</p>", false, "a text beside an element"},
      {"<p><b>1</b></p>", "<p><b>1 &amp; 2</b></p>", false, "a character reference"},
      {"<p><b>1</b></p>", "<p><b class=\"x\">1</b></p>", false, "a tag changed"},
      {"<p><b>1</b></p>", "<p><b>1</b><b>2</b></p>", false, "another element"},
      {"<p><b></b></p>", "<p><b>2</b></p>", false, "an element that held no text"},
      {"<p><b>1<i>2</i></b></p>", "<p><b>1<i>3</i></b></p>", true, "the inner of two nested elements"},
      {"<p><b>1<i>2</i></b></p>", "<p><b>4<i>2</i></b></p>", false, "a text beside an element inside"},
      {"<style>b{color:red}</style><p><b>1</b></p>", "<style>b{color:blue}</style><p><b>1</b></p>", false,
       "a style sheet is parsed, not shown"},
      {"<p><svg width=\"40\" height=\"20\"><text y=\"15\">1</text></svg></p>",
       "<p><svg width=\"40\" height=\"20\"><text y=\"15\">2</text></svg></p>", false, "a text of an SVG picture"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // Each row starts from a fresh load, so unlike the status line steps these rows do not depend
    // on their order.
    Twins.Updated->ShowBody(Row.Before, "");
    // Read after ShowBody, so its own load is left out and only what UpdateBody does is measured.
    const int32_t Loads = Twins.Updated->BodyLoads();
    EXPECT_TRUE(Twins.Updated->UpdateBody(Row.After, ""));
    EXPECT_EQ(Twins.Updated->BodyLoads(), Loads + (Row.InPlace ? 0 : 1));
    Twins.Loaded->ShowBody(Row.After, "");
    EXPECT_TRUE(TwinStatusLines::Pixels(*Twins.Updated) == TwinStatusLines::Pixels(*Twins.Loaded))
        << "drawn differently from a fresh load";
  }
  // A load that bypasses UpdateBody is never patched afterwards.
  Twins.Updated->ShowBody("<p><b>1</b></p>", "");
  // The document now comes from a call that UpdateBody's remembered body does not describe. Going
  // from 1 to 2 would otherwise be done in place, as the first row shows, but here it must add one
  // load.
  Twins.Updated->ShowDocument("<p><b>1</b></p>");
  const int32_t Loads = Twins.Updated->BodyLoads();
  EXPECT_TRUE(Twins.Updated->UpdateBody("<p><b>2</b></p>", ""));
  EXPECT_EQ(Twins.Updated->BodyLoads(), Loads + 1);
}

}  // namespace
