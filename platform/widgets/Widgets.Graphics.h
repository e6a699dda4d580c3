// The widget layer's graphics vocabulary: integer points and rectangles, TColor (red in the low
// byte; system colours resolved from the desktop theme through ColorToRGB) and TCanvas, the
// canvas a control paints on during one paint. A canvas's Handle is the drawing context of the
// current paint (a TGraphicsContext of platform/graphics), which the rendering library's canvas
// draws into; outside a paint it is 0 and drawing through the canvas does nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/Base.Rect.h"

class TGraphicsContext;

// 0x00BBGGRR for literal colours; SYS_COLOR_BASE | index for the theme's colours; clNone and
// clDefault mean "no colour of its own".
using TColor = uint32_t;

constexpr TColor RGBToColor(uint8_t R, uint8_t G, uint8_t B) {
  return static_cast<TColor>(R) | (static_cast<TColor>(G) << 8) | (static_cast<TColor>(B) << 16);
}
constexpr uint8_t Red(TColor C) { return static_cast<uint8_t>(C & 0xFF); }
constexpr uint8_t Green(TColor C) { return static_cast<uint8_t>((C >> 8) & 0xFF); }
constexpr uint8_t Blue(TColor C) { return static_cast<uint8_t>((C >> 16) & 0xFF); }

inline constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                        clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                        clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                        clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF;
inline constexpr TColor clNone = 0x1FFFFFFF, clDefault = 0x20000000;

// The theme's colours, by their classic system-colour index.
enum class TSystemColorIndex : uint8_t {
  sciScrollBar = 0, sciBackground = 1, sciActiveCaption = 2, sciInactiveCaption = 3, sciMenu = 4,
  sciWindow = 5, sciWindowFrame = 6, sciMenuText = 7, sciWindowText = 8, sciCaptionText = 9,
  sciActiveBorder = 10, sciInactiveBorder = 11, sciAppWorkspace = 12, sciHighlight = 13,
  sciHighlightText = 14, sciBtnFace = 15, sciBtnShadow = 16, sciGrayText = 17, sciBtnText = 18,
  sciInactiveCaptionText = 19, sciBtnHighlight = 20, sci3DDkShadow = 21, sci3DLight = 22,
  sciInfoText = 23, sciInfoBk = 24, sciHotLight = 26, sciGradientActiveCaption = 27,
  sciGradientInactiveCaption = 28, sciMenuHilight = 29, sciMenuBar = 30, sciForm = 33,
  sciCount = 34
};

inline constexpr TColor SYS_COLOR_BASE = 0x80000000;
constexpr TColor SystemColor(TSystemColorIndex I) { return SYS_COLOR_BASE | static_cast<TColor>(I); }

inline constexpr TColor clScrollBar = SystemColor(TSystemColorIndex::sciScrollBar),
                        clMenu = SystemColor(TSystemColorIndex::sciMenu),
                        clWindow = SystemColor(TSystemColorIndex::sciWindow),
                        clWindowFrame = SystemColor(TSystemColorIndex::sciWindowFrame),
                        clMenuText = SystemColor(TSystemColorIndex::sciMenuText),
                        clWindowText = SystemColor(TSystemColorIndex::sciWindowText),
                        clHighlight = SystemColor(TSystemColorIndex::sciHighlight),
                        clHighlightText = SystemColor(TSystemColorIndex::sciHighlightText),
                        clBtnFace = SystemColor(TSystemColorIndex::sciBtnFace),
                        clBtnShadow = SystemColor(TSystemColorIndex::sciBtnShadow),
                        clGrayText = SystemColor(TSystemColorIndex::sciGrayText),
                        clBtnText = SystemColor(TSystemColorIndex::sciBtnText),
                        clBtnHighlight = SystemColor(TSystemColorIndex::sciBtnHighlight),
                        cl3DDkShadow = SystemColor(TSystemColorIndex::sci3DDkShadow),
                        cl3DLight = SystemColor(TSystemColorIndex::sci3DLight),
                        clInfoText = SystemColor(TSystemColorIndex::sciInfoText),
                        clInfoBk = SystemColor(TSystemColorIndex::sciInfoBk),
                        clHotLight = SystemColor(TSystemColorIndex::sciHotLight),
                        clMenuHighlight = SystemColor(TSystemColorIndex::sciMenuHilight),
                        clMenuBar = SystemColor(TSystemColorIndex::sciMenuBar),
                        clForm = SystemColor(TSystemColorIndex::sciForm);

// The RGB values behind the system colours (0x00BBGGRR each).
struct TSystemColors {
  TColor Colors[static_cast<int>(TSystemColorIndex::sciCount)] = {};
  TColor& operator[](TSystemColorIndex I) { return Colors[static_cast<int>(I)]; }
  TColor operator[](TSystemColorIndex I) const { return Colors[static_cast<int>(I)]; }
};

// Builds a full table from the few colours a GTK theme names; the others derive from them.
struct TThemePalette {
  TColor Bg, Fg, Base, Text, SelectedBg, SelectedFg, Border, InsensitiveFg, TooltipBg, TooltipFg;
};
TSystemColors SystemColorsFromPalette(const TThemePalette& P);
// GTK's default theme (Adwaita, light): the table in force until a display reports its own.
TThemePalette DefaultLightPalette();

// The table ColorToRGB reads; set by the widget back end on start and on every theme change.
// Main thread only.
const TSystemColors& CurrentSystemColors();
void SetSystemColors(const TSystemColors& Colors);

// A system colour becomes its current RGB value; literal colours come back unchanged; clNone
// and clDefault come back unchanged too (they have no RGB value).
TColor ColorToRGB(TColor Color);
// Perceived brightness from 0 to 255 (Rec. 601 weights): dark themes stay below 128.
int ColorBrightness(TColor Color);

enum class TBrushStyle : uint8_t { bsSolid, bsClear };
enum class TPenStyle : uint8_t { psSolid, psDash, psDot, psClear };

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = TBrushStyle::bsSolid;
};
struct TPen {
  TColor Color = clBlack;
  int32_t Width = 1;
  TPenStyle Style = TPenStyle::psSolid;
};

// The canvas of a control for the length of one paint (a control keeps one and binds it). It
// draws with whole pixels in the control's client coordinates.
class TCanvas {
 public:
  TBrush Brush;
  TPen Pen;

  // The drawing context of the current paint as the handle the rendering library takes
  // (BriselDCFromContext), 0 outside a paint.
  uint64_t Handle() const { return reinterpret_cast<uint64_t>(FContext); }
  TGraphicsContext* Context() const { return FContext; }
  // The part of the control being repainted, in client coordinates.
  const TRect& ClipRect() const { return FClip; }
  bool Painting() const { return FContext != nullptr; }

  // Fills with the brush (nothing with a clear brush or outside a paint). Empty rectangles
  // fill nothing.
  void FillRect(const TRect& R);
  // Fills with the brush and outlines inside the rectangle with the pen.
  void Rectangle(const TRect& R);
  void Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);

  // Used by the control that paints: binds the canvas to Context for one paint.
  void Bind(TGraphicsContext* Context, const TRect& Clip) {
    FContext = Context;
    FClip = Clip;
  }
  void Unbind() { Bind(nullptr, TRect{}); }

 private:
  TGraphicsContext* FContext = nullptr;
  TRect FClip;
};

// A raster image of 32-bit pixels: bytes blue, green, red, alpha (straight, not premultiplied),
// rows top to bottom, 4 × width bytes apart. Replacing its pixels fires OnChange.
class TBitmap {
 public:
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  bool Empty() const { return FWidth <= 0 || FHeight <= 0; }
  const std::vector<uint8_t>& Pixels() const { return FPixels; }
  // Takes over Data, which must hold Width × Height × 4 bytes (anything else leaves the image
  // empty).
  void LoadFromRawImage(int32_t Width, int32_t Height, std::vector<uint8_t>&& Data);
  std::function<void()> OnChange;

 private:
  int32_t FWidth = 0, FHeight = 0;
  std::vector<uint8_t> FPixels;
};
