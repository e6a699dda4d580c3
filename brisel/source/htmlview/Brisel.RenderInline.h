// TBriselRenderInline, TBriselRenderText and TBriselRenderInlineContext: inline formatting. An
// inline element gets a TBriselRenderInline, which records one rectangle for each line it
// occupies; a text piece (a word or a space) gets a TBriselRenderText, which sits on one line and
// records nothing more than its box, since a page of text holds one for every word and space.
// A word wider than its line under overflow-wrap break-word or anywhere is broken between
// grapheme clusters into parts (TBriselRenderTextPart), each on a line of its own.
// A block whose content is inline-level becomes a TBriselRenderInlineContext, which turns that
// content into a stack of line boxes (Brisel.LineBox): lines break where the content no longer
// fits between the floats of the enclosing block formatting context, atomic inline boxes are laid
// out as they are met, floats are placed at once, and every line is finished (aligned, given its
// height and baseline) when the next one opens.
//
// Line breaking is single pass: items are appended to the last line and only the tail of that
// line is ever moved (a kept run, trailing start markers, or the whole line when a float narrows
// it). Main thread only, during a layout pass of the owning document.
//
// This unit defines the block unit's inline-context class (BriselRenderInlineContextClass) as
// TBriselRenderInlineContext.
#pragma once

#include <memory>
#include <vector>

#include "brisel/source/htmlview/Brisel.Iterators.h"
#include "brisel/source/htmlview/Brisel.LineBox.h"
#include "brisel/source/htmlview/Brisel.RenderBlock.h"

class TBriselRenderInline : public TBriselRenderItem {
 public:
  using TBriselRenderItem::TBriselRenderItem;

  std::unique_ptr<TBriselRenderItem> Clone() const override { return std::make_unique<TBriselRenderInline>(Element); }
  // The distance of the baseline from the top of the element's font box.
  float GetFirstBaseline() override;
  float GetLastBaseline() override;
  void GetInlineBoxes(std::vector<TBriselPosition>& Boxes) const override;
  void AddInlineBox(const TBriselPosition& Box) override;
  void ClearInlineBoxes() override;
  // A text piece moves itself; the rectangles on its lines move for every inline box.
  void YShift(float Dy) override;

 private:
  std::vector<TBriselPosition> FBoxes;  // one rectangle per line, relative to the inline context
};

class TBriselRenderText : public TBriselRenderItem {
 public:
  using TBriselRenderItem::TBriselRenderItem;

  std::unique_ptr<TBriselRenderItem> Clone() const override { return std::make_unique<TBriselRenderText>(Element); }
  // The distance of the baseline from the top of the element's font box.
  float GetFirstBaseline() override;
  float GetLastBaseline() override;
  // A text piece has no line fragments of its own: Boxes comes back empty.
  void GetInlineBoxes(std::vector<TBriselPosition>& Boxes) const override { Boxes.clear(); }
  // Whether the word was broken across lines (overflow-wrap) in the last layout: its own box
  // then takes no place (an empty box at the origin of its parent's content box, so that its
  // children share its parent's space) and its children are the parts, one per line.
  bool IsBrokenText() const override { return !Children.empty(); }
};

// A part of a word broken across lines: the bytes [Start, End) of the word's shown text, placed
// on one line as a text piece of its own. The word's box owns its parts until its next layout;
// they are not in the element's list of boxes (the word's box stands for it there).
class TBriselRenderTextPart : public TBriselRenderText {
 public:
  TBriselRenderTextPart(TBriselElement* AElement, int32_t AStart, int32_t AEnd)
      : TBriselRenderText(AElement), Start(AStart), End(AEnd) {}

  std::unique_ptr<TBriselRenderItem> Clone() const override {
    return std::make_unique<TBriselRenderTextPart>(Element, Start, End);
  }
  // Whether the box of a text piece is a part of a broken word: a box under its word's box, for
  // the same element.
  static bool IsPart(const TBriselRenderItem* Box) {
    return Box->Parent && Box->Element && Box->Parent->Element == Box->Element;
  }

  int32_t Start;
  int32_t End;
};

class TBriselRenderInlineContext : public TBriselRenderBlock {
 public:
  using TBriselRenderBlock::TBriselRenderBlock;

  std::unique_ptr<TBriselRenderItem> Clone() const override;
  // Lays out the whole content into Lines, sets the content height and returns MaxLineWidth.
  float _RenderContent(float X, float Y, bool SecondPass, const TBriselContainingBlockContext& Cb,
                       TBriselFormattingContext* Fmt) override;
  // Re-fits the last line after a float was placed on Side while the line was being filled.
  void FixLineWidth(TBriselElementFloat Side, const TBriselContainingBlockContext& Cb,
                    TBriselFormattingContext* Fmt) override;
  // Moves the lines down in a box taller than them (vertical-align middle or bottom of a cell).
  void ApplyVerticalAlign() override;
  // Baselines from the top of the margin box: the first (last) line's.
  float GetFirstBaseline() override;
  float GetLastBaseline() override;

  std::vector<std::unique_ptr<TBriselLineBox>> Lines;  // top to bottom
  // The widest finished line (its left plus its items' widths), raised by placed floats' widths.
  float MaxLineWidth = 0;
  bool CollapseSpaces = false;  // white-space is normal, nowrap or pre-line
  // The last content met was collapsible white space or a forced break: the next collapsible
  // white space is dropped.
  bool AfterSpace = false;
  TBriselContainingBlockContext ContainingBlock;
  TBriselFormattingContext* FormattingContext = nullptr;  // not owned; set during _RenderContent
  bool QuirksCell = false;  // a table cell (or inside one) of a quirks or limited-quirks document

 private:
  void InlineIterCallback(TBriselRenderItem* Box, TBriselIteratorKind Kind);
  void PlaceInline(std::unique_ptr<TBriselLineBoxItem> Item, const TBriselContainingBlockContext& Cb,
                   TBriselFormattingContext* Fmt, bool ForceNewLine);
  // Whether the item is a word that may be broken: overflow-wrap break-word or anywhere lets it
  // (break-word not while measuring the content) and white-space wraps.
  static bool MayBreakWord(const TBriselLineBoxItem& Item, const TBriselContainingBlockContext& Cb);
  // Whether a word must be broken on the last line: it may be, and it overflows a line that holds
  // nothing else.
  bool MustBreakWord(const TBriselLineBoxItem& Item, const TBriselContainingBlockContext& Cb) const;
  // The width of the first grapheme cluster of a word's shown text.
  static float FirstClusterWidth(const TBriselLineBoxItem& Item);
  // Breaks the word of Item into parts between grapheme clusters, each filling the rest of its
  // line (one cluster at least) and the rest going to new lines; the last part ends where the
  // word did, so what follows may join its line.
  void BreakWord(std::unique_ptr<TBriselLineBoxItem> Item, const TBriselContainingBlockContext& Cb,
                 TBriselFormattingContext* Fmt);
  float NewBox(const TBriselLineBoxItem& Item, TBriselLineContext& Line, const TBriselContainingBlockContext& Cb,
               TBriselFormattingContext* Fmt);
  TBriselLineBoxItemList FinishLastBox(bool IsLast, const TBriselContainingBlockContext& Cb);
  // The first line's indents: an inside list marker's room and text-indent.
  void FirstLineIndents(const TBriselContainingBlockContext& Cb, float& Ind1, float& Ind2) const;
  uint8_t WhiteSpace() const;
};
