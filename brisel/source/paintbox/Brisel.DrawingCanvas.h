// TBriselDrawingCanvas: the immediate-mode drawing interface that application code paints with
// instead of talking to a TBriselCanvas directly: a current pen, brush and font, shapes,
// single-line text with alignment, and a small text layout engine (word wrapping, line limits,
// ellipsis, clipping). It does not own the canvas it draws on: it is bound to one for the
// length of a paint (Bind ... Unbind); while unbound every drawing operation does nothing and
// every measuring operation returns 0. Coordinates are float32 CSS pixels in the bound canvas's
// current transform, origin top left, y down. No operation raises exceptions of its own.
// One thread at a time, like the canvas it is bound to.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base.Rect.h"
#include "base/Base.Set.h"
#include "brisel/source/common/Brisel.Borders.h"
#include "brisel/source/common/Brisel.Types.h"
#include "brisel/source/common/Brisel.WebColor.h"

class TBriselCanvas;

enum class TBriselPenStyle : uint8_t { bpsSolid = 0, bpsDash = 1, bpsDot = 2, bpsClear = 3 };
enum class TBriselBrushStyle : uint8_t { bbsSolid = 0, bbsClear = 1 };
// In the bit order of the widget library's font styles.
enum class TBriselFontStyle : uint8_t { bfsBold = 0, bfsItalic = 1, bfsUnderline = 2, bfsStrikeOut = 3 };
using TBriselFontStyles = TSet<TBriselFontStyle>;
// The corners RoundRect rounds.
enum class TBriselCorner : uint8_t { bcTopLeft = 0, bcTopRight = 1, bcBottomRight = 2, bcBottomLeft = 3 };
using TBriselCorners = TSet<TBriselCorner>;

constexpr TBriselCorners BriselAllCorners{TBriselCorner::bcTopLeft, TBriselCorner::bcTopRight,
                                          TBriselCorner::bcBottomRight, TBriselCorner::bcBottomLeft};

class TBriselPen {
 public:
  TBriselWebColor Color = TBriselWebColor::Black();
  float Width = 1;
  TBriselPenStyle Style = TBriselPenStyle::bpsSolid;
};

class TBriselBrush {
 public:
  TBriselWebColor Color = TBriselWebColor::White();
  TBriselBrushStyle Style = TBriselBrushStyle::bbsSolid;
};

class TBriselDrawingFont {
 public:
  std::string Name = "sans-serif";  // a family name or CSS family list
  float Size = 13;                  // CSS pixels
  // Only bold and italic select another font; underline and strike-out are drawn as lines.
  TBriselFontStyles Style;
  TBriselWebColor Color = TBriselWebColor::Black();
};

// One entry of the drawing canvas's font ring.
struct TBriselUsedFont {
  std::string Name;
  float Size = 0;
  uint8_t Style = 0;  // bold and italic bits only
  uint64_t Handle = 0;
  TBriselFontMetrics Metrics;
};

struct TBriselTextLayoutOptions {
  bool WordWrap = true;
  uint8_t RightToLeft = 0;  // 1: right-to-left text
  uint8_t HorzAlign = 0;    // 0 left, 1 right, 2 centre
  uint8_t VertAlign = 3;    // 5 middle, 6 bottom, anything else top
  bool Ellipsis = false;    // cut overlong lines with "…"
  bool Clip = true;         // clip drawing to the layout box

  void Init() { *this = TBriselTextLayoutOptions{}; }
};

struct TBriselTextLayout {
  float Width = 0;  // the widest line
  float Height = 0;  // LineCount × LineHeight
  float LineHeight = 0;
  float Ascent = 0;
  int32_t LineCount = 0;
  // Lines were dropped for the height limit or a line was cut with "…".
  bool Truncated = false;
  // False only when both limits exist and the text stays inside both.
  bool Overflows = false;

  void Init() { *this = TBriselTextLayout{}; }
};

struct TBriselTextLayoutLine {
  std::string Text;  // trailing spaces and tabs removed
  float Width = 0;
};
using TBriselTextLayoutLines = std::vector<TBriselTextLayoutLine>;

class TBriselDrawingCanvas {
 public:
  static constexpr int32_t FontRingSize = 4;

  TBriselDrawingCanvas() = default;
  TBriselDrawingCanvas(const TBriselDrawingCanvas&) = delete;
  TBriselDrawingCanvas& operator=(const TBriselDrawingCanvas&) = delete;

  // Public and changed directly between operations; they keep their values between paints.
  TBriselPen Pen;
  TBriselBrush Brush;
  TBriselDrawingFont Font;

  // ---- binding ----
  void Bind(TBriselCanvas* ACanvas) { Bind(ACanvas, 0, 0, 1); }
  // Binding to a canvas with another Id drops the font cache; binding again to the same canvas
  // keeps it.
  void Bind(TBriselCanvas* ACanvas, float AWidth, float AHeight, float AScale);
  // Forgets the canvas only, so the font cache survives an unbind and rebind on it.
  void Unbind() { FCanvas = nullptr; }
  TBriselCanvas* Canvas() const { return FCanvas; }
  float Width() const { return FWidth; }
  float Height() const { return FHeight; }
  // Device pixels per CSS pixel of the drawing area, for callers; drawing does not use it.
  float Scale() const { return FScale; }
  // (0, 0, ceil(Width − 0.01), ceil(Height − 0.01)).
  TRect AreaRect() const;

  // The font resolved for Font on the bound canvas (0 before the first text operation or when
  // the canvas cannot make it) and its metrics.
  uint64_t FontHandle() const { return FFontHandle; }
  const TBriselFontMetrics& FontMetrics() const { return FFontMetrics; }
  int32_t UsedCount() const { return FUsedCount; }

  // ---- pen, brush and font shortcuts ----
  // Following shapes are filled without outline.
  void SetFill(const TBriselWebColor& Color);
  // Following shapes are outlined without fill.
  void SetStroke(const TBriselWebColor& Color, float AWidth, TBriselPenStyle Style = TBriselPenStyle::bpsSolid);
  // An empty name means "sans-serif"; italic, underline and strike-out are cleared.
  void SetFont(std::string_view Name, float Size, const TBriselWebColor& Color, bool Bold);

  // ---- shapes: "fill" when the brush is solid, "outline" when the pen is not clear ----
  void Line(float X1, float Y1, float X2, float Y2);
  // A dashed or dotted pen outlines with four Lines.
  void Rectangle(float X, float Y, float W, float H);
  // The brush only; the pen is ignored.
  void FillRect(float X, float Y, float W, float H);
  // FillRect as a path, so fractional edges antialias like other paths.
  void FillRectF(float X, float Y, float W, float H);
  void RoundRect(float X, float Y, float W, float H, float Radius) { RoundRect(BriselAllCorners, X, Y, W, H, Radius); }
  // The radius is held to half the shorter side; a radius of 0 or no corners draws a plain
  // Rectangle. The outline is always solid.
  void RoundRect(TBriselCorners Corners, float X, float Y, float W, float H, float Radius);
  void Ellipse(float X, float Y, float W, float H);
  void Circle(float CX, float CY, float R) { Ellipse(CX - R, CY - R, 2 * R, 2 * R); }
  // Fewer than 2 points draw nothing.
  void Polygon(std::span<const TBriselPointF> Points);
  // Fewer than 2 points or no outline draw nothing; a dashed or dotted pen draws one Line per
  // segment.
  void Polyline(std::span<const TBriselPointF> Points);
  void DrawImage(uint64_t Image, float X, float Y, float W, float H);
  void SaveState();
  void RestoreState();
  // Lasts until the enclosing RestoreState.
  void ClipRect(float X, float Y, float W, float H);

  // ---- text, in the current Font ----
  // One line with its top-left corner (not its baseline) at (X, Y), with underline and
  // strike-out when the style asks for them.
  void TextOut(float X, float Y, std::string_view Text);
  // One line aligned in the box (HorzAlign and VertAlign coded as in TBriselTextLayoutOptions);
  // the text is not shortened here: callers use FitText first.
  void TextRect(std::string_view Text, uint8_t HorzAlign, uint8_t VertAlign, float X, float Y, float W, float H);
  float TextWidth(std::string_view Text);
  // The font's line height.
  float TextHeight();
  TBriselPointF TextExtent(std::string_view Text);
  // Text unchanged when it fits, else its longest prefix of whole grapheme clusters that fits
  // with "…" after it ("…" alone when none fits).
  std::string FitText(std::string_view Text, float MaxWidth) { return Ellipsize(Text, MaxWidth, false); }
  // Text unchanged when it fits, else the most whole grapheme clusters that fit with "…" in
  // their middle: the beginning and the end of the text, the end taking the smaller half ("…"
  // alone when none fits). Names that differ only in their last digits stay apart.
  std::string FitTextMiddle(std::string_view Text, float MaxWidth);
  // With Always, the result ends in "…" even when the whole text fits.
  std::string Ellipsize(std::string_view Text, float MaxWidth, bool Always);
  // Measures a layout without drawing it; a zeroed layout while unbound.
  TBriselTextLayout TextLayout(std::string_view Text, const TBriselTextLayoutOptions& Options, float MaxWidth,
                               float MaxHeight);
  // Lays out and draws multi-line text in the box; a MaxWidth or MaxHeight of 0 is no limit.
  void DrawTextLayout(TBriselTextLayout& Layout, std::string_view Text, const TBriselTextLayoutOptions& Options,
                      float X, float Y, float W, float H);
  // The lines of a layout, for callers that draw them themselves.
  void LayoutText(TBriselTextLayout& Layout, std::string_view Text, const TBriselTextLayoutOptions& Options,
                  TBriselTextLayoutLines& Lines, float MaxWidth, float MaxHeight);

 private:
  bool EnsureFont();
  void DrawDecoration(float X, float Y, float W);
  void RoundedRectPath(float X, float Y, float W, float H, const TBriselBorderRadiuses& R);
  // The largest cluster boundary P in [Start, Stop] such that S[Start, P) + Suffix measures at
  // most MaxWidth; Start when no cluster fits.
  int32_t FitClusters(std::string_view S, int32_t Start, int32_t Stop, std::string_view Suffix, float MaxWidth);
  void AddLine(TBriselTextLayoutLines& Lines, std::string_view S);
  void BreakByPieces(std::string_view S, int32_t Start, TBriselTextLayoutLines& Lines, size_t MaxLines,
                     float MaxWidth);
  void BreakParagraph(std::string_view S, bool RightToLeft, TBriselTextLayoutLines& Lines, size_t MaxLines,
                      float MaxWidth);
  float Measure(std::string_view Text);

  TBriselCanvas* FCanvas = nullptr;  // not owned
  float FWidth = 0;
  float FHeight = 0;
  float FScale = 1;
  uint64_t FFontHandle = 0;
  TBriselFontMetrics FFontMetrics;
  std::string FUsedName;
  float FUsedSize = 0;
  uint8_t FUsedStyle = 0;
  std::array<TBriselUsedFont, FontRingSize> FUsedFonts;
  int32_t FUsedCount = 0;
  int32_t FUsedNext = 0;
  int32_t FBoundCanvasId = 0;
};

// The end of the break unit that starts at Pos: a run of non-blank text with its trailing
// spaces and tabs, or a single ideographic character; at most 4096 grapheme clusters.
int32_t NextPiece(std::string_view S, int32_t Pos);
