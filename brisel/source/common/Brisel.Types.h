// Plain value records of the rendering library: rectangles, points, sizes and box edges in
// CSS pixels (float32), font metrics, baselines and the small records of the layout engine.
// All are copied freely and need no locking; nothing here clamps or sanitises its inputs.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/Base.Exception.h"

struct TBriselMargins {
  float Left = 0;
  float Right = 0;
  float Top = 0;
  float Bottom = 0;

  void Init() { *this = TBriselMargins{}; }
  float Width() const { return Left + Right; }
  float Height() const { return Top + Bottom; }
};

// A rectangle: left edge, top edge and size.
struct TBriselPosition {
  float X = 0;
  float Y = 0;
  float Width = 0;
  float Height = 0;

  static TBriselPosition Create(float X, float Y, float Width, float Height) {
    return TBriselPosition{X, Y, Width, Height};
  }
  float Right() const { return X + Width; }
  float Bottom() const { return Y + Height; }
  // Only a rectangle with both sizes exactly 0 is empty; NaN never is.
  bool IsEmpty() const { return Width == 0 && Height == 0; }
  // Touching edges count as intersecting; any NaN makes the answer false.
  bool DoesIntersect(const TBriselPosition& Other) const;
  // Left and top edges are inside, right and bottom edges outside.
  bool IsPointInside(float PX, float PY) const;
  void MoveTo(float NewX, float NewY) { X = NewX; Y = NewY; }
  void Clear() { *this = TBriselPosition{}; }
  // Snaps to whole pixels by the edges (half to even), so neighbours stay seamless.
  void DoRound();
  void AddMargins(const TBriselMargins& M);
  // No clamping: sizes may become negative.
  void SubMargins(const TBriselMargins& M);
};

struct TBriselPointF {
  float X = 0;
  float Y = 0;
  static TBriselPointF Create(float X, float Y) { return TBriselPointF{X, Y}; }
};

struct TBriselSize {
  float Width = 0;
  float Height = 0;
  static TBriselSize Create(float Width, float Height) { return TBriselSize{Width, Height}; }
};

struct TBriselFontMetrics {
  float Size = 0;
  float Height = 0;
  float Ascent = 0;
  float Descent = 0;  // positive distance below the baseline
  float XHeight = 0;
  float ChWidth = 0;
  float SubShift = 0;
  float SuperShift = 0;
  bool DrawSpaces = false;

  float Baseline() const { return Descent; }
  void CalcShifts() {
    SubShift = Ascent * 0.25f;
    SuperShift = Ascent * 0.35f;
  }
};

enum class TBriselBaselineType : uint8_t { bltNone = 0, bltFirst = 1, bltLast = 2 };

struct TBriselBaseline {
  float Value = 0;
  TBriselBaselineType Kind = TBriselBaselineType::bltNone;

  void Init() { *this = TBriselBaseline{}; }
  void SetValues(float AValue, TBriselBaselineType AKind) { Value = AValue; Kind = AKind; }
  float GetOffsetFromTop(float BoxHeight) const;
  void CalcFromPositions(float TopPos, float BottomPos);
};

// A number that remembers whether it still holds its default.
struct TBriselDefValue {
  float FValue = 0;
  bool FIsDefault = true;

  void Init(float V) { FValue = V; FIsDefault = true; }
  void SetValue(float V) { FValue = V; FIsDefault = false; }
  bool IsDefault() const { return FIsDefault; }
  float Value() const { return FValue; }
  // Lowers X to the explicit value when that is smaller; NaN on either side changes nothing.
  void ClampMax(float& X) const {
    if (!FIsDefault && FValue < X) X = FValue;
  }
};

using TBriselCbcValueType = uint8_t;

struct TBriselTypedPixel {
  float Value = 0;
  TBriselCbcValueType ValueType = 0;
  static TBriselTypedPixel Create(float Value, TBriselCbcValueType ValueType) {
    return TBriselTypedPixel{Value, ValueType};
  }
};

struct TBriselContainingBlockContext {
  static constexpr uint32_t InheritedSizeModeFlag = 4;

  TBriselTypedPixel Width{0, 2};
  TBriselTypedPixel RenderWidth{0, 2};
  TBriselTypedPixel MinWidth{0, 3};
  TBriselTypedPixel MaxWidth{0, 3};
  TBriselTypedPixel Height{0, 2};
  TBriselTypedPixel MinHeight{0, 3};
  TBriselTypedPixel MaxHeight{0, 3};
  int32_t ContextIndex = 0;
  uint32_t SizeMode = 0;

  void Init() { *this = TBriselContainingBlockContext{}; }
  // A copy for a new width that keeps the old gap between width and render width.
  TBriselContainingBlockContext NewWidth(float W, uint32_t Mode) const;
  TBriselContainingBlockContext NewWidthHeight(float W, float H, uint32_t Mode) const;
};

struct TBriselPixelPixelCache {
  float Key = 0;
  float Value = 0;
  bool Valid = false;
  bool Unbounded = false;

  void Init() { *this = TBriselPixelPixelCache{}; }
  void Invalidate() { Valid = false; Unbounded = false; }
  void SetValue(float AKey, float AValue) { Key = AKey; Value = AValue; Valid = true; }
};

enum class TBriselElementFloat : uint8_t { efNone, efLeft, efRight };
enum class TBriselElementClear : uint8_t { ecNone, ecLeft, ecRight, ecBoth };
enum class TBriselColorScheme : uint8_t { bcsAuto, bcsLight, bcsDark };
enum class TBriselClickTrigger : uint8_t { bctMouseUp, bctMouseDown };

struct TBriselFloatedBox {
  TBriselPosition Pos;
  TBriselElementFloat FloatSide = TBriselElementFloat::efNone;
  TBriselElementClear ClearFloats = TBriselElementClear::ecNone;
  void* Element = nullptr;  // the float's render item, not owned
  int32_t Context = 0;
  float MinWidth = 0;
};

struct TBriselMediaFeatures {
  uint8_t MediaType = 0;
  float Width = 0;
  float Height = 0;
  float DeviceWidth = 0;
  float DeviceHeight = 0;
  int32_t Color = 0;
  int32_t ColorIndex = 0;
  int32_t Monochrome = 0;
  float Resolution = 0;
  bool DarkScheme = false;

  void Init() { *this = TBriselMediaFeatures{}; }
};

// Raised by the document loader with the message "Binary content".
class EBriselBinaryContent : public Exception {
 public:
  EBriselBinaryContent() : Exception("Binary content") {}
};

// True when one of the first 4096 bytes is a control byte outside the white-space range
// (0-8 or 14-31). Tab, line feed, vertical tab, form feed, carriage return and every byte
// from 32 up are text, so any UTF-8 text passes.
bool BriselIsBinaryString(std::string_view S);
