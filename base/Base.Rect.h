// TRect: a rectangle of whole pixels by its edges, as widget libraries describe window areas.
// Right and Bottom lie just outside the rectangle. TPoint: a whole-pixel position.
#pragma once

#include <algorithm>
#include <cstdint>

struct TPoint {
  int32_t X = 0, Y = 0;
  constexpr bool operator==(const TPoint&) const = default;
};

struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;

  static constexpr TRect Bounds(int32_t X, int32_t Y, int32_t W, int32_t H) { return {X, Y, X + W, Y + H}; }
  constexpr int32_t Width() const { return Right - Left; }
  constexpr int32_t Height() const { return Bottom - Top; }
  constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  constexpr bool Contains(TPoint P) const { return P.X >= Left && P.X < Right && P.Y >= Top && P.Y < Bottom; }
  constexpr TRect Offset(int32_t DX, int32_t DY) const { return {Left + DX, Top + DY, Right + DX, Bottom + DY}; }
  // The common part; an empty rectangle when they do not meet.
  constexpr TRect Intersect(const TRect& O) const {
    TRect R{std::max(Left, O.Left), std::max(Top, O.Top), std::min(Right, O.Right), std::min(Bottom, O.Bottom)};
    return R.IsEmpty() ? TRect{} : R;
  }
  // The smallest rectangle holding both; an empty side does not count.
  constexpr TRect Union(const TRect& O) const {
    if (IsEmpty()) return O;
    if (O.IsEmpty()) return *this;
    return {std::min(Left, O.Left), std::min(Top, O.Top), std::max(Right, O.Right), std::max(Bottom, O.Bottom)};
  }
  constexpr bool operator==(const TRect&) const = default;
};
