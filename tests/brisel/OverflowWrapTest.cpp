// Words broken by overflow-wrap: where the parts of a word wider than its line go, how they paint
// and take clicks and selection, what anywhere does to a min-content width, and a very long word.
// The fixed-metrics container measures 10 px per byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "brisel/source/htmlview/Brisel.RenderInline.h"
#include "tests/brisel/InputFixtures.h"

namespace {

class TOverflowWrap : public TDocumentInputTest {
 protected:
  // The parts of a text as "slice@x:line", the line counted from the top of #d; "whole" for a
  // word that is not broken.
  std::string Parts(const TBriselElText* Text) const {
    const TBriselRenderItem* Box = Text ? Text->GetRenderItem() : nullptr;
    if (!Box) return "no box";
    if (!Box->IsBrokenText()) return "whole";
    const float Top = ById("d")->GetRenderItem()->AbsolutePos().Y;
    const float LineHeight = Text->Css().LineHeightPx;
    const std::string_view Shown = Text->ShownText();
    std::string Out;
    for (const auto& Child : Box->Children) {
      const auto* Part = dynamic_cast<const TBriselRenderTextPart*>(Child.get());
      if (!Part) return "a child that is not a part";
      const TBriselPosition P = Part->AbsolutePos();
      if (!Out.empty()) Out += ' ';
      const std::string_view Slice =
          Shown.substr(static_cast<size_t>(Part->Start), static_cast<size_t>(Part->End - Part->Start));
      Out += std::string(Slice) + "@" + TRecordingContainer::Num(P.X) + ":" +
             TRecordingContainer::Num(std::nearbyint((P.Y - Top) / LineHeight));
    }
    return Out;
  }
  // The texts painted, in order.
  std::vector<std::string> PaintedTexts() {
    Container.Painted.clear();
    Doc->Draw(0, 0, 0, nullptr);
    std::vector<std::string> Out;
    for (const std::string& E : Container.Painted)
      if (E.starts_with("Text ")) Out.push_back(E.substr(5, E.find(' ', 5) - 5));
    return Out;
  }
  std::vector<std::string> Painted(std::string_view Prefix) const {
    std::vector<std::string> Out;
    for (const std::string& E : Container.Painted)
      if (E.starts_with(Prefix)) Out.push_back(E);
    return Out;
  }
};

TEST_F(TOverflowWrap, AWordWiderThanItsLineIsBrokenOnlyWhereNothingElseLetsTheLineBreak) {
  // A 45 px line holds four letters (40 px); a code point of two bytes is 20 px, e with a
  // combining acute accent (three bytes) 30 px.
  const struct {
    const char* Style;
    const char* Text;
    const char* Word;
    const char* Parts;
    const char* Why;
  } Rows[] = {
      {"overflow-wrap: break-word", "abcdefghij", "abcdefghij", "abcd@8:0 efgh@8:1 ij@8:2",
       "each part fills its line, the last keeps the rest"},
      {"word-wrap: break-word", "abcdefghij", "abcdefghij", "abcd@8:0 efgh@8:1 ij@8:2", "word-wrap is the old name"},
      {"overflow-wrap: anywhere", "abcdefghij", "abcdefghij", "abcd@8:0 efgh@8:1 ij@8:2",
       "anywhere breaks lines as break-word does"},
      {"overflow-wrap: break-word", "ab abcdefghij", "abcdefghij", "abcd@8:1 efgh@8:2 ij@8:3",
       "the break after ab comes first: the word starts a line of its own before it is broken"},
      {"overflow-wrap: break-word", "abcdefghij k", "abcdefghij", "abcd@8:0 efgh@8:1 ij@8:2",
       "the last part is an ordinary piece: k joins its line (checked below)"},
      {"overflow-wrap: break-word", "abcd", "abcd", "whole", "a word that fits is left alone"},
      {"overflow-wrap: normal", "abcdefghij", "abcdefghij", "whole", "normal lets the word overflow"},
      {"overflow-wrap: break-word; white-space: nowrap", "abcdefghij", "abcdefghij", "whole",
       "nowrap lines do not break at all"},
      {"overflow-wrap: break-word; white-space: pre", "abcdefghij", "abcdefghij", "whole",
       "pre lines do not wrap"},
      {"overflow-wrap: break-word; white-space: pre-wrap", "abcdefghij", "abcdefghij", "abcd@8:0 efgh@8:1 ij@8:2",
       "pre-wrap lines wrap"},
      {"overflow-wrap: break-word; text-align: right", "abcdefghij", "abcdefghij", "abcd@13:0 efgh@13:1 ij@33:2",
       "each part is aligned on its line"},
      {"overflow-wrap: break-word; text-align: justify", "abcdefghij k", "abcdefghij", "abcd@8:0 efgh@8:1 ij@8:2",
       "a line of one part has nothing to stretch between: it stays at the start"},
      {"overflow-wrap: break-word", "\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9\xC3\xA9",
       "\xC3\xA9\xC3\xA9@8:0 \xC3\xA9@8:1", "never inside a code point: two of three bytes would fit"},
      {"overflow-wrap: break-word; width: 35px", "e\xCC\x81" "e\xCC\x81" "e\xCC\x81",
       "e\xCC\x81" "e\xCC\x81" "e\xCC\x81", "e\xCC\x81@8:0 e\xCC\x81@8:1 e\xCC\x81@8:2",
       "never between a letter and its combining mark"},
      {"overflow-wrap: break-word; width: 5px", "abc", "abc", "a@8:0 b@8:1 c@8:2",
       "one character per line at least, even when none fits"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    Load(std::string("<div id=\"d\" style=\"width: 45px; ") + Row.Style + "\">" + Row.Text + "</div>");
    EXPECT_EQ(Parts(Word(Row.Word)), Row.Parts);
  }

  // What follows the last part shares its line: "ij k" is 40 px.
  Load("<div id=\"d\" style=\"width: 45px; overflow-wrap: break-word\">abcdefghij k</div>");
  const TBriselRenderItem* K = Word("k")->GetRenderItem();
  const TBriselRenderItem* Last = Word("abcdefghij")->GetRenderItem()->Children.back().get();
  EXPECT_FLOAT_EQ(K->AbsolutePos().Y, Last->AbsolutePos().Y);
  EXPECT_FLOAT_EQ(K->AbsolutePos().X, 38);
}

TEST_F(TOverflowWrap, PartsPaintTheirOwnSlicesAndFollowTheWidthOfEachLayout) {
  Load("<div id=\"d\" style=\"width: 10%; overflow-wrap: break-word\">abcdefghij</div>", {}, 466);
  TBriselElText* Text = Word("abcdefghij");
  EXPECT_EQ(Parts(Text), "abcd@8:0 efgh@8:1 ij@8:2") << "10 % of 450 px";
  EXPECT_EQ(PaintedTexts(), (std::vector<std::string>{"abcd", "efgh", "ij"}));
  EXPECT_FLOAT_EQ(ById("d")->GetRenderItem()->Pos.Height, 3 * Text->Css().LineHeightPx);

  Doc->Render(1016);  // 100 px: the word fits
  EXPECT_EQ(Parts(Text), "whole");
  EXPECT_EQ(PaintedTexts(), (std::vector<std::string>{"abcdefghij"}));

  Doc->Render(316);  // 30 px
  EXPECT_EQ(Parts(Text), "abc@8:0 def@8:1 ghi@8:2 j@8:3");
  EXPECT_EQ(PaintedTexts(), (std::vector<std::string>{"abc", "def", "ghi", "j"}));

  // Inside a link the parts paint with the link's content, and the link's box covers their lines.
  Load("<div id=\"d\" style=\"width: 45px; overflow-wrap: break-word\">x <a id=\"a\" href=\"#\">abcdefghij</a></div>");
  EXPECT_EQ(Parts(Word("abcdefghij")), "abcd@8:1 efgh@8:2 ij@8:3");
  EXPECT_EQ(PaintedTexts(), (std::vector<std::string>{"x", "abcd", "efgh", "ij"}));
  std::vector<TBriselPosition> Fragments;
  ById("a")->GetRenderItem()->GetInlineBoxes(Fragments);
  EXPECT_EQ(Fragments.size(), 3u) << "one rectangle per line";
}

TEST_F(TOverflowWrap, ClicksAndSelectionFindTheCharacterInThePartUnderThePoint) {
  // The paragraph after the word is nearer to its last lines than the word's own (empty) box.
  Load("<div id=\"d\" style=\"width: 45px; overflow-wrap: anywhere\">abcdefghij</div><p>zz</p>");
  TBriselElText* Text = Word("abcdefghij");
  ASSERT_EQ(Parts(Text), "abcd@8:0 efgh@8:1 ij@8:2");
  const auto& Boxes = Text->GetRenderItem()->Children;
  // A point Dx right of the start of part Index, in the middle of its line.
  const auto At = [&](size_t Index, float Dx) {
    const TBriselPosition P = Boxes[Index]->AbsolutePos();
    return TBriselPointF::Create(P.X + Dx, P.Y + P.Height / 2);
  };
  const struct {
    TBriselPointF From, To;
    const char* Selected;
    const char* Why;
  } Rows[] = {
      {At(0, 21), At(1, 11), "cde", "from the first line into the second"},
      {At(1, 1), At(1, 31), "efg", "within the second line"},
      {At(2, 11), At(0, 9), "bcdefghi", "backwards from the last line to the first"},
      {At(2, 11), At(2, 60), "j", "past the end of the last part"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    Doc->SelectionStart(Row.From.X, Row.From.Y, Row.From.X, Row.From.Y);
    Doc->SelectionMove(Row.To.X, Row.To.Y, Row.To.X, Row.To.Y);
    Doc->SelectionEnd();
    EXPECT_EQ(Doc->GetSelectedText(), Row.Selected);
  }

  // Each part highlights its own share of the selection: "cd" of the first, "e" of the second.
  const TBriselPointF From = At(0, 21), To = At(1, 11);
  Doc->SelectionStart(From.X, From.Y, From.X, From.Y);
  Doc->SelectionMove(To.X, To.Y, To.X, To.Y);
  PaintedTexts();
  const auto Rect = [&](size_t Index, float Dx, float Width) {
    TBriselPosition P = Boxes[Index]->AbsolutePos();
    P.DoRound();
    return TRecordingContainer::Rect(TBriselPosition::Create(P.X + Dx, P.Y, Width, P.Height));
  };
  const std::string Color = " 51/153/255/102";
  EXPECT_EQ(Painted("Highlight"),
            (std::vector<std::string>{"Highlight " + Rect(0, 20, 20) + Color, "Highlight " + Rect(1, 0, 10) + Color}));

  // A double click on any part selects the whole word.
  const TBriselPointF Third = At(2, 5);
  EXPECT_TRUE(Doc->SelectWord(Third.X, Third.Y));
  EXPECT_EQ(Doc->GetSelectedText(), "abcdefghij");
}

TEST_F(TOverflowWrap, AnywhereLetsAMinContentWidthShrinkToTheWidestCluster) {
  // A table 1 px wide makes its cells as narrow as their min-content widths (a single column is
  // laid out at the table's width, columns beside others are measured), and a flex item shrinks
  // no further than its own.
  const struct {
    const char* Wrap;
    const char* Text;
    float Width;
    const char* Why;
  } Rows[] = {
      {"normal", "abcdefghij", 100, "the word"},
      {"break-word", "abcdefghij", 100, "break-word leaves the min-content width alone"},
      {"anywhere", "abcdefghij", 10, "anywhere: one letter"},
      {"anywhere", "xe\xCC\x81y", 30, "anywhere: the widest cluster, a letter with its accent"},
      {"anywhere", "ab abcdefghij", 10, "anywhere: every word"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    const std::string Wrap = std::string("overflow-wrap: ") + Row.Wrap;
    const std::string Cell = "<td style=\"" + Wrap + "\" id=";
    Load("<table style=\"width: 1px\"><tr>" + Cell + "\"c\">" + Row.Text + "</td></tr></table>" +
         "<table style=\"width: 1px\"><tr>" + Cell + "\"c2\">" + Row.Text + "</td><td></td></tr></table>" +
         "<div style=\"display: flex; width: 1px\"><div id=\"f\" style=\"" + Wrap + "\">" + Row.Text + "</div></div>");
    EXPECT_FLOAT_EQ(ById("c")->GetRenderItem()->Pos.Width, Row.Width) << "the cell of a single column";
    EXPECT_FLOAT_EQ(ById("c2")->GetRenderItem()->Pos.Width, Row.Width) << "a cell beside another";
    EXPECT_FLOAT_EQ(ById("f")->GetRenderItem()->Pos.Width, Row.Width) << "flex item shrunk to its minimum";
  }
}

TEST_F(TOverflowWrap, AVeryLongWordBreaksIntoOneLinePerFewLetters) {
  // 100,000 letters in a 50 px box: five letters a line, each measured a few times only (the
  // container counts the bytes it measures); measuring what is left of the word on every line
  // would measure billions.
  const std::string Long(100000, 'x');
  Container.MeasuredBytes = 0;
  Load("<div id=\"d\" style=\"width: 50px; overflow-wrap: anywhere\">" + Long + "</div>");
  std::printf("%zu bytes measured for a word of %zu\n", Container.MeasuredBytes, Long.size());
  EXPECT_LE(Container.MeasuredBytes, 10 * Long.size());
  const TBriselRenderItem* Box = Word(Long)->GetRenderItem();
  ASSERT_TRUE(Box && Box->IsBrokenText());
  ASSERT_EQ(Box->Children.size(), 20000u);
  std::string Joined;
  for (const auto& Child : Box->Children) {
    const auto& Part = static_cast<const TBriselRenderTextPart&>(*Child);
    ASSERT_EQ(Part.End - Part.Start, 5);
    Joined.append(Long, static_cast<size_t>(Part.Start), static_cast<size_t>(Part.End - Part.Start));
  }
  EXPECT_EQ(Joined, Long);
  EXPECT_NEAR(ById("d")->GetRenderItem()->Pos.Height, 20000 * Word(Long)->Css().LineHeightPx, 20)
      << "the lines' tops add up in floats";
}

}  // namespace
