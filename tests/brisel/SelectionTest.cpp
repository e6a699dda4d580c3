// Text selection on laid-out pages: dragging, word selection, select-all, the byte ranges that
// painting asks for, and the plain text that is copied.
#include <gtest/gtest.h>

#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/htmlview/Brisel.NativeContainer.h"
#include "brisel/source/htmlview/Brisel.ScrollView.h"
#include "support/PinFonts.h"
#include "support/Pixels.h"
#include "tests/brisel/InputFixtures.h"

namespace {

// Drives selection through the document's input calls and reads the result back in two ways: as
// the copied text and as the byte range inside a single text element. A press fixes the start
// point, a move sets the end point while a drag is running, and ending the drag leaves the
// selection in place. Word selection and select-all feed the same state, so the same two readings
// check them too. The last test stands outside the fixture: it repeats the path on a real
// off-screen canvas and checks painted pixels.
class TSelection : public TDocumentInputTest {
 protected:
  // Runs a whole drag in the order the document needs: SelectionMove has an effect only between
  // SelectionStart and SelectionEnd. The same point is passed for both coordinate pairs.
  void Drag(TBriselPointF From, TBriselPointF To) {
    Doc->SelectionStart(From.X, From.Y, From.X, From.Y);
    Doc->SelectionMove(To.X, To.Y, To.X, To.Y);
    Doc->SelectionEnd();
  }
  // "start-end" of the selected bytes, or "-" when the element is not selected.
  std::string Range(const TBriselElement* E) const {
    // The offsets are read only after IsSelectedPartial returned true; the -1 values merely make
    // an unfilled result visible.
    int32_t Start = -1, End = -1;
    if (!Doc->IsSelectedPartial(E, Start, End)) return "-";
    return std::to_string(Start) + "-" + std::to_string(End);
  }
};

// One page serves the whole sequence, so the order matters: the later drags start from whatever
// selection the steps before them left behind.
TEST_F(TSelection, DragSelectsFromTheMiddleOfOneWordToTheMiddleOfAnother) {
  Load("<p>alpha beta gamma delta</p>");
  TBriselElText* Alpha = Word("alpha");
  TBriselElText* Beta = Word("beta");
  TBriselElText* Gamma = Word("gamma");
  const TBriselPointF InAlpha = TextPoint(Alpha, 2);
  const TBriselPointF InGamma = TextPoint(Gamma, 3);

  Doc->SelectionStart(InAlpha.X, InAlpha.Y, InAlpha.X, InAlpha.Y);
  EXPECT_FALSE(Doc->HasSelection()) << "a press alone selects nothing";
  // The press already stores its offset, although HasSelection stays false until a move supplies
  // the other end.
  EXPECT_EQ(Doc->FSelStartOffset, 2);
  EXPECT_TRUE(Doc->SelectionMove(InGamma.X, InGamma.Y, InGamma.X, InGamma.Y));
  // The return value tells whether the selection changed. Two pixels further on still resolves to
  // offset 3 of "gamma", so the answer is false.
  EXPECT_FALSE(Doc->SelectionMove(InGamma.X + 2, InGamma.Y, InGamma.X, InGamma.Y)) << "the same offset again";
  Doc->SelectionEnd();
  EXPECT_FALSE(Doc->FSelecting);
  EXPECT_TRUE(Doc->HasSelection()) << "the selection outlives the drag";
  EXPECT_FALSE(Doc->SelectionMove(InAlpha.X, InAlpha.Y, InAlpha.X, InAlpha.Y)) << "no drag is running";

  // Offset 2 cuts "alpha" to "pha" and offset 3 cuts "gamma" to "gam"; the words and blanks
  // between are taken whole.
  EXPECT_EQ(Doc->GetSelectedText(), "pha beta gam");
  EXPECT_EQ(Range(Alpha), "2-5");
  EXPECT_EQ(Range(Word(" ")), "0-1");
  EXPECT_EQ(Range(Beta), "0-4");
  EXPECT_EQ(Range(Gamma), "0-3");
  EXPECT_EQ(Range(Word("delta")), "-");

  // Backwards between the same points selects the same.
  Doc->ClearSelection();
  Drag(InGamma, InAlpha);
  // The end points keep the order of the drag, so the start index may be the larger one. Code that
  // reads these fields has to order them first, as the text and the ranges below show.
  EXPECT_LT(Doc->FSelEndIndex, Doc->FSelStartIndex);
  EXPECT_EQ(Doc->GetSelectedText(), "pha beta gam");
  EXPECT_EQ(Range(Alpha), "2-5");
  EXPECT_EQ(Range(Gamma), "0-3");

  // Inside one word, either way round.
  Drag(TextPoint(Beta, 3), TextPoint(Beta, 1));
  // Dragging from 3 back to 1 gives the ordered range 1-3, which is "et" in "beta".
  EXPECT_EQ(Range(Beta), "1-3");
  EXPECT_EQ(Doc->GetSelectedText(), "et");
  Drag(TextPoint(Beta, 2), TextPoint(Beta, 2));
  EXPECT_EQ(Range(Beta), "-") << "an empty range is no selection";

  // Past the end of the line the nearest text is taken: the last word to its end.
  const TBriselPointF Beyond = BoxPoint(Word("delta"), 300);
  Drag(InGamma, Beyond);
  EXPECT_EQ(Doc->GetSelectedText(), "ma delta");

  Doc->ClearSelection();
  EXPECT_FALSE(Doc->HasSelection());
  EXPECT_EQ(Doc->FSelStart, nullptr);
  EXPECT_EQ(Doc->FSelStartIndex, -1);
  EXPECT_EQ(Doc->GetSelectedText(), "");
}

TEST_F(TSelection, CopiedTextFollowsBlocksBreaksAndWhiteSpace) {
  // Expected shows how the pieces are joined, not only which are taken. In the user-select row,
  // three blanks surround the two skipped words, yet only one is copied between "one" and "four".
  const struct {
    const char* Body;
    const char* Expected;
    const char* Why;
  } Rows[] = {
      {"<p>one two</p><p>three</p>", "one two\nthree", "paragraphs are separated by one line feed"},
      {"<div>a<p>b</p>c</div>", "a\nb\nc", "a block inside a block starts and ends a line"},
      {"<p>a<br>b<br><br>c</p>", "a\nb\n\nc", "one line feed per br"},
      {"<p><br>a<br></p>", "a", "breaks before the first and after the last text are dropped"},
      {"<p>  lead   x\n  y</p>", "lead x y", "white space runs become single blanks, none in front"},
      {"<pre>a  b\n\tc</pre>", "a  b\n\tc", "pre copies spaces, tabs and line feeds unchanged"},
      {"<p style=\"white-space: pre-line\">a  b\nc</p>", "a b\nc", "pre-line keeps line feeds only"},
      {"<p>one <span style=\"user-select: none\">two</span> <span style=\"visibility: hidden\">three</span> four</p>",
       "one four", "user-select none and hidden text are never selected"},
      {"<p>x<span style=\"display: none\">gone</span>y</p>", "xy", "undisplayed text is not selected"},
      {"<p style=\"text-transform: uppercase\">hello world</p>", "hello world",
       "whole words are copied as written, not as shown"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    Load(Row.Body);
    Doc->SelectAll();
    EXPECT_EQ(Doc->GetSelectedText(), Row.Expected);
  }
}

// Offsets count bytes of the displayed text here: 1 to 3 of "HELLO" is "EL". This contrasts with
// the last row of the table above, where words selected whole are copied in their source spelling.
TEST_F(TSelection, PartOfATransformedWordIsCopiedAsShown) {
  Load("<p style=\"text-transform: uppercase\">hello</p>");
  TBriselElText* Hello = Word("hello");
  EXPECT_EQ(Hello->GetDisplayText(), "HELLO");
  Drag(TextPoint(Hello, 1), TextPoint(Hello, 3));
  EXPECT_EQ(Doc->GetSelectedText(), "EL");
}

TEST_F(TSelection, WordSelectionExtendsWordByWord) {
  Load("<p>alpha beta gamma <span style=\"user-select: none\">fixed</span></p>");
  TBriselElText* Beta = Word("beta");
  const TBriselPointF OnBeta = TextPoint(Beta, 2);

  const TBriselPointF OnSpace = BoxPoint(Word(" "), 5);
  EXPECT_FALSE(Doc->SelectWord(OnSpace.X, OnSpace.Y)) << "a double click on white space selects nothing";
  EXPECT_FALSE(Doc->HasSelection());
  const TBriselPointF OnFixed = TextPoint(Word("fixed"), 1);
  EXPECT_FALSE(Doc->SelectWord(OnFixed.X, OnFixed.Y)) << "a word that may not be selected";
  EXPECT_FALSE(Doc->HasSelection());

  // SelectWord starts a drag by itself, with "beta" as the anchor, so the word moves below need no
  // SelectionStart.
  ASSERT_TRUE(Doc->SelectWord(OnBeta.X, OnBeta.Y));
  EXPECT_TRUE(Doc->FSelecting);
  EXPECT_EQ(Doc->GetSelectedText(), "beta");
  EXPECT_EQ(Range(Beta), "0-4");

  const TBriselPointF InGamma = TextPoint(Word("gamma"), 1);
  EXPECT_TRUE(Doc->SelectionMoveWord(InGamma.X, InGamma.Y, InGamma.X, InGamma.Y));
  EXPECT_EQ(Doc->GetSelectedText(), "beta gamma") << "whole words however little of the last one is reached";
  const TBriselPointF InAlpha = TextPoint(Word("alpha"), 4);
  EXPECT_TRUE(Doc->SelectionMoveWord(InAlpha.X, InAlpha.Y, InAlpha.X, InAlpha.Y));
  EXPECT_EQ(Doc->GetSelectedText(), "alpha beta") << "backwards the anchor word stays whole";
  // Moving back onto the anchor drops "alpha" again: the selection is worked out from the anchor
  // and the current word, and does not only grow.
  EXPECT_TRUE(Doc->SelectionMoveWord(OnBeta.X, OnBeta.Y, OnBeta.X, OnBeta.Y));
  EXPECT_EQ(Doc->GetSelectedText(), "beta");
  Doc->SelectionEnd();
  EXPECT_FALSE(Doc->SelectionMoveWord(InAlpha.X, InAlpha.Y, InAlpha.X, InAlpha.Y));
}

TEST_F(TSelection, OffsetsCountTheScrollOfTheBoxesAround) {
  Load("<div id=\"box\" style=\"width: 100px; overflow-x: auto; white-space: nowrap\">"
       "aaaaaaaaaaaaaaaaaaaa bbbbbbbbbb</div>");
  TBriselScrollView* View = ById("box")->GetRenderItem()->ScrollView.get();
  ASSERT_TRUE(View);
  View->HScroll(150);
  // The content is 31 characters of 10 px, 310 px in a box of 100 px, so a scroll of 150 px is
  // within reach. The points below are only right if it was applied in full.
  ASSERT_FLOAT_EQ(View->GetLeft(), 150);
  // The b word starts 210 px into the content: 60 px right of the box's edge after scrolling.
  const TBriselPointF Box = BoxPoint(ById("box"), 0);
  TBriselElText* B = Word("bbbbbbbbbb");
  // With the b word 60 px from the box's edge, 71 lies 11 px into it (offset 1) and 91 lies 31 px
  // into it (offset 3). If the scroll were ignored, both points would fall among the a's.
  Drag(TBriselPointF::Create(Box.X + 71, Box.Y), TBriselPointF::Create(Box.X + 91, Box.Y));
  EXPECT_EQ(Range(B), "1-3");
}

TEST_F(TSelection, ForgottenEndPointsAndRebuildsEndTheSelection) {
  Load("<p>one two three</p>");
  TBriselElText* Three = Word("three");
  Drag(TextPoint(Word("one"), 1), TextPoint(Three, 2));
  ASSERT_EQ(Doc->GetSelectedText(), "ne two th");
  // The document must let go of an end point when its element is unregistered; otherwise FSelEnd
  // would still point to an element it no longer knows.
  Doc->UnregisterElement(Three);
  EXPECT_EQ(Doc->FSelEnd, nullptr);
  EXPECT_EQ(Range(Word("two")), "-") << "without both end points nothing is selected";
  EXPECT_EQ(Doc->GetSelectedText(), "");

  Doc->SelectAll();
  ASSERT_TRUE(Doc->HasSelection());
  Doc->Rebuild();
  EXPECT_FALSE(Doc->HasSelection());
  EXPECT_EQ(Doc->FSelStart, nullptr);
}

TEST_F(TSelection, SelectAllWithoutTextChangesNothing) {
  Load("<div></div>");
  Doc->SelectAll();
  EXPECT_FALSE(Doc->HasSelection());
  // The press finds no text to anchor to, so the move after it has nothing to extend and reports
  // no change.
  Doc->SelectionStart(2000, 2000, 2000, 2000);
  EXPECT_FALSE(Doc->SelectionMove(2010, 2000, 2010, 2000)) << "no text anywhere";
}

// The whole path with real fonts on an off-screen canvas: a double click finds the word, and
// painting blends the selection colour over the page under it only.
TEST(BriselSelectionNative, SelectedWordIsHighlightedOnTheCanvas) {
  // Declared before Doc, which is handed a raw pointer to it, so that the container is destroyed
  // last.
  const std::unique_ptr<TBriselNativeContainer> Container =
      TBriselNativeContainer::CreateOffscreen(300, 60, TBriselWebColor::Create(255, 255, 255, 255));
  const std::unique_ptr<TBriselDocument> Doc = TBriselDocument::CreateFromString(
      "<!DOCTYPE html><html><body style=\"margin: 0\"><p style=\"margin: 0; font-size: 20px\">first second</p>"
      "</body></html>",
      Container.get(), "", "");
  // Layout has to run before the positions below are read and before a point can be matched to a
  // word.
  Doc->Render(300);
  const TBriselElement* First = nullptr;
  const TBriselElement* Second = nullptr;
  for (const auto& E : Doc->Elements())
    if (auto* T = dynamic_cast<const TBriselElText*>(E.get())) {
      if (T->Text == "first") First = T;
      if (T->Text == "second") Second = T;
    }
  ASSERT_TRUE(First && Second && First->GetRenderItem() && Second->GetRenderItem());
  const TBriselPosition F = First->GetRenderItem()->AbsolutePos();
  const TBriselPosition S = Second->GetRenderItem()->AbsolutePos();
  ASSERT_GT(F.Width, 20);

  ASSERT_TRUE(Doc->SelectWord(F.X + F.Width / 2, F.Y + F.Height / 2));
  EXPECT_EQ(Doc->GetSelectedText(), "first");
  // Drawing comes after the word is selected, because the highlight reaches the canvas only as
  // part of painting.
  Doc->Draw(0, 0, 0, nullptr);

  uint8_t* Pixels = nullptr;
  int32_t W = 0, H = 0, Stride = 0;
  ASSERT_TRUE(Container->Canvas->LockOffscreenPixels(Pixels, W, H, Stride));
  // Below the baseline of letters without descenders: only the highlight is there.
  const auto At = [&](const TBriselPosition& P) {
    return HwTestSupport::PixelAt(Pixels, Stride, static_cast<int32_t>(P.X + P.Width / 2),
                                  static_cast<int32_t>(P.Y + P.Height - 2));
  };
  // Both pixels are fetched before the unlock, as Pixels is meant for use only while the canvas is
  // locked. The expected red of the selected one is 0.4 * 51 + 0.6 * 255 = 173, and its green is
  // 0.4 * 153 + 0.6 * 255 = 214.
  const HwTestSupport::TRgba Selected = At(F), Plain = At(S);
  Container->Canvas->UnlockOffscreenPixels(Pixels);
  // 40 % of (51, 153, 255) over white.
  EXPECT_TRUE(HwTestSupport::PixelNear(Selected, {173, 214, 255, 255}, 3));
  // No tolerance here: outside the selection the page must keep its exact white, so even a faint
  // spill of the highlight fails.
  EXPECT_TRUE(HwTestSupport::PixelNear(Plain, {255, 255, 255, 255}, 0));
}

}  // namespace
