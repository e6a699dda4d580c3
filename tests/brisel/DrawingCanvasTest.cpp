// The drawing canvas over the recording canvas, whose text measures 7 pixels per byte and whose
// fonts have an ascent of 0.75 and a line height of 1.25 of their size: shapes with pens and
// brushes, the font ring, single-line text, ellipsis, wrapping, alignment and clipping.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "RecordingCanvas.h"
#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"

namespace {

using Calls = std::vector<std::string>;
// The recording canvas logs colours as red, green, blue and alpha in hex, so Red reads #FF0000FF
// and Blue #0000FFFF in the expected calls.
const TBriselWebColor Red = TBriselWebColor::Create(255, 0, 0, 255);
const TBriselWebColor Blue = TBriselWebColor::Create(0, 0, 255, 255);
// One character of three UTF-8 bytes, so it measures 3 × 7 = 21 px here. Each expected width with
// an ellipsis in it rests on this.
const std::string Ellipsis = "\xE2\x80\xA6";

// A drawing canvas bound to a recording canvas, with a 16 px font: ascent 12, line height 20.
struct TBound {
  // Declared before DC, so the canvas is built first and destroyed last, and DC never holds the
  // address of a dead canvas.
  TRecordingCanvas Canvas;
  TBriselDrawingCanvas DC;
  TBound() {
    DC.Bind(&Canvas, 200, 100, 2);
    DC.SetFont("sans-serif", 16, Blue, false);
  }
  // The calls after the font was created, without the font creation itself.
  Calls Drawn() const {
    // Filters the log instead of clearing it, because a font is created only when text first needs
    // it. That can happen in the middle of the drawing under test.
    Calls R;
    for (const std::string& C : Canvas.Calls)
      if (!C.starts_with("CreateFont")) R.push_back(C);
    return R;
  }
};

TEST(BriselDrawingCanvas, ShapesFollowPenAndBrush) {
  struct TRow {
    const char* Why;
    // A plain function pointer is enough since the lambdas capture nothing. Each is run twice,
    // first on a bound and then on an unbound canvas.
    void (*Draw)(TBriselDrawingCanvas&);
    Calls Want;
  };
  // A new drawing canvas starts with a solid white brush and a solid black pen of width 1, which
  // is where #FFFFFFFF and #000000FF come from in rows that set neither. SetFill clears the pen
  // and SetStroke clears the brush, so rows that want both have to switch one back on.
  const TRow Rows[] = {
      {"fill without outline",
       [](TBriselDrawingCanvas& D) { D.SetFill(Red); D.Rectangle(1, 2, 3, 4); },
       {"FillRect(1,2,3,4,#FF0000FF)"}},
      {"outline without fill",
       [](TBriselDrawingCanvas& D) { D.SetStroke(Red, 2, TBriselPenStyle::bpsSolid); D.Rectangle(1, 2, 3, 4); },
       {"DrawRect(1,2,3,4,#FF0000FF,2)"}},
      {"solid brush again after SetStroke gives both",
       [](TBriselDrawingCanvas& D) {
         // SetStroke clears the style of the brush but not its colour. Making the style solid
         // again therefore fills with the initial white, and the fill is logged before the
         // outline.
         D.SetStroke(Red, 1, TBriselPenStyle::bpsSolid);
         D.Brush.Style = TBriselBrushStyle::bbsSolid;
         D.Rectangle(1, 2, 3, 4);
       },
       {"FillRect(1,2,3,4,#FFFFFFFF)", "DrawRect(1,2,3,4,#FF0000FF,1)"}},
      {"a dotted pen draws four dotted lines",
       [](TBriselDrawingCanvas& D) { D.SetStroke(Red, 1, TBriselPenStyle::bpsDot); D.Rectangle(0, 0, 10, 5); },
       {"DrawLine(0,0,10,0,#FF0000FF,1,2)", "DrawLine(10,0,10,5,#FF0000FF,1,2)", "DrawLine(10,5,0,5,#FF0000FF,1,2)",
        "DrawLine(0,5,0,0,#FF0000FF,1,2)"}},
      {"dashed line", [](TBriselDrawingCanvas& D) { D.SetStroke(Red, 3, TBriselPenStyle::bpsDash); D.Line(0, 1, 2, 3); },
       {"DrawLine(0,1,2,3,#FF0000FF,3,3)"}},
      {"a clear pen draws no line", [](TBriselDrawingCanvas& D) { D.SetFill(Red); D.Line(0, 1, 2, 3); }, {}},
      {"FillRect ignores the pen and a clear brush draws nothing",
       [](TBriselDrawingCanvas& D) {
         // Of these three fills only the first is logged. The default pen is still set then and
         // leaves no outline; after SetStroke the brush is clear, so neither FillRect nor
         // FillRectF draws.
         D.FillRect(1, 1, 2, 2);
         D.SetStroke(Red, 1, TBriselPenStyle::bpsSolid);
         D.FillRect(1, 1, 2, 2);
         D.FillRectF(1, 1, 2, 2);
       },
       {"FillRect(1,1,2,2,#FFFFFFFF)"}},
      {"FillRectF fills a path",
       [](TBriselDrawingCanvas& D) { D.SetFill(Red); D.FillRectF(0.5f, 1, 2, 3); },
       {"BeginPath()", "MoveTo(0.5,1)", "LineTo(2.5,1)", "LineTo(2.5,4)", "LineTo(0.5,4)", "ClosePath()",
        "FillPath(#FF0000FF,0)"}},
      {"a radius above half the shorter side becomes half of it",
       [](TBriselDrawingCanvas& D) { D.SetFill(Red); D.RoundRect(0, 0, 40, 10, 50); },
       {"FillRoundedRect(0,0,40,10,5,#FF0000FF)"}},
      {"radius 0 is a plain rectangle",
       [](TBriselDrawingCanvas& D) { D.RoundRect(0, 0, 40, 10, 0); },
       {"FillRect(0,0,40,10,#FFFFFFFF)", "DrawRect(0,0,40,10,#000000FF,1)"}},
      {"no corners is a plain rectangle",
       [](TBriselDrawingCanvas& D) { D.SetFill(Red); D.RoundRect(TBriselCorners{}, 0, 0, 40, 10, 4); },
       {"FillRect(0,0,40,10,#FF0000FF)"}},
      {"a dotted pen outlines a rounded rectangle solid, one corner rounded",
       [](TBriselDrawingCanvas& D) {
         // The path runs clockwise from the top left. With radius 4 the curve starts at 40 - 4 =
         // 36 on the top edge and ends at y = 4 on the right edge. Its control points lie about
         // 0.5523 × 4 = 2.209 from those ends, the usual cubic approximation of a quarter circle:
         // 36 + 2.209 = 38.209 and 4 - 2.209 = 1.791. The other corners are plain line ends.
         D.SetStroke(Red, 2, TBriselPenStyle::bpsDot);
         D.RoundRect(TBriselCorners{TBriselCorner::bcTopRight}, 0, 0, 40, 20, 4);
       },
       {"BeginPath()", "MoveTo(0,0)", "LineTo(36,0)", "CurveTo(38.20914077758789,0,40,1.7908610105514526,40,4)", "LineTo(40,20)",
        "LineTo(0,20)", "LineTo(0,0)", "ClosePath()", "StrokePath(#FF0000FF,2)"}},
      {"ellipse and circle",
       [](TBriselDrawingCanvas& D) { D.Ellipse(1, 2, 3, 4); D.SetFill(Red); D.Circle(10, 10, 5); },
       {"FillEllipse(1,2,3,4,#FFFFFFFF)", "DrawEllipse(1,2,3,4,#000000FF,1)", "FillEllipse(5,5,10,10,#FF0000FF)"}},
      {"polygon and polyline with one point draw nothing",
       [](TBriselDrawingCanvas& D) {
         // One point makes no edge, so not even an empty path may be begun.
         const TBriselPointF One[] = {{1, 1}};
         D.Polygon(One);
         D.Polyline(One);
       },
       {}},
      {"a filled and outlined polygon",
       [](TBriselDrawingCanvas& D) {
         // With both pen and brush set, the path is built once and filled and stroked in a single
         // call.
         const TBriselPointF P[] = {{0, 0}, {4, 0}, {0, 4}};
         D.Polygon(P);
       },
       {"BeginPath()", "MoveTo(0,0)", "LineTo(4,0)", "LineTo(0,4)", "ClosePath()",
        "FillAndStrokePath(#FFFFFFFF,#000000FF,0,1)"}},
      {"an outlined polygon and a filled one",
       [](TBriselDrawingCanvas& D) {
         // Two points are enough for a polygon. The path is still closed, and SetStroke and
         // SetFill select between StrokePath and FillPath.
         const TBriselPointF P[] = {{0, 0}, {4, 0}};
         D.SetStroke(Red, 1, TBriselPenStyle::bpsSolid);
         D.Polygon(P);
         D.SetFill(Blue);
         D.Polygon(P);
       },
       {"BeginPath()", "MoveTo(0,0)", "LineTo(4,0)", "ClosePath()", "StrokePath(#FF0000FF,1)", "BeginPath()",
        "MoveTo(0,0)", "LineTo(4,0)", "ClosePath()", "FillPath(#0000FFFF,0)"}},
      {"a solid polyline goes in one call, a dashed one line by line",
       [](TBriselDrawingCanvas& D) {
         // The solid line is logged with 6 values, an x and a y for each of the three points. The
         // dashed one becomes two separate lines, one per pair of neighbours, and no line leads
         // back to the start.
         const TBriselPointF P[] = {{0, 0}, {4, 0}, {4, 4}};
         D.Polyline(P);
         // Changes the style alone; colour and width carry over from the solid line.
         D.Pen.Style = TBriselPenStyle::bpsDash;
         D.Polyline(P);
       },
       {"StrokePolyline(6,#000000FF,1)", "DrawLine(0,0,4,0,#000000FF,1,3)", "DrawLine(4,0,4,4,#000000FF,1,3)"}},
      {"clip, state and images pass through",
       [](TBriselDrawingCanvas& D) {
         // Nothing is reordered or merged: the clip has to arrive between saving and restoring the
         // state to end with it.
         D.SaveState();
         D.ClipRect(1, 2, 3, 4);
         D.DrawImage(7, 1, 2, 3, 4);
         D.RestoreState();
       },
       {"SaveState()", "SetClipRect(1,2,3,4,false)", "DrawImage(7,1,2,3,4)", "RestoreState()"}},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // A new canvas and a new drawing canvas per row, so the log holds that row's calls only and
    // pen and brush start from their defaults.
    TRecordingCanvas Canvas;
    TBriselDrawingCanvas DC;
    DC.Bind(&Canvas);
    Row.Draw(DC);
    EXPECT_EQ(Canvas.Calls, Row.Want);
    // Unbound, the same drawing does nothing.
    TBriselDrawingCanvas Unbound;
    // There is no log to look at here; the row passes if the call returns without touching a
    // canvas.
    Row.Draw(Unbound);
  }
}

TEST(BriselDrawingCanvas, UnboundDoesNothingAndMeasuresZero) {
  TRecordingCanvas Canvas;
  TBriselDrawingCanvas DC;
  DC.Bind(&Canvas, 10.5f, 20, 1);
  // The width of 10.5 becomes 11, so the half pixel at the right edge still belongs to the area.
  EXPECT_EQ(DC.AreaRect(), (TRect{0, 0, 11, 20}));
  // From here on the drawing canvas must not reach the canvas it was bound to, although that one
  // still exists.
  DC.Unbind();
  EXPECT_EQ(DC.TextWidth("abc"), 0);
  EXPECT_EQ(DC.TextHeight(), 0);
  DC.TextOut(0, 0, "abc");
  TBriselTextLayoutOptions O;
  const TBriselTextLayout L = DC.TextLayout("abc", O, 100, 100);
  EXPECT_EQ(L.LineCount, 0);
  EXPECT_EQ(L.Height, 0);
  // Covers Bind as well: binding creates no font, which waits until text is measured or drawn.
  EXPECT_TRUE(Canvas.Calls.empty());
}

TEST(BriselDrawingCanvas, FontRingAndRebinding) {
  TRecordingCanvas A, B;
  TBriselDrawingCanvas DC;
  DC.Bind(&A);
  EXPECT_EQ(DC.Font.Name, "sans-serif");
  EXPECT_EQ(DC.Font.Size, 13);
  EXPECT_EQ(DC.TextHeight(), 13 * 1.25f);
  // The handle is valid only now that TextHeight has resolved the font; the tests below compare
  // against it.
  const uint64_t Plain = DC.FontHandle();
  // An underline is drawn as a line of its own, so it needs no other font and the width stays 2 ×
  // 7 = 14.
  DC.Font.Style.Include(TBriselFontStyle::bfsUnderline);
  EXPECT_EQ(DC.TextWidth("ab"), 14);
  EXPECT_EQ(DC.FontHandle(), Plain) << "underline does not select another font";
  DC.Font.Style.Include(TBriselFontStyle::bfsBold);
  // Changing Font has no effect on the handle by itself. Measuring a text is what selects the
  // font, and so each change in this test is followed by a TextWidth.
  DC.TextWidth("a");
  EXPECT_NE(DC.FontHandle(), Plain);
  EXPECT_EQ(A.Count("CreateFont"), 2);
  // With 13 px plain and 13 px bold already there, these three sizes make five fonts in all. The
  // ring has four places, so one of them is used again.
  for (float Size : {10.0f, 11.0f, 12.0f}) {
    DC.Font.Size = Size;
    DC.TextWidth("a");
  }
  EXPECT_EQ(DC.UsedCount(), 4) << "the ring holds four fonts";
  DC.Unbind();
  DC.Bind(&A);
  EXPECT_EQ(DC.UsedCount(), 4) << "rebinding to the same canvas keeps the ring";
  // Font handles belong to the canvas that created them, so none may be carried over: the ring is
  // emptied and the current handle drops to 0.
  DC.Bind(&B);
  EXPECT_EQ(DC.UsedCount(), 0);
  EXPECT_EQ(DC.FontHandle(), 0u);
  DC.TextWidth("a");
  EXPECT_EQ(B.Count("CreateFont"), 1) << "the font is resolved again on the other canvas";
  // Only the last canvas is remembered. The fonts made on A before the detour to B are not found
  // again, and A has to create the font anew.
  DC.Bind(&A);
  EXPECT_EQ(DC.UsedCount(), 0) << "and again when coming back";
  DC.TextWidth("a");
  EXPECT_NE(DC.FontHandle(), 0u);

  TRecordingCanvas Failing;
  // The canvas now hands out no fonts, which must cost the text only: it measures 0 and is not
  // drawn.
  Failing.FontsFail = true;
  DC.Bind(&Failing);
  // Clears the pen, so the rectangle below is a single FillRect.
  DC.SetFill(Red);
  DC.TextOut(0, 0, "abc");
  DC.Rectangle(0, 0, 1, 1);
  EXPECT_EQ(DC.TextWidth("abc"), 0);
  EXPECT_EQ(Failing.Count("DrawText"), 0) << "without a font text draws nothing";
  EXPECT_EQ(Failing.Count("FillRect"), 1) << "but shapes still work";
}

TEST(BriselDrawingCanvas, SetFontClearsOtherStyles) {
  TBriselDrawingCanvas DC;
  // Neither of these styles may survive SetFont, which replaces the whole set: afterwards bold is
  // the only one. No canvas is bound, so the font's fields can be set before Bind.
  DC.Font.Style = TBriselFontStyles{TBriselFontStyle::bfsItalic, TBriselFontStyle::bfsUnderline};
  DC.SetFont("", 9, Red, true);
  EXPECT_EQ(DC.Font.Name, "sans-serif");
  EXPECT_EQ(DC.Font.Style, TBriselFontStyles{TBriselFontStyle::bfsBold});
  EXPECT_EQ(DC.Font.Color, Red);
}

TEST(BriselDrawingCanvas, TextOutPutsTheTopAtYWithDecorations) {
  TBound T;
  T.DC.Font.Style = TBriselFontStyles{TBriselFontStyle::bfsUnderline, TBriselFontStyle::bfsStrikeOut};
  T.DC.TextOut(10, 10, "abc");
  EXPECT_EQ(T.Drawn(), (Calls{"DrawText(\"abc\",1,#0000FFFF,10,10,1000000,1000000)",
                              "DrawLine(10,24,31,24,#0000FFFF,1,4)", "DrawLine(10,22,31,22,#0000FFFF,1,4)"}));
  // 4 × 7 = 28 wide, and 16 × 1.25 = 20 high.
  EXPECT_EQ(T.DC.TextExtent("abcd").X, 28);
  EXPECT_EQ(T.DC.TextExtent("abcd").Y, 20);
}

TEST(BriselDrawingCanvas, TextRectAlignsOneLine) {
  struct TRow {
    // H is 0 for left, 1 for right and 2 for centre; V is 3 for top, 5 for middle and 6 for
    // bottom.
    uint8_t H, V;
    const char* Want;
  };
  // "abc" is 21 wide, the line 20 high, the box (10, 10, 100, 50).
  const TRow Rows[] = {
      {0, 3, "DrawText(\"abc\",1,#0000FFFF,10,10,100,50)"},
      {1, 3, "DrawText(\"abc\",1,#0000FFFF,89,10,21,50)"},
      {2, 5, "DrawText(\"abc\",1,#0000FFFF,49.5,25,60.5,35)"},
      {0, 6, "DrawText(\"abc\",1,#0000FFFF,10,40,100,20)"},
  };
  // The start moves and the box shrinks so that its right and bottom edges stay at 110 and 60.
  // Right: 110 - 21 = 89, leaving 21. Centre: 10 + (100 - 21) / 2 = 49.5, leaving 60.5. Middle: 10
  // + (50 - 20) / 2 = 25, leaving 35. Bottom: 60 - 20 = 40, leaving 20.
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Want);
    TBound T;
    T.DC.TextRect("abc", Row.H, Row.V, 10, 10, 100, 50);
    EXPECT_EQ(T.Drawn(), Calls{Row.Want});
  }
}

TEST(BriselDrawingCanvas, EllipsizeCutsAtClusterBoundaries) {
  struct TRow {
    const char* Text;
    // A limit for the text together with its ellipsis. It is exceeded in one case: the lone
    // ellipsis is returned even when its 21 px do not fit, as with the limit of 10.
    float MaxWidth;
    // Appends the ellipsis even to a text that fits. "Hello" takes 35 of 40 px, but 56 with the
    // ellipsis, so only 40 - 21 = 19 px are left and two letters stay.
    bool Always;
    std::string Want;
    const char* Why;
  };
  // 7 px per byte; "…" is three bytes, 21 px.
  const TRow Rows[] = {
      {"Hello", 35, false, "Hello", "a text that fits is unchanged"},
      {"Hello world", 50, false, "Hell" + Ellipsis, "the longest prefix that fits with the ellipsis"},
      {"Hello world", 63, false, "Hello" + Ellipsis, "white space before the ellipsis is dropped"},
      {"Hello", 10, false, Ellipsis, "nothing fits: the ellipsis alone"},
      {"e\xCC\x81"
       "e\xCC\x81"
       "e\xCC\x81",
       49, false, "e\xCC\x81" + Ellipsis, "a combining sequence is never split"},
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!!!!", 80, false, "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD" + Ellipsis,
       "an emoji with its skin tone stays whole"},
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!!!!", 60, false, Ellipsis, "an emoji is not cut from its skin tone"},
      {"Hi  ", 100, true, "Hi" + Ellipsis, "Always appends after trimming"},
      {"Hello", 40, true, "He" + Ellipsis, "Always cuts when the ellipsis does not fit"},
  };
  // For "Hello world" in 50 px, 50 - 21 = 29 px remain, which hold four letters. In 63 px, 42
  // remain and hold "Hello " with its blank, which is then trimmed. The emoji with its skin tone
  // is 8 bytes or 56 px: it fits the 59 px left of 80, but not the 39 left of 60, and then it goes
  // as a whole.
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TBound T;
    EXPECT_EQ(T.DC.Ellipsize(Row.Text, Row.MaxWidth, Row.Always), Row.Want);
    // FitText is the same cut without the forced ellipsis, so it is compared only in those rows.
    if (!Row.Always) {
      EXPECT_EQ(T.DC.FitText(Row.Text, Row.MaxWidth), Row.Want);
    }
  }
}

TEST(BriselDrawingCanvas, FitTextMiddleKeepsBothEndsAtClusterBoundaries) {
  // "Host 000123" is 77 px wide. With a limit of 70, 49 px remain beside the ellipsis, which is
  // seven bytes: four go to the front and three to the end. In the last row 42 px remain, exactly
  // one 3-byte sequence on each side.
  struct TRow {
    const char* Text;
    float MaxWidth;
    std::string Want;
    const char* Why;
  };
  // 7 px per byte; "…" is three bytes, 21 px.
  const TRow Rows[] = {
      {"Host 000123", 77, "Host 000123", "a text that fits is unchanged"},
      {"Host 000123", 70, "Host" + Ellipsis + "123", "the end that tells hosts apart stays"},
      {"Host 000124", 70, "Host" + Ellipsis + "124", "and the next host reads otherwise"},
      {"a bcde", 35, "a" + Ellipsis + "e", "a blank beside the ellipsis goes"},
      {"Hello", 10, Ellipsis, "nothing fits: the ellipsis alone"},
      {"e\xCC\x81"
       "xxxx"
       "e\xCC\x81",
       63, "e\xCC\x81" + Ellipsis + "e\xCC\x81", "combining sequences are never split"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TBound T;
    EXPECT_EQ(T.DC.FitTextMiddle(Row.Text, Row.MaxWidth), Row.Want);
  }
}

TEST(BriselDrawingCanvas, NextPieceEndsAfterTrailingBlanksAndAroundIdeographs) {
  struct TRow {
    const char* Text;
    // Both are byte offsets into the UTF-8 text, and Want is the end of the piece that starts at
    // Pos. An ideograph therefore advances by 3.
    int32_t Pos, Want;
  };
  const TRow Rows[] = {
      {"aaa  bbb", 0, 5},
      {"aaa  bbb", 5, 8},
      {"  x", 0, 2},
      {"ab\xE6\x97\xA5\xE6\x9C\xAC", 0, 2},
      {"ab\xE6\x97\xA5\xE6\x9C\xAC", 2, 5},
      {"\xE6\x97\xA5 x", 0, 4},
      {"", 0, 0},
  };
  // In "aaa  bbb" the first piece takes both blanks and ends at 5. Leading blanks form a piece of
  // their own. Latin letters stop in front of an ideograph, and an ideograph takes the blank
  // behind it: 3 + 1 = 4. An empty text returns its start, so a caller that loops over pieces has
  // to test for the end first.
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(std::string(Row.Text) + " from " + std::to_string(Row.Pos));
    EXPECT_EQ(NextPiece(Row.Text, Row.Pos), Row.Want);
  }
  // One-byte clusters, so the limit shows directly as an offset. A long word can thus end a piece
  // without a break opportunity.
  const std::string Long(5000, 'x');
  EXPECT_EQ(NextPiece(Long, 0), 4096) << "a piece holds at most 4096 clusters";
}

// The lines of a layout with a box of MaxWidth × MaxHeight.
struct TLayoutRow {
  const char* Why;
  const char* Text;
  // A width or height of 0 sets no limit to the lines: the text is neither wrapped nor cut in that
  // direction.
  float MaxWidth, MaxHeight;
  bool WordWrap, Ellipsis;
  std::vector<std::string> Lines;
  // Truncated means that text was dropped. Overflows compares the finished block with the box as
  // given, and there a 0 does count as no room: two lines of 20 px in a height of 0 overflow
  // although none was dropped.
  bool Truncated, Overflows;
};

TEST(BriselDrawingCanvas, LayoutTable) {
  const std::string Cut = Ellipsis;
  // In the first row "aaa bbb" takes 49 of 50 px; the blank after it would make 56 but is not
  // counted at a line's end. In 30 px four letters (28) fit, in 45 px two ideographs (42). A
  // height of 50 holds two whole lines of 20. The last line kept then gets the ellipsis even
  // though it fits by itself, to show that more text follows.
  const TLayoutRow Rows[] = {
      {"greedy by pieces", "aaa bbb ccc", 50, 0, true, false, {"aaa bbb", "ccc"}, false, true},
      {"a word wider than the line breaks between clusters", "abcdefghij", 30, 0, true, false,
       {"abcd", "efgh", "ij"}, false, true},
      {"every CJK character is a piece", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 45, 0, true, false,
       {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE8\xAA\x9E"}, false, true},
      {"five paragraphs into 2.5 lines", "a\nb\nc\nd\ne", 100, 50, true, true, {"a", "b" + Cut}, true, false},
      {"without ellipsis the dropped lines still truncate", "a\nb\nc", 100, 50, true, false, {"a", "b"}, true, false},
      {"a height below one line still allows one", "a\nb", 100, 5, true, false, {"a"}, true, true},
      {"wrapping with width 0 keeps each paragraph whole", "aaa bbb\nccc", 0, 0, true, false, {"aaa bbb", "ccc"},
       false, true},
      {"a final line feed adds no line; two make an empty one", "a\n\nb\n", 100, 100, true, false, {"a", "", "b"},
       false, false},
      {"CR LF is one break, a lone CR one too", "a\r\nb\rc", 100, 100, true, false, {"a", "b", "c"}, false, false},
      {"trailing spaces and tabs leave the line", "ab \t", 100, 100, true, false, {"ab"}, false, false},
      {"no wrapping: an overlong line is ellipsized", "Hello world", 50, 100, false, true, {"Hell" + Cut}, true,
       false},
      {"no width limit: the ellipsis is appended to the cut line", "a\nb", 0, 20, true, true, {"a" + Cut}, true,
       true},
      {"no wrapping and no ellipsis: the line overflows", "Hello world", 50, 100, false, false, {"Hello world"},
       false, true},
  };
  for (const TLayoutRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TBound T;
    TBriselTextLayoutOptions O;
    O.WordWrap = Row.WordWrap;
    O.Ellipsis = Row.Ellipsis;
    TBriselTextLayout L;
    TBriselTextLayoutLines Lines;
    // Fills both results: the lines in Lines and their summary in L. The loop below recomputes the
    // summary from the lines, so the two cannot drift apart.
    T.DC.LayoutText(L, Row.Text, O, Lines, Row.MaxWidth, Row.MaxHeight);
    std::vector<std::string> Got;
    float Widest = 0;
    for (const TBriselTextLayoutLine& Line : Lines) {
      Got.push_back(Line.Text);
      // The width belongs to the text without its trailing blanks: "ab \t" yields a line of 14 px,
      // not 28.
      EXPECT_EQ(Line.Width, 7.0f * static_cast<float>(Line.Text.size()));
      Widest = std::max(Widest, Line.Width);
    }
    EXPECT_EQ(Got, Row.Lines);
    EXPECT_EQ(L.LineCount, static_cast<int32_t>(Row.Lines.size()));
    EXPECT_EQ(L.Width, Widest);
    // Counts only the lines that were kept, and an empty line between two paragraphs is as high as
    // any other.
    EXPECT_EQ(L.Height, 20.0f * static_cast<float>(L.LineCount));
    EXPECT_EQ(L.LineHeight, 20);
    EXPECT_EQ(L.Ascent, 12);
    EXPECT_EQ(L.Truncated, Row.Truncated);
    EXPECT_EQ(L.Overflows, Row.Overflows);
    // The variant that returns no lines has to arrive at the same count, or a size measured in
    // advance would not match what is drawn later.
    const TBriselTextLayout Measured = T.DC.TextLayout(Row.Text, O, Row.MaxWidth, Row.MaxHeight);
    EXPECT_EQ(Measured.LineCount, L.LineCount);
  }
}

TEST(BriselDrawingCanvas, DrawTextLayoutAlignsAndClips) {
  struct TRow {
    const char* Why;
    // The same codes as for TextRect, but the vertical one moves the block of lines as a whole
    // while the horizontal one is applied to each line by its own width.
    uint8_t H, V, RightToLeft;
    bool Clip;
    float W, Hgt;
    Calls Want;
  };
  // Lines "aaa bbb" (49 wide) and "ccc" (21) in the box (10, 10, W, H); line height 20.
  const TRow Rows[] = {
      {"left, top, clipped", 0, 3, 0, true, 50, 100,
       {"SaveState()", "SetClipRect(10,10,50,100,false)", "DrawText(\"aaa bbb\",1,#0000FFFF,10,10,1000000,1000000)",
        "DrawText(\"ccc\",1,#0000FFFF,10,30,1000000,1000000)", "RestoreState()"}},
      {"right and bottom", 1, 6, 0, false, 50, 100,
       {"DrawText(\"aaa bbb\",1,#0000FFFF,11,70,1000000,1000000)",
        "DrawText(\"ccc\",1,#0000FFFF,39,90,1000000,1000000)"}},
      {"centred and middle", 2, 5, 0, false, 50, 100,
       {"DrawText(\"aaa bbb\",1,#0000FFFF,10.5,40,1000000,1000000)",
        "DrawText(\"ccc\",1,#0000FFFF,24.5,60,1000000,1000000)"}},
      {"a block taller than the box moves up", 0, 6, 0, false, 50, 10,
       {"DrawText(\"aaa bbb\",1,#0000FFFF,10,0,1000000,1000000)"}},
      {"with clipping, a box of zero height draws nothing", 0, 3, 0, true, 50, 0, {}},
  };
  // Right: 60 - 49 = 11 and 60 - 21 = 39. Centre: 10 + (50 - 49) / 2 = 10.5 and 10 + (50 - 21) / 2
  // = 24.5. The block is 40 high, so it starts at 110 - 40 = 70 at the bottom and at 10 + (100 -
  // 40) / 2 = 40 in the middle. A box only 10 high still gets one line, which starts at 20 - 20 =
  // 0, above the box.
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TBound T;
    TBriselTextLayoutOptions O;
    O.HorzAlign = Row.H;
    O.VertAlign = Row.V;
    O.RightToLeft = Row.RightToLeft;
    // When clipping, the state is saved before the clip is set and restored after the last line. A
    // box without height skips even that, so the log stays empty.
    O.Clip = Row.Clip;
    TBriselTextLayout L;
    T.DC.DrawTextLayout(L, "aaa bbb ccc", O, 10, 10, Row.W, Row.Hgt);
    EXPECT_EQ(T.Drawn(), Row.Want);
  }
}

TEST(BriselDrawingCanvas, OverlongLinesKeepTheirVisibleEnd) {
  TBound T;
  TBriselTextLayoutOptions O;
  // Keeps "abcdef" on one line of 42 px, more than twice the 20 px of the box.
  O.WordWrap = false;
  O.Clip = false;
  O.HorzAlign = 2;
  TBriselTextLayout L;
  // Plain centring would start at 10 + (20 - 42) / 2 = -1 and cut off the beginning. The line
  // starts at the left edge of the box instead.
  T.DC.DrawTextLayout(L, "abcdef", O, 10, 0, 20, 0);
  // From right to left the reading starts at the right, so the line ends at the right edge 30 and
  // starts at 30 - 42 = -12.
  O.RightToLeft = 1;
  T.DC.DrawTextLayout(L, "abcdef", O, 10, 0, 20, 0);
  T.DC.Font.Style.Include(TBriselFontStyle::bfsUnderline);
  // With a width of 0 there is no edge to align to, so the line starts at x even from right to
  // left. The underline follows the text from 10 to 10 + 14 = 24.
  T.DC.DrawTextLayout(L, "ab", O, 10, 0, 0, 0);
  EXPECT_EQ(T.Drawn(), (Calls{"DrawText(\"abcdef\",1,#0000FFFF,10,0,1000000,1000000)",
                              "DrawText(\"abcdef\",1,#0000FFFF,-12,0,1000000,1000000)",
                              "DrawText(\"ab\",1,#0000FFFF,10,0,1000000,1000000)",
                              "DrawLine(10,14,24,14,#0000FFFF,1,4)"}));
}

// A canvas whose line breaker answers fixed ends, and whose text drawing may fail.
class TBreakingCanvas : public TRecordingCanvas {
 public:
  // Byte offsets, each one past the end of a line; the last has to reach the end of the text for
  // the answer to be accepted.
  TBriselTextEnds Answer;
  bool Answers = true;
  bool DrawFails = false;
  bool BreakTextLines(std::string_view, uint64_t, float, bool RightToLeft, TBriselTextEnds& Ends) override {
    // Logs the direction alone, so the test can count the calls by the text
    // "BreakTextLines(true)".
    Log("BreakTextLines", RightToLeft);
    Ends = Answer;
    return Answers;
  }
  void DrawText(std::string_view Text, uint64_t Font, const TBriselWebColor& C, float X, float Y, float W,
                float H) override {
    // Throws before the base class logs, so a failed draw leaves no DrawText entry.
    if (DrawFails) throw std::runtime_error("draw failed");
    TRecordingCanvas::DrawText(Text, Font, C, X, Y, W, H);
  }
};

TEST(BriselDrawingCanvas, PlatformLineBreaksAreCheckedAgainstMeasurement) {
  struct TRow {
    const char* Why;
    TBriselTextEnds Ends;
    bool Answers;
    std::vector<std::string> Want;
  };
  // "aaa bbb ccc" into 50 px; breaking by pieces gives "aaa bbb" / "ccc".
  const TRow Rows[] = {
      {"the platform's ends are used", {4, 11}, true, {"aaa", "bbb ccc"}},
      {"a failed breaker falls back to pieces", {}, false, {"aaa bbb", "ccc"}},
      {"ends short of the text fall back to pieces", {4, 8}, true, {"aaa bbb", "ccc"}},
      {"a line wider than the limit hands the rest to pieces", {2, 11}, true, {"aa", "a bbb", "ccc"}},
  };
  // The first row differs from what breaking by pieces would give, which proves that the
  // platform's ends were used. {4, 8} stops short of the 11 bytes and is rejected as a whole. {2,
  // 11} keeps "aa", but the second line "a bbb ccc" would be 63 px wide. Only this rest is broken
  // by pieces, into "a bbb" and "ccc".
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TBreakingCanvas Canvas;
    Canvas.Answer = Row.Ends;
    Canvas.Answers = Row.Answers;
    TBriselDrawingCanvas DC;
    DC.Bind(&Canvas);
    TBriselTextLayoutOptions O;
    // Has to reach the breaker as true, which the logged call confirms.
    O.RightToLeft = 1;
    TBriselTextLayout L;
    TBriselTextLayoutLines Lines;
    DC.LayoutText(L, "aaa bbb ccc", O, Lines, 50, 0);
    std::vector<std::string> Got;
    for (const TBriselTextLayoutLine& Line : Lines) Got.push_back(Line.Text);
    EXPECT_EQ(Got, Row.Want);
    // The breaker is asked once per text here, also when its answer is then discarded.
    EXPECT_EQ(Canvas.Count("BreakTextLines(true)"), 1);
  }
}

TEST(BriselDrawingCanvas, DrawTextLayoutRestoresTheStateWhenDrawingRaises) {
  TBreakingCanvas Canvas;
  Canvas.DrawFails = true;
  TBriselDrawingCanvas DC;
  DC.Bind(&Canvas);
  // The options are left at their defaults, under which DrawTextLayout clips and therefore has a
  // state to restore.
  TBriselTextLayoutOptions O;
  TBriselTextLayout L;
  EXPECT_THROW(DC.DrawTextLayout(L, "abc", O, 0, 0, 100, 100), std::runtime_error);
  EXPECT_EQ(Canvas.Count("SaveState"), 1);
  // The restore has to happen while the exception passes through. Otherwise the clip would stay on
  // the canvas and cut off whatever is drawn next.
  EXPECT_EQ(Canvas.Count("RestoreState"), 1);
}

}  // namespace
