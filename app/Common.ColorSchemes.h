// TGraphColorScheme and the built-in schemes: the six colours every graph, sparkline and tile
// draws with. The scheme in force is a built-in base chosen by name (by default after the
// system's light or dark appearance) with each colour overridable by a saved setting; the
// graph font name and size factor are read here too. The built-in list lives from
// InitColorSchemes (start-up) to FreeColorSchemes (program end); main thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/widgets/Widgets.Graphics.h"

class TGraphColorScheme {
 public:
  TGraphColorScheme(std::string AName, TColor ALatency, TColor AJitter, TColor ALoss, TColor ABack, TColor AGrid,
                    TColor AText)
      : Name(std::move(AName)), Latency(ALatency), Jitter(AJitter), Loss(ALoss), Back(ABack), Grid(AGrid),
        Text(AText) {}

  std::string Name;
  TColor Latency;  // the latency line and sparklines
  TColor Jitter;   // the jitter series
  TColor Loss;     // loss markers
  TColor Back;     // graph background; the base fill of the tiles
  TColor Grid;     // grid lines; the border of tiles without data
  TColor Text;     // axis and tile text
};

using TGraphColorSchemes = std::vector<std::unique_ptr<TGraphColorScheme>>;

// Start-up and program-end steps for the built-in list.
void InitColorSchemes();
void FreeColorSchemes();
// The built-in schemes in their fixed order (made on first use when InitColorSchemes has not
// run). Callers never free its items.
const TGraphColorSchemes& ColorSchemes();
// The first built-in scheme whose name equals Name ignoring ASCII case, or null.
const TGraphColorScheme* FindColorScheme(std::string_view Name);
// "Sunset" when the system appearance is dark, else "Citrus".
std::string GetDefaultSchemeName();
std::string GetDefaultSchemeName(bool DarkMode);
// A new scheme named "Custom": the saved base scheme ("COLOR_SCHEME", else the default of the
// appearance, else the first) with each saved colour laid over it.
std::unique_ptr<TGraphColorScheme> GetSavedColorScheme();
std::unique_ptr<TGraphColorScheme> GetSavedColorScheme(bool DarkMode);
// "GRAPH_FONT_NAME", empty by default (the canvas's default family).
std::string GetSavedGraphFontName();
// "GRAPH_FONT_SCALE" (percent, default 100) held to 50 .. 300, as a factor 0.5 .. 3.0.
double GetSavedGraphFontScale();
