/*
 * Rewrites the colours of fully transparent gradient stops in place; stops with any other alpha
 * keep theirs, and one pass from first to last does it.
 */
#include "brisel/source/common/Brisel.GradientLayer.h"

namespace {

TBriselWebColor Transparent(const TBriselWebColor& From) {
  TBriselWebColor C = From;
  C.A = 0;
  return C;
}

}  // namespace

void TBriselGradientBase::ColorPointsTransparentFix() {
  for (size_t I = 0; I < ColorPoints.size(); ++I) {
    if (ColorPoints[I].Color.A != 0) continue;
    const size_t Count = ColorPoints.size();
    if (I == 0) {
      if (Count > 1) ColorPoints[0].Color = Transparent(ColorPoints[1].Color);
    } else if (I == Count - 1) {
      ColorPoints[I].Color = Transparent(ColorPoints[I - 1].Color);
    } else {
      // Red at 0, transparent at 0.5, blue at 1 becomes red, clear red at 0.5, clear blue at 0.5,
      // blue.
      const TBriselColorPoint Before =
          TBriselColorPoint::Create(ColorPoints[I].Offset, Transparent(ColorPoints[I - 1].Color));
      ColorPoints.insert(ColorPoints.begin() + static_cast<std::ptrdiff_t>(I), Before);
      ++I;
      ColorPoints[I].Color = Transparent(ColorPoints[I + 1].Color);
    }
  }
}
