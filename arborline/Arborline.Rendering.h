// TTreeRenderer: the tree's vector shapes (expand buttons, check boxes and radio buttons, the
// node drop mark, the header's sort arrow and column drop mark), drawn in greys that suit the
// light or dark theme. One renderer per tree; it keeps only its button style and theme.
#pragma once

#include <cstdint>

#include "arborline/Arborline.Themes.h"
#include "base/Base.Rect.h"
#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"

enum class TVTButtonStyle : uint8_t { bsRectangle, bsTriangle };
using enum TVTButtonStyle;

// What BeginClip saves of the drawing canvas.
struct TRendererSavedState {
  TBriselPen Pen;
  TBriselBrush Brush;
};

// Saves pen, brush and the canvas state, then clips to R; EndClip undoes both.
void BeginClip(TBriselDrawingCanvas& Canvas, const TRect& R, TRendererSavedState& Saved);
void EndClip(TBriselDrawingCanvas& Canvas, const TRendererSavedState& Saved);
// An opaque-or-not grey: red, green and blue all Level.
TBriselWebColor GreyColor(uint8_t Level, uint8_t Alpha = 255);

class TTreeRenderer {
 public:
  explicit TTreeRenderer(TVTButtonStyle AButtonStyle) : ButtonStyle(AButtonStyle) {}
  TVTButtonStyle ButtonStyle;
  TThemeMode Theme = tmLight;

  // Empty rectangles draw nothing.
  void PaintNodeButton(TBriselDrawingCanvas& Canvas, const TRect& R, bool Expanded, bool Hot) const;
  void PaintNodeDropMark(TBriselDrawingCanvas& Canvas, const TRect& R, bool Above, const TBriselWebColor& Color) const;
  // Index 1 .. 24 (four per kind: normal, hot, pressed, disabled); others draw nothing.
  void PaintCheck(TBriselDrawingCanvas& Canvas, const TRect& R, int32_t Index) const;
  void PaintSortArrow(TBriselDrawingCanvas& Canvas, const TRect& R, bool Descending) const;
  void PaintColumnDropMark(TBriselDrawingCanvas& Canvas, const TRect& R, bool PointLeft) const;
};
