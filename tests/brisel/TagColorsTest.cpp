/*
 * Pins the colours that the tag bar's helpers derive from a single tag colour, compared as exact
 * channel values with alpha included. A blue, a green and a neutral grey go through the rest,
 * hover, press and disabled fills on light and dark backgrounds; further checks cover text,
 * borders, scroll bars, blending and HSL conversion. The tests share no state, so their order does
 * not matter, and a change of one rounding step in the helpers is enough to fail them.
 */
#include <gtest/gtest.h>

#include <string>

#include "brisel/source/tagbar/Brisel.TagBar.Colors.h"

namespace {

using C = TBriselWebColor;

std::string Show(const TBriselWebColor& X) {
  return std::to_string(X.R) + "," + std::to_string(X.G) + "," + std::to_string(X.B) + "," +
         std::to_string(X.A);
}

TEST(BriselTagColors, DefaultPalette) {
  const TBriselTagPaletteArray P = BriselTagDefaultPalette();
  const TBriselTagPaletteArray Want = {
      C::Create(33, 150, 243, 255), C::Create(76, 175, 80, 255), C::Create(255, 152, 0, 255),
      C::Create(156, 39, 176, 255), C::Create(0, 150, 136, 255), C::Create(244, 67, 54, 255),
      C::Create(121, 85, 72, 255),  C::Create(96, 125, 139, 255),
  };
  EXPECT_EQ(P, Want);
}

TEST(BriselTagColors, IsDarkAtTheLuminanceThreshold) {
  struct TRow {
    TBriselWebColor Colour;
    bool Dark;
    const char* Why;
  };
  // The two greys 128 and 130 bracket the cut: their linearised sRGB luminances are about 0.216
  // and 0.223, so the limit may move between them unnoticed. Alpha matters solely as zero or not
  // zero, which is why nearly invisible grey 30 still counts as dark.
  const TRow Rows[] = {
      {C::Create(0, 0, 0, 0), false, "fully transparent black is not dark"},
      {C::Create(0, 0, 0, 255), true, "opaque black"},
      {C::Create(60, 60, 60, 255), true, "luminance about 0.045"},
      {C::Create(128, 128, 128, 255), true, "mid grey, about 0.216"},
      {C::Create(130, 130, 130, 255), false, "about 0.223"},
      {C::Create(30, 30, 30, 1), true, "any alpha above 0 counts"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    EXPECT_EQ(BriselTagIsDark(R.Colour), R.Dark);
  }
}

// Expected bytes computed independently from the CSS HSL formulas in double precision.
TEST(BriselTagColors, ToneFills) {
  const C Blue = C::Create(33, 150, 243, 255);
  const C Green = C::Create(76, 175, 80, 128);  // alpha is dropped by the tones
  const C Grey = C::Create(128, 128, 128, 255);
  struct TRow {
    TBriselWebColor Got, Want;
    const char* Why;
  };
  // Lightness is fixed per state rather than taken from the tag. For the light rest fill, blue
  // gives (225 + 244) / 510, green (227 + 243) / 510 and grey 235 / 255, about 0.92 in all three.
  // Grey has no saturation, so a minimum saturation applied to it would show up here as a tint.
  const TRow Rows[] = {
      {BriselTagRestFill(Blue, false), C::Create(225, 236, 244, 255), "rest, light"},
      {BriselTagRestFill(Blue, true), C::Create(31, 59, 81, 255), "rest, dark"},
      {BriselTagHoverFill(Blue, false), C::Create(196, 219, 238, 255), "hover, light"},
      {BriselTagHoverFill(Blue, true), C::Create(32, 76, 111, 255), "hover, dark"},
      {BriselTagPressFill(Blue, true), C::Create(37, 98, 147, 255), "press, dark"},
      {BriselTagPressFill(Green, false), C::Create(166, 216, 168, 255), "press, light"},
      {BriselTagInactiveFill(Blue, false), C::Create(227, 230, 232, 255), "disabled, light"},
      {BriselTagInactiveFill(Blue, true), C::Create(55, 62, 67, 255), "disabled, dark"},
      {BriselTagTextColor(Blue, false, false), C::Create(19, 69, 108, 255), "text off fill, light"},
      {BriselTagTextColor(Blue, false, true), C::Create(190, 220, 244, 255), "text off fill, dark"},
      {BriselTagRestFill(Green, false), C::Create(227, 243, 227, 255), "green rest, light"},
      {BriselTagRestFill(Grey, false), C::Create(235, 235, 235, 255), "a grey tag gives grey tones"},
      {BriselTagHoverFill(Grey, true), C::Create(71, 71, 71, 255), "grey hover, dark"},
      {BriselTagTextColor(Grey, false, false), C::Create(64, 64, 64, 255), "grey text"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    EXPECT_EQ(R.Got, R.Want) << Show(R.Got);
  }
}

TEST(BriselTagColors, TextBordersAndGreys) {
  const C Yellow = C::Create(255, 235, 59, 255);
  const C Blue = C::Create(33, 150, 243, 255);
  EXPECT_EQ(BriselTagTextColor(Yellow, true, false), C::Create(30, 30, 30, 255));
  EXPECT_EQ(BriselTagTextColor(Yellow, true, true), C::Create(30, 30, 30, 255))
      << "on the tag's own fill the background does not matter";
  // By the sRGB formula this blue has a luminance near 0.29, above the cut that BriselTagIsDark
  // shows for greys, yet it gets white text. Do not assume that both decisions share one limit.
  EXPECT_EQ(BriselTagTextColor(Blue, true, false), C::White());
  EXPECT_EQ(BriselTagCheckedFill(Blue), Blue);
  EXPECT_EQ(BriselTagBorderColor(Blue), C::Create(33, 150, 243, 80));
  EXPECT_EQ(BriselTagOutlineColor(Blue), C::Create(33, 150, 243, 200));
  // Both muted results fall on a half: 127.5 becomes 128 and 142.5 becomes 142. Rounding halves
  // upwards would turn the second into 143.
  EXPECT_EQ(BriselTagMutedTextColor(C::White()), C::Create(128, 128, 128, 255))
      << "halfway between black and a light background";
  EXPECT_EQ(BriselTagMutedTextColor(C::Create(30, 30, 30, 255)), C::Create(142, 142, 142, 255))
      << "halfway between white and a dark background";
  EXPECT_EQ(BriselScrollBarThumbColor(C::White()), C::Create(128, 128, 128, 160));
  EXPECT_EQ(BriselScrollBarThumbColor(C::Black()), C::Create(208, 208, 208, 160));
  EXPECT_EQ(BriselScrollBarTrackColor(C::White()), C::Create(128, 128, 128, 24));
  EXPECT_EQ(BriselScrollBarTrackColor(C::Black()), C::Create(208, 208, 208, 24));
  // Saturation and lightness run from 0 to 100, and alpha passes through untouched.
  EXPECT_EQ(BriselTagHSLToColor(0, 100, 50, 7), C::Create(255, 0, 0, 7));
  EXPECT_EQ(BriselTagBlend(C::Black(), C::White(), 0.15f), C::Create(38, 38, 38, 255));
}

}  // namespace
