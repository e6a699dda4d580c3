// Inline formatting: line breaking with the fit test and white-space modes, pieces that keep
// together, first-line indents, horizontal alignment and justification, line height and vertical
// alignment, lines beside floats, forced breaks, inline-box rectangles across lines, baselines.
// Fonts are 10 px (ascent 8, descent 2, x-height 5) unless a case says otherwise; text measures
// 10 px per byte.
#include <gtest/gtest.h>

#include "tests/brisel/InlineFixtures.h"

namespace {

using TLines = std::vector<std::string>;

// The fit test allows half a pixel of overflow. "aaa bbb" measures 70 px, so a limit of 69.5 keeps
// it on one line and 69.49 splits it. In the pre-wrap case the text up to "bbb" already fills the
// 70 px, and the three spaces after it stay on that line instead of wrapping.
TEST_F(TInlineLayoutTest, LinesBreakWhereTheNextPieceDoesNotFit) {
  struct TCase {
    const char* Text;
    uint8_t WhiteSpace;
    float Width;
    // Expected holds the source text of the pieces and not their measured form, so "aaa   bbb"
    // keeps its three spaces here even though the run measures as one.
    TLines Expected;
    const char* Why;
  } Cases[] = {
      {"aaa bbb ccc", bwsNormal, 75, {"aaa bbb", "ccc"}, "the third word does not fit"},
      {"aaa bbb ccc", bwsNormal, 69.5f, {"aaa bbb", "ccc"}, "overflowing by half a pixel still fits"},
      {"aaa bbb ccc", bwsNormal, 69.49f, {"aaa", "bbb", "ccc"}, "0.51 px over moves the word down"},
      {"  aaa   bbb  ", bwsNormal, 800, {"aaa   bbb"}, "leading and trailing white space goes"},
      {"aaaaaaaaaaaa bb", bwsNormal, 50, {"aaaaaaaaaaaa", "bb"}, "a wide word overflows its own line"},
      {"aaa bbb ccc", bwsNowrap, 50, {"aaa bbb ccc"}, "nowrap never breaks"},
      {"aa  bb\ncc dd", bwsPre, 30, {"aa  bb", "cc dd"}, "pre keeps spaces and breaks only at line feeds"},
      {"aaa bbb   ccc", bwsPreWrap, 70, {"aaa bbb   ", "ccc"}, "pre-wrap spaces hang past the limit"},
      {"a  b\nc", bwsPreLine, 800, {"a  b", "c"}, "pre-line collapses spaces but keeps line feeds"},
      {"a\n\nb", bwsPre, 800, {"a", "", "b"}, "an empty line between two line feeds"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    TBriselHtmlTag* R = Box(nullptr);
    R->CssW().WhiteSpace = C.WhiteSpace;
    Text(R, C.Text);
    Layout(R, C.Width);
    EXPECT_EQ(LineTexts(Ctx(R)), C.Expected);
  }
}

// The leading and trailing spaces are skipped, while the middle run stays and measures 10 px. That
// puts "aa" at 0 to 20, the gap at 20 to 30 and "bb" at 30 to 50, so the widest line is 50 px and
// not 60.
TEST_F(TInlineLayoutTest, CollapsedSpacesAreSkippedAndTakeNoWidth) {
  TBriselHtmlTag* R = Box(nullptr);
  const auto P = Text(R, " aa  bb ");  // pieces: " ", "aa", "  ", "bb", " "
  Layout(R, 800);
  EXPECT_TRUE(Item(P[0])->Skip);
  EXPECT_FALSE(Item(P[2])->Skip);
  EXPECT_TRUE(Item(P[4])->Skip) << "trailing space of the last line";
  EXPECT_FLOAT_EQ(InCtx(P[1]).X, 0);
  EXPECT_FLOAT_EQ(InCtx(P[3]).X, 30) << "a collapsible run measures as one space";
  EXPECT_FLOAT_EQ(Ctx(R)->MaxLineWidth, 50);
  EXPECT_FLOAT_EQ(Item(R)->Pos.Height, 10);
}

// Whether a line may break between two elements depends on the text on both sides. "aa 가" is 20 +
// 10 + 30 = 60 px, which fits in 70, but "나" brings it to 90. Without a break opportunity between
// them, "가" has to leave the line too.
TEST_F(TInlineLayoutTest, PiecesThatKeepTogetherMoveAsOneRun) {
  struct TCase {
    float Width;
    bool Hangul;
    bool Wbr;
    // In the Latin case "aa bb" is 50 px and "cc" would make it 70, past the limit of 55. Only
    // "cc" moves, although no space separates it from "bb".
    TLines Expected;
    const char* Why;
  } Cases[] = {
      {70, true, false, {"aa", "가나"}, "Hangul pieces of two elements move together"},
      {70, true, true, {"aa 가", "나"}, "a wbr between them is a break opportunity"},
      {55, false, false, {"aa bb", "cc"}, "a Latin continuation may start the next line alone"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    // <div>aa X<b>Y</b></div>, X and Y Hangul (30 px each) or Latin (20 px each).
    TBriselHtmlTag* R = Box(nullptr);
    // Widths go by bytes, so a Hangul syllable, three bytes in UTF-8, measures 30 px against 20 px
    // for a two-letter Latin word.
    Text(R, C.Hangul ? "aa 가" : "aa bb");
    // The wbr has to be added between the text and the span, because its place among the children
    // is what separates the two Hangul pieces.
    if (C.Wbr) Tree.Tag(R, "wbr")->CssW().Display = cdInline;
    TBriselHtmlTag* B = Span(R);
    Text(B, C.Hangul ? "나" : "cc");
    Layout(R, C.Width);
    EXPECT_EQ(LineTexts(Ctx(R)), C.Expected);
  }
}

// The run starts the line, so moving it down as a whole would gain no room. Two pieces take 60 of
// the 70 px and the third would reach 90, so the line breaks inside the run, before "다".
TEST_F(TInlineLayoutTest, ARunThatFillsTheLineBreaksBeforeThePieceWithoutFloats) {
  TBriselHtmlTag* R = Box(nullptr);
  for (const char* S : {"가", "나", "다"}) Piece(R, S);
  Layout(R, 70);
  EXPECT_EQ(LineTexts(Ctx(R)), (TLines{"가나", "다"}));
}

// Here a float causes the lack of room, so moving down does help. The four pieces need 120 px and
// only 100 are free beside the float; below it, at 15 px, the full 200 are. The run is therefore
// not split as it is in the case without floats.
TEST_F(TInlineLayoutTest, ARunThatFillsTheLineMovesDownPastFloatsAsAWhole) {
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* F = Box(R);
  F->CssW().Float = 1;
  F->CssW().Width = Px(100);
  F->CssW().Height = Px(15);
  TBriselElText* First = nullptr;
  for (const char* S : {"가", "나", "다", "라"}) {
    TBriselElText* P = Piece(R, S);
    if (!First) First = P;
  }
  Layout(R, 200);
  // This must be an ASSERT, since the next checks index the first line and would read out of range
  // if there were none.
  ASSERT_EQ(LineTexts(Ctx(R)), (TLines{"가나다라"}));
  EXPECT_FLOAT_EQ(Ctx(R)->Lines[0]->Top(), 15);
  EXPECT_FLOAT_EQ(InCtx(First).X, 0);
  EXPECT_FLOAT_EQ(InCtx(First).Y, 15);
}

// The indent shifts only the first line and is added to whatever a float takes there. With a 50 px
// float, 10% of the 200 px block gives 50 + 20 = 70; taken from the remaining 150 px it would give
// 65.
TEST_F(TInlineLayoutTest, FirstLineIndents) {
  struct TCase {
    TBriselCssLength Indent;
    uint8_t ListPosition;  // 0 inside, 1 outside
    float FloatWidth;      // 0: no float
    // The bullet sum is in whole numbers: 16 / 3 is 5, (5 + 1) / 2 is 3, and 2 more make 5. The
    // gap of 10 - 1 = 9 px then puts the text at 14.
    float FirstX;
    const char* Why;
  } Cases[] = {
      {Px(20), 1, 0, 20, "text-indent in pixels"},
      {Pct(10), 1, 0, 20, "a percentage of the containing block width"},
      {Pct(10), 1, 50, 70, "a percentage is not of the line narrowed by a float"},
      // The fixture's font has an 8 px ascent: a bullet of (8 * 2 / 3 + 1) / 2 + 2 = 5 px, then
      // an em less a pixel.
      {Px(0), 0, 0, 14, "an inside bullet takes its width and a gap of an em"},
      {Px(0), 1, 0, 0, "an outside one takes nothing"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    TBriselHtmlTag* R = Box(nullptr);
    R->CssW().TextIndent = C.Indent;
    R->CssW().ListStylePosition = C.ListPosition;
    if (C.FloatWidth > 0) {
      TBriselHtmlTag* F = Box(R);
      F->CssW().Float = 1;
      F->CssW().Width = Px(C.FloatWidth);
      F->CssW().Height = Px(10);  // beside the first line only
    }
    // The middle word is wide enough that neither neighbour fits beside it, so each word has its
    // own line whatever the indent. P[1] and P[3] are the spaces, which makes P[2] the first piece
    // of the second line.
    const auto P = Text(R, "aaaaaaaaaa bbbbbbbbbbbbbbbbbbb cc");  // three lines at 200 px
    Layout(R, 200);
    ASSERT_EQ(Ctx(R)->Lines.size(), 3u);
    EXPECT_FLOAT_EQ(InCtx(P[0]).X, C.FirstX);
    EXPECT_FLOAT_EQ(InCtx(P[2]).X, 0) << "later lines are not indented";
  }
}

// The pieces alternate between words and spaces: P[0], P[2] and P[4] are the words, P[1] is the
// space inside the first line and P[3] the one dropped at the break.
TEST_F(TInlineLayoutTest, HorizontalAlignment) {
  // "aaaa bbbb cccc" at 100 px: "aaaa bbbb" (90 px, 10 px free) and "cccc".
  struct TCase {
    uint8_t Align;
    // A, Space, B and C are the expected left edges of "aaaa", the space, "bbbb" and "cccc".
    // Justifying shares the 10 px over the two gaps between three pieces, the space being a piece
    // of its own: it moves by 5 to 45 and "bbbb" by 10 to 60. Centred, "cccc" has 60 px free and
    // starts at 30.
    float A, Space, B, C;
    const char* Why;
  } Cases[] = {
      {btaLeft, 0, 40, 50, 0, "left"},
      {btaRight, 10, 50, 60, 60, "right: the last piece ends at the limit"},
      {btaWebkitRight, 10, 50, 60, 60, "-webkit-right shifts the same"},
      {btaCenter, 5, 45, 55, 30, "centre: half the free space"},
      {btaJustify, 0, 45, 60, 0, "justify spreads the free space over the gaps; not the last line"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    TBriselHtmlTag* R = Box(nullptr);
    R->CssW().TextAlign = C.Align;
    const auto P = Text(R, "aaaa bbbb cccc");
    Layout(R, 100);
    ASSERT_EQ(LineTexts(Ctx(R)), (TLines{"aaaa bbbb", "cccc"}));
    EXPECT_FLOAT_EQ(InCtx(P[0]).X, C.A);
    EXPECT_FLOAT_EQ(InCtx(P[1]).X, C.Space);
    EXPECT_FLOAT_EQ(InCtx(P[2]).X, C.B);
    EXPECT_FLOAT_EQ(InCtx(P[4]).X, C.C);
  }
}

// A line is stretched only while its free space is at most a quarter of its content, here 25 of
// 100 px. "bbbbb" naturally starts at 50 and, as the last piece, takes the whole 25 px, ending at
// the 125 px limit.
TEST_F(TInlineLayoutTest, JustificationLimits) {
  // "aaaa bbbbb" is 100 px of content before a word that does not fit.
  struct TCase {
    float Width;
    bool BreakAfter;
    float B;
    const char* Why;
  } Cases[] = {
      {125, false, 75, "25 px free (a quarter of the content) is spread"},
      {126, false, 50, "26 px free is more than a quarter: left as it is"},
      {125, true, 50, "a line ended by a <br> is not stretched"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    TBriselHtmlTag* R = Box(nullptr);
    R->CssW().TextAlign = btaJustify;
    const auto P = Text(R, "aaaa bbbbb ");
    // The last word is too wide to join the first line in any case, so there are two lines with or
    // without the break. What differs is only whether the first counts as a wrapped line, which
    // may be stretched, or an ended one.
    if (C.BreakAfter) Break(R);
    Text(R, "cccccccccccccc");
    Layout(R, C.Width);
    ASSERT_EQ(Ctx(R)->Lines.size(), 2u);
    EXPECT_FLOAT_EQ(InCtx(P[2]).X, C.B);
  }
}

TEST_F(TInlineLayoutTest, JustifiedGapsAreWholePixels) {
  // 170 px of content in seven pieces at 181 px: 11 px over six gaps, 1.83 px each. Each piece
  // moves by the whole part of the running sum (1, 3, 5, 7, 9); the last ends at the limit.
  TBriselHtmlTag* R = Box(nullptr);
  R->CssW().TextAlign = btaJustify;
  const auto P = Text(R, "aaaaaaaaaa b c dd eeeeeeeeeeeeeeeeeeee");
  Layout(R, 181);
  ASSERT_EQ(LineTexts(Ctx(R)).front(), "aaaaaaaaaa b c dd");
  const float Xs[] = {0, 101, 113, 125, 137, 149, 161};
  for (size_t I = 0; I < 7; ++I) EXPECT_FLOAT_EQ(InCtx(P[I]).X, Xs[I]) << "piece " << I;
}

// The leading, line height less the 10 px of the text, is split evenly above and below. A line
// height of 30 puts the text at 10. With 6 the leading is -4, so the text starts 2 px above its
// line and adjoining lines overlap.
TEST_F(TInlineLayoutTest, LineHeight) {
  struct TCase {
    TBriselCssLength LineHeight;
    // Pixels is the computed value handed over beside the declared one: a plain number of 2 with
    // the 10 px font gives 20.
    float Pixels;
    float Height;
    float TextY;
    const char* Why;
  } Cases[] = {
      {TBriselCssLength::PredefValue(0), 10, 10, 0, "normal: the extent of the text"},
      {Px(30), 30, 30, 10, "a length: half the leading above the text"},
      {TBriselCssLength::Create(2, TBriselCssUnits::cssUnitsNone), 20, 20, 5, "a number"},
      {Px(6), 6, 6, -2, "smaller than the font"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    TBriselHtmlTag* R = Box(nullptr);
    SetLineHeight(R, C.LineHeight, C.Pixels);
    const auto P = Text(R, "aaaa bbbb");
    Layout(R, 50);
    ASSERT_EQ(Ctx(R)->Lines.size(), 2u);
    EXPECT_FLOAT_EQ(Ctx(R)->Lines[0]->Height(), C.Height);
    EXPECT_FLOAT_EQ(Ctx(R)->Lines[1]->Top(), C.Height);
    EXPECT_FLOAT_EQ(InCtx(P[0]).Y, C.TextY);
    // The second line repeats the first one's offset from its own top, so the leading is applied
    // on every line and not just once for the block.
    EXPECT_FLOAT_EQ(InCtx(P[2]).Y, C.Height + C.TextY);
    EXPECT_FLOAT_EQ(Item(R)->Pos.Height, 2 * C.Height);
  }
}

TEST_F(TInlineLayoutTest, VerticalAlignOfAnImage) {
  // "aa" and a 20 x 20 image on a line of normal height.
  struct TCase {
    uint8_t Va;
    float LineHeight;
    float ImageY;
    float TextY;
    const char* Why;
  } Cases[] = {
      {bvaBaseline, 22, 0, 12, "its bottom on the baseline, the descent below"},
      {bvaMiddle, 20, 0, 4.5f, "centred on the baseline raised by half the x-height"},
      {bvaTop, 20, 0, 0, "its top at the line's top"},
      {bvaBottom, 20, 0, 10, "its bottom at the line's bottom"},
      {bvaTextTop, 20, 0, 0, "its top at the text's top"},
      {bvaTextBottom, 20, 0, 10, "its bottom at the text's bottom"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    TBriselHtmlTag* R = Box(nullptr);
    const auto P = Text(R, "aa");
    TTestImage* I = Image(R, 20, 20);
    I->CssW().VerticalAlign = C.Va;
    Layout(R, 200);
    ASSERT_EQ(Ctx(R)->Lines.size(), 1u);
    EXPECT_FLOAT_EQ(Ctx(R)->Lines[0]->Height(), C.LineHeight);
    EXPECT_FLOAT_EQ(InCtx(I).Y, C.ImageY);
    EXPECT_FLOAT_EQ(InCtx(I).X, 20);
    EXPECT_FLOAT_EQ(InCtx(P[0]).Y, C.TextY);
  }
}

// The shift is measured from the parent's font size. Sub lowers the inner text by 10 / 5 + 1 = 3
// px, so the line becomes 13 px high. Super raises it by 10 / 3 + 1, but since nothing may stand
// above the line's top, the inner text lands at 0 and the outer text is pushed down instead.
TEST_F(TInlineLayoutTest, VerticalAlignOfInlineBoxes) {
  struct TCase {
    uint8_t Va;
    float LineHeight;
    float OuterY;
    float InnerY;
    const char* Why;
  } Cases[] = {
      {bvaBaseline, 10, 0, 0, "baseline"},
      {bvaSub, 13, 0, 3, "sub: a fifth of the parent's 10 px and a pixel lower"},
      {bvaSuper, 10 + 10.0f / 3 + 1, 10.0f / 3 + 1, 0, "super: a third of the parent's 10 px and a pixel higher"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    TBriselHtmlTag* R = Box(nullptr);
    const auto P = Text(R, "aa");
    TBriselHtmlTag* S = Span(R);
    S->CssW().VerticalAlign = C.Va;
    const auto Q = Text(S, "x");
    Layout(R, 200);
    EXPECT_FLOAT_EQ(Ctx(R)->Lines[0]->Height(), C.LineHeight);
    EXPECT_FLOAT_EQ(InCtx(P[0]).Y, C.OuterY);
    EXPECT_FLOAT_EQ(InCtx(Q[0]).Y, C.InnerY);
  }
}

// Beside the float 150 px are free: three words take 140, and a fourth would need 190. The second
// line starts at 10, still above the float's bottom at 15, so it is narrowed over its whole
// height. The third starts at 20.
TEST_F(TInlineLayoutTest, LinesAroundFloats) {
  // A left float 50 x 15 at 200 px: two lines beside it, the third below it at full width.
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* F = Box(R);
  F->CssW().Float = 1;
  F->CssW().Width = Px(50);
  F->CssW().Height = Px(15);
  const auto P = Text(R, "aaaa bbbb cccc dddd eeee ffff gggg hhhh");
  Layout(R, 200);
  EXPECT_EQ(LineTexts(Ctx(R)), (TLines{"aaaa bbbb cccc", "dddd eeee ffff", "gggg hhhh"}));
  EXPECT_FLOAT_EQ(InCtx(P[0]).X, 50);
  EXPECT_FLOAT_EQ(InCtx(P[6]).X, 50);
  EXPECT_FLOAT_EQ(InCtx(P[12]).X, 0);
  EXPECT_FLOAT_EQ(InCtx(P[12]).Y, 20);
}

// The float comes after "aaaa" in the source but still goes to the top of the line being built.
// The 50 px float leaves 150 px, enough for three words. The 170 px one leaves 30, too little for
// the 40 px "aaaa", so the line restarts at the float's bottom with the full 200 px.
TEST_F(TInlineLayoutTest, FloatsMetInsideALine) {
  struct TCase {
    uint8_t Side;
    float FloatWidth;
    TLines Expected;
    float FirstX;
    float FirstY;
    const char* Why;
  } Cases[] = {
      {1, 50, {"aaaa bbbb cccc", "dddd"}, 50, 0, "a left float pushes the words already on the line right"},
      {2, 50, {"aaaa bbbb cccc", "dddd"}, 0, 0, "later words wrap at a right float's edge"},
      {1, 170, {"aaaa bbbb cccc dddd"}, 0, 15, "a word that no longer fits beside it moves below"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    TBriselHtmlTag* R = Box(nullptr);
    const auto P = Text(R, "aaaa");
    TBriselHtmlTag* F = Box(R);
    F->CssW().Float = C.Side;
    F->CssW().Width = Px(C.FloatWidth);
    F->CssW().Height = Px(15);
    Text(R, " bbbb cccc dddd");
    Layout(R, 200);
    EXPECT_EQ(LineTexts(Ctx(R)), C.Expected);
    EXPECT_FLOAT_EQ(InCtx(P[0]).X, C.FirstX);
    EXPECT_FLOAT_EQ(InCtx(P[0]).Y, C.FirstY);
    const TBriselPosition Fl = Border(F);
    // Whatever happens to the words, the float keeps its place: a left one at 0, a right one of 50
    // px at 200 - 50 = 150, both at the top.
    EXPECT_FLOAT_EQ(Fl.X, C.Side == 1 ? 0 : 200 - C.FloatWidth);
    EXPECT_FLOAT_EQ(Fl.Y, 0);
  }
}

// Rebuilding the current line must not align earlier lines again: a second shift would put "aaaa"
// at 20 instead of 10. The float spans 10 to 25 px, so it narrows both the second line and the
// third, which starts at 20. Each has 70 px free, too little for "cccc dddd" at 90.
TEST_F(TInlineLayoutTest, AFloatOnALaterLineLeavesTheFinishedLinesAlone) {
  // Right-aligned at 100 px; a left float met on the second line rebuilds that line beside it.
  TBriselHtmlTag* R = Box(nullptr);
  R->CssW().TextAlign = btaRight;
  const auto P = Text(R, "aaaa bbbb cccc");
  TBriselHtmlTag* F = Box(R);
  F->CssW().Float = 1;
  F->CssW().Width = Px(30);
  F->CssW().Height = Px(15);
  const auto Q = Text(R, " dddd");
  Layout(R, 100);
  EXPECT_EQ(LineTexts(Ctx(R)), (TLines{"aaaa bbbb", "cccc", "dddd"}));
  EXPECT_FLOAT_EQ(InCtx(P[0]).X, 10) << "the first line is aligned once";
  EXPECT_FLOAT_EQ(InCtx(P[2]).X, 60);
  EXPECT_FLOAT_EQ(Border(F).Y, 10);
  EXPECT_FLOAT_EQ(InCtx(P[4]).X, 60);
  EXPECT_FLOAT_EQ(InCtx(P[4]).Y, 10);
  EXPECT_FLOAT_EQ(InCtx(Q[1]).X, 60);
  EXPECT_FLOAT_EQ(InCtx(Q[1]).Y, 20);
}

// The offset applies to the text and to the recorded rectangle, each once. "bb" starts at 30 after
// "aa " and moves to 35. Were only the rectangle's left end shifted, its width would come out as
// 15 and not 20.
TEST_F(TInlineLayoutTest, ARelativeInlineBoxMovesItsRectanglesAndTextOnce) {
  TBriselHtmlTag* R = Box(nullptr);
  Text(R, "aa ");
  TBriselHtmlTag* S = Span(R);
  S->CssW().Position = cpRelative;
  S->CssW().Offsets.Left = Px(5);
  S->CssW().Offsets.Top = Px(3);
  const auto P = Text(S, "bb");
  Layout(R, 200);
  EXPECT_FLOAT_EQ(InCtx(P[0]).X, 35);
  EXPECT_FLOAT_EQ(InCtx(P[0]).Y, 3);
  EXPECT_FLOAT_EQ(Item(S)->Pos.X, 0) << "the inline box itself stays: its text moves by itself";
  std::vector<TBriselPosition> Boxes;
  Item(S)->GetInlineBoxes(Boxes);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_FLOAT_EQ(Boxes[0].X, 35);
  EXPECT_FLOAT_EQ(Boxes[0].Y, 3);
  EXPECT_FLOAT_EQ(Boxes[0].Width, 20) << "both ends move";
  TBriselContainingBlockContext Cb;
  Cb.Width = TBriselTypedPixel::Create(200, cbcFixed);
  Cb.Height = TBriselTypedPixel::Create(600, cbcFixed);
  // A second layout of the same tree must start from unshifted positions. If the relative offset
  // were added to the previous result, the text would end up at 6.
  Root->Render(0, 0, Cb, nullptr, false);
  EXPECT_FLOAT_EQ(InCtx(P[0]).Y, 3) << "laid out again, the text is shifted again, once";
}

TEST_F(TInlineLayoutTest, ForcedBreaks) {
  {
    SCOPED_TRACE("a <br> ends the line; a last line of only a <br> stays one line high");
    TBriselHtmlTag* R = Box(nullptr);
    Text(R, "aa ");
    Break(R);
    Text(R, " bb");
    Break(R);
    // The second of two breaks in a row has nothing before it on its line, yet that line counts:
    // three lines of 10 px make the height of 30.
    Break(R);
    Layout(R, 800);
    EXPECT_EQ(LineTexts(Ctx(R)), (TLines{"aa", "bb", "[]"}));
    EXPECT_FLOAT_EQ(Item(R)->Pos.Height, 30);
  }
  {
    SCOPED_TRACE("a <br> with clear opens a line below the floats it clears");
    TBriselHtmlTag* R = Box(nullptr);
    TBriselHtmlTag* F = Box(R);
    F->CssW().Float = 1;
    F->CssW().Width = Px(50);
    F->CssW().Height = Px(30);
    Text(R, "aa");
    // Without the clear the second line would start at 10, beside the float, with "bb" at 50.
    // Clearing moves the line's top to the float's bottom at 30, where the left edge is free
    // again.
    Break(R)->CssW().Clear = 3;
    const auto P = Text(R, "bb");
    Layout(R, 800);
    ASSERT_EQ(Ctx(R)->Lines.size(), 2u);
    EXPECT_FLOAT_EQ(Ctx(R)->Lines[1]->Top(), 30);
    EXPECT_FLOAT_EQ(InCtx(P[0]).X, 0);
    EXPECT_FLOAT_EQ(InCtx(P[0]).Y, 30);
  }
  {
    SCOPED_TRACE("a float after a <br> goes below that line");
    TBriselHtmlTag* R = Box(nullptr);
    Text(R, "aa");
    Break(R);
    // The break has already ended the first line, so the float belongs to the next one and starts
    // at 10. "bb" then sits beside it at 50, while "aa" is not pushed aside.
    TBriselHtmlTag* F = Box(R);
    F->CssW().Float = 1;
    F->CssW().Width = Px(50);
    F->CssW().Height = Px(30);
    const auto P = Text(R, "bb");
    Layout(R, 800);
    EXPECT_FLOAT_EQ(Border(F).Y, 10);
    EXPECT_FLOAT_EQ(InCtx(P[0]).X, 50);
  }
}

// Normally the context's own font takes part in every line: the image stands on the baseline and
// the 2 px descent below makes 22. In a quirks-mode cell that part is left out, so the image alone
// gives 20, and a line with only a break uses the break's 14 px.
TEST_F(TInlineLayoutTest, QuirksModeCellLines) {
  struct TCase {
    bool Quirks;
    bool Image;
    float Height;
    const char* Why;
  } Cases[] = {
      {false, true, 22, "a 20 px image with line-height 10 px leaves room for the font's descent"},
      {true, true, 20, "in a quirks-mode cell a line of only an image is as high as the image"},
      {false, false, 10, "a line of only a <br> takes the context's line height"},
      {true, false, 14, "in a quirks-mode cell it takes the <br>'s own"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    // The document is shared by all the cases, so the mode is assigned in both directions;
    // otherwise quirks mode from one case would carry over into the next.
    Tree.Doc.FMode = C.Quirks ? TBriselDocumentMode::dmQuirks : TBriselDocumentMode::dmNoQuirks;
    TBriselHtmlTag* R = Box(nullptr, cdTableCell);
    if (C.Image) {
      SetLineHeight(R, Px(10), 10);
      Image(R, 20, 20);
    } else {
      SetLineHeight(Break(R), Px(14), 14);
    }
    Layout(R, 200);
    ASSERT_EQ(Ctx(R)->Lines.size(), 1u);
    EXPECT_FLOAT_EQ(Ctx(R)->Lines[0]->Height(), C.Height);
    EXPECT_TRUE(Ctx(R)->QuirksCell == C.Quirks);
  }
}

// Padding and border, 3 px a side, go only at the true ends of the span. The first rectangle is 3
// + 20 = 23 px wide and open on the right; the second is 50 + 3 = 53 and open on the left. "cc"
// would bring the first line to 83 px, so it wraps.
TEST_F(TInlineLayoutTest, InlineBoxesRecordOneRectanglePerLine) {
  // <div>aa <span>bb cc dd</span></div> at 50 px, the span with 2 px padding and 1 px border.
  TBriselHtmlTag* R = Box(nullptr);
  Text(R, "aa ");
  TBriselHtmlTag* S = Span(R);
  SetPadding(S, 2);
  SetBorder(S, 1);
  const auto P = Text(S, "bb cc dd");
  Layout(R, 60);
  ASSERT_EQ(LineTexts(Ctx(R)), (TLines{"aa bb", "cc dd"}));
  EXPECT_FLOAT_EQ(InCtx(P[0]).X, 33) << "after the span's left padding and border";
  EXPECT_FLOAT_EQ(InCtx(P[2]).X, 0) << "the continued box has no left edge on the next line";
  std::vector<TBriselPosition> Boxes;
  Item(S)->GetInlineBoxes(Boxes);
  ASSERT_EQ(Boxes.size(), 2u);
  EXPECT_FLOAT_EQ(Boxes[0].X, 30);
  // Vertical padding and border do not make the line higher. The rectangle reaches 3 px above and
  // below the 10 px text, giving a height of 16, and the second one at 10 - 3 = 7 overlaps the
  // first.
  EXPECT_FLOAT_EQ(Boxes[0].Y, -3);
  EXPECT_FLOAT_EQ(Boxes[0].Width, 23);
  EXPECT_FLOAT_EQ(Boxes[0].Height, 16);
  EXPECT_FLOAT_EQ(Boxes[1].X, 0);
  EXPECT_FLOAT_EQ(Boxes[1].Y, 7);
  EXPECT_FLOAT_EQ(Boxes[1].Width, 53);
}

TEST_F(TInlineLayoutTest, VerticalAlignInATallBoxMovesLinesAndRectangles) {
  TBriselHtmlTag* R = Box(nullptr);
  R->CssW().Height = Px(50);
  R->CssW().VerticalAlign = bvaMiddle;
  TBriselHtmlTag* S = Span(R);
  const auto P = Text(S, "aa");
  Layout(R, 200);
  // The line is 10 px high in a 50 px box, so everything moves down by (50 - 10) / 2 = 20. The
  // text, the line and the recorded rectangles hold separate positions, and all three must move
  // together or painting and hit areas would part.
  Ctx(R)->ApplyVerticalAlign();
  EXPECT_FLOAT_EQ(InCtx(P[0]).Y, 20);
  EXPECT_FLOAT_EQ(Ctx(R)->Lines[0]->Top(), 20);
  std::vector<TBriselPosition> Boxes;
  Item(S)->GetInlineBoxes(Boxes);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_FLOAT_EQ(Boxes[0].Y, 20);
}

TEST_F(TInlineLayoutTest, Baselines) {
  TBriselHtmlTag* R = Box(nullptr);
  SetMargins(R, 5);
  SetPadding(R, 3);
  SetBorder(R, 2);
  Text(R, "aaaa bbbb");
  Layout(R, 70);  // two lines in a 50 px content box
  TBriselRenderInlineContext* C = Ctx(R);
  ASSERT_EQ(C->Lines.size(), 2u);
  // Baselines are measured from the outer edge, so margin, border and padding (5 + 2 + 3 = 10)
  // come first. The first line's baseline is one ascent further, the second one's a line height
  // below that: 18 and 28.
  EXPECT_FLOAT_EQ(C->GetFirstBaseline(), 10 + 8);
  EXPECT_FLOAT_EQ(C->GetLastBaseline(), 10 + 18);
}

// The box is as wide as its 30 px of text plus 10 px of padding, and 20 px high. Its baseline is
// 13 px below its top, deeper than the 8 px ascent of "bb", so the box sets the line's top and
// reaches its bottom as well.
TEST_F(TInlineLayoutTest, AtomicInlineBoxesShrinkToFitAndSitOnTheBaseline) {
  TBriselHtmlTag* R = Box(nullptr);
  Text(R, "bb ");
  TBriselHtmlTag* Ib = Box(R, cdInlineBlock);
  SetPadding(Ib, 5);
  Text(Ib, "aaa");
  Layout(R, 300);
  const TBriselPosition B = Border(Ib);
  EXPECT_FLOAT_EQ(B.Width, 40) << "its text plus padding, not the line";
  EXPECT_FLOAT_EQ(B.Height, 20);
  EXPECT_FLOAT_EQ(B.X, 30);
  // Its last line's baseline (5 + 8 below its top) is on the line's baseline.
  EXPECT_FLOAT_EQ(Ctx(R)->Lines[0]->Height(), 20);
  EXPECT_FLOAT_EQ(B.Y, 0);
  EXPECT_FLOAT_EQ(Ctx(R)->MaxLineWidth, 70);
}

TEST_F(TInlineLayoutTest, ReplacedBoxSizes) {
  struct TCase {
    // Nw and Nh are the natural size. A zero in either means there is no ratio to scale by, so the
    // other dimension is kept as it is and not computed from a division by zero.
    float Nw, Nh;
    TBriselCssLength Width, Height, MaxWidth, MaxHeight, MinWidth, MinHeight;
    // W and H are the expected content size. A limit that changes one side also scales the other
    // while that one is auto: min-width 300 on a 200 x 100 image gives 150, but a height set to
    // 100 stays.
    float W, H;
    const char* Why;
  } Cases[] = {
      {200, 100, Auto(), Auto(), Auto(), Auto(), Auto(), Auto(), 200, 100, "the natural size"},
      {200, 100, Auto(), Auto(), Px(50), Auto(), Auto(), Auto(), 50, 25, "max-width keeps the ratio"},
      {200, 100, Auto(), Auto(), Auto(), Px(20), Auto(), Auto(), 40, 20, "max-height keeps the ratio"},
      {200, 100, Pct(50), Auto(), Auto(), Auto(), Auto(), Auto(), 150, 75, "a percentage width of 300"},
      {200, 100, Auto(), Px(50), Auto(), Auto(), Auto(), Auto(), 100, 50, "the width follows the height"},
      {200, 100, Px(100), Pct(50), Auto(), Auto(), Auto(), Auto(), 100, 50,
       "a percentage height of an auto height follows the width"},
      {200, 100, Px(100), Px(70), Auto(), Auto(), Auto(), Auto(), 100, 70, "both set: no ratio"},
      {0, 80, Px(50), Auto(), Auto(), Auto(), Auto(), Auto(), 50, 80, "no natural width: the height stays"},
      {80, 0, Auto(), Px(40), Auto(), Auto(), Auto(), Auto(), 80, 40, "no natural height: the width stays"},
      {200, 100, Auto(), Auto(), Auto(), Auto(), Px(300), Auto(), 300, 150, "min-width scales an auto height"},
      {200, 100, Auto(), Px(100), Auto(), Auto(), Px(300), Auto(), 300, 100, "but not a set one"},
      {200, 100, Auto(), Auto(), Auto(), Auto(), Auto(), Px(150), 300, 150, "min-height scales an auto width"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    TBriselHtmlTag* R = Box(nullptr);
    TTestImage* I = Image(R, C.Nw, C.Nh);
    TBriselCssProperties& Css = I->CssW();
    Css.Width = C.Width;
    Css.Height = C.Height;
    Css.MaxWidth = C.MaxWidth;
    Css.MaxHeight = C.MaxHeight;
    Css.MinWidth = C.MinWidth;
    Css.MinHeight = C.MinHeight;
    SetMargins(I, 4);
    Layout(R, 300);
    EXPECT_FLOAT_EQ(Item(I)->Pos.Width, C.W);
    EXPECT_FLOAT_EQ(Item(I)->Pos.Height, C.H);
    EXPECT_FLOAT_EQ(Ctx(R)->MaxLineWidth, C.W + 8) << "the outer width is the item's width";
    // Layout writes this from the natural height and not the used one: with max-width 50 the image
    // is 25 px high, yet the value is 100 + 8 = 108.
    EXPECT_FLOAT_EQ(I->Css().LineHeightPx, C.Nh + 8) << "the natural outer height";
  }
}

TEST_F(TInlineLayoutTest, ReplacedBoxMaxHeightPercentages) {
  TBriselHtmlTag* R = Box(nullptr);
  TTestImage* I = Image(R, 200, 100, cdBlock);
  I->CssW().MaxHeight = Pct(50);
  Layout(R, 300);
  auto* Img = dynamic_cast<TBriselRenderImage*>(Item(I));
  ASSERT_NE(Img, nullptr);
  // The second argument is the containing height, and zero means it is not known. The percentage
  // then falls back on the first argument: 50% of 100 is 50, against 50% of 400, which is 200.
  EXPECT_FLOAT_EQ(Img->CalcMaxHeight(100, 0), 50) << "of the natural height without a containing height";
  EXPECT_FLOAT_EQ(Img->CalcMaxHeight(100, 400), 200);
}

// The same content laid out normally moves below the float. When only measuring, the run stays
// beside it and overflows, so the reported width is 100 + 120 = 220 px, the room needed to keep
// both side by side.
TEST_F(TInlineLayoutTest, MeasuringPassLetsAnUnbreakableRunOverflow) {
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* F = Box(R);
  F->CssW().Float = 1;
  F->CssW().Width = Px(100);
  F->CssW().Height = Px(15);
  for (const char* S : {"가", "나", "다", "라"}) Piece(R, S);
  Layout(R, 200);
  TBriselRenderInlineContext* C = Ctx(R);
  TBriselContainingBlockContext Cb;
  Cb.Width = Cb.RenderWidth = TBriselTypedPixel::Create(200, cbcFixed);
  Cb.SizeMode = smContent;
  // A fresh formatting context keeps the float placed by the first pass from narrowing the lines a
  // second time.
  TBriselFormattingContext Fmt;  // the pass places the float again
  C->_RenderContent(0, 0, false, Cb, &Fmt);
  ASSERT_EQ(C->Lines.size(), 1u);
  EXPECT_FLOAT_EQ(C->Lines[0]->Top(), 0) << "the line stays beside the float";
  EXPECT_FLOAT_EQ(C->MaxLineWidth, 220);
}

}  // namespace
