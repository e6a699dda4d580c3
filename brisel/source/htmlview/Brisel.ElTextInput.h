// Editable text fields drawn by the engine: TBriselElTextInput (a single-line input of type
// text, password, search, email, url, tel or number) and TBriselElTextArea (textarea), both on
// TBriselElTextBase, which holds the editing model: the UTF-8 text, the caret, the selection,
// one undo step, the line model of a text area, the key map, the clipboard commands, the
// geometry that places text and caret in the content box, mouse handling and scrolling, and
// the painting. Positions are byte offsets that always sit on the first byte of a character
// or at the end. The value lives in the element only: no attribute is written back and no
// event reaches the host. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "brisel/source/htmlview/Brisel.HtmlTag.h"

class TBriselCanvas;
class TBriselNativeContainer;

// ---- pure helpers ----
// The position after the character at Pos (Pos itself at or past the end); never past the end.
int32_t Utf8NextCharPos(std::string_view Text, int32_t Pos);
// The start of the character that ends at Pos; 0 for Pos below 1.
int32_t Utf8PrevCharPos(std::string_view Text, int32_t Pos);
int32_t Utf8CharCount(std::string_view Text);
// True outside the text, for control bytes and spaces and for , . ! ? ; : " ' ( ) /; every
// non-ASCII byte belongs to a word.
bool IsWordBreak(std::string_view Text, int32_t Pos);
// A positive integer attribute: Default when it is not an integer or not above 0, at most 1000.
int32_t SizeAttrValue(std::string_view Text, int32_t Default);
// CR LF and lone CR become LF; without Multiline every LF then becomes Replacement.
std::string NormaliseNewlines(std::string_view Text, bool Multiline, std::string_view Replacement);
// The character boundary of Text whose prefix width is nearest to X (a tie keeps the left one),
// found by bisection over prefix widths.
int32_t PrefixPosAtX(TBriselCanvas* Canvas, uint64_t Font, std::string_view Text, float X);

// The clipboard the fields copy to and paste from. By default the widget library's clipboard
// while an application runs, and nothing otherwise; tests and hosts may replace both functions.
struct TBriselTextFieldClipboard {
  std::function<std::string()> GetText;
  std::function<void(std::string_view)> SetText;
};
TBriselTextFieldClipboard& BriselTextFieldClipboard();

class TBriselElTextBase : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;

  // Virtual key codes the fields handle.
  static constexpr uint16_t KeyBack = 8, KeyReturn = 13, KeyEnd = 35, KeyHome = 36, KeyLeft = 37, KeyUp = 38,
                            KeyRight = 39, KeyDown = 40, KeyDelete = 46, KeyA = 65, KeyC = 67, KeyV = 86,
                            KeyX = 88, KeyZ = 90;
  static constexpr float ScrollMargin = 4;
  static constexpr float ScrollbarWidth = 10;
  static constexpr float MinThumbHeight = 24;

  bool IsReplaced() const override { return true; }
  bool OnLButtonDown() override;
  bool OnLButtonDblClick() override;
  void OnClick() override { TBriselHtmlTag::OnClick(); }
  void OnFocus() override;
  void OnBlur() override;
  bool OnKeyDown(uint16_t Key, TShiftState Shift) override;
  bool OnUtf8KeyPress(std::string_view Text) override;
  bool IsFocusable() const override { return !IsDisabled(); }
  bool OnMouseDrag(float X, float Y) override;
  std::string CursorForPoint(float X, float Y) override;
  void TakeAttributes() override;
  void Draw(uint64_t Surface, float X, float Y, const TBriselPosition* Clip, TBriselRenderItem* Item) override;
  std::unique_ptr<TBriselRenderItem> CreateRenderItem(TBriselRenderItem* ParentItem) override;

  // The canvas of the document's native container, and that container; none otherwise.
  TBriselCanvas* GetCanvas() const;
  TBriselNativeContainer* GetNativeContainer() const;

  bool IsDisabled() const { return IsEffectivelyDisabled(); }
  // The text as shown: one bullet (U+2022) per character in a password field.
  std::string DisplayText() const;

  // Line model; a single-line field is one line.
  int32_t GetLineCount() const;
  int32_t GetLineStart(int32_t Line) const;
  int32_t GetLineEnd(int32_t Line) const;
  std::string_view GetLineText(int32_t Line) const;
  void CaretToLineCol(int32_t& Line, int32_t& Col) const;
  float LineAdvance() const;

  // Selection.
  bool HasSelection() const { return FSelAnchor >= 0 && FSelEnd >= 0 && FSelAnchor != FSelEnd; }
  void ClearSelection() { FSelAnchor = FSelEnd = -1; }
  void SelectAll();
  std::string GetSelectedText() const;

  // Editing; none of these runs on a read-only or disabled field.
  void InsertText(std::string_view Text);
  void DeleteSelection();
  void DeleteChar(bool Forward);
  void SaveUndo();
  // After the value was set from outside: line breaks of a single-line field dropped, caret
  // kept on a character boundary, selection and undo step dropped. The length limit is not
  // applied.
  void ValueReplaced();
  void MoveCaret(int32_t Direction, bool Extend);
  void MoveCaretWord(int32_t Direction, bool Extend);
  void MoveCaretHome(bool Extend);
  void MoveCaretEnd(bool Extend);
  bool FindWordBounds(int32_t Pos, int32_t& Start, int32_t& End) const;
  void SelectWordAtCaret();

  // Geometry, in local coordinates: the origin is the content box's top-left corner.
  float AlignDx(std::string_view Text) const;
  bool CaretToPixelXY(float& X, float& Y) const;
  int32_t ClickToCaret(float X, float Y) const;
  bool DocToLocal(float DocX, float DocY, float& X, float& Y) const;
  // For the host's input-method window: the caret in document coordinates and its height.
  bool GetCaretDocPos(float& X, float& Y, float& Height) const;
  void AdjustScroll(float Width, float Height);
  bool ScrollbarMetrics(float& TrackX, float& TrackWidth, float& ThumbTop, float& ThumbHeight, float& MaxScroll,
                        float Width, float Height) const;
  void ScrollToThumbTop(float Top, float Width, float Height);

  // State, read by tests and the painting.
  const std::string& Value() const { return FValue; }
  // Sets the text as if it came from outside (ValueReplaced follows).
  void SetValue(std::string_view Text) {
    FValue = Text;
    ValueReplaced();
  }
  int32_t Caret() const { return FCaret; }
  int32_t SelAnchor() const { return FSelAnchor; }
  int32_t SelEnd() const { return FSelEnd; }
  float ScrollX() const { return FScrollX; }
  float ScrollY() const { return FScrollY; }
  bool IsPassword() const { return FPassword; }
  bool IsMultiline() const { return FMultiline; }
  int32_t MaxLength() const { return FMaxLength; }
  bool ReadOnly() const { return FReadOnly; }
  const std::string& Placeholder() const { return FPlaceholder; }
  bool UndoValid() const { return FUndoValid; }

 protected:
  bool IsFocused() const;
  void SetCaretTo(int32_t Target, bool Extend);
  void DrawContent(TBriselCanvas* Canvas, const TBriselPosition& Box, bool Focused, TBriselRenderItem* Item);
  void DrawSelectionRun(TBriselCanvas* Canvas, std::string_view Line, int32_t A, int32_t B, bool PastEnd,
                        float X, float Y, float Dx);
  // The character boundary of Text nearest to X (a tie keeps the left one).
  int32_t OffsetAtX(std::string_view Text, float X) const;
  // The content box of the render item in document coordinates.
  bool ContentOffset(float& X, float& Y) const;

  std::string FValue;
  int32_t FCaret = 0;
  int32_t FSelAnchor = -1;
  int32_t FSelEnd = -1;
  float FScrollX = 0;
  bool FPassword = false;
  std::string FPlaceholder;
  bool FReadOnly = false;
  int32_t FMaxLength = -1;
  bool FMultiline = false;
  float FScrollY = 0;
  bool FScrollPending = false;
  std::string FUndoText;
  int32_t FUndoCaret = 0;
  bool FUndoValid = false;
  bool FWordDrag = false;
  int32_t FWordStart = 0;
  int32_t FWordEnd = 0;
  bool FThumbDrag = false;
  float FThumbGrab = 0;
};

class TBriselElTextInput : public TBriselElTextBase {
 public:
  using TBriselElTextBase::TBriselElTextBase;
  // The input types that make a text field (lower-cased; missing and empty count as text).
  static bool IsTextType(std::string_view LowerType);

  void TakeAttributes() override;
  // size characters of "0" (20 by default) wide, one line high.
  void GetContentSize(TBriselSize& Size, float AvailableWidth) override;
  std::string DumpGetName() const override;
};

class TBriselElTextArea : public TBriselElTextBase {
 public:
  explicit TBriselElTextArea(TBriselDocument* Doc) : TBriselElTextBase(Doc) { FMultiline = true; }

  bool OnKeyDown(uint16_t Key, TShiftState Shift) override;
  bool OnMouseWheel(int32_t Delta) override;
  void TakeAttributes() override;
  // cols characters of "0" wide, rows lines high.
  void GetContentSize(TBriselSize& Size, float AvailableWidth) override;
  std::string DumpGetName() const override { return "textarea"; }

  int32_t Rows() const { return FRows; }
  int32_t Cols() const { return FCols; }

 private:
  int32_t FRows = 2;
  int32_t FCols = 20;
};
