/*
 * Resolves theme colours to RGB values and turns a canvas's brush and pen into calls on the
 * drawing context. A palette expands into a full colour table, one shared copy of which is
 * replaced on a theme change and read by ColorToRGB. Drawing calls look colours up as they run, so
 * a stored system colour follows the theme at the next paint. A canvas draws only between Bind and
 * Unbind. Bitmap loading stands apart from this and only checks and stores pixels.
 */
#include "platform/widgets/Widgets.Graphics.h"

#include <cassert>

#include "platform/graphics/Graphics.Context.h"

namespace {

TColor Mix(TColor A, TColor B, int WeightOfB) {
  const auto Channel = [&](uint8_t X, uint8_t Y) {
    // WeightOfB must lie in 0 to 255; adding 127 rounds to nearest. With X = 246, Y = 46 and
    // weight 96: (39114 + 4416 + 127) / 255 = 171.
    return static_cast<uint8_t>((X * (255 - WeightOfB) + Y * WeightOfB + 127) / 255);
  };
  return RGBToColor(Channel(Red(A), Red(B)), Channel(Green(A), Green(B)), Channel(Blue(A), Blue(B)));
}

// Built on first use, so colours resolve even before SetSystemColors has run.
TSystemColors& Table() {
  static TSystemColors Colors = SystemColorsFromPalette(DefaultLightPalette());
  return Colors;
}

// The stroke a pen draws: its width, and dashes for the dashed and dotted styles. The paths
// start on a pixel centre: the phase moves the dashes onto whole pixels so they stay crisp.
TGraphicsStroke PenStroke(const TPen& Pen) {
  TGraphicsStroke Stroke;
  Stroke.Width = Pen.Width;
  if (Pen.Style == TPenStyle::psDash) Stroke.Dashes = {3.0 * Pen.Width, 2.0 * Pen.Width};
  if (Pen.Style == TPenStyle::psDot) Stroke.Dashes = {1.0 * Pen.Width, 2.0 * Pen.Width};
  if (!Stroke.Dashes.empty()) Stroke.DashPhase = Pen.Width / 2.0;
  return Stroke;
}

TGraphicsColor ToGraphics(TColor C) {
  const TColor V = ColorToRGB(C);
  return TGraphicsColor{Red(V) / 255.0, Green(V) / 255.0, Blue(V) / 255.0, 1.0};
}

}  // namespace

// LoadThemeColors starts from this palette and overwrites what the theme names, so every field
// needs a value here; the tooltip pair is not looked up there and stays as set.
TThemePalette DefaultLightPalette() {
  TThemePalette P{};
  P.Bg = RGBToColor(0xF6, 0xF5, 0xF4);
  P.Fg = RGBToColor(0x2E, 0x34, 0x36);
  P.Base = RGBToColor(0xFF, 0xFF, 0xFF);
  P.Text = RGBToColor(0x00, 0x00, 0x00);
  P.SelectedBg = RGBToColor(0x35, 0x84, 0xE4);
  P.SelectedFg = RGBToColor(0xFF, 0xFF, 0xFF);
  P.Border = RGBToColor(0xCD, 0xC7, 0xC2);
  P.InsensitiveFg = RGBToColor(0x92, 0x95, 0x95);
  P.TooltipBg = RGBToColor(0x26, 0x26, 0x26);
  P.TooltipFg = RGBToColor(0xFF, 0xFF, 0xFF);
  return P;
}

TSystemColors SystemColorsFromPalette(const TThemePalette& P) {
  using enum TSystemColorIndex;
  // Starts zeroed: the indices the enum skips (25, 31 and 32) stay black.
  TSystemColors T;
  // Mixing towards the text colour darkens a light theme's background but lightens a dark one's.
  const TColor Shadow = Mix(P.Bg, P.Fg, 96);
  const TColor Light = Mix(P.Bg, RGBToColor(255, 255, 255), 96);
  T[sciScrollBar] = P.Bg;
  T[sciBackground] = P.Bg;
  T[sciActiveCaption] = P.Bg;
  T[sciInactiveCaption] = P.Bg;
  T[sciMenu] = P.Base;
  T[sciWindow] = P.Base;
  T[sciWindowFrame] = P.Border;
  T[sciMenuText] = P.Fg;
  T[sciWindowText] = P.Text;
  T[sciCaptionText] = P.Fg;
  T[sciActiveBorder] = P.Border;
  T[sciInactiveBorder] = P.Border;
  T[sciAppWorkspace] = P.Bg;
  T[sciHighlight] = P.SelectedBg;
  T[sciHighlightText] = P.SelectedFg;
  T[sciBtnFace] = P.Bg;
  T[sciBtnShadow] = Shadow;
  T[sciGrayText] = P.InsensitiveFg;
  T[sciBtnText] = P.Fg;
  T[sciInactiveCaptionText] = P.InsensitiveFg;
  T[sciBtnHighlight] = Light;
  T[sci3DDkShadow] = Mix(P.Bg, P.Fg, 160);
  T[sci3DLight] = Light;
  T[sciInfoText] = P.TooltipFg;
  T[sciInfoBk] = P.TooltipBg;
  T[sciHotLight] = P.SelectedBg;
  T[sciGradientActiveCaption] = P.Bg;
  T[sciGradientInactiveCaption] = P.Bg;
  T[sciMenuHilight] = P.SelectedBg;
  T[sciMenuBar] = P.Bg;
  T[sciForm] = P.Bg;
  return T;
}

// The reference is to the live table: a later SetSystemColors changes what it shows, so copy it to
// keep old values.
const TSystemColors& CurrentSystemColors() { return Table(); }
void SetSystemColors(const TSystemColors& Colors) { Table() = Colors; }

TColor ColorToRGB(TColor Color) {
  if ((Color & SYS_COLOR_BASE) == 0) return Color;
  const TColor Index = Color & 0xFF;
  // The mask still lets through 34 to 255, which would read past the table.
  if (Index >= static_cast<TColor>(TSystemColorIndex::sciCount)) return clBlack;
  return Table().Colors[Index];
}

int ColorBrightness(TColor Color) {
  const TColor C = ColorToRGB(Color);
  // The weights add up to 1000, so white gives exactly 255; the division truncates.
  return (Red(C) * 299 + Green(C) * 587 + Blue(C) * 114) / 1000;
}

void TCanvas::FillRect(const TRect& R) {
  if (FContext == nullptr || R.IsEmpty() || Brush.Style == TBrushStyle::bsClear) return;
  FContext->BeginPath();
  FContext->AddRect(R.Left, R.Top, R.Width(), R.Height());
  FContext->FillPath(ToGraphics(Brush.Color), TGraphicsFillRule::frWinding);
}

void TCanvas::Rectangle(const TRect& R) {
  FillRect(R);
  if (FContext == nullptr || R.IsEmpty() || Pen.Style == TPenStyle::psClear || Pen.Width <= 0) return;
  const double Half = Pen.Width / 2.0;
  FContext->BeginPath();
  // Inset by half the pen so the stroke stays inside R: a 10 by 10 rectangle with a one-pixel pen
  // gets a 9 by 9 path starting at 0.5.
  FContext->AddRect(R.Left + Half, R.Top + Half, R.Width() - Pen.Width, R.Height() - Pen.Width);
  FContext->StrokePath(ToGraphics(Pen.Color), PenStroke(Pen));
}

void TCanvas::Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (FContext == nullptr || Pen.Style == TPenStyle::psClear || Pen.Width <= 0) return;
  // Centred on the pixel row or column, so a one-pixel line covers whole pixels.
  const double Half = Pen.Width / 2.0;
  FContext->BeginPath();
  FContext->MoveTo(X1 + Half, Y1 + Half);
  FContext->LineTo(X2 + Half, Y2 + Half);
  FContext->StrokePath(ToGraphics(Pen.Color), PenStroke(Pen));
}

void TBitmap::LoadFromRawImage(int32_t Width, int32_t Height, std::vector<uint8_t>&& Data) {
  // Signs are tested before the casts, which would turn a negative size into a huge one;
  // multiplying as size_t avoids 32-bit overflow. A 2 by 3 image needs 24 bytes.
  const bool Fits = Width > 0 && Height > 0 && Data.size() == static_cast<size_t>(Width) * static_cast<size_t>(Height) * 4;
  FWidth = Fits ? Width : 0;
  FHeight = Fits ? Height : 0;
  FPixels = Fits ? std::move(Data) : std::vector<uint8_t>{};
  // Fires for a rejected image too, once size and pixels agree.
  if (OnChange) OnChange();
}
