// TBriselFormattingContext: the floats of one block formatting context while it is laid out.
// Block layout registers each float it places; block and inline layout ask where a line may
// start and end at a height, how far down a box must go to clear floats, and where the next line
// is wide enough. Floats are stored in the context's own coordinates (those of the formatting
// context root); callers work relative to the content box they lay out, and the offset that
// TBriselRenderItem::Render pushes around each box converts between the two. Main thread only,
// one layout pass long.
#pragma once

#include <cstdint>
#include <vector>

#include "brisel/source/common/Brisel.Types.h"

struct TBriselContainingBlockContext;
class TBriselRenderItem;

class TBriselFormattingContext {
 public:
  // Left floats sorted by right edge, largest first; right floats by left edge, smallest first,
  // so that the first float covering a height gives the line edge there.
  std::vector<TBriselFloatedBox> LeftFloats;
  std::vector<TBriselFloatedBox> RightFloats;
  // The last GetLineLeft and GetLineRight answers: line layout asks for the same height again
  // and again. The right cache keeps the covering float's left edge (Unbounded: no float covers).
  TBriselPixelPixelCache LeftCache;
  TBriselPixelPixelCache RightCache;
  // The current content origin in context coordinates.
  float OffsetY = 0;
  float OffsetX = 0;

  void PushPosition(float X, float Y) { OffsetX += X; OffsetY += Y; }
  void PopPosition(float X, float Y) { OffsetX -= X; OffsetY -= Y; }

  // Registers a float whose Pos is its margin box in current local coordinates. A record whose
  // side is neither left nor right is ignored.
  void AddFloat(TBriselFloatedBox Box);
  // Removes every float placed by a context of nesting depth Index or deeper (-1: all).
  void ClearFloats(int32_t Index);
  // Removes every float placed inside Box (Box a proper ancestor of the float's box).
  void ClearFloatsOf(const TBriselRenderItem* Box);
  // Moves every float placed inside Box down by Dy.
  void UpdateFloats(float Dy, const TBriselRenderItem* Box);

  // efNone: the lowest bottom edge of all floats; efLeft (efRight): the lowest top edge of the
  // floats that clear left (right) or both. Local coordinates, never below 0.
  float GetFloatsHeight(TBriselElementFloat Side) const;
  float GetLeftFloatsHeight() const;
  float GetRightFloatsHeight() const;

  // The left edge of a line at Y: the right edge of the floats covering Y (a float covers its
  // top up to, not including, its bottom), 0 without one; never negative.
  float GetLineLeft(float Y);
  // The right edge of a line at Y in a box Width wide: the left edge of the covering right
  // floats, else Width; never negative.
  float GetLineRight(float Y, float Width);
  void GetLineLeftRight(float& Left, float& Right, float Y, float Width);
  // The first height at or below Y where a line Need wide fits beside the floats; the lowest
  // float edge when none gives room, Y itself when no float edge lies at or below it.
  float FindNextLineTop(float Y, float Need, float Width);
  // The top that a box with these clear and float values may take at or below Y.
  float GetClearedTop(TBriselElementClear Clear, TBriselElementFloat Float, float Y) const;
  // The sum of the first-layout widths of the left floats of context Index covering Y.
  float FindMinLeft(float Y, int32_t Index) const;
  // Width less that sum for the right floats, never negative.
  float FindMinRight(float Y, float Width, int32_t Index) const;
  // Floats keep their places: relative offsets of floats are applied by block layout itself.
  void ApplyRelativeShift(const TBriselContainingBlockContext&) {}
};
