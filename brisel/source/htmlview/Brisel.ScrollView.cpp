/*
 * Holds scroll offsets between 0 and the content's overflow, and turns a requested scroll into the
 * distance really moved.
 */
#include "brisel/source/htmlview/Brisel.ScrollView.h"

#include <algorithm>

namespace {

// std::clamp needs Max not below 0; GetMaxHScroll and GetMaxVScroll floor it for content smaller
// than the viewport.
float Clamped(float Offset, float Max) { return std::clamp(Offset, 0.0f, Max); }

}  // namespace

float TBriselScrollView::GetMaxHScroll() const { return std::max(0.0f, FContentSize.Width - FViewport.Width); }

float TBriselScrollView::GetMaxVScroll() const { return std::max(0.0f, FContentSize.Height - FViewport.Height); }

void TBriselScrollView::SetViewport(const TBriselPosition& Viewport, const TBriselSize& ContentSize) {
  FViewport = Viewport;
  FContentSize = ContentSize;
  // The limits read the two fields just stored, so clamping comes last.
  FLeft = Clamped(FLeft, GetMaxHScroll());
  FTop = Clamped(FTop, GetMaxVScroll());
}

bool TBriselScrollView::IsHScrollable(float Delta) const {
  return FContentSize.Width != 0 && Clamped(FLeft + Delta, GetMaxHScroll()) != FLeft;
}

bool TBriselScrollView::IsVScrollable(float Delta) const {
  return FContentSize.Height != 0 && Clamped(FTop + Delta, GetMaxVScroll()) != FTop;
}

float TBriselScrollView::HScroll(float Delta) {
  if (FContentSize.Width == 0) return 0;
  const float Old = FLeft;
  FLeft = Clamped(FLeft + Delta, GetMaxHScroll());
  // Content 500, viewport 300, offset 150: a Delta of 100 stops at 200 and returns 50.
  return FLeft - Old;
}

float TBriselScrollView::VScroll(float Delta) {
  if (FContentSize.Height == 0) return 0;
  const float Old = FTop;
  FTop = Clamped(FTop + Delta, GetMaxVScroll());
  return FTop - Old;
}
