// TBriselScrollView: the scroll state of one scroll container box: the box's content box when it
// was last measured, the extent of its children and the two scroll offsets, always kept within
// 0 .. content size - viewport size. Owned by its box.
#pragma once

#include "brisel/source/common/Brisel.Types.h"

class TBriselScrollView {
 public:
  TBriselScrollView(const TBriselPosition& Viewport, const TBriselSize& ContentSize)
      : FViewport(Viewport), FContentSize(ContentSize) {}

  float GetLeft() const { return FLeft; }
  float GetTop() const { return FTop; }
  float GetMaxHScroll() const;
  float GetMaxVScroll() const;
  const TBriselPosition& Viewport() const { return FViewport; }
  const TBriselSize& ContentSize() const { return FContentSize; }
  // Stores both and pulls the offsets back into range.
  void SetViewport(const TBriselPosition& Viewport, const TBriselSize& ContentSize);
  // Whether scrolling by Delta would move; never for an empty extent.
  bool IsHScrollable(float Delta) const;
  bool IsVScrollable(float Delta) const;
  // Scrolls by Delta within range and returns the distance moved (0 for an empty extent).
  float HScroll(float Delta);
  float VScroll(float Delta);

 private:
  TBriselPosition FViewport;
  TBriselSize FContentSize;
  float FLeft = 0;
  float FTop = 0;
};
