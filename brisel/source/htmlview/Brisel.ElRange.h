// TBriselElRange: an input of type range, a slider the engine draws itself. It reads min, max,
// step and value once; afterwards only its keys (arrows, Page Up/Down, Home, End) and the mouse
// (a press jumps the thumb's centre to the pointer, a drag follows it) change the value, which
// always stays on the step grid between min and max. The value is not written back to the
// attribute and no event reaches the host. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "brisel/source/htmlview/Brisel.HtmlTag.h"

class TBriselElRange : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;

  bool IsReplaced() const override { return true; }
  // Takes the focus and moves the value to the press point; the active state is not set.
  bool OnLButtonDown() override;
  bool OnKeyDown(uint16_t Key, TShiftState Shift) override;
  bool IsFocusable() const override { return !IsEffectivelyDisabled(); }
  bool OnMouseDrag(float X, float Y) override;
  void TakeAttributes() override;
  // 160 × 16 px.
  void GetContentSize(TBriselSize& Size, float AvailableWidth) override;
  void Draw(uint64_t Surface, float X, float Y, const TBriselPosition* Clip, TBriselRenderItem* Item) override;
  std::unique_ptr<TBriselRenderItem> CreateRenderItem(TBriselRenderItem* ParentItem) override;
  std::string DumpGetName() const override { return "input type=\"range\""; }

  // Keeps the value between min and max and, unless the step is "any", on the step grid.
  void ClampValue();
  // The step, or with step "any" a hundredth of the range (1 when that is not positive).
  float ArrowStep() const;
  // A document x relative to the box's left edge (unchanged without a box).
  float LocalMouseX(float DocX) const;
  // Puts the thumb's centre at the local x.
  void SetValueFromLocalX(float LocalX);

  float Min() const { return FMin; }
  float Max() const { return FMax; }
  float Step() const { return FStep; }
  float Value() const { return FValue; }

 private:
  float FMin = 0;
  float FMax = 100;
  float FStep = 1;
  float FValue = 50;
  bool FStepAny = false;
};
