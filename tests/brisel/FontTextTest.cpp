// Font families, font creation and text on the cairo canvas with fontconfig pinned to DejaVu,
// and the drawing canvas measuring and drawing real text.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "CanvasFixture.h"
#include "brisel/source/common/Brisel.FontDescription.h"
#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"
#include "support/PinFonts.h"

namespace {

// Checks font handling in three layers. First a CSS family list is resolved to one installed name,
// with a stub lookup and then with the real one. Next the canvas turns a description into a font
// id plus metrics, and that id is passed to measuring, line breaking and drawing. Last the drawing
// canvas, bound to the same kind of fixture, lays out, shortens and paints real text. The numeric
// expectations hold for the pinned fonts, so another font set would move them.
TEST(BriselFontFamilies, ResolvingAList) {
  const std::set<std::string> Installed = {"DejaVu Serif", "sans-serif", "serif", "monospace", "system-ui"};
  // The lookup is case-sensitive, so "SYSTEM-UI" can only match if the resolver lowers generic
  // names before asking. A family that is found keeps its spelling, as "DejaVu Serif" shows.
  const TBriselFontCheckFunc Check = [&](const std::string& Name) { return Installed.count(Name) > 0; };
  struct TRow {
    const char* List;
    const char* Want;
  };
  // Entries are tried from left to right with quotes and outer blanks removed, and empty entries
  // are skipped. If none is installed the result is "sans-serif", which also covers the empty
  // list.
  const TRow Rows[] = {
      {"'DejaVu Serif', serif", "DejaVu Serif"},
      {" \"DejaVu Serif\" ,serif", "DejaVu Serif"},
      {"NotInstalled, serif", "serif"},
      {"", "sans-serif"},
      {"NotInstalled", "sans-serif"},
      {"SYSTEM-UI", "system-ui"},
      {"BlinkMacSystemFont, serif", "system-ui"},
      {"Helvetica, serif", "sans-serif"},  // a macOS family stands for its alias
      {"Menlo", "monospace"},
      {"Times", "serif"},
      {"'Apple Chancery', serif", "serif"},  // cursive is not installed here, serif comes next
      {",,serif", "serif"},
  };
  for (const TRow& Row : Rows) EXPECT_EQ(BriselResolveFontFamily(Row.List, Check), Row.Want) << Row.List;
  // A generic name comes back in lower case, while another name passes through unchanged.
  // MapLegacyAlias answers with an empty string when a name has no alias.
  EXPECT_EQ(MapGenericFamily("Fantasy"), "fantasy");
  EXPECT_EQ(MapGenericFamily("Arial"), "Arial");
  EXPECT_EQ(MapLegacyAlias("Arial"), "");
}

TEST(BriselFontFamilies, WithFontconfig) {
  EXPECT_EQ(BriselResolveFontFamily("'DejaVu Sans Mono', serif", CheckCGFont), "DejaVu Sans Mono");
  EXPECT_EQ(BriselResolveFontFamily("NoSuchFont, serif", CheckCGFont), "serif");
  EXPECT_EQ(BriselResolveFontFamily("Helvetica", CheckCGFont), "sans-serif");
  EXPECT_TRUE(CheckCGFont(".AppleSystemUIFont")) << "private system names are accepted without a lookup";
  EXPECT_FALSE(CheckCGFont("NoSuchFont"));
}

TEST(BriselFontFamilies, FirstFamilyMonospace) {
  struct TRow {
    const char* List;
    bool Want;
  };
  // Just the first entry decides, after quotes and blanks are stripped and case is ignored. A
  // later "monospace" does not count, and the whole name has to match, so "monospaced" fails.
  const TRow Rows[] = {{"monospace", true},         {"  'monospace', serif", true}, {"\"MONOSPACE\"", true},
                       {"Courier, monospace", false}, {"monospaced", false},        {"", false}};
  for (const TRow& Row : Rows) EXPECT_EQ(BriselFontFamilyIsMonospace(Row.List), Row.Want) << Row.List;
}

TBriselFontDescription Description(const char* Family, float Size, int32_t Weight = 400, uint8_t Style = 0,
                                   uint8_t Variant = 0) {
  TBriselFontDescription D;
  // Init has to come first: it sets the fields that are not assigned below, and would overwrite
  // the ones that are.
  D.Init();
  D.Family = Family;
  D.Size = Size;
  D.Weight = Weight;
  D.Style = Style;
  D.Variant = Variant;
  return D;
}

TEST(BriselCGCanvasText, FontsMetricsAndSmallCaps) {
  TCanvasFixture F;
  TBriselFontMetrics M;
  const uint64_t Regular = F.Canvas.SharedFont(Description("Helvetica", 20), M);
  ASSERT_NE(Regular, 0u);
  // 1120 units of a 2048-unit em at 20 px give an x-height of 10.94 px.
  EXPECT_NEAR(M.XHeight, 20 * 1120.0 / 2048, 0.05) << "DejaVu Sans, by its OS/2 table";
  EXPECT_NEAR(M.Ascent, 18.56, 0.2);
  EXPECT_EQ(M.Size, 20);
  EXPECT_EQ(M.ChWidth, 12);
  EXPECT_FLOAT_EQ(M.SubShift, M.Ascent * 0.25f);
  TBriselFontMetrics BM;
  const uint64_t Bold = F.Canvas.SharedFont(Description("sans-serif", 20, 700), BM);
  EXPECT_GT(F.Canvas.MeasureText("Hello", Bold), F.Canvas.MeasureText("Hello", Regular));
  TBriselFontMetrics SM;
  // Variant 1 asks for small caps. "Hello" should then measure as "H" at 20 px plus "ELLO" at 16
  // px, so the small capitals are 0.8 of the font size. SM is reused because these fonts are
  // compared by width alone.
  const uint64_t Caps = F.Canvas.SharedFont(Description("sans-serif", 20, 400, 0, 1), SM);
  const uint64_t Small = F.Canvas.SharedFont(Description("sans-serif", 16), SM);
  EXPECT_NEAR(F.Canvas.MeasureText("Hello", Caps),
              F.Canvas.MeasureText("H", Regular) + F.Canvas.MeasureText("ELLO", Small), 0.01);
  TBriselTextEnds Ends;
  EXPECT_FALSE(F.Canvas.BreakTextLines("Hello world", Caps, 30, false, Ends)) << "small caps do not break";
  // Points become pixels by 96/72 and the fraction is dropped: 12 gives 16, 10 gives 13.33 and so
  // 13, and 0.5 gives 0.67 and so 0, where rounding to nearest would give 1.
  EXPECT_EQ(F.Canvas.PtToPx(12), 16);
  EXPECT_EQ(F.Canvas.PtToPx(10), 13);
  EXPECT_EQ(F.Canvas.PtToPx(0.5f), 0);
}

TEST(BriselCGCanvasText, BreakTextLinesGivesByteEndsOfTheWholeText) {
  TCanvasFixture F;
  TBriselFontMetrics M;
  const uint64_t Font = F.Canvas.SharedFont(Description("sans-serif", 16), M);
  // Three words of three two-byte letters: 6 bytes each, with a one-byte space between them.
  const std::string Text = "\xC3\xA4\xC3\xA4\xC3\xA4 \xC3\xA4\xC3\xA4\xC3\xA4 \xC3\xA4\xC3\xA4\xC3\xA4";
  TBriselTextEnds Ends;
  // The limit is one word with its space plus 1 px of slack, so a second word cannot fit and each
  // word gets its own line.
  ASSERT_TRUE(F.Canvas.BreakTextLines(Text, Font, F.Canvas.MeasureText("\xC3\xA4\xC3\xA4\xC3\xA4 ", Font) + 1, true,
                                      Ends));
  // Ends are byte offsets from the start of the text and include the trailing space: 6 + 1 = 7, 7
  // + 7 = 14, 14 + 6 = 20. Counting characters would give 4, 8 and 11.
  EXPECT_EQ(Ends, (TBriselTextEnds{7, 14, 20}));
}

TEST(BriselCGCanvasText, StrokeAndRightToLeftLinesDraw) {
  TCanvasFixture F(100, 40);
  TBriselFontMetrics M;
  const uint64_t Font = F.Canvas.SharedFont(Description("sans-serif", 30), M);
  // A stroke width of 0 must leave no ink. The right-to-left letter drawn next starts at x 50, so
  // a coloured pixel left of 50 could only come from this stroke.
  F.Canvas.StrokeTextAtBaseline("l", Font, M, Rgba(255, 0, 0), 0, 10, 30);
  F.Canvas.DrawTextLine("\xD7\x90", Font, Rgba(255, 0, 0), 50, 0, true);
  int Ink = 0;
  for (int X = 0; X < 100; ++X)
    for (int Y = 0; Y < 40; ++Y) {
      const HwTestSupport::TRgba P = F.At(X, Y);
      if (P.A > 0) {
        ++Ink;
        EXPECT_GE(X, 50) << "a zero-width stroke drew";
      }
    }
  EXPECT_GT(Ink, 20);
  F.Canvas.StrokeTextAtBaseline("l", Font, M, Rgba(0, 0, 255), 1.5f, 10, 30);
  // The stem's exact column depends on the glyph's side bearing and the antialiasing, so blue is
  // summed over four neighbouring columns.
  EXPECT_GT(F.At(13, 20).B + F.At(12, 20).B + F.At(14, 20).B + F.At(15, 20).B, 0);
}

TEST(BriselCGCanvasText, DrawingCanvasMeasuresWhatItDraws) {
  // Text drawn whole and in two pieces placed by TextWidth gives the same pixels.
  auto Draw = [](bool Split) {
    // The fixture is returned to the caller because its pixels are read after the drawing canvas,
    // local to this lambda, is gone.
    auto F = std::make_unique<TCanvasFixture>(200, 30);
    TBriselDrawingCanvas DC;
    DC.Bind(&F->Canvas, 200, 30, 1);
    DC.SetFont("sans-serif", 13, TBriselWebColor::Black(), false);
    if (Split) {
      DC.TextOut(2.7f, 5, "Monitor ");
      // The second piece starts where the measured first piece ends, so an error in TextWidth
      // shifts "hosts" and shows up as an alpha difference. The start at 2.7 also brings
      // fractional positions into play.
      DC.TextOut(2.7f + DC.TextWidth("Monitor "), 5, "hosts");
    } else {
      DC.TextOut(2.7f, 5, "Monitor hosts");
    }
    return F;
  };
  auto Whole = Draw(false);
  auto Split = Draw(true);
  int Worst = 0;
  for (int X = 0; X < 200; ++X)
    for (int Y = 0; Y < 30; ++Y) Worst = std::max(Worst, std::abs(Whole->At(X, Y).A - Split->At(X, Y).A));
  EXPECT_LE(Worst, 2);
}

TEST(BriselCGCanvasText, DrawingCanvasWrapsAndEllipsizesRealText) {
  TCanvasFixture F(200, 100);
  TBriselDrawingCanvas DC;
  DC.Bind(&F.Canvas, 200, 100, 1);
  DC.SetFont("sans-serif", 13, TBriselWebColor::Black(), false);
  const std::string Text = "The quick brown fox jumps over the lazy dog";
  const float MaxWidth = 90;
  TBriselTextLayoutOptions O;
  TBriselTextLayout L;
  TBriselTextLayoutLines Lines;
  DC.LayoutText(L, Text, O, Lines, MaxWidth, 0);
  ASSERT_GT(L.LineCount, 2);
  std::string Joined;
  for (const TBriselTextLayoutLine& Line : Lines) {
    EXPECT_LE(Line.Width, MaxWidth + 0.01f) << Line.Text;
    EXPECT_FLOAT_EQ(Line.Width, DC.TextWidth(Line.Text));
    // One space is put back per break. Had a line kept its trailing space, the joined text would
    // contain a double space and differ from the source.
    Joined += (Joined.empty() ? "" : " ") + Line.Text;
  }
  EXPECT_EQ(Joined, Text) << "lines break at the spaces and lose nothing else";
  const std::string Fitted = DC.FitText(Text, MaxWidth);
  EXPECT_TRUE(Fitted.ends_with("\xE2\x80\xA6"));
  EXPECT_LE(DC.TextWidth(Fitted), MaxWidth);
  // The ellipsis takes 3 bytes, so size - 3 is the length of the kept prefix and + 1 adds the next
  // character. Counting bytes works here because the text is ASCII.
  const std::string Longer = Text.substr(0, Fitted.size() - 3 + 1) + "\xE2\x80\xA6";
  EXPECT_GT(DC.TextWidth(Longer), MaxWidth) << "the longest prefix that fits";
  O.Ellipsis = true;
  // A box 2.5 lines high has room for two whole lines. The call refills L, which held more than
  // two lines after LayoutText, so the checks below see the shortened layout.
  DC.DrawTextLayout(L, Text, O, 0, 0, MaxWidth, 2.5f * DC.TextHeight());
  EXPECT_EQ(L.LineCount, 2);
  EXPECT_TRUE(L.Truncated);
  int Outside = 0;
  for (int X = 91; X < 200; ++X)
    for (int Y = 0; Y < 100; ++Y) Outside += F.At(X, Y).A > 0 ? 1 : 0;
  EXPECT_EQ(Outside, 0) << "clipped to the box";
}

}  // namespace
