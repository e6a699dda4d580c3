// TBriselElProgress and TBriselElMeter: gauges the engine draws itself as a grey pill-shaped
// track with a coloured bar. They hold no state and read their attributes at every paint, so
// an attribute change shows at the next paint. A progress without a usable value is
// indeterminate and shows fixed slanted stripes. Colours are fixed and the same in light and
// dark schemes. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "brisel/source/common/Brisel.WebColor.h"
#include "brisel/source/htmlview/Brisel.HtmlTag.h"

class TBriselCanvas;

// The attribute trimmed of HTML white space, then its leading run of digits and full stops as a
// number; Default (and Found false) when the attribute is missing or that run is empty or not
// a number. Signs and exponents are never read.
float BriselGaugeAttrFloat(const TBriselElement& Element, std::string_view Name, float Default, bool& Found);
float BriselGaugeAttrFloat(const TBriselElement& Element, std::string_view Name, float Default);

// Clips the canvas to a pill over the rectangle (ends of radius min(h, w) / 2).
void BriselClipToPill(TBriselCanvas& Canvas, float X, float Y, float W, float H);
// A bar of Fraction (at most 1) of the rectangle's width from its left edge, but at least 2 ×
// Radius wide; nothing for a fraction of 0 or less.
void BriselDrawValueBar(TBriselCanvas& Canvas, const TBriselPosition& Rect, float Fraction, float Radius,
                        const TBriselWebColor& Color);
// Slanted stripes 0.6 × h wide every 1.2 × h, clipped to the pill of the rectangle.
void BriselDrawIndeterminateStripes(TBriselCanvas& Canvas, const TBriselPosition& Rect, const TBriselWebColor& Color);
// Good (green), average (amber) or bad (red) for a value against the low and high marks and the
// optimum; a value in the optimum's region is good, one region away average, else bad.
TBriselWebColor BriselMeterColor(float Value, float Low, float High, float Optimum);

// What progress bars and meters share: a replaced 160 × 16 px box whose CSS box is painted
// first, then the track and bar over the content box.
class TBriselElGauge : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;

  bool IsReplaced() const override { return true; }
  void GetContentSize(TBriselSize& Size, float AvailableWidth) override;
  void Draw(uint64_t Surface, float X, float Y, const TBriselPosition* Clip, TBriselRenderItem* Item) override;
  std::unique_ptr<TBriselRenderItem> CreateRenderItem(TBriselRenderItem* ParentItem) override;

 protected:
  // Draws the track and the bar into Rect, the content box on the canvas.
  virtual void DrawGauge(TBriselCanvas& Canvas, const TBriselPosition& Rect) const = 0;
};

class TBriselElProgress : public TBriselElGauge {
 public:
  using TBriselElGauge::TBriselElGauge;

  std::string DumpGetName() const override { return "progress"; }

 protected:
  // value / max of the track in blue (max 1 when missing or not positive); stripes without a
  // value.
  void DrawGauge(TBriselCanvas& Canvas, const TBriselPosition& Rect) const override;
};

class TBriselElMeter : public TBriselElGauge {
 public:
  using TBriselElGauge::TBriselElGauge;

  std::string DumpGetName() const override { return "meter"; }

 protected:
  // min ≤ value ≤ max (max raised to min), low and high clamped inside, the bar coloured by
  // BriselMeterColor.
  void DrawGauge(TBriselCanvas& Canvas, const TBriselPosition& Rect) const override;
};
