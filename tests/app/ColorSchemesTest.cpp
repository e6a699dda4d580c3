// The built-in colour schemes and the scheme in force from the saved settings.
#include <gtest/gtest.h>

#include "app/Common.ColorSchemes.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "support/TempHome.h"

namespace {

class ColorSchemesTest : public ::testing::Test {
 protected:
  // Settings and database are global, so colours saved by one test would otherwise reach the next.
  // This runs before Home is destroyed, while the temporary folder still exists.
  void TearDown() override {
    FreeSettings();
    FreeLocalSettings();
    FreeDB();
  }
  TTempHome Home;
};

// Needs no saved settings, so it uses a plain TEST; GoogleTest does not let TEST and TEST_F share
// a suite name, hence the different one.
TEST(ColorSchemes, BuiltInTableAndLookUp) {
  const struct {
    const char* Name;
    TColor Latency, Back, Text;
  } Rows[] = {
      {"Citrus", RGBToColor(0xFF, 0xA5, 0x00), RGBToColor(0x80, 0x80, 0x80), clWhite},
      {"Frost", RGBToColor(0x00, 0xAB, 0xDE), clWhite, RGBToColor(0x88, 0x88, 0x88)},
      {"Springtime", RGBToColor(0xA6, 0xCE, 0x39), RGBToColor(0xFF, 0xFE, 0xF8), RGBToColor(0x8B, 0x8C, 0x88)},
      {"Retro", RGBToColor(0x01, 0x78, 0x90), RGBToColor(0xE7, 0xE5, 0xD7), RGBToColor(0x40, 0x41, 0x41)},
      {"Cranberry", RGBToColor(0x66, 0x66, 0x33), clWhite, RGBToColor(0xBB, 0x77, 0x77)},
      {"Ocean", RGBToColor(0x19, 0xBE, 0xC4), RGBToColor(0x3F, 0x40, 0x6C), RGBToColor(0xAA, 0xBB, 0xCC)},
      {"Sunset", RGBToColor(0xFF, 0x6F, 0x00), clBlack, RGBToColor(0xAA, 0xAA, 0xAA)},
  };
  // Must stop the test on a mismatch, as the loop indexes the built-in table by row number. The
  // order of the schemes is checked too.
  ASSERT_EQ(ColorSchemes().size(), std::size(Rows));
  for (size_t I = 0; I < std::size(Rows); ++I) {
    SCOPED_TRACE(Rows[I].Name);
    const TGraphColorScheme& S = *ColorSchemes()[I];
    EXPECT_EQ(S.Name, Rows[I].Name);
    EXPECT_EQ(S.Latency, Rows[I].Latency);
    EXPECT_EQ(S.Back, Rows[I].Back);
    EXPECT_EQ(S.Text, Rows[I].Text);
  }
  const TGraphColorScheme& Ocean = *ColorSchemes()[5];
  EXPECT_EQ(Ocean.Jitter, RGBToColor(0xCB, 0xD4, 0x7B));
  EXPECT_EQ(Ocean.Loss, RGBToColor(0xF8, 0x71, 0x71));
  EXPECT_EQ(Ocean.Grid, RGBToColor(0x55, 0x55, 0xAA));

  // Comparing addresses shows that the look-up returns the table's own entry, not a copy. Case is
  // ignored, but a trailing space is not trimmed.
  EXPECT_EQ(FindColorScheme("ocean"), &Ocean);
  EXPECT_EQ(FindColorScheme("OCEAN"), &Ocean);
  EXPECT_EQ(FindColorScheme("Ocean "), nullptr);
  EXPECT_EQ(FindColorScheme(""), nullptr);
  EXPECT_EQ(GetDefaultSchemeName(true), "Sunset");
  EXPECT_EQ(GetDefaultSchemeName(false), "Citrus");
}

TEST_F(ColorSchemesTest, TheSchemeInForceIsTheSavedBaseWithSavedColoursOverIt) {
  // Leaves Name out, since the scheme in force is called "Custom" whatever its base.
  const auto Same = [](const TGraphColorScheme& A, const TGraphColorScheme& B) {
    return A.Latency == B.Latency && A.Jitter == B.Jitter && A.Loss == B.Loss && A.Back == B.Back &&
           A.Grid == B.Grid && A.Text == B.Text;
  };
  // Nothing is saved yet, so the flag alone picks the base: Sunset for true, Citrus for false.
  auto Dark = GetSavedColorScheme(true);
  EXPECT_EQ(Dark->Name, "Custom");
  EXPECT_TRUE(Same(*Dark, *FindColorScheme("Sunset")));
  EXPECT_TRUE(Same(*GetSavedColorScheme(false), *FindColorScheme("Citrus")));

  // A saved name that is found wins over the flag: true would otherwise give Sunset.
  Settings().SetString("COLOR_SCHEME", "ocean");
  EXPECT_TRUE(Same(*GetSavedColorScheme(true), *FindColorScheme("Ocean")));
  // An unknown name falls back to the default for the flag, as if none were saved.
  Settings().SetString("COLOR_SCHEME", "no such scheme");
  EXPECT_TRUE(Same(*GetSavedColorScheme(false), *FindColorScheme("Citrus")));
  EXPECT_TRUE(Same(*GetSavedColorScheme(true), *FindColorScheme("Sunset")));

  Settings().SetString("COLOR_SCHEME", "Retro");
  Settings().SetColor("LOSS_COLOR", 0x123456);
  auto Custom = GetSavedColorScheme(false);
  // A copy, so that setting Loss here leaves the built-in Retro untouched for the check below.
  TGraphColorScheme Expected = *FindColorScheme("Retro");
  Expected.Loss = 0x123456;
  EXPECT_TRUE(Same(*Custom, Expected));
  EXPECT_EQ(FindColorScheme("Retro")->Loss, RGBToColor(0xC5, 0x30, 0x30)) << "built-ins never change";
}

TEST_F(ColorSchemesTest, GraphFontNameAndScale) {
  EXPECT_EQ(GetSavedGraphFontName(), "");
  EXPECT_EQ(GetSavedGraphFontScale(), 1.0);
  Settings().SetString("GRAPH_FONT_NAME", "DejaVu Serif");
  EXPECT_EQ(GetSavedGraphFontName(), "DejaVu Serif");
  // The saved percentage is limited to 50 to 300 and divided by 100: 20 is raised to 50 and gives
  // 0.5, 125 gives 1.25, 1000 is cut to 300 and gives 3.0. These results are exact in binary,
  // which lets the test compare doubles with EXPECT_EQ.
  const struct {
    int32_t Percent;
    double Expected;
  } Rows[] = {{20, 0.5}, {50, 0.5}, {125, 1.25}, {300, 3.0}, {1000, 3.0}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Percent);
    Settings().SetInteger("GRAPH_FONT_SCALE", Row.Percent);
    EXPECT_EQ(GetSavedGraphFontScale(), Row.Expected);
  }
}

}  // namespace
