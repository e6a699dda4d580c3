// The bridge between the rendering library's bitmaps and the widget layer: library colours
// (system colours resolved through the theme), drawing a bitmap for a rectangle of a control's
// canvas, converting a bitmap into a widget-layer TBitmap (straight alpha) and turning an SVG
// resource built into the program into an image handle or a TBitmap. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "brisel/source/common/Brisel.WebColor.h"
#include "platform/widgets/Widgets.Graphics.h"

class TBriselBitmap;
class TBriselCanvas;
class TBriselDrawingCanvas;
class TControl;

// The widget colour resolved to RGB (system colours take their current value) with Alpha.
TBriselWebColor BriselColor(TColor Color, uint8_t Alpha);
// Begins drawing Bitmap for Rect of Canvas at Control's scale, transparent; null on failure.
TBriselDrawingCanvas* BriselBitmapBeginDraw(TBriselBitmap& Bitmap, TCanvas& Canvas, const TRect& Rect,
                                            const TControl* Control);
// Ends drawing and composites the bitmap over Rect of Canvas.
void BriselBitmapEndDraw(TBriselBitmap& Bitmap, TCanvas& Canvas, const TRect& Rect);
// A new TBitmap with the bitmap's pixels in straight alpha; empty when it has none.
std::unique_ptr<TBitmap> BriselBitmapToLCL(TBriselBitmap& Bitmap);
// The image handle of the SVG resource Name on Canvas (null: the thread's shared canvas), or 0
// when there is no such resource or it does not load. The canvas's FreeImage releases it.
uint64_t BriselLoadSvgResource(std::string_view Name, TBriselCanvas* Canvas);
// The SVG resource drawn into a TBitmap of exactly Width × Height pixels; null when missing or
// when it cannot be drawn.
std::unique_ptr<TBitmap> BriselSvgResourceToLCL(std::string_view Name, int32_t Width, int32_t Height);
// The same for SVG text given directly (a resource whose colours the caller filled in).
std::unique_ptr<TBitmap> BriselSvgToLCL(std::string_view Svg, int32_t Width, int32_t Height);
