/*
 * Geometry and small-record arithmetic for layout: rectangles tested, rounded and resized by
 * edges, a baseline offset computed, containing-block contexts copied with new sizes, and a scan
 * for binary bytes. The rectangle updates work in place, while the context functions return
 * changed copies.
 */
#include "brisel/source/common/Brisel.Types.h"

#include <algorithm>
#include <cmath>

bool TBriselPosition::DoesIntersect(const TBriselPosition& Other) const {
  return X <= Other.Right() && Other.X <= Right() && Y <= Other.Bottom() && Other.Y <= Bottom();
}

bool TBriselPosition::IsPointInside(float PX, float PY) const {
  return X <= PX && PX < Right() && Y <= PY && PY < Bottom();
}

void TBriselPosition::DoRound() {
  // Both far edges are taken before X and Y change: X 0.4 with Width 10.2 gives right edge 11, X 0
  // and Width 11.
  const float R = std::nearbyint(X + Width);
  const float B = std::nearbyint(Y + Height);
  X = std::nearbyint(X);
  Y = std::nearbyint(Y);
  Width = R - X;
  Height = B - Y;
}

void TBriselPosition::AddMargins(const TBriselMargins& M) {
  X -= M.Left;
  Y -= M.Top;
  Width += M.Left + M.Right;
  Height += M.Top + M.Bottom;
}

void TBriselPosition::SubMargins(const TBriselMargins& M) {
  X += M.Left;
  Y += M.Top;
  Width -= M.Left + M.Right;
  Height -= M.Top + M.Bottom;
}

float TBriselBaseline::GetOffsetFromTop(float BoxHeight) const {
  // Kinds other than bltFirst, bltNone included, measure Value up from the box's bottom.
  return Kind == TBriselBaselineType::bltFirst ? Value : BoxHeight - Value;
}

void TBriselBaseline::CalcFromPositions(float TopPos, float BottomPos) {
  // With bltNone the old Value stays.
  if (Kind == TBriselBaselineType::bltFirst)
    Value = -TopPos;
  else if (Kind == TBriselBaselineType::bltLast)
    Value = BottomPos;
}

TBriselContainingBlockContext TBriselContainingBlockContext::NewWidth(float W, uint32_t Mode) const {
  TBriselContainingBlockContext R = *this;
  // Width 500 with render width 480 and W 300 gives render width 280.
  R.RenderWidth.Value = W - (Width.Value - RenderWidth.Value);
  R.Width.Value = W;
  R.SizeMode = Mode | (SizeMode & InheritedSizeModeFlag);
  return R;
}

TBriselContainingBlockContext TBriselContainingBlockContext::NewWidthHeight(float W, float H,
                                                                            uint32_t Mode) const {
  TBriselContainingBlockContext R = NewWidth(W, Mode);
  R.Height.Value = H;
  return R;
}

bool BriselIsBinaryString(std::string_view S) {
  const size_t N = std::min<size_t>(S.size(), 4096);
  for (size_t I = 0; I < N; ++I) {
    // Without the unsigned cast, UTF-8 bytes from 128 up could be negative and pass as control
    // bytes.
    const auto C = static_cast<unsigned char>(S[I]);
    if (C <= 8 || (C >= 14 && C <= 31)) return true;
  }
  return false;
}
