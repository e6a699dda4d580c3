/*
 * Edits, hit-tests, scrolls and paints the text controls of a page: one-line fields, password
 * fields and multi-line areas. The value is one UTF-8 string, and caret, selection and line
 * positions are byte offsets into it that have to fall on character starts. Key and mouse handlers
 * change this state and mostly set FScrollPending; DrawContent later turns that flag into a scroll
 * position, because there the size of the content box is known. Geometry helpers convert between
 * byte offsets and pixels in both directions, and a password goes through the same paths with one
 * bullet standing for each character. Edits call SaveUndo before they touch the value, which gives
 * a single step of undo.
 */
#include "brisel/source/htmlview/Brisel.ElTextInput.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.Background.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.ElInput.h"
#include "brisel/source/htmlview/Brisel.NativeContainer.h"
#include "brisel/source/htmlview/Brisel.RenderInput.h"
#include "brisel/source/htmlview/Brisel.Style.h"
#include "platform/widgets/Widgets.Clipboard.h"
#include "platform/widgets/Widgets.Forms.h"

namespace {

constexpr std::string_view Bullet = "\xE2\x80\xA2";  // U+2022
// Has to equal the byte length of Bullet: ClickToCaret divides by it and DrawContent multiplies by
// it to convert between characters and offsets in the bullet string.
constexpr int32_t BulletBytes = 3;

constexpr TBriselWebColor Rgb(uint8_t R, uint8_t G, uint8_t B) { return TBriselWebColor::Create(R, G, B, 255); }
constexpr TBriselWebColor FrameColor = Rgb(153, 153, 153);
constexpr TBriselWebColor DisabledFrameColor = Rgb(204, 204, 204);
constexpr TBriselWebColor FaceColor = Rgb(255, 255, 255);
constexpr TBriselWebColor DisabledFaceColor = Rgb(245, 245, 245);
constexpr TBriselWebColor GreyTextColor = Rgb(153, 153, 153);
constexpr TBriselWebColor SelectionColor = Rgb(51, 102, 204);
constexpr TBriselWebColor SelectedTextColor = Rgb(255, 255, 255);
constexpr TBriselWebColor FocusRingColor = Rgb(0, 112, 201);
constexpr TBriselWebColor ThumbColor = Rgb(160, 160, 160);

// Text-align keyword indexes.
constexpr uint8_t AlignRight = 1, AlignCenter = 2, AlignWebkitCenter = 4, AlignWebkitRight = 6;

// Lengths are signed here so that they compare with carets and anchors, which may be negative.
int32_t Len(std::string_view Text) { return static_cast<int32_t>(Text.size()); }

// Reads a whole attribute as an integer. from_chars accepts neither white space nor a plus sign,
// so both are stripped first. " +12 " gives 12, while "12px" fails because parsing stops before
// the end. Value is left alone when the text is empty or not a number.
bool ParseInt(std::string_view Text, int32_t& Value) {
  std::string_view T = Text;
  while (!T.empty() && (T.front() == ' ' || T.front() == '\t' || T.front() == '\n' || T.front() == '\r' ||
                        T.front() == '\f'))
    T.remove_prefix(1);
  while (!T.empty() && (T.back() == ' ' || T.back() == '\t' || T.back() == '\n' || T.back() == '\r' ||
                        T.back() == '\f'))
    T.remove_suffix(1);
  if (!T.empty() && T.front() == '+') T.remove_prefix(1);
  if (T.empty()) return false;
  int64_t V = 0;
  const auto [End, Ec] = std::from_chars(T.data(), T.data() + T.size(), V);
  if (Ec == std::errc::result_out_of_range) {
    // Digits beyond the integer range: saturate, so a huge limit means no practical limit.
    Value = T.front() == '-' ? INT32_MIN : INT32_MAX;
    // Too many digits still count as a number only if nothing follows them.
    return End == T.data() + T.size();
  }
  if (Ec != std::errc() || End != T.data() + T.size()) return false;
  // Values that fit 64 bits but not 32 saturate here; 3000000000 becomes INT32_MAX.
  Value = static_cast<int32_t>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX));
  return true;
}

// The first Count characters of Text.
std::string_view CharPrefix(std::string_view Text, int32_t Count) {
  // Pos advances by whole characters, so the cut never splits one; a Count beyond the text gives
  // all of it, and zero or less gives an empty view.
  int32_t Pos = 0;
  for (int32_t I = 0; I < Count && Pos < Len(Text); ++I) Pos = Utf8NextCharPos(Text, Pos);
  return Text.substr(0, static_cast<size_t>(Pos));
}

std::string Bullets(int32_t Count) {
  std::string S;
  // A negative Count has to be raised to 0 before the cast, or it would turn into a huge unsigned
  // size.
  S.reserve(static_cast<size_t>(std::max(0, Count)) * Bullet.size());
  for (int32_t I = 0; I < Count; ++I) S += Bullet;
  return S;
}

}  // namespace

// ---- pure helpers ----

int32_t Utf8NextCharPos(std::string_view Text, int32_t Pos) {
  // Steps by the length that the lead byte announces, without checking the bytes that follow. Pos
  // is expected to be a character start. At or past the end it comes back unchanged, so loops need
  // their own end test.
  const int32_t N = Len(Text);
  if (Pos >= N) return Pos;
  if (Pos < 0) return 0;
  const auto B = static_cast<uint8_t>(Text[static_cast<size_t>(Pos)]);
  const int32_t Step = B < 0x80 ? 1 : B < 0xE0 ? 2 : B >= 0xF0 ? 4 : 3;
  // A sequence cut off at the end of the text stops at the end instead of running past it.
  return std::min(N, Pos + Step);
}

// Walks back over continuation bytes (10xxxxxx) to the lead byte before Pos. From the middle of a
// character it returns that character's own start. A Pos beyond the text is treated as the end,
// and the result is never below 0.
int32_t Utf8PrevCharPos(std::string_view Text, int32_t Pos) {
  if (Pos < 1) return 0;
  int32_t P = std::min(Pos, Len(Text)) - 1;
  while (P > 0 && (static_cast<uint8_t>(Text[static_cast<size_t>(P)]) & 0xC0) == 0x80) --P;
  return std::max(P, 0);
}

int32_t Utf8CharCount(std::string_view Text) {
  int32_t Count = 0;
  for (int32_t Pos = 0; Pos < Len(Text); Pos = Utf8NextCharPos(Text, Pos)) ++Count;
  return Count;
}

// Tells whether the character at Pos separates words. Both ends of the text count as separators,
// and so do ASCII white space, control characters and the punctuation listed below.
bool IsWordBreak(std::string_view Text, int32_t Pos) {
  if (Pos < 0 || Pos >= Len(Text)) return true;
  const auto B = static_cast<uint8_t>(Text[static_cast<size_t>(Pos)]);
  // Every non-ASCII character counts as part of a word, so accented letters do not split one.
  if (B >= 0x80) return false;
  if (B <= 0x20) return true;
  return std::string_view(",.!?;:\"'()/").find(static_cast<char>(B)) != std::string_view::npos;
}

// Zero, negative and unreadable sizes fall back to Default. The cap of 1000 also bounds the string
// of zeros that GetContentSize builds to measure the width.
int32_t SizeAttrValue(std::string_view Text, int32_t Default) {
  int32_t V = 0;
  if (!ParseInt(Text, V) || V <= 0) return Default;
  return std::min(V, 1000);
}

// Turns CR LF and a lone CR into one line feed, then, for a single line, each line feed into
// Replacement. "a\r\nb" becomes "a\nb" in a text area and "a b" in a field with a space as
// replacement.
std::string NormaliseNewlines(std::string_view Text, bool Multiline, std::string_view Replacement) {
  const bool HasCr = Text.find('\r') != std::string_view::npos;
  const bool HasLf = Text.find('\n') != std::string_view::npos;
  // Nothing to change: no carriage return, and line feeds are either absent or allowed.
  if (!HasCr && (Multiline || !HasLf)) return std::string(Text);
  std::string Out;
  Out.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    char C = Text[I];
    if (C == '\r') {
      // Skips the line feed of a CR LF pair, which would otherwise count as a second line break.
      if (I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
      C = '\n';
    }
    if (C == '\n' && !Multiline)
      Out += Replacement;
    else
      Out += C;
  }
  return Out;
}

// Binary search for the character boundary nearest to X. Lo and Hi are always character starts or
// the end, with their widths in WLo and WHi. With four characters of 10 px each and X = 26, the
// search narrows to 2 and 3, and 3 wins because 30 is nearer than 20.
int32_t PrefixPosAtX(TBriselCanvas* Canvas, uint64_t Font, std::string_view Text, float X) {
  if (!Canvas || Text.empty() || X <= 0) return 0;
  int32_t Lo = 0, Hi = Len(Text);
  float WLo = 0, WHi = Canvas->MeasureText(Text, Font);
  for (;;) {
    // Adding 1 before stepping back gives the character start at or before the midpoint. If that
    // is not beyond Lo, the next character is tried; once that reaches Hi, the two are neighbours
    // and the search ends.
    int32_t Mid = Utf8PrevCharPos(Text, (Lo + Hi) / 2 + 1);
    if (Mid <= Lo) Mid = Utf8NextCharPos(Text, Lo);
    if (Mid >= Hi) break;
    const float W = Canvas->MeasureText(Text.substr(0, static_cast<size_t>(Mid)), Font);
    if (X >= W) {
      Lo = Mid;
      WLo = W;
    } else {
      Hi = Mid;
      WHi = W;
    }
  }
  // A tie goes to the left boundary. An X beyond the text ends up at Hi, the full length.
  return std::fabs(X - WLo) > std::fabs(X - WHi) ? Hi : Lo;
}

// One shared pair of functions through which the fields reach the clipboard. Before the
// application is initialised, reading yields empty text and writing does nothing. The reference is
// mutable and either function may be empty, so callers test each one before calling it.
TBriselTextFieldClipboard& BriselTextFieldClipboard() {
  static TBriselTextFieldClipboard C{[]() -> std::string {
                                       if (!Application || !Application->Initialized()) return {};
                                       return Clipboard().AsText();
                                     },
                                     [](std::string_view Text) {
                                       if (!Application || !Application->Initialized()) return;
                                       Clipboard().SetAsText(Text);
                                     }};
  return C;
}

// ---- TBriselElTextBase: model ----

TBriselNativeContainer* TBriselElTextBase::GetNativeContainer() const {
  return dynamic_cast<TBriselNativeContainer*>(GetDocContainer());
}

TBriselCanvas* TBriselElTextBase::GetCanvas() const { return BriselFormControlCanvas(*this); }

int32_t TBriselElTextBase::OffsetAtX(std::string_view Text, float X) const {
  // The container's search measures through the same cached canvas widths and also copes with
  // the small steps back that kerning can make.
  if (Text.empty() || !(X > 0)) return 0;
  if (TBriselNativeContainer* C = GetNativeContainer()) return std::max(0, C->TextOffsetAtX(Text, FCss->Font, X));
  return PrefixPosAtX(GetCanvas(), FCss->Font, Text, X);
}

std::string TBriselElTextBase::DisplayText() const {
  // Offsets in the bullet string are not offsets in FValue: "é" takes 2 bytes there and 3 here.
  return FPassword ? Bullets(Utf8CharCount(FValue)) : FValue;
}

int32_t TBriselElTextBase::GetLineCount() const {
  // An empty value has one line, and a trailing line feed opens a further empty one.
  return 1 + static_cast<int32_t>(std::count(FValue.begin(), FValue.end(), '\n'));
}

// Finds the start by scanning from the beginning, so the cost grows with the text. A line past the
// last one yields the end of the value, and a negative one yields 0.
int32_t TBriselElTextBase::GetLineStart(int32_t Line) const {
  if (Line <= 0) return 0;
  size_t Pos = 0;
  for (int32_t N = 0; N < Line; ++N) {
    const size_t Lf = FValue.find('\n', Pos);
    if (Lf == std::string::npos) return Len(FValue);
    Pos = Lf + 1;
  }
  return static_cast<int32_t>(Pos);
}

// The end excludes the line feed, so it is also the caret position that the End key goes to.
int32_t TBriselElTextBase::GetLineEnd(int32_t Line) const {
  const int32_t Start = GetLineStart(Line);
  const size_t Lf = FValue.find('\n', static_cast<size_t>(Start));
  return Lf == std::string::npos ? Len(FValue) : static_cast<int32_t>(Lf);
}

// The view points into FValue and becomes invalid as soon as the value is edited.
std::string_view TBriselElTextBase::GetLineText(int32_t Line) const {
  const int32_t S = GetLineStart(Line);
  const int32_t E = GetLineEnd(Line);
  return std::string_view(FValue).substr(static_cast<size_t>(S), static_cast<size_t>(std::max(0, E - S)));
}

// Col counts bytes from the start of the line, not characters. In "ab\ncd" a caret of 4 has one
// line feed before it, at 2, so Line is 1 and Col is 4 - 2 - 1 = 1.
void TBriselElTextBase::CaretToLineCol(int32_t& Line, int32_t& Col) const {
  const int32_t Caret = std::clamp(FCaret, 0, Len(FValue));
  Line = static_cast<int32_t>(std::count(FValue.begin(), FValue.begin() + Caret, '\n'));
  const size_t Lf = std::string_view(FValue).substr(0, static_cast<size_t>(Caret)).rfind('\n');
  Col = Lf == std::string_view::npos ? Caret : Caret - static_cast<int32_t>(Lf) - 1;
}

// The distance from one line to the next; a line height of zero or less falls back to the font's
// height.
float TBriselElTextBase::LineAdvance() const {
  const float L = FCss->LineHeightPx;
  return L > 0 ? L : FCss->FontMetrics.Height;
}

void TBriselElTextBase::SelectAll() {
  // The caret stays where it is, and no scroll is requested.
  FSelAnchor = 0;
  FSelEnd = Len(FValue);
}

// Anchor and end may lie in either order, so they are sorted first, and both are held within the
// value.
std::string TBriselElTextBase::GetSelectedText() const {
  if (!HasSelection()) return {};
  const int32_t A = std::clamp(std::min(FSelAnchor, FSelEnd), 0, Len(FValue));
  const int32_t B = std::clamp(std::max(FSelAnchor, FSelEnd), 0, Len(FValue));
  return FValue.substr(static_cast<size_t>(A), static_cast<size_t>(B - A));
}

// Overwrites the previous snapshot. It has to run before an edit, and only once it is certain that
// something will change, or a useless step replaces a useful one.
void TBriselElTextBase::SaveUndo() {
  FUndoText = FValue;
  FUndoCaret = FCaret;
  FUndoValid = true;
}

// Brings the state in line after FValue has been set as a whole. Line breaks in a single-line
// field are dropped here, while InsertText turns them into spaces.
void TBriselElTextBase::ValueReplaced() {
  FValue = NormaliseNewlines(FValue, FMultiline, "");
  const int32_t N = Len(FValue);
  if (FCaret > N)
    FCaret = N;
  else if (FCaret < 0)
    FCaret = 0;
  else if (FCaret > 0)
    FCaret = Utf8NextCharPos(FValue, Utf8PrevCharPos(FValue, FCaret));
  ClearSelection();
  // The snapshot belongs to the replaced value and must not be restored over the new one.
  FUndoValid = false;
  FScrollPending = true;
}

// Replaces the selection with Text, or inserts at the caret, and cuts Text to what FMaxLength
// still allows. With a limit of 5 and "ell" selected in "hello", pasting "abcd" leaves room for 3
// characters and gives "habco" with the caret at 4.
void TBriselElTextBase::InsertText(std::string_view Text) {
  if (FReadOnly || IsDisabled()) return;
  std::string T = NormaliseNewlines(Text, FMultiline, " ");
  // A call that would change nothing returns before SaveUndo and so keeps the older snapshot. With
  // a selection, an empty Text still goes on and deletes it.
  if (!HasSelection()) {
    if (T.empty()) return;
    if (FMaxLength >= 0 && Utf8CharCount(FValue) >= FMaxLength) return;
  }
  // Saved before the selection goes, so one undo brings back the replaced text as well.
  SaveUndo();
  DeleteSelection();
  if (FMaxLength >= 0) {
    // Counted after the deletion, so the characters just removed make room for new ones.
    const int64_t Room = static_cast<int64_t>(FMaxLength) - Utf8CharCount(FValue);
    if (Room < 1) return;
    const int32_t Count = Utf8CharCount(T);
    if (Room < Count) T = std::string(CharPrefix(T, static_cast<int32_t>(Room)));
  }
  const int32_t At = std::clamp(FCaret, 0, Len(FValue));
  FValue.insert(static_cast<size_t>(At), T);
  FCaret = At + Len(T);
  FScrollPending = true;
  ClearSelection();
}

// Takes no snapshot itself; InsertText, DeleteChar and the cut key call SaveUndo first.
void TBriselElTextBase::DeleteSelection() {
  if (!HasSelection()) return;
  const int32_t A = std::clamp(std::min(FSelAnchor, FSelEnd), 0, Len(FValue));
  const int32_t B = std::clamp(std::max(FSelAnchor, FSelEnd), 0, Len(FValue));
  FValue.erase(static_cast<size_t>(A), static_cast<size_t>(B - A));
  FCaret = A;
  FScrollPending = true;
  ClearSelection();
}

// Deletes the selection if there is one, otherwise one whole character after or before the caret.
void TBriselElTextBase::DeleteChar(bool Forward) {
  if (FReadOnly || IsDisabled()) return;
  const bool Sel = HasSelection();
  if (!Sel) {
    // At either end there is nothing to delete, and returning here keeps the undo snapshot.
    if (Forward && FCaret >= Len(FValue)) return;
    if (!Forward && FCaret <= 0) return;
  }
  SaveUndo();
  if (Sel) {
    DeleteSelection();
    return;
  }
  if (Forward) {
    const int32_t E = Utf8NextCharPos(FValue, FCaret);
    FValue.erase(static_cast<size_t>(FCaret), static_cast<size_t>(E - FCaret));
  } else {
    const int32_t S = Utf8PrevCharPos(FValue, FCaret);
    FValue.erase(static_cast<size_t>(S), static_cast<size_t>(FCaret - S));
    FCaret = S;
  }
  FScrollPending = true;
  ClearSelection();
}

// The way the keys move the caret. Target has to be a character start; it is not checked here.
void TBriselElTextBase::SetCaretTo(int32_t Target, bool Extend) {
  if (Extend) {
    // A negative anchor means that no selection has begun. It then starts at the old caret, so
    // this has to come before FCaret changes.
    if (FSelAnchor < 0) FSelAnchor = FCaret;
    FSelEnd = Target;
  } else {
    ClearSelection();
  }
  FCaret = Target;
  FScrollPending = true;
}

void TBriselElTextBase::MoveCaret(int32_t Direction, bool Extend) {
  int32_t T = FCaret;
  if (Direction < 0)
    T = Utf8PrevCharPos(FValue, FCaret);
  else if (Direction > 0)
    T = Utf8NextCharPos(FValue, FCaret);
  SetCaretTo(T, Extend);
}

// Going left, separators are skipped first and then the word, which ends at the start of a word.
// Going right, the word comes first and then the separators. In "one, two" a step right from 0
// lands on 5, and so does a step left from the end.
void TBriselElTextBase::MoveCaretWord(int32_t Direction, bool Extend) {
  int32_t T = FCaret;
  // In a password the caret goes straight to an end, since stopping at words would reveal where
  // they lie behind the bullets.
  if (FPassword) {
    T = Direction < 0 ? 0 : Len(FValue);
  } else if (Direction < 0) {
    while (T > 0 && IsWordBreak(FValue, Utf8PrevCharPos(FValue, T))) T = Utf8PrevCharPos(FValue, T);
    while (T > 0 && !IsWordBreak(FValue, Utf8PrevCharPos(FValue, T))) T = Utf8PrevCharPos(FValue, T);
  } else {
    const int32_t N = Len(FValue);
    while (T < N && !IsWordBreak(FValue, T)) T = Utf8NextCharPos(FValue, T);
    while (T < N && IsWordBreak(FValue, T)) T = Utf8NextCharPos(FValue, T);
  }
  SetCaretTo(T, Extend);
}

void TBriselElTextBase::MoveCaretHome(bool Extend) {
  int32_t Line = 0, Col = 0;
  // A single-line field needs no line lookup: its bounds are 0 and the length.
  if (FMultiline) CaretToLineCol(Line, Col);
  SetCaretTo(FMultiline ? GetLineStart(Line) : 0, Extend);
}

void TBriselElTextBase::MoveCaretEnd(bool Extend) {
  int32_t Line = 0, Col = 0;
  if (FMultiline) CaretToLineCol(Line, Col);
  SetCaretTo(FMultiline ? GetLineEnd(Line) : Len(FValue), Extend);
}

// Finds the word around Pos. Start and End are meaningful only when it returns true; it returns
// false for an empty value and between two separators.
bool TBriselElTextBase::FindWordBounds(int32_t Pos, int32_t& Start, int32_t& End) const {
  if (FValue.empty()) return false;
  // The whole password counts as one word, so a double click does not show its word limits.
  if (FPassword) {
    Start = 0;
    End = Len(FValue);
    return true;
  }
  Pos = std::clamp(Pos, 0, Len(FValue));
  Start = End = Pos;
  // Just behind a word, the character before Pos is tried. In "one two" position 3 is the space,
  // so the search starts at 2 and finds 0 to 3.
  if (IsWordBreak(FValue, Pos)) {
    if (Pos == 0) return false;
    Start = End = Utf8PrevCharPos(FValue, Pos);
    if (IsWordBreak(FValue, Start)) return false;
  }
  while (Start > 0 && !IsWordBreak(FValue, Utf8PrevCharPos(FValue, Start))) Start = Utf8PrevCharPos(FValue, Start);
  while (End < Len(FValue) && !IsWordBreak(FValue, End)) End = Utf8NextCharPos(FValue, End);
  return Start != End;
}

void TBriselElTextBase::SelectWordAtCaret() {
  int32_t S = 0, E = 0;
  if (!FindWordBounds(FCaret, S, E)) return;
  FSelAnchor = S;
  FSelEnd = E;
  FCaret = E;
  FScrollPending = true;
}

// ---- keys ----

bool TBriselElTextBase::OnKeyDown(uint16_t Key, TShiftState Shift) {
  if (IsDisabled()) return false;
  const bool Extend = Shift.Contains(TShiftStateEnum::ssShift);
  const bool Ctrl = Shift.Contains(TShiftStateEnum::ssCtrl);
  // Ctrl together with Alt is no shortcut: on Windows AltGr arrives as that pair and is used to
  // type characters.
  const bool Shortcut = Ctrl && !Shift.Contains(TShiftStateEnum::ssAlt);
  switch (Key) {
    case KeyBack: DeleteChar(false); return true;
    case KeyEnd: MoveCaretEnd(Extend); return true;
    case KeyHome: MoveCaretHome(Extend); return true;
    case KeyLeft:
    case KeyRight: {
      const int32_t Direction = Key == KeyLeft ? -1 : 1;
      if (Ctrl)
        MoveCaretWord(Direction, Extend);
      else
        MoveCaret(Direction, Extend);
      return true;
    }
    case KeyDelete: DeleteChar(true); return true;
    case KeyA:
      if (!Shortcut) return false;
      SelectAll();
      return true;
    case KeyC:
      // A password never leaves the field.
      if (!Shortcut || !HasSelection() || FPassword) return false;
      if (auto& Clip = BriselTextFieldClipboard(); Clip.SetText) Clip.SetText(GetSelectedText());
      return true;
    case KeyV:
      if (!Shortcut || FReadOnly) return false;
      // InsertText applies the length limit and the newline rule, so pasted text follows the same
      // rules as typed text.
      if (auto& Clip = BriselTextFieldClipboard(); Clip.GetText) InsertText(Clip.GetText());
      return true;
    // The text goes to the clipboard before DeleteSelection, which clears the selection it is read
    // from.
    case KeyX:
      if (!Shortcut || !HasSelection() || FReadOnly || FPassword) return false;
      if (auto& Clip = BriselTextFieldClipboard(); Clip.SetText) Clip.SetText(GetSelectedText());
      SaveUndo();
      DeleteSelection();
      return true;
    case KeyZ:
      if (!Shortcut || !FUndoValid) return false;
      FValue = FUndoText;
      FCaret = std::clamp(FUndoCaret, 0, Len(FValue));
      FScrollPending = true;
      // The snapshot is used up, so a second Ctrl+Z returns false; there is no redo.
      FUndoValid = false;
      ClearSelection();
      return true;
    default: return false;
  }
}

bool TBriselElTextBase::OnUtf8KeyPress(std::string_view Text) {
  if (IsDisabled() || FReadOnly) return false;
  // Control characters and DEL are refused as text; Enter, Backspace and Delete take effect
  // through OnKeyDown. Multi-byte characters have a larger size and pass.
  if (Text.size() == 1 && (static_cast<uint8_t>(Text[0]) < 32 || Text[0] == 127)) return false;
  InsertText(Text);
  return true;
}

// Focus without an anchor puts the caret at the end; an existing anchor keeps the caret where it
// is.
void TBriselElTextBase::OnFocus() {
  if (FSelAnchor < 0) {
    FCaret = Len(FValue);
    FScrollPending = true;
  }
}

void TBriselElTextBase::OnBlur() { ClearSelection(); }

// Adds Enter, Up and Down and gives Ctrl+Home and Ctrl+End the whole text; other keys go to the
// base class.
bool TBriselElTextArea::OnKeyDown(uint16_t Key, TShiftState Shift) {
  if (IsDisabled()) return TBriselElTextBase::OnKeyDown(Key, Shift);
  const bool Extend = Shift.Contains(TShiftStateEnum::ssShift);
  const bool Ctrl = Shift.Contains(TShiftStateEnum::ssCtrl);
  switch (Key) {
    case KeyReturn:
      if (FReadOnly) return false;
      InsertText("\n");
      return true;
    case KeyEnd:
    case KeyHome:
      if (Ctrl)
        SetCaretTo(Key == KeyEnd ? Len(FValue) : 0, Extend);
      else if (Key == KeyEnd)
        MoveCaretEnd(Extend);
      else
        MoveCaretHome(Extend);
      return true;
    case KeyUp:
    case KeyDown: {
      int32_t Line = 0, Col = 0;
      CaretToLineCol(Line, Col);
      const int32_t Target = Line + (Key == KeyUp ? -1 : 1);
      TBriselCanvas* Canvas = GetCanvas();
      // Up on the first line and Down on the last count as handled but leave caret and selection
      // alone.
      if (Target < 0 || Target >= GetLineCount() || !Canvas) return true;
      // The target column comes from the pixel position, since equal byte columns need not line
      // up. No position is remembered between key presses, so passing through a short line moves
      // the caret left for the lines after it.
      const float X = Canvas->MeasureText(GetLineText(Line).substr(0, static_cast<size_t>(Col)), FCss->Font);
      SetCaretTo(GetLineStart(Target) + OffsetAtX(GetLineText(Target), X), Extend);
      return true;
    }
    default: return TBriselElTextBase::OnKeyDown(Key, Shift);
  }
}

// ---- attributes and sizes ----

void TBriselElTextBase::TakeAttributes() {
  FReadOnly = HasAttr("readonly");
  int32_t Max = -1;
  // A missing, unreadable or negative maxlength means no limit, as the limit applies only from 0
  // up; 0 itself lets nothing in.
  FMaxLength = HasAttr("maxlength") && ParseInt(GetAttr("maxlength", ""), Max) ? Max : -1;
  ValueReplaced();
  TBriselHtmlTag::TakeAttributes();
}

bool TBriselElTextInput::IsTextType(std::string_view LowerType) {
  return LowerType.empty() || LowerType == "text" || LowerType == "password" || LowerType == "search" ||
         LowerType == "email" || LowerType == "url" || LowerType == "tel" || LowerType == "number";
}

void TBriselElTextInput::TakeAttributes() {
  std::string Type = GetAttr("type", "text");
  // The type is compared in lower case, so "PASSWORD" also hides its text.
  std::transform(Type.begin(), Type.end(), Type.begin(),
                 [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
  FPassword = Type == "password";
  FMultiline = false;
  FValue = GetAttr("value", "");
  FPlaceholder = GetAttr("placeholder", "");
  TBriselElTextBase::TakeAttributes();
}

void TBriselElTextArea::TakeAttributes() {
  if (HasAttr("rows")) FRows = SizeAttrValue(GetAttr("rows", ""), 2);
  if (HasAttr("cols")) FCols = SizeAttrValue(GetAttr("cols", ""), 20);
  FValue.clear();
  // The initial value is the text of the child nodes as written in the document; ValueReplaced
  // then normalises its line breaks.
  for (TBriselElement* Child : FChildren) Child->GetText(FValue);
  FPlaceholder = GetAttr("placeholder", "");
  TBriselElTextBase::TakeAttributes();
}

void TBriselElTextInput::GetContentSize(TBriselSize& Size, float) {
  const int32_t N = HasAttr("size") ? SizeAttrValue(GetAttr("size", ""), 20) : 20;
  TBriselCanvas* Canvas = GetCanvas();
  // The width is that of N zeros in the field's font; without a canvas or a font it is estimated
  // from ChWidth.
  Size.Width = Canvas && FCss->Font ? Canvas->MeasureText(std::string(static_cast<size_t>(N), '0'), FCss->Font)
                                    : static_cast<float>(N) * FCss->FontMetrics.ChWidth;
  Size.Height = FCss->IntrinsicLineHeight();
}

std::string TBriselElTextInput::DumpGetName() const {
  return FPassword ? "input type=\"password\"" : "input type=\"text\"";
}

void TBriselElTextArea::GetContentSize(TBriselSize& Size, float) {
  TBriselCanvas* Canvas = GetCanvas();
  Size.Width = Canvas && FCss->Font
                   ? Canvas->MeasureText(std::string(static_cast<size_t>(FCols), '0'), FCss->Font)
                   : static_cast<float>(FCols) * FCss->FontMetrics.ChWidth;
  Size.Height = LineAdvance() * static_cast<float>(FRows);
}

std::unique_ptr<TBriselRenderItem> TBriselElTextBase::CreateRenderItem(TBriselRenderItem* ParentItem) {
  return TBriselRenderInput::Create(this, ParentItem);
}

// ---- geometry ----

float TBriselElTextBase::AlignDx(std::string_view Text) const {
  // The shift that aligns one line within the content box. Text at least as wide as the box gets
  // 0, so it starts at the left and can be scrolled. In a 200 px box, 80 px of text moves by 120
  // for right and by 60 for centre.
  const uint8_t A = FCss->TextAlign;
  if (A != AlignRight && A != AlignCenter && A != AlignWebkitCenter && A != AlignWebkitRight) return 0;
  TBriselCanvas* Canvas = GetCanvas();
  TBriselRenderItem* Item = GetRenderItem();
  if (!Canvas || !Item) return 0;
  const float W = Item->Pos.Width;
  const float T = Canvas->MeasureText(Text, FCss->Font);
  if (W <= T) return 0;
  return A == AlignRight || A == AlignWebkitRight ? W - T : (W - T) / 2;
}

// The caret relative to the content box with the scroll position already taken off. The alignment
// shift is not included; DrawContent adds it.
bool TBriselElTextBase::CaretToPixelXY(float& X, float& Y) const {
  X = Y = 0;
  TBriselCanvas* Canvas = GetCanvas();
  if (!Canvas) return false;
  if (FMultiline) {
    int32_t Line = 0, Col = 0;
    CaretToLineCol(Line, Col);
    X = Canvas->MeasureText(GetLineText(Line).substr(0, static_cast<size_t>(Col)), FCss->Font) - FScrollX;
    Y = static_cast<float>(Line) * LineAdvance() - FScrollY;
    return true;
  }
  const std::string_view Prefix = std::string_view(FValue).substr(0, static_cast<size_t>(std::clamp(FCaret, 0, Len(FValue))));
  // The prefix is measured as bullets, one per character, to match what DisplayText shows.
  X = (FPassword ? Canvas->MeasureText(Bullets(Utf8CharCount(Prefix)), FCss->Font)
                 : Canvas->MeasureText(Prefix, FCss->Font)) -
      FScrollX;
  return true;
}

// Turns a point relative to the content box into a byte offset in FValue, adding the scroll
// position and taking off the alignment shift of the line that was hit.
int32_t TBriselElTextBase::ClickToCaret(float X, float Y) const {
  TBriselCanvas* Canvas = GetCanvas();
  if (!Canvas) return 0;
  if (FMultiline) {
    const float Adv = LineAdvance();
    // Limited before the cast, because converting a float outside the integer range is undefined.
    // Points above or below the text then go to the first or last line.
    int32_t Line = Adv > 0 ? static_cast<int32_t>(std::clamp((Y + FScrollY) / Adv, -1e9f, 1e9f)) : 0;
    Line = std::clamp(Line, 0, GetLineCount() - 1);
    const std::string_view Text = GetLineText(Line);
    return GetLineStart(Line) + OffsetAtX(Text, X + FScrollX - AlignDx(Text));
  }
  const std::string Shown = DisplayText();
  const int32_t P = OffsetAtX(Shown, X + FScrollX - AlignDx(Shown));
  if (!FPassword) return P;
  // From an offset in the bullets to one in the value: in "aéb" a click behind the second bullet
  // gives 6, so 2 characters, which are 3 bytes.
  return Len(CharPrefix(FValue, P / BulletBytes));
}

bool TBriselElTextBase::ContentOffset(float& X, float& Y) const {
  X = Y = 0;
  const TBriselRenderItem* Item = GetRenderItem();
  if (!Item) return false;
  Item->DocumentOrigin(X, Y);
  return true;
}

// Without a render item it returns false and leaves X and Y as the document coordinates.
bool TBriselElTextBase::DocToLocal(float DocX, float DocY, float& X, float& Y) const {
  float Ox = 0, Oy = 0;
  X = DocX;
  Y = DocY;
  if (!ContentOffset(Ox, Oy)) return false;
  X = DocX - Ox;
  Y = DocY - Oy;
  return true;
}

bool TBriselElTextBase::GetCaretDocPos(float& X, float& Y, float& Height) const {
  X = Y = Height = 0;
  float Ox = 0, Oy = 0, Cx = 0, Cy = 0;
  if (!GetCanvas() || !ContentOffset(Ox, Oy)) return false;
  CaretToPixelXY(Cx, Cy);
  X = Ox + Cx;
  Y = Oy + Cy;
  Height = FCss->FontMetrics.Height;
  return true;
}

// Moves the scroll position just far enough to show the caret. Cx and Cy already have the old
// scroll taken off, so the overshoot is simply added. Were ScrollMargin 4, a caret at 120 in a
// width of 100 would add 24 and end up at 96.
void TBriselElTextBase::AdjustScroll(float Width, float Height) {
  float Cx = 0, Cy = 0;
  if (!CaretToPixelXY(Cx, Cy)) return;
  if (Cx > Width - ScrollMargin)
    FScrollX += Cx - Width + ScrollMargin;
  else if (Cx < ScrollMargin)
    FScrollX += Cx - ScrollMargin;
  if (FScrollX < 0) FScrollX = 0;
  if (!FMultiline) return;
  const float Adv = LineAdvance();
  if (Cy < 0)
    FScrollY += Cy;
  else if (Cy + Adv > Height)
    FScrollY += Cy + Adv - Height;
  // After lines are deleted this pulls the view back to the end of the text. Text shorter than the
  // box makes the bound negative, so the test for 0 has to come after it.
  FScrollY = std::min(FScrollY, static_cast<float>(GetLineCount()) * Adv - Height);
  if (FScrollY < 0) FScrollY = 0;
}

// Works out the scrollbar of a text area and returns false when all lines fit. The thumb takes the
// visible share of the track, within its limits. With a height of 100 and 400 of text, MaxScroll
// is 300 and the share is 25; at FScrollY 150 such a thumb starts at 150 / 300 * 75 = 37.5.
bool TBriselElTextBase::ScrollbarMetrics(float& TrackX, float& TrackWidth, float& ThumbTop, float& ThumbHeight,
                                         float& MaxScroll, float Width, float Height) const {
  TrackX = TrackWidth = ThumbTop = ThumbHeight = MaxScroll = 0;
  if (!FMultiline) return false;
  const float Content = LineAdvance() * static_cast<float>(GetLineCount());
  MaxScroll = Content - Height;
  if (!(MaxScroll > 0)) return false;
  TrackX = Width - ScrollbarWidth;
  TrackWidth = ScrollbarWidth;
  ThumbHeight = std::min(std::max(Height * Height / Content, MinThumbHeight), Height);
  ThumbTop = Height - ThumbHeight > 0 ? FScrollY / MaxScroll * (Height - ThumbHeight) : 0;
  return true;
}

// The reverse of ThumbTop in ScrollbarMetrics: 37.5 of 75 px of free track gives half of
// MaxScroll. Positions beyond the track are held at its ends.
void TBriselElTextBase::ScrollToThumbTop(float Top, float Width, float Height) {
  float TrackX, TrackWidth, ThumbTop, ThumbHeight, MaxScroll;
  if (!ScrollbarMetrics(TrackX, TrackWidth, ThumbTop, ThumbHeight, MaxScroll, Width, Height)) return;
  const float Room = Height - ThumbHeight;
  FScrollY = std::clamp(Room > 0 ? Top / Room * MaxScroll : 0.0f, 0.0f, MaxScroll);
}

// ---- mouse ----

bool TBriselElTextBase::OnLButtonDown() {
  const bool Result = TBriselHtmlTag::OnLButtonDown();
  if (IsDisabled()) return Result;
  FWordDrag = false;
  FThumbDrag = false;
  auto* Doc = GetDocument();
  // Focus comes before the click is turned into a caret, because OnFocus may put the caret at the
  // end and the clicked position has to win.
  if (Doc) Doc->SetFocus(this);
  float Lx = 0, Ly = 0;
  DocToLocal(Doc ? Doc->MouseDownX() : 0, Doc ? Doc->MouseDownY() : 0, Lx, Ly);
  TBriselRenderItem* Item = GetRenderItem();
  float TrackX, TrackWidth, ThumbTop, ThumbHeight, MaxScroll;
  if (Item && ScrollbarMetrics(TrackX, TrackWidth, ThumbTop, ThumbHeight, MaxScroll, Item->Pos.Width,
                               Item->Pos.Height) &&
      Lx >= TrackX) {
    FThumbDrag = true;
    // Remembers where the thumb was gripped, so it does not jump under the pointer. A press on the
    // track outside the thumb centres the thumb there.
    FThumbGrab = Ly >= ThumbTop && Ly < ThumbTop + ThumbHeight ? Ly - ThumbTop : ThumbHeight / 2;
    ScrollToThumbTop(Ly - FThumbGrab, Item->Pos.Width, Item->Pos.Height);
  } else {
    FCaret = ClickToCaret(Lx, Ly);
    FScrollPending = true;
    ClearSelection();
    // Set after ClearSelection, so that a drag that follows selects from the clicked position.
    FSelAnchor = FCaret;
  }
  return true;
}

bool TBriselElTextBase::OnLButtonDblClick() {
  if (IsDisabled()) return false;
  SelectWordAtCaret();
  if (!HasSelection()) return false;
  // Keeps the double-clicked word so that OnMouseDrag can go on by whole words without losing it.
  FWordDrag = true;
  FWordStart = FSelAnchor;
  FWordEnd = FSelEnd;
  return true;
}

bool TBriselElTextBase::OnMouseDrag(float DocX, float DocY) {
  if (IsDisabled()) return false;
  float Lx = 0, Ly = 0;
  DocToLocal(DocX, DocY, Lx, Ly);
  // A thumb drag only scrolls; caret and selection stay as they are.
  if (FThumbDrag) {
    if (TBriselRenderItem* Item = GetRenderItem()) ScrollToThumbTop(Ly - FThumbGrab, Item->Pos.Width, Item->Pos.Height);
    return true;
  }
  const int32_t P = ClickToCaret(Lx, Ly);
  if (!FWordDrag) {
    // The pointer is still at the same character, so there is nothing to update.
    if (P == FCaret) return false;
    FSelEnd = P;
    FCaret = P;
  } else {
    int32_t S = 0, E = 0;
    if (FindWordBounds(P, S, E)) {
      // The anchor changes sides so that the first word stays selected. In "one two three" with
      // "two" at 4 to 7, dragging into "three" selects 4 to 13, and dragging into "one" puts the
      // anchor at 7 and the end at 0.
      if (P >= FWordStart) {
        FSelAnchor = FWordStart;
        FSelEnd = FCaret = E;
      } else {
        FSelAnchor = FWordEnd;
        FSelEnd = FCaret = S;
      }
    } else {
      // Between words the selection ends at the pointer itself.
      FSelAnchor = P < FWordStart ? FWordEnd : FWordStart;
      FSelEnd = FCaret = P;
    }
  }
  FScrollPending = true;
  return true;
}

bool TBriselElTextArea::OnMouseWheel(int32_t Delta) {
  TBriselRenderItem* Item = GetRenderItem();
  float TrackX, TrackWidth, ThumbTop, ThumbHeight, MaxScroll;
  if (!Item ||
      !ScrollbarMetrics(TrackX, TrackWidth, ThumbTop, ThumbHeight, MaxScroll, Item->Pos.Width, Item->Pos.Height))
    return false;
  const float Step = 3 * LineAdvance();
  // A Delta of zero or less moves towards the end, three lines at a time. FScrollPending stays
  // unset, or the next draw would scroll straight back to the caret.
  FScrollY = std::clamp(FScrollY + (Delta <= 0 ? Step : -Step), 0.0f, MaxScroll);
  return true;
}

std::string TBriselElTextBase::CursorForPoint(float X, float Y) {
  TBriselRenderItem* Item = GetRenderItem();
  float TrackX, TrackWidth, ThumbTop, ThumbHeight, MaxScroll, Lx = 0, Ly = 0;
  // Over the scrollbar the pointer is the plain arrow; X and Y are document coordinates.
  if (Item &&
      ScrollbarMetrics(TrackX, TrackWidth, ThumbTop, ThumbHeight, MaxScroll, Item->Pos.Width, Item->Pos.Height) &&
      DocToLocal(X, Y, Lx, Ly) && Lx >= TrackX)
    return "default";
  return TBriselHtmlTag::CursorForPoint(X, Y);
}

// ---- drawing ----

bool TBriselElTextBase::IsFocused() const {
  return std::find(FPseudoClasses.begin(), FPseudoClasses.end(), bsid_focus) != FPseudoClasses.end();
}

void TBriselElTextBase::Draw(uint64_t Surface, float X, float Y, const TBriselPosition* Clip,
                             TBriselRenderItem* Item) {
  // The element's own drawing comes first, so the field's face and text lie on top of it.
  TBriselHtmlTag::Draw(Surface, X, Y, Clip, Item);
  TBriselCanvas* Canvas = GetCanvas();
  if (!Canvas || !Item) return;
  TBriselPosition Box;
  if (!PaintedContentBox(*Item, X, Y, Clip, Box)) return;
  DrawContent(Canvas, Box, IsFocused(), Item);
}

// Paints the selected part of a line over the text already drawn: a filled bar, then the same
// characters in the selection's text colour. A and B are byte offsets in Line, which for a
// password is the bullet string.
void TBriselElTextBase::DrawSelectionRun(TBriselCanvas* Canvas, std::string_view Line, int32_t A, int32_t B,
                                         bool PastEnd, float X, float Y, float Dx) {
  const uint64_t Font = FCss->Font;
  const float Adv = LineAdvance();
  const float V = (Adv - FCss->FontMetrics.Height) / 2;
  const float Xa = Canvas->MeasureText(Line.substr(0, static_cast<size_t>(A)), Font);
  float Xb = Canvas->MeasureText(Line.substr(0, static_cast<size_t>(B)), Font);
  // Half a character more shows that the line feed is selected too.
  if (PastEnd) Xb += FCss->FontMetrics.ChWidth / 2;
  const float Left = X + Xa - FScrollX + Dx;
  Canvas->FillRect(Left, Y, Xb - Xa, Adv, SelectionColor);
  Canvas->DrawText(Line.substr(static_cast<size_t>(A), static_cast<size_t>(B - A)), Font, SelectedTextColor, Left,
                   Y + V, Xb - Xa + 100, Adv);
}

void TBriselElTextBase::DrawContent(TBriselCanvas* Canvas, const TBriselPosition& Box, bool Focused,
                                    TBriselRenderItem* Item) {
  const uint64_t Font = FCss->Font;
  const float Adv = LineAdvance();
  const float V = (Adv - FCss->FontMetrics.Height) / 2;
  const bool Disabled = IsDisabled();
  const bool CustomBorder = HasCustomBorder();
  const bool CustomBackground = HasCustomBackground();
  const TBriselMargins& Pad = Item->Padding;
  // Box is the content box; adding the padding back gives the area that the frame and face fill.
  const float Px = Box.X - Pad.Left, Py = Box.Y - Pad.Top;
  const float Pw = Box.Width + Pad.Left + Pad.Right, Ph = Box.Height + Pad.Top + Pad.Bottom;

  const TBriselWebColor Frame = CustomBorder ? FCss->Borders.Left.Color : Disabled ? DisabledFrameColor : FrameColor;
  const TBriselWebColor Face = CustomBackground && FCss->Background ? FCss->Background->Color
                               : Disabled                           ? DisabledFaceColor
                                                                    : FaceColor;
  const TBriselWebColor TextColor = Disabled ? GreyTextColor : FCss->Color;

  TBriselBorderRadiuses Radii;
  // Without radii of the author's (a keyword, or the initial value because nothing declares
  // one) the field has its own 3 px corners.
  if (FCss->Borders.Radius.TopLeftX.IsPredefined() ||
      FStyle->GetProperty(bsid_border_top_left_radius_x).Kind == TBriselPropertyValueKind::pvkInvalid) {
    Radii = TBriselBorderRadiuses{3, 3, 3, 3, 3, 3, 3, 3};
  } else {
    Radii = FCss->Borders.Radius.CalcPercents(Pw, Ph);
  }
  const auto Inset = [](TBriselBorderRadiuses R, float D) {
    // Inner corners shrink by the frame's thickness to stay parallel to the outer ones: 3 px
    // become 2 inside a 1 px frame and 1 inside the focus ring.
    for (float* F : {&R.TopLeftX, &R.TopLeftY, &R.TopRightX, &R.TopRightY, &R.BottomRightX, &R.BottomRightY,
                     &R.BottomLeftX, &R.BottomLeftY})
      *F = std::max(0.0f, *F - D);
    return R;
  };
  float FrameWidth = 1;
  if (CustomBorder) FrameWidth = std::max(1.0f, FCss->Borders.Left.Width.Val());

  // An enabled field with a border or background of the author's gets no built-in frame, face or
  // focus ring. A disabled one gets frame and face in any case.
  if (!((CustomBorder || CustomBackground) && !Disabled)) {
    const float Ring = Focused && !Disabled ? 2 : FrameWidth;
    // The frame is a full rectangle with the face laid over it, leaving a rim of Ring px; a box
    // too small for a face shows the frame colour alone.
    Canvas->FillRoundedRect(Px, Py, Pw, Ph, Radii, Focused && !Disabled ? FocusRingColor : Frame);
    if (Pw > 2 * Ring && Ph > 2 * Ring)
      Canvas->FillRoundedRect(Px + Ring, Py + Ring, Pw - 2 * Ring, Ph - 2 * Ring, Inset(Radii, Ring), Face);
  }

  // Has to run before any text is placed, since the positions below use the scroll offsets.
  if (FScrollPending) {
    AdjustScroll(Box.Width, Box.Height);
    FScrollPending = false;
  }
  // Scrolled text reaches beyond the box and is clipped to it. RestoreState at the end undoes the
  // clip, so an early return in between would leave the canvas clipped.
  Canvas->SaveState();
  Canvas->SetClipRect(Box, TBriselBorderRadiuses{});
  const float X = Box.X, Y = Box.Y;
  // The selection is kept but not painted while the field has no focus.
  const bool ShowSelection = Focused && HasSelection();
  const int32_t SelA = ShowSelection ? std::min(FSelAnchor, FSelEnd) : 0;
  const int32_t SelB = ShowSelection ? std::max(FSelAnchor, FSelEnd) : 0;
  const auto DrawPlaceholder = [&] {
    Canvas->DrawText(FPlaceholder, Font, GreyTextColor, X + AlignDx(FPlaceholder), Y + V, Box.Width, Adv);
  };

  float CaretDx = 0;
  if (FMultiline) {
    if (FValue.empty() && !FPlaceholder.empty()) {
      DrawPlaceholder();
    } else {
      int32_t Start = 0;
      // Walks the lines in order, skips those above the box and stops at the first one below it,
      // so a long text costs drawing only for what shows.
      for (int32_t I = 0;; ++I) {
        const size_t Lf = FValue.find('\n', static_cast<size_t>(Start));
        const int32_t End = Lf == std::string::npos ? Len(FValue) : static_cast<int32_t>(Lf);
        const float Ly = Y + static_cast<float>(I) * Adv - FScrollY;
        if (Ly > Y + Box.Height) break;
        if (Ly + Adv >= Y) {
          const std::string_view Line = std::string_view(FValue).substr(static_cast<size_t>(Start),
                                                                        static_cast<size_t>(End - Start));
          const float Dx = AlignDx(Line);
          Canvas->DrawText(Line, Font, TextColor, X - FScrollX + Dx, Ly + V, Box.Width + FScrollX + 100, Adv);
          if (ShowSelection && SelA < End && SelB > Start) {
            // Cuts the selection to this line. In "ab\ncd" with 1 to 4 selected, the first line
            // gets 1 to 2 and runs past its end, the second 0 to 1. An empty line inside the
            // selection has A equal to B and still shows the half-character bar.
            const int32_t A = std::clamp(SelA, Start, End) - Start;
            const int32_t B = std::clamp(SelB, Start, End) - Start;
            DrawSelectionRun(Canvas, Line, A, B, SelB > End && Lf != std::string::npos, X, Ly, Dx);
          }
        }
        if (Lf == std::string::npos) break;
        Start = End + 1;
      }
    }
    int32_t Line = 0, Col = 0;
    CaretToLineCol(Line, Col);
    // Each line is aligned by itself, so the caret needs the shift of its own line.
    CaretDx = AlignDx(GetLineText(Line));
  } else {
    const std::string Shown = DisplayText();
    if (Shown.empty()) {
      if (!FPlaceholder.empty()) DrawPlaceholder();
    } else {
      const float Dx = AlignDx(Shown);
      Canvas->DrawText(Shown, Font, TextColor, X - FScrollX + Dx, Y + V, Box.Width + FScrollX + 100, Adv);
      if (ShowSelection) {
        int32_t A = std::clamp(SelA, 0, Len(FValue)), B = std::clamp(SelB, 0, Len(FValue));
        // Selection offsets refer to the value and are converted to the bullets: the first 2 bytes
        // of "éa" are one character, so 3 bytes of bullets.
        if (FPassword) {
          A = BulletBytes * Utf8CharCount(std::string_view(FValue).substr(0, static_cast<size_t>(A)));
          B = BulletBytes * Utf8CharCount(std::string_view(FValue).substr(0, static_cast<size_t>(B)));
        }
        DrawSelectionRun(Canvas, Shown, A, B, false, X, Y, Dx);
      }
    }
    CaretDx = AlignDx(Shown);
  }

  TBriselNativeContainer* Native = GetNativeContainer();
  if (Focused && !Disabled && Native && Native->CaretVisible) {
    float Cx = 0, Cy = 0;
    CaretToPixelXY(Cx, Cy);
    const float Lx = X + Cx + CaretDx;
    // The caret is as tall as the font, less one pixel at each end, and centred in the line like
    // the text.
    Canvas->DrawLine(Lx, Y + Cy + V + 1, Lx, Y + Cy + V + FCss->FontMetrics.Height - 1, TextColor, 1,
                     TBriselBorderStyle::bsSolid);
  }

  if (FMultiline) {
    float TrackX, TrackWidth, ThumbTop, ThumbHeight, MaxScroll;
    // Drawn last so that the thumb lies over text reaching under it, and inset by 2 px on both
    // sides; a radius of half its width rounds the ends fully.
    if (ScrollbarMetrics(TrackX, TrackWidth, ThumbTop, ThumbHeight, MaxScroll, Box.Width, Box.Height)) {
      const float R = (TrackWidth - 4) / 2;
      Canvas->FillRoundedRect(X + TrackX + 2, Y + ThumbTop, TrackWidth - 4, ThumbHeight,
                              TBriselBorderRadiuses{R, R, R, R, R, R, R, R}, ThumbColor);
    }
  }
  Canvas->RestoreState();
}
