// TBriselElText and TBriselElSpace: the leaves that hold a document's text. The document cuts each
// text into words (TBriselElText) and runs of white space (TBriselElSpace); a text node declares
// nothing itself and copies what it needs of its parent's computed style. It measures its shown
// text through the container, tells the line layout where a line may not break, and hands mouse
// events to its parent. A page of ordinary text holds one of these for every word and every
// space, so a piece keeps only its text, the shown text where that differs, and its size.
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "brisel/source/common/Brisel.Utf8.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.WordText.h"

// The selection highlight: #3399FF at 40 % opacity.
inline constexpr TBriselWebColor BriselSelectionColor = TBriselWebColor::Create(51, 153, 255, 102);

class TBriselElText : public TBriselElement {
 public:
  TBriselElText(std::string_view AText, TBriselDocument* Document);

  // Copies the parent's font, line height, white-space, wrapping, text-transform and
  // user-select, makes the shown text and measures it. Nothing without a parent.
  void ComputeStyles(bool Recursive) override;
  // No line break may fall between Prev and this node: both words, neither side breaks
  // everywhere (ideographs), and one side is Hangul.
  bool KeepsWith(const TBriselElement* Prev) const override;
  bool IsText() const override { return true; }
  bool OnLButtonDown() override;
  bool OnLButtonUp(bool IsClick) override;
  void OnClick() override;
  // Appends the text as given, not the transformed one.
  void GetText(std::string& S) override { S += Text; }
  std::string GetDisplayText() override { return std::string(ShownText()); }
  // The text as shown, valid until the next ComputeStyles.
  std::string_view ShownText() const { return FShown ? std::string_view(*FShown) : std::string_view(Text); }
  // A text piece is laid out as a text box (Brisel.RenderInline); another display falls back to
  // the element's box.
  std::unique_ptr<TBriselRenderItem> CreateRenderItem(TBriselRenderItem* ParentItem) override;
  void GetContentSize(TBriselSize& Size, float AvailableWidth) override;
  // The selection highlight (never on a space), the text in the parent's font and colour and,
  // under a parent that is not inline, the parent's decoration lines. Item's box moved by (X, Y)
  // and rounded is the text's rectangle; a Clip that misses it draws nothing.
  void Draw(uint64_t Surface, float X, float Y, const TBriselPosition* Clip, TBriselRenderItem* Item) override;
  std::string DumpGetName() const override;

  // The height of the shown text: the font's, or none for a forced break or without a font.
  float Height() const { return !IsBreak() && Css().Font != 0 ? Css().FontMetrics.Height : 0; }

  // The small fields come first: they fill the padding at the end of the element's fields.
  bool DrawWhitespace = true;
  TBriselBreakClass StartBreakClass = TBriselBreakClass::Ordinary;
  TBriselBreakClass EndBreakClass = TBriselBreakClass::Ordinary;
  float Width = 0;  // of the shown text
  const TBriselWordText Text;

 private:
  // The shown text when it differs from Text (transformed, tabs widened, line feeds dropped,
  // collapsed white space); none for the common word shown as it is written.
  std::unique_ptr<std::string> FShown;
};

class TBriselElSpace : public TBriselElText {
 public:
  using TBriselElText::TBriselElText;

  // The space collapses: white-space normal, nowrap or pre-line.
  bool IsWhiteSpace() const override;
  bool IsSpace() const override { return true; }
  // A single line feed where white-space keeps line feeds.
  bool IsBreak() const override;
  std::string DumpGetName() const override;
};
