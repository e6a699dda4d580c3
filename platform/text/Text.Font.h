// Fonts, measuring and one-line text drawing over Pango, HarfBuzz and fontconfig. Hinting is
// off and glyph positions are not rounded, so a measured width equals the drawn advance at any
// scale. Pango objects are not thread-safe: each thread uses its own Pango context, and a font
// is used on the thread that created it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/graphics/Graphics.Context.h"

typedef struct _PangoFontDescription PangoFontDescription;

struct TTextFontRequest {
  std::string Family;  // a comma-separated family list; generic names are fontconfig aliases
  double SizePx = 16;  // in CSS pixels
  int32_t Weight = 400;  // CSS weight 1..1000
  bool Italic = false;
};

struct TTextFontMetrics {
  double Ascent = 0;
  double Descent = 0;  // positive, below the baseline
  double Height = 0;   // ascent + descent + line gap
  double XHeight = 0;  // from the font's OS/2 table
};

class TTextFont {
 public:
  ~TTextFont();
  TTextFont(const TTextFont&) = delete;
  TTextFont& operator=(const TTextFont&) = delete;

  // Null when no font at all can be found (an empty font configuration) or the size is not a
  // positive finite number.
  static std::unique_ptr<TTextFont> Create(const TTextFontRequest& Request);

  const TTextFontMetrics& Metrics() const { return FMetrics; }
  // The family fontconfig chose for the request.
  const std::string& ResolvedFamily() const { return FResolvedFamily; }
  // The advance width of the text laid out as one line (invalid UTF-8 is replaced).
  double MeasureWidth(std::string_view Utf8) const;
  // Draws the text as one line starting at X with its baseline at BaselineY, in user space.
  void Draw(TGraphicsContext& Context, std::string_view Utf8, double X, double BaselineY,
            const TGraphicsColor& Color) const;

 private:
  TTextFont() = default;
  PangoFontDescription* FDescription = nullptr;
  TTextFontMetrics FMetrics;
  std::string FResolvedFamily;
};
