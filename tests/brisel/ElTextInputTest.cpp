// Editable text fields: the UTF-8 helpers, the factory and attributes, the editing model driven
// by key sequences (typing, deleting over multi-byte characters, caret and word moves, shift
// selection, clipboard, undo, length limits), mouse placement of the caret, scrolling, and the
// painting on a real off-screen canvas.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.ElTextInput.h"
#include "brisel/source/htmlview/Brisel.NativeContainer.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"
#include "support/Pixels.h"

namespace {

TEST(BriselTextFieldHelpers, Utf8StepsStayOnCharacterBoundaries) {
  const std::string T = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z: 1, 2, 3, 4, 1 bytes
  // Each step adds the length of the character just passed: 0+1, 1+2, 3+3, 6+4, 10+1.
  const std::vector<int32_t> Next{1, 3, 6, 10, 11};
  int32_t P = 0;
  // The assignment inside the check feeds each result into the next step, so one wrong step shifts
  // those after it.
  for (int32_t Want : Next) EXPECT_EQ(P = Utf8NextCharPos(T, P), Want);
  EXPECT_EQ(Utf8NextCharPos(T, 11), 11);
  // The lead byte F0 announces four bytes but only two are there, so the step is cut to the text's
  // length of 2.
  EXPECT_EQ(Utf8NextCharPos("\xF0\x9F", 0), 2) << "a truncated character never steps past the end";
  const std::vector<int32_t> Prev{10, 6, 3, 1, 0};
  P = 11;
  for (int32_t Want : Prev) EXPECT_EQ(P = Utf8PrevCharPos(T, P), Want);
  EXPECT_EQ(Utf8PrevCharPos(T, 0), 0);
  // Stepping back skips continuation bytes in search of a lead byte; with none present it must
  // stop at 0 and not go below.
  EXPECT_EQ(Utf8PrevCharPos("\x80\x80", 2), 0) << "only continuation bytes";
  EXPECT_EQ(Utf8CharCount(T), 5);
  EXPECT_EQ(Utf8CharCount(""), 0);
}

TEST(BriselTextFieldHelpers, WordBreaksSizesAndNewlines) {
  struct TBreak {
    std::string Text;
    int32_t Pos;
    bool Break;
  };
  // Hyphen, underscore and hash belong to a word, and so does a byte of a multi-byte letter. The
  // positions -1 and 2 lie outside "ab" and count as breaks, so both ends of a text close a word.
  for (const TBreak& C : std::vector<TBreak>{{"a b", 1, true},
                                             {"a,b", 1, true},
                                             {"a/b", 1, true},
                                             {"a-b", 1, false},
                                             {"a_b", 1, false},
                                             {"a#b", 1, false},
                                             {"\xC3\xA9", 0, false},
                                             {"ab", -1, true},
                                             {"ab", 2, true}})
    EXPECT_EQ(IsWordBreak(C.Text, C.Pos), C.Break) << C.Text << " at " << C.Pos;

  struct TSize {
    std::string Text;
    int32_t Want;
  };
  // The second argument, 9 here, is the fallback for zero, negative and malformed values. "3x" is
  // refused whole instead of being read as 3. Large values are capped at 1000, even one too big
  // for a 32-bit integer.
  for (const TSize& C : std::vector<TSize>{
           {"5", 5}, {" 7 ", 7}, {"0", 9}, {"-3", 9}, {"x", 9}, {"3x", 9}, {"5000", 1000}, {"99999999999999", 1000}})
    EXPECT_EQ(SizeAttrValue(C.Text, 9), C.Want) << C.Text;

  // A CR LF pair is one break, so it yields one newline or one replacement, never two. With an
  // empty replacement the lines are joined directly.
  EXPECT_EQ(NormaliseNewlines("a\r\nb\rc\nd", true, " "), "a\nb\nc\nd");
  EXPECT_EQ(NormaliseNewlines("a\r\nb\rc\nd", false, " "), "a b c d");
  EXPECT_EQ(NormaliseNewlines("a\r\nb", false, ""), "ab");
  EXPECT_EQ(NormaliseNewlines("plain", false, " "), "plain");
}

// A document with real fonts on an off-screen canvas; the field clipboard is a local string.
class TextFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clipboard hooks are shared by all fields and outlive a test. They are saved here and put
    // back in TearDown, because the lambdas below capture this fixture and would dangle after it
    // is gone.
    Saved = BriselTextFieldClipboard();
    BriselTextFieldClipboard().GetText = [this] { return Clip; };
    BriselTextFieldClipboard().SetText = [this](std::string_view T) { Clip = std::string(T); };
    Container = TBriselNativeContainer::CreateOffscreen(400, 200, TBriselWebColor::Create(255, 255, 255, 255));
  }
  void TearDown() override {
    // The document goes first, while its container and the test clipboard still exist.
    Doc.reset();
    BriselTextFieldClipboard() = Saved;
  }
  // Each call replaces the document, so field pointers taken before it are dead and must be
  // fetched again. The layout at the end gives the fields the render items from which the tests
  // read positions.
  void Load(const std::string& Body) {
    Doc = TBriselDocument::CreateFromString(
        "<!DOCTYPE html><html><body style=\"margin: 0\">" + Body + "</body></html>", Container.get(), "", "");
    Doc->Render(400);
  }
  // A wrong id or an element of another kind is reported with its id, yet null is still returned,
  // and callers use the result directly.
  TBriselElTextBase* Field(std::string_view Id = "f") {
    auto* F = dynamic_cast<TBriselElTextBase*>(Doc->GetElementById(Id));
    EXPECT_NE(F, nullptr) << Id;
    return F;
  }
  // Runs steps: "t:<text>" types, "k:<mods>-<key>" presses a key (mods from S, C, A).
  void Run(TBriselElTextBase* F, const std::vector<std::string>& Steps) {
    for (const std::string& S : Steps) {
      if (S.rfind("t:", 0) == 0) {
        // All the text after "t:" arrives as one key press, which lets a case insert several
        // characters at once.
        F->OnUtf8KeyPress(S.substr(2));
        continue;
      }
      std::string Key = S.substr(2);
      TShiftState Shift;
      // "CS-Right" splits into the modifiers C and S and the key Right. A name without a dash,
      // such as "A", is a press with no modifiers.
      if (const size_t Dash = Key.find('-'); Dash != std::string::npos && Dash > 0) {
        for (char M : Key.substr(0, Dash)) {
          if (M == 'S') Shift.Include(TShiftStateEnum::ssShift);
          if (M == 'C') Shift.Include(TShiftStateEnum::ssCtrl);
          if (M == 'A') Shift.Include(TShiftStateEnum::ssAlt);
        }
        Key = Key.substr(Dash + 1);
      }
      // The result is dropped here. Tests that care whether a key was handled call OnKeyDown
      // themselves.
      F->OnKeyDown(KeyCode(Key), Shift);
    }
  }
  // Named keys map to their virtual key codes and a capital letter is its own code. An unlisted
  // name is not reported: "Tab" would be sent as 84, the code of T, so new keys need a line here.
  static uint16_t KeyCode(const std::string& K) {
    if (K == "Back") return 8;
    if (K == "Enter") return 13;
    if (K == "End") return 35;
    if (K == "Home") return 36;
    if (K == "Left") return 37;
    if (K == "Up") return 38;
    if (K == "Right") return 39;
    if (K == "Down") return 40;
    if (K == "Del") return 46;
    return static_cast<uint16_t>(K[0]);  // letters: A, C, V, X, Z
  }
  // Positions are byte offsets. "hello|3|5:3" means that the caret is at 3 and the selection began
  // at 5, so the anchor may be greater than the end.
  static std::string State(const TBriselElTextBase* F) {
    return F->Value() + "|" + std::to_string(F->Caret()) + "|" +
           (F->HasSelection() ? std::to_string(F->SelAnchor()) + ":" + std::to_string(F->SelEnd()) : "-");
  }

  TBriselTextFieldClipboard Saved;
  std::string Clip;
  std::unique_ptr<TBriselNativeContainer> Container;
  // Declared after Container, so it is destroyed first on any path.
  std::unique_ptr<TBriselDocument> Doc;
};

TEST_F(TextFieldTest, FactoryMakesFieldsForTextTypesOnly) {
  // The type is matched without regard to case. Email and number become plain text fields, while
  // checkbox and range are other elements. The invalid rows=0 falls back to 2, and cols=5000 is
  // capped at 1000.
  Load("<input id=a><input id=b type=PassWord><input id=c type=email><input id=d type=number>"
       "<input id=e type=checkbox><input id=g type=range><textarea id=t rows=0 cols=5000>x</textarea>");
  for (const char* Id : {"a", "b", "c", "d"})
    EXPECT_NE(dynamic_cast<TBriselElTextInput*>(Doc->GetElementById(Id)), nullptr) << Id;
  for (const char* Id : {"e", "g"})
    EXPECT_EQ(dynamic_cast<TBriselElTextBase*>(Doc->GetElementById(Id)), nullptr) << Id;
  auto* T = dynamic_cast<TBriselElTextArea*>(Doc->GetElementById("t"));
  ASSERT_NE(T, nullptr);
  EXPECT_EQ(T->Rows(), 2);
  EXPECT_EQ(T->Cols(), 1000);
  EXPECT_TRUE(Field("b")->IsPassword());
  EXPECT_EQ(Field("b")->DumpGetName(), "input type=\"password\"");
  // The dump names the kind of field that was made, not the type written in the markup.
  EXPECT_EQ(Field("c")->DumpGetName(), "input type=\"text\"");
  EXPECT_EQ(T->DumpGetName(), "textarea");
}

TEST_F(TextFieldTest, AttributesFillTheModel) {
  // The character references put a real CR LF into the values, so both the single-line and the
  // multi-line treatment are exercised.
  Load("<input id=f value=\"a&#13;&#10;b\" placeholder=\"Name\" maxlength=4 readonly>"
       "<textarea id=t placeholder=p>one&#13;&#10;two</textarea><input id=n maxlength=x>");
  TBriselElTextBase* F = Field();
  EXPECT_EQ(F->Value(), "ab") << "a single-line value drops its line breaks";
  EXPECT_EQ(F->Placeholder(), "Name");
  EXPECT_EQ(F->MaxLength(), 4);
  EXPECT_TRUE(F->ReadOnly());
  EXPECT_EQ(Field("t")->Value(), "one\ntwo");
  EXPECT_TRUE(Field("t")->IsMultiline());
  // An unreadable limit gives -1, which stands for no limit; 0 is a real limit that lets nothing
  // in.
  EXPECT_EQ(Field("n")->MaxLength(), -1);
  // Read-only: no edit, no paste; moves still work.
  Clip = "zz";
  // Of the four steps only Home has an effect: the value stays "ab" and the caret ends at 0.
  Run(F, {"t:x", "k:Back", "k:C-V", "k:Home"});
  EXPECT_EQ(State(F), "ab|0|-");
}

// Key sequences on a fresh field "value" with the caret put by Focus (at the end).
TEST_F(TextFieldTest, KeySequencesEdit) {
  struct TCase {
    std::string Attrs;
    std::vector<std::string> Steps;
    std::string Want;  // value|caret|anchor:end or -
  };
  const std::string E = "\xC3\xA9";        // é, 2 bytes
  const std::string Euro = "\xE2\x82\xAC";  // €, 3 bytes
  const std::string Smile = "\xF0\x9F\x98\x80";
  // Offsets are bytes: the first case ends at 1+2+3+4 = 10. Ctrl+Right from 0 in "foo, bar" skips
  // the comma and the space and stops at 5. Ctrl+Alt+A selects nothing, unlike Ctrl+A, and a bare
  // letter key types nothing, since text comes only through "t:" steps. A second undo does not
  // bring the edit back, and undo restores the caret to where it was before the edit, not to where
  // Home left it. Text over the limit is cut, not refused: three accented letters under
  // maxlength=2 leave two, 4 bytes.
  const std::vector<TCase> Cases{
      {"value=\"\"", {"t:a", "t:" + E, "t:" + Euro, "t:" + Smile}, "a" + E + Euro + Smile + "|10|-"},
      {"value=\"\"", {"t:" + E, "k:Back"}, "|0|-"},
      {"value=\"a" + E + "b\"", {"k:Left", "k:Back"}, "ab|1|-"},
      {"value=\"a" + Smile + "b\"", {"k:Home", "k:Right", "k:Del"}, "ab|1|-"},
      {"value=\"a" + Euro + "\"", {"k:Left", "k:Left", "k:Right"}, "a" + Euro + "|1|-"},
      {"value=\"abc\"", {"k:Home", "k:Back", "k:End", "k:Del"}, "abc|3|-"},
      {"value=\"abc\"", {"t:\x01", "t:\x7F", "t:\t"}, "abc|3|-"},
      // Word moves.
      {"value=\"foo, bar\"", {"k:C-Left"}, "foo, bar|5|-"},
      {"value=\"foo, bar\"", {"k:C-Left", "k:C-Left"}, "foo, bar|0|-"},
      {"value=\"foo, bar\"", {"k:Home", "k:C-Right"}, "foo, bar|5|-"},
      {"value=\"foo, bar\"", {"k:Home", "k:C-Right", "k:C-Right"}, "foo, bar|8|-"},
      {"value=\"d" + E + "j" + E + " vu\"", {"k:C-Left", "k:C-Left"}, "d" + E + "j" + E + " vu|0|-"},
      // Shift selection, typing over it, select all.
      {"value=\"hello\"", {"k:S-Left", "k:S-Left"}, "hello|3|5:3"},
      {"value=\"hello\"", {"k:S-Left", "k:S-Left", "t:P"}, "helP|4|-"},
      {"value=\"hello\"", {"k:Home", "k:CS-Right"}, "hello|5|0:5"},
      {"value=\"hello\"", {"k:S-Home", "k:Left"}, "hello|0|-"},
      {"value=\"hello\"", {"k:C-A", "k:Back"}, "|0|-"},
      {"value=\"hello\"", {"k:A"}, "hello|5|-"},
      {"value=\"hello\"", {"k:CA-A"}, "hello|5|-"},
      // Undo: one step, no redo.
      {"value=\"ab\"", {"t:c", "t:d", "k:C-Z"}, "abc|3|-"},
      {"value=\"ab\"", {"t:c", "k:C-Z", "k:C-Z"}, "ab|2|-"},
      {"value=\"ab\"", {"k:Back", "k:Home", "k:C-Z"}, "ab|2|-"},
      // Length limits count characters, not bytes.
      {"maxlength=3 value=\"\"", {"t:a", "t:b", "t:c", "t:d"}, "abc|3|-"},
      {"maxlength=2 value=\"\"", {"t:" + E + E + E}, E + E + "|4|-"},
      {"maxlength=0 value=\"\"", {"t:a"}, "|0|-"},
  };
  for (const TCase& C : Cases) {
    // A new document for each case keeps undo state, selection and focus from leaking into the
    // next one.
    Load("<input id=f " + C.Attrs + ">");
    TBriselElTextBase* F = Field();
    // Focusing puts the caret at the end of the value, the starting point of every expected
    // result.
    Doc->SetFocus(F);
    Run(F, C.Steps);
    std::string Steps;
    for (const std::string& S : C.Steps) Steps += S + " ";
    EXPECT_EQ(State(F), C.Want) << C.Attrs << " / " << Steps;
  }
}

TEST_F(TextFieldTest, ClipboardCutCopyPaste) {
  Load("<input id=f value=\"abc\" maxlength=3><input id=g value=\"one\"><input id=p type=password value=secret>"
       "<textarea id=t>x</textarea>");
  TBriselElTextBase* F = Field();
  Doc->SetFocus(F);
  // Pasting "xyz" over the selected middle letter leaves room for one character.
  Clip = "xyz";
  // From 3, Left goes to 2 and Shift+Left selects "b". Removing it leaves two characters, so the
  // limit of 3 admits only the "x", and the caret ends at 2 behind it.
  Run(F, {"k:Left", "k:S-Left", "k:C-V"});
  EXPECT_EQ(State(F), "axc|2|-");
  EXPECT_TRUE(F->UndoValid());
  // Removing the selection and inserting the text are one undo step, so a single Ctrl+Z brings the
  // "b" back.
  Run(F, {"k:C-Z"});
  EXPECT_EQ(F->Value(), "abc");

  TBriselElTextBase* G = Field("g");
  Doc->SetFocus(G);
  EXPECT_FALSE(G->OnKeyDown(67, TShiftState{TShiftStateEnum::ssCtrl})) << "copy without a selection";
  Run(G, {"k:S-Home", "k:C-C"});
  EXPECT_EQ(Clip, "one");
  // End drops the selection that the copy left in place, so Shift+Left picks just the last letter.
  Run(G, {"k:End", "k:S-Left", "k:C-X"});
  EXPECT_EQ(Clip, "e");
  EXPECT_EQ(State(G), "on|2|-");
  // Pasted lines are joined by a space in a single-line field, kept in a text area.
  Clip = "l1\r\nl2\rl3";
  // The CR LF and the lone CR each become one space behind the existing "on".
  Run(G, {"k:C-V"});
  EXPECT_EQ(G->Value(), "onl1 l2 l3");
  TBriselElTextBase* T = Field("t");
  Doc->SetFocus(T);
  Run(T, {"k:C-V"});
  EXPECT_EQ(T->Value(), "xl1\nl2\nl3");

  // A password never reaches the clipboard: copy and cut are refused, Ctrl+Left goes to 0.
  TBriselElTextBase* P = Field("p");
  Doc->SetFocus(P);
  // A known text makes any unwanted write to the clipboard visible.
  Clip = "untouched";
  // Everything is selected first, so the refusals below cannot come from an empty selection.
  Run(P, {"k:C-A"});
  EXPECT_FALSE(P->OnKeyDown(67, TShiftState{TShiftStateEnum::ssCtrl}));
  EXPECT_FALSE(P->OnKeyDown(88, TShiftState{TShiftStateEnum::ssCtrl}));
  EXPECT_EQ(Clip, "untouched");
  EXPECT_EQ(P->Value(), "secret");
  Run(P, {"k:End", "k:C-Left"});
  EXPECT_EQ(P->Caret(), 0);
  // One bullet of three bytes for each of the six characters. Display offsets thus differ from
  // value offsets.
  EXPECT_EQ(P->DisplayText(), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
}

TEST_F(TextFieldTest, PastedTextIsBoundByTheLengthLimit) {
  Load("<input id=f maxlength=5>");
  TBriselElTextBase* F = Field();
  Doc->SetFocus(F);
  Clip = std::string(100000, 'x');
  // The first paste keeps 5 of 100000 characters; the second finds no room and must change
  // nothing.
  Run(F, {"k:C-V", "k:C-V"});
  EXPECT_EQ(F->Value(), "xxxxx");
}

TEST_F(TextFieldTest, WordsFocusAndBlur) {
  Load("<input id=f value=\"foo,bar\"><input id=s value=\"a  b\"><input id=d disabled value=x>");
  TBriselElTextBase* F = Field();
  Doc->SetFocus(F);
  EXPECT_EQ(F->Caret(), 7) << "focus puts the caret at the end";
  // The caret stands at 3, between "foo" and the comma, and the word it touches on the left is
  // taken.
  Run(F, {"k:Home", "k:Right", "k:Right", "k:Right"});
  F->SelectWordAtCaret();
  EXPECT_EQ(F->GetSelectedText(), "foo");
  // After this step the caret no longer touches "foo", so the word on its right is chosen.
  Run(F, {"k:Right"});
  F->SelectWordAtCaret();
  EXPECT_EQ(F->GetSelectedText(), "bar");
  TBriselElTextBase* S = Field("s");
  Doc->SetFocus(S);
  EXPECT_FALSE(F->HasSelection()) << "blur clears the selection";
  // In "a  b" offset 2 lies between the two spaces. No word touches the caret, so nothing is
  // selected.
  Run(S, {"k:Home", "k:Right", "k:Right"});
  S->SelectWordAtCaret();
  EXPECT_FALSE(S->HasSelection());
  TBriselElTextBase* D = Field("d");
  EXPECT_FALSE(D->IsFocusable());
  // A disabled field refuses even a caret move, whereas a read-only one still allows it.
  EXPECT_FALSE(D->OnKeyDown(37, {}));
  EXPECT_FALSE(D->OnUtf8KeyPress("q"));
  EXPECT_EQ(D->Value(), "x");
}

TEST_F(TextFieldTest, TextAreaLinesAndKeys) {
  // The lines start at 0, 4 and 7, and the text is 12 bytes long. A line number past the last one
  // gives that length as its start.
  Load("<textarea id=f>abc\nde\nfghij</textarea>");
  TBriselElTextBase* F = Field();
  Doc->SetFocus(F);
  EXPECT_EQ(F->GetLineCount(), 3);
  EXPECT_EQ(F->GetLineText(1), "de");
  EXPECT_EQ(F->GetLineStart(5), 12);
  Run(F, {"k:Home"});
  EXPECT_EQ(F->Caret(), 7) << "Home goes to the start of the caret's line";
  Run(F, {"k:C-Home"});
  EXPECT_EQ(F->Caret(), 0);
  Run(F, {"k:Up"});
  EXPECT_EQ(F->Caret(), 0) << "Up on the first line moves nothing";
  // End moves to 3, behind "abc". The line "de" begins at 4 and has only two characters, so the
  // caret stops at its end, 6.
  Run(F, {"k:End", "k:Down"});
  EXPECT_EQ(F->Caret(), 6) << "from the end of abc to the end of the shorter de";
  // The selection runs from 6 to 9: the line break and the first two letters, which is the column
  // the caret had on "de".
  Run(F, {"k:S-Down"});
  EXPECT_EQ(F->GetSelectedText(), "\nfg");
  Run(F, {"k:C-End", "k:Enter", "t:k"});
  EXPECT_EQ(F->Value(), "abc\nde\nfghij\nk");
  int32_t Line = 0, Col = 0;
  F->CaretToLineCol(Line, Col);
  // Lines and columns count from 0: "k" stands on the fourth line, and the caret is one character
  // behind its start.
  EXPECT_EQ(Line, 3);
  EXPECT_EQ(Col, 1);
  // Enter does nothing in a single-line field.
  Load("<input id=f value=a>");
  // A result of false tells the caller that the field left the key alone, so it may serve another
  // purpose.
  EXPECT_FALSE(Field()->OnKeyDown(13, {}));
  EXPECT_FALSE(Field()->OnKeyDown(38, {}));
}

TEST_F(TextFieldTest, MousePlacesTheCaret) {
  // The password literal is split in two because a hex escape takes in all following hex digits,
  // and "abc" would be read as part of the last byte.
  Load("<input id=f value=\"abcdef\" style=\"font-size: 20px\"><br>"
       "<input id=p type=password value=\"\xC3\xA9\xE2\x82\xAC" "abc\">");
  TBriselElTextBase* F = Field();
  const TBriselPosition Box = F->GetRenderItem()->AbsolutePos();
  TBriselCanvas* Canvas = Container->Canvas;
  const float Ab = Canvas->MeasureText("ab", F->Css().Font);
  std::vector<TBriselPosition> Redraw;
  // One pixel past the end of "ab" is still nearest to that boundary, so the caret goes to 2.
  Doc->OnLButtonDown(Redraw, false, Box.X + Ab + 1, Box.Y + 5, Box.X + Ab + 1, Box.Y + 5);
  EXPECT_EQ(Doc->FocusedElement(), F);
  EXPECT_EQ(F->Caret(), 2);
  float X = 0, Y = 0, H = 0;
  ASSERT_TRUE(Doc->GetFocusedCaretPos(X, Y, H));
  // The caret is reported at the character boundary, in document coordinates, and not at the
  // clicked x.
  EXPECT_NEAR(X, Box.X + Ab, 0.01);
  EXPECT_NEAR(Y, Box.Y, 0.01);
  EXPECT_GT(H, 15);
  // Dragging selects from the press.
  const float Abcd = Canvas->MeasureText("abcd", F->Css().Font);
  // The press left the anchor at 2; the drag moves only the other end, to 4.
  EXPECT_TRUE(Doc->DispatchMouseDrag(Box.X + Abcd, Box.Y + 5));
  EXPECT_EQ(F->GetSelectedText(), "cd");
  // The left edge of the text puts the caret at 0.
  Doc->OnLButtonDown(Redraw, false, Box.X + 0.5f, Box.Y + 5, Box.X + 0.5f, Box.Y + 5);
  EXPECT_EQ(F->Caret(), 0);

  // A password: the click after the third bullet puts the caret after the third character.
  TBriselElTextBase* P = Field("p");
  const TBriselPosition PBox = P->GetRenderItem()->AbsolutePos();
  const float Three = Canvas->MeasureText("\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2", P->Css().Font);
  // The click is measured against the bullets, where three characters take 9 bytes. The caret must
  // be mapped back by counting characters into the value, whose first three take 6.
  Doc->OnLButtonDown(Redraw, false, PBox.X + Three + 0.5f, PBox.Y + 3, PBox.X + Three + 0.5f, PBox.Y + 3);
  EXPECT_EQ(Doc->FocusedElement(), P);
  EXPECT_EQ(P->Caret(), 6) << "2 + 3 + 1 bytes";
}

TEST_F(TextFieldTest, MousePlacesTheCaretInATableCell) {
  // Cells stand relative to their rows and rows to their groups: the field's place in the
  // document adds them all.
  Load("<table style=\"margin: 20px 0 0 30px\"><tr><td style=\"height: 40px\">x</td></tr>"
       "<tr><td><textarea id=f rows=3 style=\"font-size: 20px\">ab\ncdef\ng</textarea></td></tr></table>");
  TBriselElTextBase* F = Field();
  const TBriselPosition Box = F->GetRenderItem()->AbsolutePos();
  // The 20 px margin and the 40 px first row add up to 60, so a position that left out the row or
  // group offsets would fall short.
  ASSERT_GT(Box.Y, 60) << "below the first row";
  const float Line = F->Css().FontMetrics.Height;
  const float Cd = Container->Canvas->MeasureText("cd", F->Css().Font);
  std::vector<TBriselPosition> Redraw;
  // One and a half line heights down is the middle of the second line. That line starts at byte 3,
  // so a click behind "cd" gives 5.
  Doc->OnLButtonDown(Redraw, false, Box.X + Cd + 1, Box.Y + Line * 1.5f, Box.X + Cd + 1, Box.Y + Line * 1.5f);
  EXPECT_EQ(Doc->FocusedElement(), F);
  EXPECT_EQ(F->Caret(), 5) << "after cd on the second line";
  float X = 0, Y = 0, H = 0;
  ASSERT_TRUE(Doc->GetFocusedCaretPos(X, Y, H));
  EXPECT_NEAR(X, Box.X + Cd, 0.5);
  EXPECT_NEAR(Y, Box.Y + Line, 0.5);
}

TEST_F(TextFieldTest, PrefixPositionAgreesWithTheContainersSearch) {
  Load("<input id=f style=\"font-size: 20px\">");
  const uint64_t Font = Field()->Css().Font;
  TBriselCanvas* Canvas = Container->Canvas;
  // Characters of one to four bytes and of different widths, so that a search by bytes or by a
  // fixed width would go wrong.
  const std::string Text = "Wi\xC3\xA9\xE2\x82\xAC llama, \xF0\x9F\x98\x80 zz";
  EXPECT_EQ(PrefixPosAtX(Canvas, Font, Text, 0), 0);
  EXPECT_EQ(PrefixPosAtX(Canvas, Font, "", 50), 0);
  // Without a canvas nothing can be measured, and the answer is 0, as it is for an empty text.
  EXPECT_EQ(PrefixPosAtX(nullptr, Font, Text, 50), 0);
  EXPECT_EQ(PrefixPosAtX(Canvas, Font, Text, 100000), static_cast<int32_t>(Text.size()));
  const float Whole = Canvas->MeasureText(Text, Font);
  for (float X = 0.5f; X < Whole; X += 1.5f) {
    const int32_t P = PrefixPosAtX(Canvas, Font, Text, X);
    // Two separate searches must agree at each sampled x, or a click would land on different
    // characters depending on the one used.
    EXPECT_EQ(P, Container->TextOffsetAtX(Text, Font, X)) << X;
    // One character back and one forward returns to the same offset only from a boundary. Offset 0
    // is excepted, as nothing lies before it.
    EXPECT_TRUE(P == 0 || Utf8NextCharPos(Text, Utf8PrevCharPos(Text, P)) == P) << "on a character boundary at " << X;
  }
}

TEST_F(TextFieldTest, DoubleClickThenDragKeepsTheWord) {
  // The field is wide enough for the whole text, so measured widths can be used as positions
  // without regard to scrolling.
  Load("<input id=f value=\"alpha beta gamma\" style=\"font-size: 20px; width: 390px\">");
  TBriselElTextBase* F = Field();
  const TBriselPosition Box = F->GetRenderItem()->AbsolutePos();
  const uint64_t Font = F->Css().Font;
  const float InBeta = Container->Canvas->MeasureText("alpha be", Font);
  std::vector<TBriselPosition> Redraw;
  Doc->OnLButtonDown(Redraw, false, Box.X + InBeta, Box.Y + 5, Box.X + InBeta, Box.Y + 5);
  // The double click carries no coordinates and acts on the place of the press just before it.
  ASSERT_TRUE(Doc->DispatchDblClick());
  EXPECT_EQ(F->GetSelectedText(), "beta");
  const float InAlpha = Container->Canvas->MeasureText("al", Font);
  ASSERT_TRUE(Doc->DispatchMouseDrag(Box.X + InAlpha, Box.Y + 5));
  // After a double click the drag grows by whole words and keeps the first one. A drag by
  // characters would have begun inside "alpha".
  EXPECT_EQ(F->GetSelectedText(), "alpha beta");
}

TEST_F(TextFieldTest, LongTextScrollsToKeepTheCaretInside) {
  Load("<input id=f style=\"width: 100px; text-align: right\" value=\"" + std::string(60, 'w') + "\">");
  TBriselElTextBase* F = Field();
  Doc->SetFocus(F);
  const TBriselPosition Box = F->GetRenderItem()->AbsolutePos();
  // Scrolling is brought up to date while painting, so the caret's position is read only after a
  // draw.
  Doc->Draw(0, 0, 0, nullptr);
  float Cx = 0, Cy = 0;
  ASSERT_TRUE(F->CaretToPixelXY(Cx, Cy));
  EXPECT_NEAR(Cx, Box.Width - 4, 0.01) << "the caret stays 4 px inside the right edge";
  // Right alignment applied to text wider than the box would shift it by a negative amount, on top
  // of the scrolling.
  EXPECT_EQ(F->AlignDx(F->DisplayText()), 0) << "overlong text is not right-aligned";
  // Once the caret is back at the start, the next paint has to undo the whole scroll.
  Run(F, {"k:Home"});
  Doc->Draw(0, 0, 0, nullptr);
  EXPECT_EQ(F->ScrollX(), 0);
}

TEST_F(TextFieldTest, TextAreaScrollBarWheelAndThumb) {
  std::string Text;
  // Each of the 30 lines ends in a newline, which opens an empty last line; that is why the
  // expected height below counts 31.
  for (int I = 0; I < 30; ++I) Text += "line " + std::to_string(I) + "\n";
  Load("<textarea id=f rows=4>" + Text + "</textarea><textarea id=s rows=4>short</textarea>");
  auto* F = dynamic_cast<TBriselElTextArea*>(Field());
  ASSERT_NE(F, nullptr);
  const TBriselPosition Box = F->GetRenderItem()->AbsolutePos();
  float TrackX, TrackW, ThumbTop, ThumbH, MaxScroll;
  ASSERT_TRUE(F->ScrollbarMetrics(TrackX, TrackW, ThumbTop, ThumbH, MaxScroll, Box.Width, Box.Height));
  EXPECT_EQ(TrackW, 10);
  EXPECT_GE(ThumbH, 24);
  EXPECT_NEAR(MaxScroll, F->LineAdvance() * 31 - Box.Height, 0.01);
  // One wheel notch of 120 moves three lines, and a negative delta moves down.
  EXPECT_TRUE(F->OnMouseWheel(-120));
  EXPECT_NEAR(F->ScrollY(), 3 * F->LineAdvance(), 0.01);
  EXPECT_TRUE(F->OnMouseWheel(120));
  // Already at the top, the field still reports the wheel as handled although nothing moves. Only
  // a field without a scroll bar passes it on.
  EXPECT_TRUE(F->OnMouseWheel(120));
  EXPECT_EQ(F->ScrollY(), 0);
  EXPECT_FALSE(dynamic_cast<TBriselElTextArea*>(Field("s"))->OnMouseWheel(-120)) << "no scroll bar: the page scrolls";
  // Three pixels from the right edge is over the 10 px track, where the text cursor would mislead.
  EXPECT_EQ(F->CursorForPoint(Box.X + Box.Width - 3, Box.Y + 5), "default");
  EXPECT_EQ(F->CursorForPoint(Box.X + 5, Box.Y + 5), "text");
  // A press on the thumb and a drag far down shows the last line at the bottom.
  std::vector<TBriselPosition> Redraw;
  const float Tx = Box.X + Box.Width - 5;
  // At scroll 0 the thumb lies at the top of the track, so a press 2 px down takes hold of it.
  Doc->OnLButtonDown(Redraw, false, Tx, Box.Y + 2, Tx, Box.Y + 2);
  // A pointer far below the field must be clamped to the greatest scroll.
  EXPECT_TRUE(Doc->DispatchMouseDrag(Tx, Box.Y + 10000));
  EXPECT_NEAR(F->ScrollY(), MaxScroll, 0.01);
  // A press on the track centres the thumb on the pointer.
  Doc->OnLButtonDown(Redraw, false, Tx, Box.Y + Box.Height / 2, Tx, Box.Y + Box.Height / 2);
  // The metrics are read again because the press moved the thumb.
  ASSERT_TRUE(F->ScrollbarMetrics(TrackX, TrackW, ThumbTop, ThumbH, MaxScroll, Box.Width, Box.Height));
  EXPECT_NEAR(ThumbTop + ThumbH / 2, Box.Height / 2, 0.5);
  // Typing at the end scrolls the caret's line into view at the next paint.
  Run(F, {"k:C-End", "t:z"});
  Doc->Draw(0, 0, 0, nullptr);
  float Cx = 0, Cy = 0;
  F->CaretToPixelXY(Cx, Cy);
  EXPECT_GE(Cy, 0);
  // The caret's whole line has to fit, not just its top edge; the small margin allows for
  // rounding.
  EXPECT_LE(Cy + F->LineAdvance(), Box.Height + 0.01);
}

// Painting on the canvas at the padding box of each field.
class TextFieldPaintTest : public TextFieldTest {
 protected:
  // Coordinates are truncated to whole pixels. The colour is copied out before the surface is
  // unlocked, so no lock is held when the next draw begins.
  HwTestSupport::TRgba At(float X, float Y) {
    uint8_t* Pixels = nullptr;
    int32_t W = 0, H = 0, Stride = 0;
    EXPECT_TRUE(Container->Canvas->LockOffscreenPixels(Pixels, W, H, Stride));
    const HwTestSupport::TRgba C = HwTestSupport::PixelAt(Pixels, Stride, static_cast<int32_t>(X), static_cast<int32_t>(Y));
    Container->Canvas->UnlockOffscreenPixels(Pixels);
    return C;
  }
  // The padding box of a field in document coordinates.
  TBriselPosition PaddingBox(TBriselElTextBase* F) {
    TBriselRenderItem* Item = F->GetRenderItem();
    TBriselPosition P = Item->AbsolutePos();
    P.X -= Item->Padding.Left;
    P.Y -= Item->Padding.Top;
    P.Width += Item->Padding.Left + Item->Padding.Right;
    P.Height += Item->Padding.Top + Item->Padding.Bottom;
    return P;
  }
  // Clearing to white first keeps traces of an earlier paint, such as a caret or a focus ring, out
  // of the next probes.
  void Paint() {
    Container->Canvas->ClearSurface(TBriselWebColor::Create(255, 255, 255, 255));
    Doc->Draw(0, 0, 0, nullptr);
  }
};

TEST_F(TextFieldPaintTest, FrameFocusRingAndDisabledColours) {
  Load("<div style=\"padding: 10px\"><input id=f type=text value=hello><br><br>"
       "<input id=d type=text disabled value=x><br><br>"
       "<input id=c type=text style=\"border: 1px solid red\" value=styled></div>");
  TBriselElTextBase* F = Field();
  const TBriselPosition P = PaddingBox(F);
  Paint();
  // Half way down the left edge is clear of the rounded corners.
  const float My = P.Y + P.Height / 2;
  EXPECT_TRUE(HwTestSupport::PixelNear(At(P.X, My), {153, 153, 153, 255}, 2)) << "1 px frame";
  EXPECT_TRUE(HwTestSupport::PixelNear(At(P.X + 1, My), {255, 255, 255, 255}, 2)) << "white face";
  // 3 px corners: the corner pixel itself stays (nearly) page white.
  EXPECT_GT(At(P.X, P.Y).R, 200) << HwTestSupport::ToText(At(P.X, P.Y));
  const TBriselPosition D = PaddingBox(Field("d"));
  EXPECT_TRUE(HwTestSupport::PixelNear(At(D.X, D.Y + D.Height / 2), {204, 204, 204, 255}, 2));
  // Probed near the right edge, away from the letter at the left, to see the plain grey face.
  EXPECT_TRUE(HwTestSupport::PixelNear(At(D.Right() - 3, D.Y + D.Height / 2), {245, 245, 245, 255}, 2));

  Doc->SetFocus(F);
  Container->CaretVisible = true;
  Paint();
  // The ring is two pixels wide: P.X and P.X + 1 are blue and P.X + 2 is the white face again,
  // while the unfocused frame takes one.
  EXPECT_TRUE(HwTestSupport::PixelNear(At(P.X, My), {0, 112, 201, 255}, 2)) << "focus ring";
  EXPECT_TRUE(HwTestSupport::PixelNear(At(P.X + 1, My), {0, 112, 201, 255}, 2));
  EXPECT_TRUE(HwTestSupport::PixelNear(At(P.X + 2, My), {255, 255, 255, 255}, 2));
  // The caret: a line in the text colour right behind the text.
  const TBriselPosition Box = F->GetRenderItem()->AbsolutePos();
  const float Cx = Box.X + Container->Canvas->MeasureText("hello", F->Css().Font);
  // The measured x may fall between two pixels and blend the line with the background, hence the
  // wide tolerance.
  EXPECT_TRUE(HwTestSupport::PixelNear(At(Cx, Box.Y + Box.Height / 2), {0, 0, 0, 255}, 80));
  Container->CaretVisible = false;
  Paint();
  // The same spot turning white shows that the dark pixel was the caret and not the end of the
  // text.
  EXPECT_TRUE(HwTestSupport::PixelNear(At(Cx + 0.5f, Box.Y + Box.Height / 2), {255, 255, 255, 255}, 2));

  // An author border replaces the frame: the red CSS border shows, no grey frame.
  const TBriselPosition C = PaddingBox(Field("c"));
  EXPECT_TRUE(HwTestSupport::PixelNear(At(C.X - 1, C.Y + C.Height / 2), {255, 0, 0, 255}, 2));
  EXPECT_TRUE(HwTestSupport::PixelNear(At(C.X, C.Y + C.Height / 2), {255, 255, 255, 255}, 2));
  Container->Canvas->SaveAsPNG("/tmp/formsb_fields.png");
}

TEST_F(TextFieldPaintTest, SelectionIsPaintedOnlyWhileFocused) {
  Load("<input id=f type=text value=\"WWWW\" style=\"font-size: 20px\"><input id=g>");
  TBriselElTextBase* F = Field();
  Doc->SetFocus(F);
  Run(F, {"k:C-A"});
  Paint();
  const TBriselPosition Box = F->GetRenderItem()->AbsolutePos();
  // Between the lines of text at the box's top row: selection background.
  EXPECT_TRUE(HwTestSupport::PixelNear(At(Box.X + 2, Box.Y + 1), {51, 102, 204, 255}, 2));
  Doc->SetFocus(Field("g"));
  Paint();
  // Losing the focus also clears the selection, so the former highlight must be white after the
  // repaint.
  EXPECT_TRUE(HwTestSupport::PixelNear(At(Box.X + 2, Box.Y + 1), {255, 255, 255, 255}, 2));
}

TEST_F(TextFieldPaintTest, TextAreaSelectionMarksLineBreaksAndCentringMovesTheCaret) {
  // A fixed line height of 30 puts the second line's top at Box.Y + 30, and the probes at + 31
  // rely on it.
  Load("<textarea id=f style=\"font-size: 20px; line-height: 30px\" cols=12>ab\ncd\nef</textarea><br>"
       "<input id=c type=text style=\"text-align: center; width: 200px\" value=mid>");
  TBriselElTextBase* F = Field();
  Doc->SetFocus(F);
  // Right goes to 1 and Shift+Down to the same column on the next line, offset 4, so the selection
  // covers "b", the line break and "c".
  Run(F, {"k:C-Home", "k:Right", "k:S-Down"});
  ASSERT_EQ(F->GetSelectedText(), "b\nc");
  Paint();
  Container->Canvas->SaveAsPNG("/tmp/formsb_textarea_selection.png");
  const TBriselPosition Box = F->GetRenderItem()->AbsolutePos();
  const uint64_t Font = F->Css().Font;
  const float Ab = Container->Canvas->MeasureText("ab", Font);
  const float Half = F->Css().FontMetrics.ChWidth / 2;
  // The next probe needs a mark wide enough to have a middle clear of its edges.
  ASSERT_GT(Half, 2);
  // The line break after "ab" is marked by half a character of selection colour; the line
  // box's top row is selection colour, not text.
  EXPECT_TRUE(HwTestSupport::PixelNear(At(Box.X + Ab + Half / 2, Box.Y + 1), {51, 102, 204, 255}, 2));
  // Two pixels beyond the mark the line is white: the highlight must not run on to the edge of the
  // box.
  EXPECT_TRUE(HwTestSupport::PixelNear(At(Box.X + Ab + Half + 2, Box.Y + 1), {255, 255, 255, 255}, 2));
  // The second line is selected up to after "c" only.
  const float C = Container->Canvas->MeasureText("c", Font);
  EXPECT_TRUE(HwTestSupport::PixelNear(At(Box.X + C / 2, Box.Y + 31), {51, 102, 204, 255}, 2));
  EXPECT_TRUE(HwTestSupport::PixelNear(At(Box.X + C + 3, Box.Y + 31), {255, 255, 255, 255}, 2));

  // In a centred field the caret follows the centring offset.
  TBriselElTextBase* Mid = Field("c");
  Doc->SetFocus(Mid);
  Container->CaretVisible = true;
  Paint();
  const TBriselPosition MBox = Mid->GetRenderItem()->AbsolutePos();
  const float W = Container->Canvas->MeasureText("mid", Mid->Css().Font);
  // The free space, box width minus text width, is split evenly between both sides.
  EXPECT_NEAR(Mid->AlignDx("mid"), (MBox.Width - W) / 2, 0.01);
  // The caret stands behind the last letter, so the text's own width is added to the centring
  // offset.
  const float CaretX = MBox.X + (MBox.Width - W) / 2 + W;
  EXPECT_TRUE(HwTestSupport::PixelNear(At(CaretX, MBox.Y + MBox.Height / 2), {0, 0, 0, 255}, 80));
  float X = 0, Y = 0, H = 0;
  ASSERT_TRUE(Doc->GetFocusedCaretPos(X, Y, H));
  Container->Canvas->SaveAsPNG("/tmp/formsb_textarea.png");
}

TEST_F(TextFieldPaintTest, PasswordIsPaintedMasked) {
  // Two passwords of the same length but different letters paint the same pixels.
  const auto Shot = [&](const std::string& Value) {
    Load("<input id=f type=password style=\"font-size: 20px\" value=\"" + Value + "\">");
    Paint();
    const TBriselPosition P = PaddingBox(Field());
    std::vector<HwTestSupport::TRgba> Row;
    // Inside the frame, whose antialiased corners build up over repeated paints.
    for (float X = P.X + 3; X < P.Right() - 3; X += 1)
      for (float Y = P.Y + 3; Y < P.Bottom() - 3; Y += 2) Row.push_back(At(X, Y));
    return Row;
  };
  const auto A = Shot("iiii"), B = Shot("WWWW");
  // Equal length and font give boxes of the same size; otherwise the index comparison below would
  // be meaningless.
  ASSERT_EQ(A.size(), B.size());
  bool Same = true, Dark = false;
  for (size_t I = 0; I < A.size(); ++I) {
    // Tolerance 0: even a slight difference would give away something about the letters.
    if (!HwTestSupport::PixelNear(A[I], B[I], 0)) {
      // Only the first differing pixel is reported, which keeps a failure from flooding the log.
      if (Same) ADD_FAILURE() << I << " " << HwTestSupport::ToText(A[I]) << " " << HwTestSupport::ToText(B[I]);
      Same = false;
    }
    // Two blank shots would also be equal, so at least one dark pixel must prove that something
    // was drawn.
    if (A[I].R < 100) Dark = true;
  }
  EXPECT_TRUE(Same);
  EXPECT_TRUE(Dark) << "the bullets are drawn";
}

}  // namespace
