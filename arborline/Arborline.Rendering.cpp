/*
 * Draws the tree's small symbols as vector shapes scaled to the rectangle they are given. Each
 * paint method checks its rectangle, opens a TClipScope, sets fill and stroke from Theme and
 * draws; the scope then puts pen, brush and clip back on every way out. Most shapes are laid out
 * in the square from CentredSquare, so they keep their proportions in an oblong cell. The methods
 * are const and leave nothing behind but pixels.
 */
#include "arborline/Arborline.Rendering.h"

#include <algorithm>

namespace {

// BeginClip on construction, EndClip on the way out (also when drawing raises).
class [[nodiscard]] TClipScope {
 public:
  TClipScope(TBriselDrawingCanvas& Canvas, const TRect& R) : FCanvas(Canvas) { BeginClip(Canvas, R, FSaved); }
  ~TClipScope() { EndClip(FCanvas, FSaved); }
  TClipScope(const TClipScope&) = delete;
  TClipScope& operator=(const TClipScope&) = delete;

 private:
  // A reference, so the canvas must outlive the scope.
  TBriselDrawingCanvas& FCanvas;
  TRendererSavedState FSaved;
};

constexpr TBriselWebColor Accent = TBriselWebColor::Create(0, 120, 215, 255);

// The largest centred square of R: its corner and side.
struct TSquare {
  float X0, Y0, S, CX, CY;
};
// A 20 by 10 rectangle at the origin gives side 10, corner (5, 0) and centre (10, 5).
TSquare CentredSquare(const TRect& R) {
  const float W = static_cast<float>(R.Width()), H = static_cast<float>(R.Height());
  const float S = std::min(W, H);
  const float X0 = (W - S) * 0.5f + static_cast<float>(R.Left), Y0 = (H - S) * 0.5f + static_cast<float>(R.Top);
  return {X0, Y0, S, X0 + S * 0.5f, Y0 + S * 0.5f};
}

}  // namespace

// Each call needs one EndClip with the same Saved, since SaveState and RestoreState must pair up.
// TClipScope sees to that.
void BeginClip(TBriselDrawingCanvas& Canvas, const TRect& R, TRendererSavedState& Saved) {
  Saved.Pen = Canvas.Pen;
  Saved.Brush = Canvas.Brush;
  Canvas.SaveState();
  Canvas.ClipRect(static_cast<float>(R.Left), static_cast<float>(R.Top), static_cast<float>(R.Width()),
                  static_cast<float>(R.Height()));
}

// Pen and brush are assigned after RestoreState, so the saved copies win whatever the restore does
// to them.
void EndClip(TBriselDrawingCanvas& Canvas, const TRendererSavedState& Saved) {
  Canvas.RestoreState();
  Canvas.Pen = Saved.Pen;
  Canvas.Brush = Saved.Brush;
}

TBriselWebColor GreyColor(uint8_t Level, uint8_t Alpha) { return TBriselWebColor::Create(Level, Level, Level, Alpha); }

void TTreeRenderer::PaintNodeButton(TBriselDrawingCanvas& Canvas, const TRect& R, bool Expanded, bool Hot) const {
  if (R.IsEmpty()) return;
  TClipScope Clip(Canvas, R);
  const TSquare Q = CentredSquare(R);
  const bool Dark = Theme == tmDark;
  if (ButtonStyle == bsTriangle) {
    Canvas.SetFill(Hot ? Accent : GreyColor(Dark ? 200 : 64));
    // An eighth of the side is left free around the triangle, 2 units for a side of 16. It points
    // down when expanded and right when collapsed.
    const float D = Q.S * 0.125f;
    if (Expanded) {
      const TBriselPointF P[] = {{Q.X0 + D, Q.Y0 + D}, {Q.X0 + Q.S - D, Q.Y0 + D}, {Q.CX, Q.Y0 + Q.S - D}};
      Canvas.Polygon(P);
    } else {
      const TBriselPointF P[] = {{Q.X0 + D, Q.Y0 + D}, {Q.X0 + D, Q.Y0 + Q.S - D}, {Q.X0 + Q.S - D, Q.CY}};
      Canvas.Polygon(P);
    }
    return;
  }
  const TBriselWebColor Fill = Dark ? GreyColor(Hot ? 60 : 45) : GreyColor(Hot ? 255 : 240);
  const TBriselWebColor Border = Hot ? Accent : GreyColor(Dark ? 100 : 173);
  const TBriselWebColor Sign = Dark ? GreyColor(Hot ? 255 : 200) : GreyColor(0);
  const float Scale = Canvas.Scale() > 0 ? Canvas.Scale() : 1.0f;
  // Lines grow with the button but stay at least one device pixel wide. A side of 9 asks for 0.69:
  // at scale 1 that is raised to 1, at scale 2 the minimum is 0.5 and 0.69 stands.
  const float W = std::max(Q.S / 13.0f, 1.0f / Scale);
  const float Inset = Q.S / 13.0f;
  Canvas.SetStroke(Border, W);
  Canvas.Brush.Color = Fill;
  Canvas.Brush.Style = TBriselBrushStyle::bbsSolid;
  Canvas.RoundRect(Q.X0 + Inset, Q.Y0 + Inset, Q.S - 2 * Inset, Q.S - 2 * Inset, Q.S / 6.5f);
  Canvas.SetStroke(Sign, W);
  Canvas.Line(Q.X0 + Q.S / 3, Q.CY, Q.X0 + Q.S - Q.S / 3, Q.CY);
  // The horizontal stroke alone is the minus of an expanded node; the vertical one makes it a
  // plus.
  if (!Expanded) Canvas.Line(Q.CX, Q.Y0 + Q.S / 3, Q.CX, Q.Y0 + Q.S - Q.S / 3);
}

void TTreeRenderer::PaintNodeDropMark(TBriselDrawingCanvas& Canvas, const TRect& R, bool Above,
                                      const TBriselWebColor& Color) const {
  if (R.IsEmpty()) return;
  TClipScope Clip(Canvas, R);
  const float L = static_cast<float>(R.Left), W = static_cast<float>(R.Width());
  // D is the depth of the two end wedges, and the bar between them is D / 3 thick: 6 and 2 for a
  // rectangle 100 by 10. Half the width as a limit keeps the inner corners from crossing in a
  // narrow one.
  const float D = std::min(6.0f, std::min(static_cast<float>(R.Height()), W * 0.5f));
  const float Y = static_cast<float>(Above ? R.Top : R.Bottom);
  // The mark grows into R from the edge it marks, down from the top or up from the bottom; the
  // other way it would be clipped away.
  const float Sign = Above ? 1.0f : -1.0f;
  Canvas.SetFill(Color);
  const TBriselPointF P[] = {{L, Y},
                             {L + W, Y},
                             {L + W, Y + Sign * D},
                             {L + W - D, Y + Sign * D / 3},
                             {L + D, Y + Sign * D / 3},
                             {L, Y + Sign * D}};
  Canvas.Polygon(P);
}

void TTreeRenderer::PaintCheck(TBriselDrawingCanvas& Canvas, const TRect& R, int32_t Index) const {
  if (Index < 1 || Index > 24 || R.IsEmpty()) return;
  // Rows: fill, border, mark; columns: normal, hot, pressed, disabled.
  static constexpr uint8_t Light[3][4] = {{255, 255, 240, 224}, {192, 160, 150, 192}, {44, 0, 44, 160}};
  // Boxes stay light in the dark theme as well, 190 to 230, so marks of 0 to 120 still stand out
  // on them.
  static constexpr uint8_t Dark[3][4] = {{220, 230, 200, 190}, {160, 180, 170, 150}, {44, 0, 44, 120}};
  // Gives the state column within a group of four: index 14 gives 13 % 4 = 1, hot.
  const int G = (Index - 1) % 4;
  const uint8_t Alpha = G == 3 ? 128 : 255;
  const auto& T = Theme == tmDark ? Dark : Light;
  TClipScope Clip(Canvas, R);
  const TSquare Q = CentredSquare(R);
  const float S = Q.S;
  Canvas.SetStroke(GreyColor(T[1][G], Alpha), S * 0.0625f);
  Canvas.Brush.Color = GreyColor(T[0][G], Alpha);
  Canvas.Brush.Style = TBriselBrushStyle::bbsSolid;
  // Indexes 1 to 8 are round and 9 to 24 boxes. Of these, 5 to 8 get a dot, 13 to 16 a tick and 17
  // to 20 a dash; 1 to 4, 9 to 12 and 21 to 24 stay without a mark.
  if (Index > 8) Canvas.RoundRect(Q.X0 + S * 0.125f, Q.Y0 + S * 0.125f, S * 0.75f, S * 0.75f, S / 5);
  else Canvas.Circle(Q.CX, Q.CY, 13 * S / 32);
  const TBriselWebColor Mark = GreyColor(T[2][G], Alpha);
  if (Index >= 5 && Index <= 8) {
    Canvas.SetFill(Mark);
    Canvas.Circle(Q.CX, Q.CY, S * 0.25f);
  } else if (Index >= 13 && Index <= 16) {
    Canvas.SetStroke(Mark, S / 9);
    // Corner points as fractions of the side: start at the left, down to the low corner, then up
    // to the right.
    const TBriselPointF P[] = {
        {Q.X0 + 0.3f * S, Q.Y0 + 0.49f * S}, {Q.X0 + 0.45f * S, Q.Y0 + 0.64f * S}, {Q.X0 + 0.69f * S, Q.Y0 + 0.37f * S}};
    Canvas.Polyline(P);
  } else if (Index >= 17 && Index <= 20) {
    Canvas.SetStroke(Mark, S / 10);
    Canvas.Line(Q.X0 + 0.28f * S, Q.Y0 + 0.5f * S, Q.X0 + 0.72f * S, Q.Y0 + 0.5f * S);
  }
}

void TTreeRenderer::PaintSortArrow(TBriselDrawingCanvas& Canvas, const TRect& R, bool Descending) const {
  if (R.Width() < 1 || R.Height() < 1) return;
  TClipScope Clip(Canvas, R);
  const float CX = static_cast<float>(R.Left + R.Right) * 0.5f, CY = static_cast<float>(R.Top + R.Bottom) * 0.5f;
  const float HalfW = static_cast<float>(R.Width()) / 2.2f;
  float HalfH = static_cast<float>(R.Height()) / 3.5f;
  // A negative half height swaps tip and base, so the one point list below serves both directions:
  // tip up when ascending, down when descending.
  if (Descending) HalfH = -HalfH;
  Canvas.SetFill(GreyColor(Theme == tmDark ? 180 : 128));
  // For an 11 by 7 rectangle the half sizes are 5 and 2.
  const TBriselPointF P[] = {{CX, CY - HalfH}, {CX - HalfW, CY + HalfH}, {CX + HalfW, CY + HalfH}};
  Canvas.Polygon(P);
}

void TTreeRenderer::PaintColumnDropMark(TBriselDrawingCanvas& Canvas, const TRect& R, bool PointLeft) const {
  if (R.IsEmpty()) return;
  TClipScope Clip(Canvas, R);
  const TSquare Q = CentredSquare(R);
  const float S = Q.S;
  Canvas.SetFill(GreyColor(Theme == tmDark ? 45 : 240, 220));
  Canvas.SetStroke(Accent, S / 12);
  // Set after SetStroke, so the square is filled whatever brush style that call leaves.
  Canvas.Brush.Style = TBriselBrushStyle::bbsSolid;
  // The inset leaves room for the outline: with a side of 24 the square starts at 2 and its 2-wide
  // stroke reaches out to 1, inside the clip.
  Canvas.RoundRect(Q.X0 + S / 12, Q.Y0 + S / 12, S * 5 / 6, S * 5 / 6, S / 6);
  Canvas.SetFill(Accent);
  float A = S / 3.5f;
  // Mirrors the arrow about CX. With a side of 21, A is 6 and the tip lies 3 left of the centre;
  // with -6 it lies 3 right.
  if (!PointLeft) A = -A;
  const TBriselPointF P[] = {{Q.CX - A / 2, Q.CY}, {Q.CX + A / 2, Q.CY - A}, {Q.CX + A / 2, Q.CY + A}};
  Canvas.Polygon(P);
}
