// TBriselSvgView: a control that shows one SVG document scaled into its client area (fitted,
// aligned, zoomed), optionally over a colour or a checkerboard, and plays its animation. The
// source text lives in Lines; a change marks it for parsing at the next paint, so a document is
// parsed at most once per change and only when it is shown. The renderer draws on the control's
// canvas; a TBriselAnimationPlayer keeps the animation clock, and a timer runs only while the
// player has something still to play (16 ms while the picture moves, longer while it is still).
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/Base.StringList.h"
#include "brisel/source/common/Brisel.AnimatedImage.h"
#include "brisel/source/common/Brisel.ControlBase.h"

class TBriselSvgCanvasRenderer;
class TStream;
class TTimer;

enum class TBriselSvgAlign : uint8_t { saTopLeft = 0, saCenterHorz = 1, saCenterVert = 2, saCenterBoth = 3 };

class TBriselSvgView : public TBriselControlBase {
 public:
  static constexpr float MinZoom = 0.25f, MaxZoom = 4.0f;

  // 100 × 100, centred, no inner colours, cells of 8 pixels, zoom 1, the timer off.
  explicit TBriselSvgView(TComponent* AOwner);
  ~TBriselSvgView() override;

  // The source text; any change is parsed at the next paint.
  TStringList& Lines() { return *FLines; }
  void SetLines(const TStringList& Value) { FLines->Assign(Value); }
  void LoadFromStream(TStream& Stream);
  // Raises EResNotFound for a name the program does not have; Lines is then unchanged.
  void LoadFromResource(std::string_view Name);

  // Each setter repaints only when the value changes.
  TBriselSvgAlign Alignment() const { return FAlignment; }
  void SetAlignment(TBriselSvgAlign Value);
  // Colour under the document's rectangle (clNone: none).
  TColor ColorInner() const { return FColorInner; }
  void SetColorInner(TColor Value);
  // A one-pixel frame just inside the document's rectangle (clNone: none).
  TColor ColorInnerBorder() const { return FColorInnerBorder; }
  void SetColorInnerBorder(TColor Value);
  // The odd cells of a checkerboard under the document (clNone: none); the even cells are
  // ColorInner, white when that is clNone.
  TColor ColorCheckers() const { return FColorCheckers; }
  void SetColorCheckers(TColor Value);
  // Below 1 is stored as 1.
  int32_t CheckersSize() const { return FCheckersSize; }
  void SetCheckersSize(int32_t Value);
  // A factor on the fitted scale, clamped to MinZoom .. MaxZoom.
  double Zoom() const { return FZoom; }
  void SetZoom(double Value);
  bool Paused() const { return FPlayer.Paused(); }
  void SetPaused(bool Value);
  // What currentColor means in the document; clDefault: the font's colour, then the window text.
  TColor CurrentColor() const { return FCurrentColor; }
  void SetCurrentColor(TColor Value);
  TColor EffectiveCurrentColor() const;

  // The parsed document's intrinsic size (0 × 0 until parsed, or when it did not load).
  float DocWidth() const { return FDocWidth; }
  float DocHeight() const { return FDocHeight; }
  bool Parsed() const { return FParsed; }
  const TBriselSvgCanvasRenderer& Renderer() const { return *FRenderer; }
  const TBriselAnimationPlayer& Player() const { return FPlayer; }
  const TTimer& Timer() const { return *FTimer; }

  // The checkerboard: A over the whole rectangle, B in the cells whose row + column is odd; the
  // last row and column are cut to the rectangle.
  static void DrawCheckerboard(TBriselCanvas& Canvas, float X, float Y, float W, float H, const TBriselWebColor& A,
                               const TBriselWebColor& B, int32_t Size);

 protected:
  void Resize() override;
  void DoPaint() override;

 private:
  void LinesChanged();
  void ParseSVG();
  void SyncRenderer();
  void UpdateAnimTimer();
  void DoAnimTimer();
  TBriselWebColor Web(TColor Color) { return GetBackgroundColor(Color); }

  std::unique_ptr<TStringList> FLines;
  std::unique_ptr<TBriselSvgCanvasRenderer> FRenderer;
  TBriselSvgAlign FAlignment = TBriselSvgAlign::saCenterBoth;
  float FDocWidth = 0, FDocHeight = 0;
  bool FParsed = false;
  TColor FColorInner = clNone;
  TColor FColorInnerBorder = clNone;
  TColor FColorCheckers = clNone;
  int32_t FCheckersSize = 8;
  double FZoom = 1.0;
  std::unique_ptr<TTimer> FTimer;
  TBriselAnimationPlayer FPlayer;
  TColor FCurrentColor = clDefault;
};
