// Fonts, measuring, one-line text drawing and line breaking over Pango, HarfBuzz and
// fontconfig. Hinting is off and glyph positions are not rounded, so a measured width equals
// the drawn advance at any scale. Bold and italic come only from real faces: where fontconfig
// would embolden or slant a face to fake them, the face is used as it is. Small caps are drawn
// as capitals, the letters that were lower case at 0.8 of the size. Pango objects are not
// thread-safe: each thread uses its own Pango contexts, and a font is used on the thread that
// created it. Fonts come from fontconfig; font file data can also be installed for this process
// (TextInstallFontData), which adds it to fontconfig's application fonts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Graphics.Context.h"

typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoLayout PangoLayout;
typedef struct _cairo_scaled_font cairo_scaled_font_t;

// The glyphs of a laid-out line that a font keeps for drawing it again: glyph indices and
// positions in Pango units from the line's start, with the font (referenced) they are drawn in.
struct TGlyphRun {
  struct TGlyph {
    uint32_t Index = 0;
    int32_t X = 0, Y = 0;
  };
  cairo_scaled_font_t* Font = nullptr;
  int32_t LineX = 0;    // the line's left edge in the layout
  int32_t Baseline = 0;  // from the layout's top
  std::vector<TGlyph> Glyphs;
};

struct TTextFontRequest {
  std::string Family;  // a comma-separated family list; generic names are fontconfig aliases
  double SizePx = 16;  // in CSS pixels
  int32_t Weight = 400;  // CSS weight 1..1000
  bool Italic = false;
  bool SmallCaps = false;
};

struct TTextFontMetrics {
  double Ascent = 0;
  double Descent = 0;  // positive, below the baseline
  double Height = 0;   // ascent + descent + line gap
  double XHeight = 0;  // from the font's OS/2 table
};

// The base writing direction of a line: taken from its first strong character, or fixed.
enum class TTextDirection : uint8_t { tdNatural, tdLeftToRight, tdRightToLeft };

// True when fontconfig lists a face of the family (compared as fontconfig compares names:
// ignoring case and blanks), or when the name is one of fontconfig's generic aliases
// (sans-serif, serif, monospace, cursive, fantasy, system-ui, emoji, math), which always resolve.
bool TextFamilyInstalled(std::string_view Family);
// The family names of every installed font (fontconfig's application fonts included), each once,
// sorted by name ignoring case, so that a font list can be read like GTK's font chooser.
std::vector<std::string> TextFamilyNames();

// Installing font file data for this process, so that fonts made afterwards find its family by
// name. The data must be one TrueType or OpenType font (not a collection) of at most
// MaxInstalledFontSize bytes that FreeType can read; anything else is refused with False, and
// malformed data never crashes. The data is written to a file of its own (read-only, in a
// private directory made on first use, removed at exit) and added to fontconfig's application
// fonts; Pango font maps of every thread drop their caches before their next font. Handle gets
// a number, never 0 and never reused, that UninstallFont takes back; unknown handles are
// ignored. Main thread only: fontconfig's application font set is not guarded against
// concurrent matching on other threads.
constexpr size_t MaxInstalledFontSize = 32 * 1024 * 1024;
bool TextInstallFontData(const void* Data, size_t Size, uint64_t& Handle);
// Removes an installed font: fontconfig cannot drop one application font, so the set is
// cleared and the remaining installed fonts added again. Fonts made afterwards fall back, and so
// may text laid out afterwards in fonts made before: delete those fonts first.
void TextUninstallFont(uint64_t Handle);
// The number of fonts installed and not yet removed.
size_t TextInstalledFontCount();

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
  // The CSS weight and slant of the face in use, which differ from the request when the family
  // has no such face.
  int32_t FaceWeight() const { return FFaceWeight; }
  bool FaceItalic() const { return FFaceItalic; }
  bool SmallCaps() const { return FSmallCaps; }
  // The advance width of the text laid out as one line (invalid UTF-8 is replaced).
  double MeasureWidth(std::string_view Utf8) const;
  // Draws the text as one line starting at X with its baseline at BaselineY, in user space.
  void Draw(TGraphicsContext& Context, std::string_view Utf8, double X, double BaselineY, const TGraphicsColor& Color,
            TTextDirection Direction = TTextDirection::tdNatural) const;
  // Draws only the glyph outlines, LineWidth wide; small caps are not applied. Nothing for a
  // LineWidth of 0 or less.
  void Stroke(TGraphicsContext& Context, std::string_view Utf8, double X, double BaselineY,
              const TGraphicsColor& Color, double LineWidth) const;
  // Breaks the text into lines no wider than MaxWidth where the text allows it (at word
  // boundaries, inside a word only when the word alone is too wide). Ends gets, per line, the
  // byte count from the start of the text to the end of the line, its trailing white space
  // included; the last entry is the length of the text. False for small caps fonts, text that
  // is not valid UTF-8 (the offsets would not be the caller's), empty text or a MaxWidth that
  // is not a positive finite number.
  bool BreakLines(std::string_view Utf8, double MaxWidth, TTextDirection Direction, std::vector<int32_t>& Ends) const;

 private:
  TTextFont() = default;
  PangoLayout* MakeLayout(std::string_view Utf8, TTextDirection Direction, bool ApplySmallCaps) const;
  // A laid-out line kept for repeated measuring and drawing of the same text (a list repaints
  // the same cells every second); owned by the cache, valid until the next call.
  // Glyphs, when given, gets the line's kept glyphs where it can be drawn from them (else null);
  // valid as long as the layout.
  PangoLayout* CachedLayout(std::string_view Utf8, TTextDirection Direction, bool ApplySmallCaps,
                            const TGlyphRun** Glyphs = nullptr) const;

  struct TLayoutCache;
  std::unique_ptr<TLayoutCache> FLayouts;

  PangoFontDescription* FDescription = nullptr;
  TTextFontMetrics FMetrics;
  std::string FResolvedFamily;
  double FSizePx = 0;
  int32_t FFaceWeight = 400;
  bool FFaceItalic = false;
  bool FSmallCaps = false;
};
