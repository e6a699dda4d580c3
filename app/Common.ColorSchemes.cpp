/*
 * Holds the built-in graph colour schemes in one list, filled on first use, and builds the user's
 * own scheme from the settings. The saved scheme name, or a default chosen by dark mode, selects a
 * base, and each saved colour then replaces the base's. The caller owns that result, while
 * pointers from FindColorScheme belong to the list and end with FreeColorSchemes.
 */
#include "app/Common.ColorSchemes.h"

#include <algorithm>

#include "base/Base.Ascii.h"
#include "core/Core.Settings.h"
#include "core/OSUtil.h"

namespace {

// The casts keep the low byte of each shift: 0xFFA500 gives red 0xFF, green 0xA5 (from 0xFFA5) and
// blue 0x00.
constexpr TColor Hex(uint32_t RRGGBB) {
  return RGBToColor(static_cast<uint8_t>(RRGGBB >> 16), static_cast<uint8_t>(RRGGBB >> 8),
                    static_cast<uint8_t>(RRGGBB));
}

TGraphColorSchemes& SchemeList() {
  static TGraphColorSchemes List;
  return List;
}

void FillBuiltIn(TGraphColorSchemes& List) {
  // GetDefaultSchemeName refers to "Sunset" and "Citrus" by name, so renaming either row means
  // changing it too. The first row is also the last-resort base in GetSavedColorScheme.
  const struct {
    const char* Name;
    uint32_t Latency, Jitter, Loss, Back, Grid, Text;
  } Rows[] = {
      {"Citrus", 0xFFA500, 0x9ACD32, 0xEF4444, 0x808080, 0x666666, 0xFFFFFF},
      {"Frost", 0x00ABDE, 0x8110DE, 0xDC2626, 0xFFFFFF, 0xDDDDDD, 0x888888},
      {"Springtime", 0xA6CE39, 0x1AB0E5, 0xE53E3E, 0xFFFEF8, 0xDDDDDD, 0x8B8C88},
      {"Retro", 0x017890, 0xE95D22, 0xC53030, 0xE7E5D7, 0xCCCCCC, 0x404141},
      {"Cranberry", 0x666633, 0xC20041, 0xBE185D, 0xFFFFFF, 0xDDDDDD, 0xBB7777},
      {"Ocean", 0x19BEC4, 0xCBD47B, 0xF87171, 0x3F406C, 0x5555AA, 0xAABBCC},
      {"Sunset", 0xFF6F00, 0xFFF600, 0xFF5555, 0x000000, 0x555555, 0xAAAAAA},
  };
  for (const auto& R : Rows)
    List.push_back(std::make_unique<TGraphColorScheme>(R.Name, Hex(R.Latency), Hex(R.Jitter), Hex(R.Loss),
                                                       Hex(R.Back), Hex(R.Grid), Hex(R.Text)));
}

TColor SavedColor(std::string_view Key, TColor Default) {
  return static_cast<TColor>(Settings().GetColor(Key, static_cast<int32_t>(Default)));
}

}  // namespace

void InitColorSchemes() {
  // An empty list is the only sign that filling is needed, so repeated calls add no duplicates,
  // and a call after FreeColorSchemes fills it again.
  if (SchemeList().empty()) FillBuiltIn(SchemeList());
}

void FreeColorSchemes() { SchemeList().clear(); }

const TGraphColorSchemes& ColorSchemes() {
  InitColorSchemes();
  return SchemeList();
}

const TGraphColorScheme* FindColorScheme(std::string_view Name) {
  for (const auto& S : ColorSchemes())
    if (AsciiSameText(S->Name, Name)) return S.get();
  return nullptr;
}

std::string GetDefaultSchemeName() { return GetDefaultSchemeName(GOSUtil().IsSystemDarkMode()); }

std::string GetDefaultSchemeName(bool DarkMode) { return DarkMode ? "Sunset" : "Citrus"; }

std::unique_ptr<TGraphColorScheme> GetSavedColorScheme() { return GetSavedColorScheme(GOSUtil().IsSystemDarkMode()); }

// A saved name that matches no scheme falls back to the default: an unknown name in dark mode uses
// Sunset as its base. The result is called "Custom" even when no single colour was changed.
std::unique_ptr<TGraphColorScheme> GetSavedColorScheme(bool DarkMode) {
  std::string Name = Settings().GetString("COLOR_SCHEME", "");
  if (Name.empty()) Name = GetDefaultSchemeName(DarkMode);
  const TGraphColorScheme* Base = FindColorScheme(Name);
  if (Base == nullptr) Base = FindColorScheme(GetDefaultSchemeName(DarkMode));
  // front() needs a non-empty list, which ColorSchemes ensures by filling it first.
  if (Base == nullptr) Base = ColorSchemes().front().get();
  return std::make_unique<TGraphColorScheme>(
      "Custom", SavedColor("LATENCY_COLOR", Base->Latency), SavedColor("JITTER_COLOR", Base->Jitter),
      SavedColor("LOSS_COLOR", Base->Loss), SavedColor("BACK_COLOR", Base->Back), SavedColor("GRID_COLOR", Base->Grid),
      SavedColor("TEXT_COLOR", Base->Text));
}

std::string GetSavedGraphFontName() { return Settings().GetString("GRAPH_FONT_NAME", ""); }

double GetSavedGraphFontScale() {
  // The percentage is limited before it becomes a factor: 100 gives 1.0, 20 is raised to 50 and
  // gives 0.5, and 500 is cut to 300 and gives 3.0.
  return std::clamp(Settings().GetInteger("GRAPH_FONT_SCALE", 100), 50, 300) / 100.0;
}
