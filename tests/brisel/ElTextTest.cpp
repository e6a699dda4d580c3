// Text nodes: what they copy from their parent, the text they show and measure, where a line
// may break between them, and how they paint text, selection and decoration lines.
#include <gtest/gtest.h>

#include <typeinfo>

#include "brisel/source/htmlview/Brisel.RenderInline.h"
#include "support/AllocatedBytes.h"
#include "tests/brisel/InputFixtures.h"

namespace {

using TElText = TDocumentInputTest;

TEST_F(TElText, ShownTextAndSizeFollowTheParentsWhiteSpaceAndTransform) {
  Load("<p id=\"up\" style=\"text-transform: uppercase\">word</p><p>a \t b\nc</p><pre>d\ne\tf</pre>"
       "<p><span id=\"rel\" style=\"position: relative; left: 5px; top: 2px\">r</span></p>");
  const float Serif = 16 * (0.928f + 0.236f), Mono = 13 * (0.928f + 0.236f);
  const struct {
    TBriselElText* Node;
    const char* Shown;
    float Width, Height;
    bool IsBreak, IsWhiteSpace;
    const char* Why;
  } Rows[] = {
      {Word("word"), "WORD", 40, Serif, false, false, "uppercase is shown"},
      {Word(" \t "), " ", 10, Serif, false, true, "collapsing white space shows one blank"},
      {Word("\n"), " ", 10, Serif, false, true, "a line feed under normal is a blank, not a break"},
      {Word("\n", 1), "\n", 0, 0, true, false, "a line feed under pre is a break without size"},
      {Word("\t"), "    ", 40, Mono, false, false, "a tab under pre shows four blanks (in the 13 px font of pre)"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    ASSERT_TRUE(Row.Node);
    EXPECT_EQ(Row.Node->GetDisplayText(), Row.Shown);
    EXPECT_FLOAT_EQ(Row.Node->Width, Row.Width);
    EXPECT_FLOAT_EQ(Row.Node->Height(), Row.Height);
    EXPECT_EQ(Row.Node->IsBreak(), Row.IsBreak);
    EXPECT_EQ(Row.Node->IsWhiteSpace(), Row.IsWhiteSpace);
  }
  std::string Source;
  Word("word")->GetText(Source);
  EXPECT_EQ(Source, "word") << "the source text is kept";

  // A word holding line feeds or carriage returns shows without them under normal white space.
  TBriselElement* Up = ById("up");
  auto* Raw = static_cast<TBriselElText*>(Doc->RegisterElement(std::make_unique<TBriselElText>("x\r\ny", Doc.get())));
  Up->AppendChild(Raw);
  Raw->ComputeStyles(false);
  EXPECT_EQ(Raw->GetDisplayText(), "XY");
  EXPECT_FLOAT_EQ(Raw->Width, 20);

  // A relatively positioned parent carries its text along.
  TBriselElText* R = Word("r");
  EXPECT_EQ(R->Css().Position, cpRelative);
  EXPECT_FLOAT_EQ(R->Css().Offsets.Left.Value, 5);
  EXPECT_FLOAT_EQ(R->Css().Offsets.Top.Value, 2);
  EXPECT_EQ(Word("word")->Css().Position, cpStatic);

  // An empty text breaks like an ordinary character and measures nothing.
  auto* Empty = static_cast<TBriselElText*>(Doc->RegisterElement(std::make_unique<TBriselElText>("", Doc.get())));
  Up->AppendChild(Empty);
  Empty->ComputeStyles(false);
  EXPECT_EQ(Empty->StartBreakClass, TBriselBreakClass::Ordinary);
  EXPECT_EQ(Empty->EndBreakClass, TBriselBreakClass::Ordinary);
  EXPECT_FLOAT_EQ(Empty->Width, 0);
}

TEST(BriselElText, KeepsWithJoinsOnlyHangulNeighbours) {
  TBriselElText Hangul("한글", nullptr), Hangul2("말", nullptr), Latin("word", nullptr), Latin2("more", nullptr),
      Ideograph("字", nullptr);
  TBriselElSpace Space(" ", nullptr);
  const struct {
    const TBriselElText& This;
    const TBriselElement* Prev;
    bool Keeps;
    const char* Why;
  } Rows[] = {
      {Hangul2, &Hangul, true, "two Hangul words"},
      {Hangul, &Latin, true, "Hangul after a Latin word"},
      {Latin, &Hangul, true, "a Latin word after Hangul"},
      {Latin2, &Latin, false, "two Latin words"},
      {Hangul, &Space, false, "after a space"},
      {Space, &Hangul, false, "a space after Hangul"},
      {Ideograph, &Hangul, false, "an ideograph breaks everywhere"},
      {Hangul, &Ideograph, false, "after an ideograph"},
      {Hangul, nullptr, false, "no neighbour"},
  };
  for (const auto& Row : Rows) EXPECT_EQ(Row.This.KeepsWith(Row.Prev), Row.Keeps) << Row.Why;
}

TEST(BriselElText, DumpNamesEscapeControlCharacters) {
  EXPECT_EQ(TBriselElText("a\nb\rc\td\"", nullptr).DumpGetName(), "text: \"a\\nb\\rc\\td\"\"");
  EXPECT_EQ(TBriselElSpace(" \t", nullptr).DumpGetName(), "space: \" \\t\"");
}

class TElTextDraw : public TDocumentInputTest {
 protected:
  // The text's box on the surface, rounded, as "x,y,w,h".
  static TBriselPosition Rounded(const TBriselElement* E) {
    TBriselPosition P = E->GetRenderItem()->AbsolutePos();
    P.DoRound();
    return P;
  }
  static std::string Rect(const TBriselPosition& P) { return TRecordingContainer::Rect(P); }
  void Paint(const TBriselPosition* Clip = nullptr) {
    Container.Painted.clear();
    Doc->Draw(0, 0, 0, Clip);
  }
  // The painted entries that mention Needle.
  std::vector<std::string> Entries(std::string_view Needle) const {
    std::vector<std::string> Out;
    for (const std::string& E : Container.Painted)
      if (E.find(Needle) != std::string::npos) Out.push_back(E);
    return Out;
  }
};

TEST_F(TElTextDraw, SelectionIsHighlightedBeforeTheTextAndNeverOnSpaces) {
  Load("<p>alpha beta gamma</p>");
  TBriselElText* Alpha = Word("alpha");
  TBriselElText* Beta = Word("beta");
  const TBriselPosition A = Rounded(Alpha), B = Rounded(Beta);
  const TBriselPointF From = TextPoint(Alpha, 2), To = TextPoint(Word("gamma"), 0);
  Doc->SelectionStart(From.X, From.Y, From.X, From.Y);
  Doc->SelectionMove(To.X, To.Y, To.X, To.Y);
  Paint();

  const std::string Color = " 51/153/255/102";
  std::vector<std::string> Highlights = Entries("Highlight");
  ASSERT_EQ(Highlights.size(), 2u) << "alpha's tail and beta; not the spaces, not gamma (0 bytes)";
  EXPECT_EQ(Highlights[0],
            "Highlight " + Rect(TBriselPosition::Create(A.X + 20, A.Y, 30, A.Height)) + Color)
      << "from the width of the first two bytes";
  EXPECT_EQ(Highlights[1], "Highlight " + Rect(B) + Color) << "a whole word: its whole rectangle";
  const auto At = [&](const std::string& Entry) {
    return std::find(Container.Painted.begin(), Container.Painted.end(), Entry) - Container.Painted.begin();
  };
  EXPECT_LT(At(Highlights[1]), At("Text beta " + Rect(B))) << "the highlight is under the text";
  EXPECT_TRUE(Entries("Text  ").empty()) << "these fonts draw no white space";
}

TEST_F(TElTextDraw, DecorationLinesAreDrawnUnderBlockParentsOnly) {
  Load("<p style=\"text-decoration: underline; color: rgb(10, 20, 30)\">under</p>"
       "<p style=\"text-decoration: overline line-through; text-decoration-color: rgb(200, 0, 0)\">both</p>"
       "<p><span style=\"text-decoration: underline\">inline</span></p>");
  const float Ascent = 16 * 0.928f, XHeight = 16 * 0.519f;
  const TBriselPosition U = Rounded(Word("under")), B = Rounded(Word("both"));
  const auto Line = [](const TBriselPosition& P, float Y, int Red) {
    return "Line " + TRecordingContainer::Num(P.X) + "," + TRecordingContainer::Num(Y) + "-" +
           TRecordingContainer::Num(P.Right()) + "," + TRecordingContainer::Num(Y) + " c" + std::to_string(Red);
  };
  Paint();
  std::vector<std::string> Lines;
  for (const std::string& E : Entries("Line"))
    if (!E.ends_with(" c0")) Lines.push_back(E);
  EXPECT_EQ(Lines, (std::vector<std::string>{
                       Line(U, U.Y + Ascent + 2, 10),
                       Line(B, B.Y, 200),
                       Line(B, B.Y + Ascent - XHeight / 2, 200),
                   }));
  EXPECT_EQ(Entries(" c0").size(), 1u) << "the inline span draws its line once; its text draws none";
  EXPECT_EQ(Entries("Text").size(), 3u);

  // A clip that misses a text leaves it out.
  const TBriselPosition Clip = TBriselPosition::Create(0, U.Y, 800, 1);
  Paint(&Clip);
  EXPECT_EQ(Entries("Text").size(), 1u);
  EXPECT_EQ(Entries("Text under").size(), 1u);
}

TEST_F(TElTextDraw, DecorationThicknessWidensTheLinesAwayFromTheText) {
  // An underline 3 px thick grows down from where a 1 px one lies, an overline up; auto and
  // from-font keep 1 px, a percentage is of the font size (16 px), widths are whole pixels.
  Load("<p style=\"text-decoration: underline overline 3px\">thick</p>"
       "<p style=\"text-decoration: underline from-font\">font</p>"
       "<p style=\"text-decoration: underline 20%\">share</p>");
  const float Ascent = 16 * 0.928f;
  const TBriselPosition T = Rounded(Word("thick")), F = Rounded(Word("font")), S = Rounded(Word("share"));
  const auto Line = [](const TBriselPosition& P, float Y) {
    return "Line " + TRecordingContainer::Num(P.X) + "," + TRecordingContainer::Num(Y) + "-" +
           TRecordingContainer::Num(P.Right()) + "," + TRecordingContainer::Num(Y) + " c0";
  };
  Container.LineWidths.clear();
  Paint();
  EXPECT_EQ(Entries("Line"), (std::vector<std::string>{Line(T, T.Y + Ascent + 3), Line(T, T.Y - 1),
                                                       Line(F, F.Y + Ascent + 2), Line(S, S.Y + Ascent + 3)}));
  EXPECT_EQ(Container.LineWidths, (std::vector<float>{3, 3, 1, 3}));
}

// A page of ordinary text is one element and one box for every word and every space, so what
// each holds is what a large page costs per byte: the piece's own fields, its share of a style
// record (alike pieces share one), its box and its place on a line. A bare element is shown
// beside it for scale.
TEST_F(TElText, WordsAndSpacesHoldFewBytesEach) {
  constexpr size_t Words = 2000;
  constexpr size_t Pieces = 2 * Words;  // every word is followed by a space
  std::string Body = "<p>";
  for (size_t I = 0; I < Words; ++I) Body += "word ";
  Body += "</p>";
  Load("<p>word</p>");  // the fonts, the shared master sheet and the measured word stay
  const size_t Small = AllocatedBytes();
  Load(Body);
  const double PerPiece = static_cast<double>(AllocatedBytes() - Small) / Pieces;

  std::vector<std::unique_ptr<TBriselElement>> Bare;
  Bare.reserve(Pieces);
  const size_t BeforeBare = AllocatedBytes();
  for (size_t I = 0; I < Pieces; ++I) Bare.push_back(std::make_unique<TBriselElement>(nullptr));
  const double PerBare = static_cast<double>(AllocatedBytes() - BeforeBare) / Pieces;

  EXPECT_LE(PerPiece, 450) << PerPiece << " bytes per piece, " << PerBare << " per bare element";
  TBriselElText* W = Word("word");
  ASSERT_TRUE(W && W->GetRenderItem());
  const TBriselRenderItem& Box = *W->GetRenderItem();
  EXPECT_EQ(typeid(Box), typeid(TBriselRenderText)) << "a word takes the text box, without line fragments";
}

// The text beyond the piece budget is left out, the document says why, and what was kept lays
// out as usual.
TEST_F(TElText, TextBeyondThePieceBudgetIsCutWithAnError) {
  struct TBudget {
    size_t Old = BriselMaxTextPieces;
    explicit TBudget(size_t Value) { BriselMaxTextPieces = Value; }
    ~TBudget() { BriselMaxTextPieces = Old; }
  };
  {
    const TBudget Budget(10);
    Load("<p id=\"a\">one two three</p><p id=\"b\">four five six seven</p>");
    std::string Kept;
    ById("a")->GetText(Kept);
    ById("b")->GetText(Kept);
    EXPECT_EQ(Kept, "one two threefour five six") << "ten pieces: three words and two spaces in each";
    EXPECT_NE(Doc->LoadError().find("cut after 10 words and spaces"), std::string::npos) << Doc->LoadError();
    EXPECT_TRUE(Word("five")->GetRenderItem());
  }
  Load("<p>one two three</p>");
  EXPECT_EQ(Doc->LoadError(), "") << "a page within the budget is taken whole";
}

}  // namespace
