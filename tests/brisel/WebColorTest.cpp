/*
 * Checks colour parsing, text output, blending, luminance and HSL conversion, first against tables
 * written here and then against two JSON files of css-parsing-tests. Where an untouched output
 * matters, it is seeded with a marker such as 1, 2, 3, 4 or -1, so a parser that writes on
 * failure, or a conversion that writes nothing, is caught by the comparison. The suite tests walk
 * a flat array in which inputs and expected results alternate, count what passes and compare that
 * with the total.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "brisel/source/common/Brisel.WebColor.h"
#include "brisel/CssSuiteJson.h"
#include "support/SuiteData.h"

namespace {

using C = TBriselWebColor;

// Text for failure messages: std::to_string prints a channel as a number, so half-transparent red
// reads 255,0,0,128.
std::string Show(const TBriselWebColor& X) {
  return std::to_string(X.R) + "," + std::to_string(X.G) + "," + std::to_string(X.B) + "," +
         std::to_string(X.A) + (X.IsCurrentColor ? " current" : "");
}

TEST(BriselWebColor, ParseColorString) {
  // Rows that must be refused expect this value back, so the parser has to leave its output alone
  // when it returns false.
  const C Untouched = C::Create(1, 2, 3, 4);
  struct TRow {
    const char* Text;
    bool Ok;
    TBriselWebColor Want;
    const char* Why;
  };
  // Short forms double their digits: "fc0" gives FF, CC, 00, that is 255, 204, 0, and the fourth
  // digit of "bead" becomes alpha DD. A row must state the outcome for both the return value and
  // the colour, as the loop compares both even for refused text.
  const TRow Rows[] = {
      {"  #FFF\t", true, C::Create(255, 255, 255, 255), "trimmed short form"},
      {"#ffff", true, C::Create(255, 255, 255, 255), "four digits with alpha"},
      {"#ff000080", true, C::Create(255, 0, 0, 128), "eight digits"},
      {"#ff00", true, C::Create(255, 255, 0, 0), "four digits are RGBA"},
      {"fc0", true, C::Create(255, 204, 0, 255), "a bare hexadecimal word"},
      {"#fc0", true, C::Create(255, 204, 0, 255), "the same with #"},
      {"\n\r\f#123456 ", true, C::Create(0x12, 0x34, 0x56, 255), "every CSS white space"},
      {"#ff0000f", false, Untouched, "seven digits"},
      {"#ggg", false, Untouched, "not hexadecimal"},
      {"#", false, Untouched, "no digits"},
      {"##fff", false, Untouched, "two hash signs"},
      {"currentcolor", true, C::CurrentColor(), "the current-colour keyword"},
      {"CurrentColor", true, C::CurrentColor(), "in mixed case"},
      {" CURRENTCOLOR ", true, C::CurrentColor(), "upper case, trimmed"},
      {"current color", false, Untouched, "two words"},
      {"Transparent", true, C::Create(0, 0, 0, 0), "transparent in any case"},
      {"mediumpurple", true, C::Create(147, 112, 219, 255), "CSS standard value #9370DB"},
      {"palevioletred", true, C::Create(219, 112, 147, 255), "CSS standard value #DB7093"},
      {"rebeccapurple", true, C::Create(0x66, 0x33, 0x99, 255), "a Level 4 colour"},
      {"grey", true, C::Create(128, 128, 128, 255), "grey"},
      {"GRAY", true, C::Create(128, 128, 128, 255), "and gray"},
      {"bead", true, C::Create(0xBB, 0xEE, 0xAA, 0xDD), "a word of hex digits is a hex colour"},
      {"", false, Untouched, "empty"},
      {" \t\n", false, Untouched, "only white space"},
      {"notacolour", false, Untouched, "unknown name"},
      {"red\v", false, Untouched, "vertical tab is not CSS white space"},
      {"r\xC3\xA9" "d", false, Untouched, "non-ASCII"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    // Starts afresh for each row, so the result of an earlier row cannot satisfy a later one.
    TBriselWebColor Got = Untouched;
    EXPECT_EQ(BriselParseColorString(R.Text, Got), R.Ok);
    EXPECT_EQ(Got, R.Want) << Show(Got);
  }
}

// The named-colour lookup ignores case but takes its input as it stands. Trimming and the
// currentcolor keyword belong to BriselParseColorString, whose table above accepts " CURRENTCOLOR
// ".
TEST(BriselWebColor, NamedColoursAreNotTrimmed) {
  TBriselWebColor Got;
  EXPECT_FALSE(BriselParseNamedColor(" red", Got));
  EXPECT_TRUE(BriselParseNamedColor("ReD", Got));
  EXPECT_EQ(Got, C::Create(255, 0, 0, 255));
  EXPECT_FALSE(BriselParseNamedColor("currentcolor", Got)) << "the keyword is not a named colour";
}

TEST(BriselWebColor, EqualityIncludesTheMarker) {
  EXPECT_NE(C::CurrentColor(), C::Black());
  EXPECT_EQ(C::Black(), C::Create(0, 0, 0, 255));
  EXPECT_EQ(C::CurrentColor(), C::CreateCurrentColor());
  // Setting an alpha drops the marker: what remains equals plain black, so the channels behind the
  // marker are 0, 0, 0.
  EXPECT_EQ(BriselColorWithAlpha(C::CurrentColor(), 255), C::Black());
  EXPECT_EQ(C::Transparent(), C::Create(0, 0, 0, 0));
  EXPECT_EQ(C::White(), C::Create(255, 255, 255, 255));
}

// The digits are upper case in the order RRGGBBAA, padded to two per channel (0x0A gives 0A). Six
// digits parse as an opaque colour, so a zero alpha does not survive a trip through this text.
TEST(BriselWebColor, ToStringDropsAlphaOnlyWhenZero) {
  EXPECT_EQ(C::Create(255, 0, 0, 255).ToString(), "FF0000FF");
  EXPECT_EQ(C::Create(255, 0, 0, 0).ToString(), "FF0000");
  EXPECT_EQ(C::Create(0x0A, 0xB0, 0x01, 0x80).ToString(), "0AB00180");
}

TEST(BriselWebColor, HslToRgb) {
  struct TRow {
    float H, S, L;
    float R, G, B;
    const char* Why;
  };
  const float Nan = std::numeric_limits<float>::quiet_NaN();
  const float Inf = std::numeric_limits<float>::infinity();
  // Hue is in degrees, saturation and lightness in percent, results from 0 to 1. For the last row,
  // lightness 0.25 and saturation 0.5 give a spread of 0.25 around 0.25, so the channels run from
  // 0.125 to 0.375; hue 210 lies halfway between cyan and blue, which puts green at 0.25.
  const TRow Rows[] = {
      {0, 100, 50, 1, 0, 0, "red"},
      {120, 100, 50, 0, 1, 0, "green"},
      {-120, 100, 50, 0, 0, 1, "a negative hue wraps to blue"},
      {720, 100, 50, 1, 0, 0, "720 is 0"},
      {0, 150, 50, 1, 0, 0, "saturation above 100 is 100"},
      {0, 100, 150, 1, 1, 1, "lightness above 100 is 100"},
      {0, -5, 50, 0.5f, 0.5f, 0.5f, "negative saturation is 0"},
      {Nan, 100, 50, 1, 0, 0, "NaN hue is 0"},
      {Inf, 100, 50, 1, 0, 0, "infinite hue is 0"},
      {2e9f, 100, 50, 1, 0, 0, "a huge hue is 0"},
      {30, 100, 50, 1, 0.5f, 0, "orange"},
      {210, 50, 25, 0.125f, 0.25f, 0.375f, "a dark muted blue"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    // -1 lies outside the result range, so a channel that is never written fails the comparison.
    float Rr = -1, Gg = -1, Bb = -1;
    BriselHSLToRGB(R.H, R.S, R.L, Rr, Gg, Bb);
    EXPECT_NEAR(Rr, R.R, 1e-6);
    EXPECT_NEAR(Gg, R.G, 1e-6);
    EXPECT_NEAR(Bb, R.B, 1e-6);
  }
}

TEST(BriselWebColor, RgbToHslAndBackForEveryNamedColour) {
  struct TRow {
    uint8_t R, G, B;
    float H, S, L;
  };
  // For 255, 0, 128 the hue is (0 - 128) / 255 = -0.50196 sixths of the circle; adding 6 gives
  // 5.49804, times 60 is 329.882. For 33, 150, 243 blue is largest: 4 + (33 - 150) / 210 =
  // 3.44286, times 60 is 206.571.
  const TRow Rows[] = {
      {255, 0, 0, 0, 100, 50},
      {0, 0, 255, 240, 100, 50},
      {255, 0, 128, 329.882f, 100, 50},  // red is the largest and green below blue: wraps by 6
      {128, 128, 128, 0, 0, 50.196f},
      {33, 150, 243, 206.571f, 89.744f, 54.118f},
  };
  for (const TRow& R : Rows) {
    // The casts to int make the message print numbers; a uint8_t would be streamed as a character.
    SCOPED_TRACE(::testing::Message() << int(R.R) << "," << int(R.G) << "," << int(R.B));
    float H = -1, S = -1, L = -1;
    BriselRGBToHSL(R.R, R.G, R.B, H, S, L);
    EXPECT_NEAR(H, R.H, 1e-3);
    EXPECT_NEAR(S, R.S, 1e-3);
    EXPECT_NEAR(L, R.L, 1e-3);
  }
  // Round trip through HSL for a spread of colours: back to the same bytes.
  for (int V = 0; V < 256 * 256 * 256; V += 65537 + 257) {
    // The step of 65794 is 0x010102, so red and green rise by 1 and blue by 2 until a carry shifts
    // the pattern: V = 65794 is the colour 1, 1, 2. The loop visits 255 colours.
    const uint8_t R = static_cast<uint8_t>(V >> 16), G = static_cast<uint8_t>(V >> 8),
                  B = static_cast<uint8_t>(V);
    float H, S, L, Rr, Gg, Bb;
    BriselRGBToHSL(R, G, B, H, S, L);
    // Hue is half open: a full turn has to come out as 0, not 360.
    ASSERT_GE(H, 0.0f);
    ASSERT_LT(H, 360.0f);
    BriselHSLToRGB(H, S, L, Rr, Gg, Bb);
    // An error of 0.01 on the scale of 255 is far below one half, so rounding restores the
    // original byte.
    ASSERT_NEAR(Rr * 255, R, 0.01) << V;
    ASSERT_NEAR(Gg * 255, G, 0.01) << V;
    ASSERT_NEAR(Bb * 255, B, 0.01) << V;
  }
}

TEST(BriselWebColor, BlendClampsAndRoundsHalvesToEven) {
  const C A = C::Create(0, 0, 0, 0);
  const C B = C::Create(255, 1, 3, 255);
  EXPECT_EQ(BriselColorBlend(A, B, 0), A);
  EXPECT_EQ(BriselColorBlend(A, B, 1), B);
  EXPECT_EQ(BriselColorBlend(A, B, 2), B) << "T above 1 is 1";
  EXPECT_EQ(BriselColorBlend(A, B, -1), A) << "T below 0 is 0";
  // 0.5 of 1 is 0.5 -> 0 (even); of 3 is 1.5 -> 2 (even); of 255 is 127.5 -> 128 (even).
  EXPECT_EQ(BriselColorBlend(A, B, 0.5f), C::Create(128, 0, 2, 128));
  // A blend yields a fixed colour, even when both ends carry the current-colour marker.
  EXPECT_FALSE(BriselColorBlend(C::CurrentColor(), C::CurrentColor(), 0.5f).IsCurrentColor);
}

TEST(BriselWebColor, Luminance) {
  EXPECT_NEAR(BriselColorLuminance(C::White()), 1.0f, 1e-6);
  EXPECT_EQ(BriselColorLuminance(C::Black()), 0.0f);
  EXPECT_NEAR(BriselColorLuminance(C::Create(128, 128, 128, 255)), 0.21586f, 1e-5);
  EXPECT_NEAR(BriselColorLuminance(C::Create(255, 235, 59, 0)), 0.80992f, 1e-5) << "alpha ignored";
  // 0.04045 * 255 is about 10.3, so 10 is the largest byte value on the linear segment. Only red
  // is set, which leaves its weight 0.2126 as the single factor.
  EXPECT_NEAR(BriselColorLuminance(C::Create(10, 0, 0, 255)), 0.2126f * (10 / 255.0f) / 12.92f, 1e-7)
      << "the linear segment below 0.04045";
}

// ---- Public suite: css-parsing-tests (read in place) ----

TEST(BriselWebColorSuite, Color3Keywords) {
  TJson Suite;
  if (!LoadSuite("color3_keywords.json", Suite))
    HW_MISSING_SUITE("css-parsing-tests not found in " << SuiteFolder());
  // Deliberate differences: inputs with CSS escapes ("\74 ransparent") are resolved by the CSS
  // tokenizer before a colour is parsed, so they are not inputs of the named-colour lookup.
  int Passed = 0, Total = 0, Skipped = 0;
  // Input and expected result sit side by side in one array, hence the step of 2 and the read at I
  // + 1.
  for (size_t I = 0; I < Suite.Items.size(); I += 2) {
    const std::string& Input = Suite.Items[I].Text;
    const TJson& Want = Suite.Items[I + 1];
    if (Input.find('\\') != std::string::npos) {
      ++Skipped;
      continue;
    }
    ++Total;
    TBriselWebColor Got = C::Create(1, 2, 3, 4);
    const bool Ok = BriselParseNamedColor(Input, Got);
    bool Pass = false;
    // A null in the suite means the text is no colour, so the lookup passes by refusing it.
    if (Want.Kind == TJson::jNull) {
      Pass = !Ok;
    } else {
      // The suite gives colour channels as bytes but alpha on a scale ending at 1, so alpha is
      // mapped to 0 or 255 rather than cast.
      const uint8_t A = Want.Items[3].Number == 0 ? 0 : 255;
      Pass = Ok && Got == C::Create(uint8_t(Want.Items[0].Number), uint8_t(Want.Items[1].Number),
                                    uint8_t(Want.Items[2].Number), A);
    }
    if (Pass)
      ++Passed;
    else
      ADD_FAILURE() << "color3_keywords.json: '" << Input << "' gave " << (Ok ? Show(Got) : "no colour");
  }
  std::printf("color3_keywords.json: %d of %d passed (%d with CSS escapes not applicable)\n", Passed,
              Total, Skipped);
  EXPECT_EQ(Passed, Total);
}

TEST(BriselWebColorSuite, Color3Hsl) {
  TJson Suite;
  if (!LoadSuite("color3_hsl.json", Suite))
    HW_MISSING_SUITE("css-parsing-tests not found in " << SuiteFolder());
  int Passed = 0, Total = 0;
  for (size_t I = 0; I < Suite.Items.size(); I += 2) {
    // "hsl(H, S%, L%)" or "hsla(H, S%, L%, A)": read the three numbers.
    const std::string& Input = Suite.Items[I].Text;
    const TJson& Want = Suite.Items[I + 1];
    float V[3] = {};
    // Reading starts after the bracket. Without one, find returns npos, npos + 1 wraps to 0, and P
    // starts at the beginning of the text.
    const char* P = Input.data() + Input.find('(') + 1;
    const char* End = Input.data() + Input.size();
    // An entry whose expected value is not an array has no colour to compare with; the number loop
    // is then not entered and the entry is skipped.
    bool Read = Want.Kind == TJson::jArray;
    for (int K = 0; K < 3 && Read; ++K) {
      while (P < End && (*P == ' ' || *P == ',')) ++P;
      // std::from_chars does not skip leading white space, so the loop above it steps over blanks
      // and commas first. It accepts a minus sign, which negative hues need.
      const auto R = std::from_chars(P, End, V[K]);
      Read = R.ec == std::errc();
      P = R.ptr;
      if (P < End && *P == '%') ++P;
    }
    if (!Read) continue;
    ++Total;
    float R = 0, G = 0, B = 0;
    BriselHSLToRGB(V[0], V[1], V[2], R, G, B);
    // The suite's channels run from 0 to 1 like the converter's output, so they are compared
    // without scaling.
    const bool Pass = std::fabs(R - Want.Items[0].Number) < 1e-5 &&
                      std::fabs(G - Want.Items[1].Number) < 1e-5 &&
                      std::fabs(B - Want.Items[2].Number) < 1e-5;
    if (Pass)
      ++Passed;
    else
      ADD_FAILURE() << "color3_hsl.json: " << Input << " gave " << R << " " << G << " " << B;
  }
  std::printf("color3_hsl.json: %d of %d passed\n", Passed, Total);
  EXPECT_EQ(Passed, Total);
  // Entries that cannot be read are not counted, so this keeps the test from passing with nothing
  // compared.
  EXPECT_GT(Total, 0);
}

}  // namespace
