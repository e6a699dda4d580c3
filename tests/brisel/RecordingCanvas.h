// TRecordingCanvas: a test double of TBriselCanvas that logs every drawing call it receives as
// one text line, such as "FillRect(1,2,3,4,#FF0000FF)", so that tests of painters can assert
// the exact calls. Numbers are written in their shortest exact form; colours as #RRGGBBAA.
// Measuring answers 7 pixels per byte; fonts are numbered from 1; tile rendering succeeds
// unless TileRenderFails is set. The base class's own operations (MeasureText's cache,
// SharedFont, FillTiledImage's tiling, the path gradient fills) run unchanged on top of it.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brisel/source/common/Brisel.Canvas.h"

// Turns the painter calls that reach a canvas into an ordered list of strings, and no pixels are
// produced. A drawing override passes its own name and arguments to Log, which formats each
// argument through the Text overload for its type and appends one entry to Calls. Measuring and
// size queries answer with fixed or settable numbers and leave Calls alone. Fonts, images and
// tiles draw their handles from one shared counter, so the order of creation decides the numbers a
// test sees in later entries.
class TRecordingCanvas : public TBriselCanvas {
 public:
  std::vector<std::string> Calls;
  int DoMeasureTextCount = 0;
  bool FontsFail = false;
  bool TileRenderFails = false;
  float TransformScaleX = 1, TransformScaleY = 1;
  // Starts at 1 because 0 is what CreateFont and LoadImage return for failure. Fonts, pixel images
  // and tiles share it: a font created after two images gets handle 3.
  uint64_t NextHandle = 1;
  // DrawImage calls are always counted; logging them can be switched off for huge tilings.
  int DrawImageCount = 0;
  bool LogDrawImage = true;

  // When set, receives the calls (those of the destruction included) as the canvas goes.
  std::vector<std::string>* CallsOnDestroy = nullptr;

  ~TRecordingCanvas() override {
    // Has to happen here rather than be left to the base destructor: by then virtual calls no
    // longer reach this class's overrides, so font deletions would miss the log.
    ReleaseSharedFonts();
    // Copied after the release above so that its entries are included. The target's old contents
    // are replaced, and it must outlive the canvas.
    if (CallsOnDestroy) *CallsOnDestroy = Calls;
  }

  // Calls whose text starts with Prefix.
  int Count(std::string_view Prefix) const {
    // Matching is by prefix alone, so "Fill" counts FillRect, FillPath and the gradients together;
    // include the parenthesis, as in "FillRect(", to count a single call name.
    int N = 0;
    for (const std::string& C : Calls) N += C.starts_with(Prefix) ? 1 : 0;
    return N;
  }

  static std::string Num(double V) {
    // Whole values print without a fraction: 3.0 gives "3" and -0.0 gives "0". The 1e15 bound
    // keeps the cast within int64_t and sends infinities to the branch below; NaN fails the first
    // comparison.
    if (V == std::trunc(V) && std::fabs(V) < 1e15) return std::to_string(static_cast<int64_t>(V));
    char Buf[40];
    // Floats arrive here widened to double, so 0.5f logs as 0.5 but 0.1f as 0.10000000149011612.
    // The shortest form of a double fits easily in the buffer, and since to_chars writes no
    // terminator the string is cut at R.ptr.
    const auto R = std::to_chars(Buf, Buf + sizeof Buf, V);
    return std::string(Buf, R.ptr);
  }
  static std::string Col(const TBriselWebColor& C) {
    static const char D[] = "0123456789ABCDEF";
    std::string S = "#";
    for (uint8_t V : {C.R, C.G, C.B, C.A}) {
      // High four bits first, then the low four: 160 is 0xA0 and becomes "A0".
      S += D[V >> 4];
      S += D[V & 15];
    }
    // The star tells a current-colour value apart from a plain colour with the same channels.
    if (C.IsCurrentColor) S += "*";
    return S;
  }
  template <typename... A>
  void Log(std::string_view Name, const A&... Args) {
    std::string S(Name);
    S += '(';
    bool First = true;
    // The comma fold that uses this runs left to right, which keeps the arguments in call order.
    // With no arguments the fold is empty and the entry is just "EndPaint()", hence maybe_unused.
    [[maybe_unused]] auto Add = [&](const std::string& T) {
      if (!First) S += ',';
      S += T;
      First = false;
    };
    (Add(Text(Args)), ...);
    S += ')';
    Calls.push_back(std::move(S));
  }

  float DoMeasureText(std::string_view Text, uint64_t) override {
    // Counts only measurements that get past the base class's cache, so a test can tell a cached
    // answer from a fresh one.
    ++DoMeasureTextCount;
    return static_cast<float>(Text.size()) * 7;
  }
  void DoDeleteFont(uint64_t Font) override { Log("DoDeleteFont", Font); }
  void BeginPaint(uint64_t DC) override { Log("BeginPaint", DC); }
  void EndPaint() override { Log("EndPaint"); }
  void SaveState() override { Log("SaveState"); }
  void RestoreState() override { Log("RestoreState"); }
  void PushOpacity(float Alpha) override { Log("PushOpacity", Alpha); }
  void PopOpacity() override { Log("PopOpacity"); }
  void PushMask(uint64_t Mask, float X, float Y, float W, float H) override { Log("PushMask", Mask, X, Y, W, H); }
  void PopMask() override { Log("PopMask"); }
  bool SetBlendMode(TBriselBlendMode Mode) override {
    Log("SetBlendMode", static_cast<int>(Mode));
    return true;
  }
  void ResetBlendMode() override { Log("ResetBlendMode"); }
  void SetClipRect(const TBriselPosition& P, const TBriselBorderRadiuses& R) override {
    Log("SetClipRect", P.X, P.Y, P.Width, P.Height, R.HasRadius());
  }
  void FillRect(float X, float Y, float W, float H, const TBriselWebColor& C) override { Log("FillRect", X, Y, W, H, C); }
  using TBriselCanvas::FillRoundedRect;
  // Only the top-left horizontal radius is logged; a difference in another corner does not show in
  // the entry.
  void FillRoundedRect(float X, float Y, float W, float H, const TBriselBorderRadiuses& R,
                       const TBriselWebColor& C) override {
    Log("FillRoundedRect", X, Y, W, H, R.TopLeftX, C);
  }
  // As with the other gradient fills, the entry records whether a layer was passed, not its stops
  // or the radii.
  void FillLinearGradient(float X, float Y, float W, float H, const TBriselBorderRadiuses&,
                          const TBriselLinearGradientLayer* L) override {
    Log("FillLinearGradient", X, Y, W, H, L != nullptr);
  }
  void FillRadialGradient(float X, float Y, float W, float H, const TBriselBorderRadiuses&,
                          const TBriselRadialGradientLayer* L) override {
    Log("FillRadialGradient", X, Y, W, H, L != nullptr);
  }
  void FillConicGradient(float X, float Y, float W, float H, const TBriselBorderRadiuses&,
                         const TBriselConicGradientLayer* L) override {
    Log("FillConicGradient", X, Y, W, H, L != nullptr);
  }
  // The top border's width stands for the whole set; other sides, colours and styles are not
  // logged.
  void DrawBorders(const TBriselBorders& B, const TBriselPosition& P, bool Flag) override {
    Log("DrawBorders", B.Top.Width, P.X, P.Y, P.Width, P.Height, Flag);
  }
  uint64_t CreateFont(const TBriselFontDescription& Desc, TBriselFontMetrics& Metrics) override {
    Metrics = TBriselFontMetrics{};
    Metrics.Size = Desc.Size;
    // Metrics scale with the font size: 16 gives an ascent of 12 and a height of 20. They are
    // filled in even when FontsFail makes the call return 0.
    Metrics.Ascent = Desc.Size * 0.75f;
    Metrics.Height = Desc.Size * 1.25f;
    Log("CreateFont", Desc.Family, Desc.Size);
    return FontsFail ? 0 : NextHandle++;
  }
  void DrawText(std::string_view Text, uint64_t Font, const TBriselWebColor& C, float X, float Y, float W,
                float H) override {
    Log("DrawText", std::string(Text), Font, C, X, Y, W, H);
  }
  float PtToPx(float Pt) override { return Pt * 96 / 72; }
  uint64_t LoadImage(const std::string& Path) override {
    Log("LoadImage", Path);
    return 0;
  }
  uint64_t LoadImageFromPixels(int32_t W, int32_t H, const uint8_t* Pixels, int32_t Stride) override {
    // Only the first byte of the pixels is read, so a non-null buffer needs at least one; null
    // logs -1.
    Log("LoadImageFromPixels", W, H, Pixels ? Pixels[0] : -1, Stride);
    return NextHandle++;
  }
  void FreeImage(uint64_t Image) override { Log("FreeImage", Image); }
  void GetImageSize(uint64_t, float& W, float& H) override { W = H = 10; }
  void DrawImage(uint64_t Image, float X, float Y, float W, float H) override {
    ++DrawImageCount;
    if (LogDrawImage) Log("DrawImage", Image, X, Y, W, H);
  }
  bool BeginTileRender(int32_t W, int32_t H) override {
    // Logged before the result is decided, so a refused tile still leaves its entry.
    Log("BeginTileRender", W, H);
    return !TileRenderFails;
  }
  uint64_t EndTileRender() override {
    Log("EndTileRender");
    return NextHandle++;
  }
  void GetTransformScale(float& SX, float& SY) override {
    SX = TransformScaleX;
    SY = TransformScaleY;
  }
  void BeginOffscreen(int32_t W, int32_t H, const TBriselWebColor& C) override { Log("BeginOffscreen", W, H, C); }
  void EndOffscreen() override { Log("EndOffscreen"); }
  void FillEllipse(float X, float Y, float W, float H, const TBriselWebColor& C) override {
    Log("FillEllipse", X, Y, W, H, C);
  }
  void DrawEllipse(float X, float Y, float W, float H, const TBriselWebColor& C, float LW) override {
    Log("DrawEllipse", X, Y, W, H, C, LW);
  }
  void DrawRect(float X, float Y, float W, float H, const TBriselWebColor& C, float LW) override {
    Log("DrawRect", X, Y, W, H, C, LW);
  }
  void DrawLine(float X1, float Y1, float X2, float Y2, const TBriselWebColor& C, float LW,
                TBriselBorderStyle Style) override {
    Log("DrawLine", X1, Y1, X2, Y2, C, LW, static_cast<int>(Style));
  }
  void StrokePolyline(std::span<const float> Points, const TBriselWebColor& C, float LW) override {
    // Logs how many floats the span holds, not their values.
    Log("StrokePolyline", static_cast<int>(Points.size()), C, LW);
  }
  void BeginPath() override { Log("BeginPath"); }
  void MoveTo(float X, float Y) override { Log("MoveTo", X, Y); }
  void LineTo(float X, float Y) override { Log("LineTo", X, Y); }
  void CurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) override {
    Log("CurveTo", X1, Y1, X2, Y2, X3, Y3);
  }
  void ClosePath() override { Log("ClosePath"); }
  void FillPath(const TBriselWebColor& C, TBriselFillRule Rule) override { Log("FillPath", C, static_cast<int>(Rule)); }
  void StrokePath(const TBriselWebColor& C, float LW) override { Log("StrokePath", C, LW); }
  void FillAndStrokePath(const TBriselWebColor& F, const TBriselWebColor& S, TBriselFillRule Rule, float LW) override {
    Log("FillAndStrokePath", F, S, static_cast<int>(Rule), LW);
  }
  void ClipPath(TBriselFillRule Rule) override { Log("ClipPath", static_cast<int>(Rule)); }
  void ConcatMatrix(float A, float B, float C, float D, float E, float F) override {
    Log("ConcatMatrix", A, B, C, D, E, F);
  }

  // The stroke style the base class keeps, for assertions.
  TBriselLineCap PathLineCap() const { return FPathLineCap; }
  TBriselLineJoin PathLineJoin() const { return FPathLineJoin; }
  const std::vector<float>& DashArray() const { return FDashArray; }
  float DashOffset() const { return FDashOffset; }

 private:
  // Callers convert to std::string first, as DrawText does: a string_view has no implicit
  // conversion to it, and a char pointer would pick the bool overload and log "true".
  static std::string Text(const std::string& S) { return '"' + S + '"'; }
  static std::string Text(const TBriselWebColor& C) { return Col(C); }
  static std::string Text(bool B) { return B ? "true" : "false"; }
  static std::string Text(float V) { return Num(V); }
  static std::string Text(int V) { return std::to_string(V); }
  static std::string Text(uint64_t V) { return std::to_string(V); }
};
