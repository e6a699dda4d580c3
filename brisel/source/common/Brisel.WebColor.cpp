/*
 * Turns CSS colour text into RGBA bytes and does arithmetic on the resulting colours. Text goes
 * through BriselParseColorString, which trims it, tests for the currentcolor keyword, then tries
 * the hexadecimal form and last a binary search in a sorted constant table. The parsers assign
 * their output just before returning true, so a failed attempt leaves the caller's colour as it
 * was and the next form can be tried. The HSL, blending and luminance functions work in floating
 * point and clamp or normalise their input first. The functions share no mutable state and can be
 * called in any order.
 */
#include "brisel/source/common/Brisel.WebColor.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "brisel/source/common/Brisel.Utils.h"

namespace {

struct TNamedColor {
  std::string_view Name;
  uint32_t RGBA;  // 0xRRGGBBAA
};

// "transparent" and the 148 named colours of CSS Color Module Level 4, sorted by name for a
// binary search. Each name appears once.
constexpr TNamedColor NAMED_COLORS[] = {
    {"aliceblue", 0xF0F8FFFF},
    {"antiquewhite", 0xFAEBD7FF},
    {"aqua", 0x00FFFFFF},
    {"aquamarine", 0x7FFFD4FF},
    {"azure", 0xF0FFFFFF},
    {"beige", 0xF5F5DCFF},
    {"bisque", 0xFFE4C4FF},
    {"black", 0x000000FF},
    {"blanchedalmond", 0xFFEBCDFF},
    {"blue", 0x0000FFFF},
    {"blueviolet", 0x8A2BE2FF},
    {"brown", 0xA52A2AFF},
    {"burlywood", 0xDEB887FF},
    {"cadetblue", 0x5F9EA0FF},
    {"chartreuse", 0x7FFF00FF},
    {"chocolate", 0xD2691EFF},
    {"coral", 0xFF7F50FF},
    {"cornflowerblue", 0x6495EDFF},
    {"cornsilk", 0xFFF8DCFF},
    {"crimson", 0xDC143CFF},
    {"cyan", 0x00FFFFFF},
    {"darkblue", 0x00008BFF},
    {"darkcyan", 0x008B8BFF},
    {"darkgoldenrod", 0xB8860BFF},
    {"darkgray", 0xA9A9A9FF},
    {"darkgreen", 0x006400FF},
    {"darkgrey", 0xA9A9A9FF},
    {"darkkhaki", 0xBDB76BFF},
    {"darkmagenta", 0x8B008BFF},
    {"darkolivegreen", 0x556B2FFF},
    {"darkorange", 0xFF8C00FF},
    {"darkorchid", 0x9932CCFF},
    {"darkred", 0x8B0000FF},
    {"darksalmon", 0xE9967AFF},
    {"darkseagreen", 0x8FBC8FFF},
    {"darkslateblue", 0x483D8BFF},
    {"darkslategray", 0x2F4F4FFF},
    {"darkslategrey", 0x2F4F4FFF},
    {"darkturquoise", 0x00CED1FF},
    {"darkviolet", 0x9400D3FF},
    {"deeppink", 0xFF1493FF},
    {"deepskyblue", 0x00BFFFFF},
    {"dimgray", 0x696969FF},
    {"dimgrey", 0x696969FF},
    {"dodgerblue", 0x1E90FFFF},
    {"firebrick", 0xB22222FF},
    {"floralwhite", 0xFFFAF0FF},
    {"forestgreen", 0x228B22FF},
    {"fuchsia", 0xFF00FFFF},
    {"gainsboro", 0xDCDCDCFF},
    {"ghostwhite", 0xF8F8FFFF},
    {"gold", 0xFFD700FF},
    {"goldenrod", 0xDAA520FF},
    {"gray", 0x808080FF},
    {"green", 0x008000FF},
    {"greenyellow", 0xADFF2FFF},
    {"grey", 0x808080FF},
    {"honeydew", 0xF0FFF0FF},
    {"hotpink", 0xFF69B4FF},
    {"indianred", 0xCD5C5CFF},
    {"indigo", 0x4B0082FF},
    {"ivory", 0xFFFFF0FF},
    {"khaki", 0xF0E68CFF},
    {"lavender", 0xE6E6FAFF},
    {"lavenderblush", 0xFFF0F5FF},
    {"lawngreen", 0x7CFC00FF},
    {"lemonchiffon", 0xFFFACDFF},
    {"lightblue", 0xADD8E6FF},
    {"lightcoral", 0xF08080FF},
    {"lightcyan", 0xE0FFFFFF},
    {"lightgoldenrodyellow", 0xFAFAD2FF},
    {"lightgray", 0xD3D3D3FF},
    {"lightgreen", 0x90EE90FF},
    {"lightgrey", 0xD3D3D3FF},
    {"lightpink", 0xFFB6C1FF},
    {"lightsalmon", 0xFFA07AFF},
    {"lightseagreen", 0x20B2AAFF},
    {"lightskyblue", 0x87CEFAFF},
    {"lightslategray", 0x778899FF},
    {"lightslategrey", 0x778899FF},
    {"lightsteelblue", 0xB0C4DEFF},
    {"lightyellow", 0xFFFFE0FF},
    {"lime", 0x00FF00FF},
    {"limegreen", 0x32CD32FF},
    {"linen", 0xFAF0E6FF},
    {"magenta", 0xFF00FFFF},
    {"maroon", 0x800000FF},
    {"mediumaquamarine", 0x66CDAAFF},
    {"mediumblue", 0x0000CDFF},
    {"mediumorchid", 0xBA55D3FF},
    {"mediumpurple", 0x9370DBFF},
    {"mediumseagreen", 0x3CB371FF},
    {"mediumslateblue", 0x7B68EEFF},
    {"mediumspringgreen", 0x00FA9AFF},
    {"mediumturquoise", 0x48D1CCFF},
    {"mediumvioletred", 0xC71585FF},
    {"midnightblue", 0x191970FF},
    {"mintcream", 0xF5FFFAFF},
    {"mistyrose", 0xFFE4E1FF},
    {"moccasin", 0xFFE4B5FF},
    {"navajowhite", 0xFFDEADFF},
    {"navy", 0x000080FF},
    {"oldlace", 0xFDF5E6FF},
    {"olive", 0x808000FF},
    {"olivedrab", 0x6B8E23FF},
    {"orange", 0xFFA500FF},
    {"orangered", 0xFF4500FF},
    {"orchid", 0xDA70D6FF},
    {"palegoldenrod", 0xEEE8AAFF},
    {"palegreen", 0x98FB98FF},
    {"paleturquoise", 0xAFEEEEFF},
    {"palevioletred", 0xDB7093FF},
    {"papayawhip", 0xFFEFD5FF},
    {"peachpuff", 0xFFDAB9FF},
    {"peru", 0xCD853FFF},
    {"pink", 0xFFC0CBFF},
    {"plum", 0xDDA0DDFF},
    {"powderblue", 0xB0E0E6FF},
    {"purple", 0x800080FF},
    {"rebeccapurple", 0x663399FF},
    {"red", 0xFF0000FF},
    {"rosybrown", 0xBC8F8FFF},
    {"royalblue", 0x4169E1FF},
    {"saddlebrown", 0x8B4513FF},
    {"salmon", 0xFA8072FF},
    {"sandybrown", 0xF4A460FF},
    {"seagreen", 0x2E8B57FF},
    {"seashell", 0xFFF5EEFF},
    {"sienna", 0xA0522DFF},
    {"silver", 0xC0C0C0FF},
    {"skyblue", 0x87CEEBFF},
    {"slateblue", 0x6A5ACDFF},
    {"slategray", 0x708090FF},
    {"slategrey", 0x708090FF},
    {"snow", 0xFFFAFAFF},
    {"springgreen", 0x00FF7FFF},
    {"steelblue", 0x4682B4FF},
    {"tan", 0xD2B48CFF},
    {"teal", 0x008080FF},
    {"thistle", 0xD8BFD8FF},
    {"tomato", 0xFF6347FF},
    {"transparent", 0x00000000},
    {"turquoise", 0x40E0D0FF},
    {"violet", 0xEE82EEFF},
    {"wheat", 0xF5DEB3FF},
    {"white", 0xFFFFFFFF},
    {"whitesmoke", 0xF5F5F5FF},
    {"yellow", 0xFFFF00FF},
    {"yellowgreen", 0x9ACD32FF},
};
constexpr size_t NAMED_COLOR_COUNT = sizeof(NAMED_COLORS) / sizeof(NAMED_COLORS[0]);
// Catches a row lost or added by accident at compile time; a deliberate change to the table has to
// change this number too.
static_assert(NAMED_COLOR_COUNT == 149, "transparent and the 148 CSS named colours");
// BriselParseNamedColor searches with lower_bound, which finds names reliably only in this order.
// A row put in the wrong place stops the build instead of making some names unfindable.
static_assert(std::is_sorted(std::begin(NAMED_COLORS), std::end(NAMED_COLORS),
                             [](const TNamedColor& A, const TNamedColor& B) { return A.Name < B.Name; }),
              "the named colours are sorted and searched by name");

// Returns 0..15, or -1 for a character that is no hexadecimal digit, so that the caller can tell a
// bad character from the digit 0. For 'b' the result is 1 + 10 = 11.
int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

uint8_t RoundToByte(float V) {
  const float R = std::nearbyint(V);
  if (!(R >= 0.0f)) return 0;  // also NaN
  if (R >= 255.0f) return 255;
  return static_cast<uint8_t>(R);
}

// A NaN fails both comparisons and comes back unchanged, so a caller that may hold one has to
// replace it first, as BriselColorBlend does.
float Clamp01(float V) { return V < 0.0f ? 0.0f : (V > 1.0f ? 1.0f : V); }

// Undoes the sRGB transfer curve. Channel 10 is 0.0392, below the threshold, and takes the
// straight part (about 0.0030); channel 11 is 0.0431 and takes the power curve.
float Linearise(uint8_t Channel) {
  const double V = Channel / 255.0;
  return static_cast<float>(V <= 0.04045 ? V / 12.92 : std::pow((V + 0.055) / 1.055, 2.4));
}

}  // namespace

std::string TBriselWebColor::ToString() const {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string Out;
  // Writes the high nibble first and keeps leading zeros, so 10 comes out as 0A and the channels
  // stay two characters wide.
  const auto Put = [&](uint8_t V) {
    Out += HEX[V >> 4];
    Out += HEX[V & 15];
  };
  Put(R);
  Put(G);
  Put(B);
  if (A != 0) Put(A);
  return Out;
}

bool BriselParseColorString(std::string_view S, TBriselWebColor& C) {
  const std::string T = BriselTrim(S, " \n\r\t\f");
  if (T.empty()) return false;
  // The keyword is no entry of the colour table, since its value carries the marker as well as
  // channels, so it needs a test of its own.
  if (BriselEqualI(T, "currentcolor")) {
    C = TBriselWebColor::CurrentColor();
    return true;
  }
  // Digits are accepted without "#", so a bare word such as fade is read here as four digits and
  // does not reach the name search.
  if (BriselParseHashColorString(T, C)) return true;
  return BriselParseNamedColor(T, C);
}

bool BriselParseHashColorString(std::string_view S, TBriselWebColor& C) {
  std::string_view Digits = S;
  // Drops a single "#". In ##fff the second one is left among the digits, where HexValue rejects
  // it.
  if (!Digits.empty() && Digits.front() == '#') Digits.remove_prefix(1);
  const size_t N = Digits.size();
  // Checked before the loop, which keeps the index inside the eight elements of V.
  if (N != 3 && N != 4 && N != 6 && N != 8) return false;
  int V[8] = {};
  for (size_t I = 0; I < N; ++I) {
    V[I] = HexValue(Digits[I]);
    if (V[I] < 0) return false;
  }
  TBriselWebColor Out;
  if (N <= 4) {
    // A single digit stands for itself doubled, which is a multiplication by 17: f gives 15 * 17 =
    // 255 and 8 gives 136, or 0x88.
    Out = TBriselWebColor::Create(static_cast<uint8_t>(V[0] * 17), static_cast<uint8_t>(V[1] * 17),
                                  static_cast<uint8_t>(V[2] * 17),
                                  N == 4 ? static_cast<uint8_t>(V[3] * 17) : 255);
  } else {
    // Joins two digits with the high one first: 8 and 0 give 8 * 16 + 0 = 128.
    const auto Pair = [&](int I) { return static_cast<uint8_t>(V[I] * 16 + V[I + 1]); };
    Out = TBriselWebColor::Create(Pair(0), Pair(2), Pair(4), N == 8 ? Pair(6) : 255);
  }
  C = Out;
  return true;
}

bool BriselParseNamedColor(std::string_view S, TBriselWebColor& C) {
  // The table is in lower case and is compared byte by byte, so the key has to be folded before
  // the search.
  const std::string Lower = BriselLowerCase(std::string(S));
  const auto* End = NAMED_COLORS + NAMED_COLOR_COUNT;
  const auto* It = std::lower_bound(NAMED_COLORS, End, std::string_view(Lower),
                                    [](const TNamedColor& E, std::string_view Key) { return E.Name < Key; });
  // lower_bound yields the first entry not less than the key, which may be another name: grez
  // lands on honeydew. The equality test turns that into a miss.
  if (It == End || It->Name != Lower) return false;
  // The casts keep the low 8 bits of each shifted value, so 0xFF7F50FF splits into FF, 7F, 50 and
  // FF.
  C = TBriselWebColor::Create(static_cast<uint8_t>(It->RGBA >> 24), static_cast<uint8_t>(It->RGBA >> 16),
                              static_cast<uint8_t>(It->RGBA >> 8), static_cast<uint8_t>(It->RGBA));
  return true;
}

void BriselHSLToRGB(float H, float S, float L, float& R, float& G, float& B) {
  // The magnitude test also catches the infinities, for which the wrapping below would give NaN.
  if (std::isnan(H) || std::fabs(H) > 1e9f) H = 0.0f;
  // Wraps the hue into one turn, for negative angles too: -90 becomes -90 + 360 = 270.
  H = H - std::floor(H / 360.0f) * 360.0f;
  if (H < 0.0f) H += 360.0f;
  const float Sat = Clamp01(S / 100.0f);
  const float Light = Clamp01(L / 100.0f);
  const float A = Sat * std::min(Light, 1.0f - Light);
  // One formula serves the three channels, shifted along a hue circle of 12 steps by N. For H 0, S
  // 100, L 50, A is 0.5: N = 0 gives 0.5 + 0.5 = 1, while N = 8 and N = 4 give 0.5 - 0.5 = 0,
  // which is pure red.
  const auto Channel = [&](float N) {
    float K = N + H / 30.0f;
    K = K - std::floor(K / 12.0f) * 12.0f;
    return Light - A * std::max(-1.0f, std::min({K - 3.0f, 9.0f - K, 1.0f}));
  };
  R = Channel(0.0f);
  G = Channel(8.0f);
  B = Channel(4.0f);
}

void BriselRGBToHSL(uint8_t R, uint8_t G, uint8_t B, float& H, float& S, float& L) {
  const float R1 = R / 255.0f, G1 = G / 255.0f, B1 = B / 255.0f;
  const float Max = std::max({R1, G1, B1});
  const float Min = std::min({R1, G1, B1});
  L = (Max + Min) / 2.0f;
  // A grey has no hue, and D would be 0 in the divisions below. This branch also takes black and
  // white, for which the saturation divisor would be 0.
  if (Max == Min) {
    H = 0.0f;
    S = 0.0f;
  } else {
    const float D = Max - Min;
    S = L <= 0.5f ? D / (Max + Min) : D / (2.0f - Max - Min);
    // Comparing floats for equality works because Max is a copy of one of the three. The hue is
    // counted in sixths of a turn; adding 6 when green is below blue keeps it from going negative:
    // (255, 0, 128) gives -0.502 + 6 = 5.498, about 330 degrees.
    if (Max == R1)
      H = (G1 - B1) / D + (G1 < B1 ? 6.0f : 0.0f);
    else if (Max == G1)
      H = (B1 - R1) / D + 2.0f;
    else
      H = (R1 - G1) / D + 4.0f;
    H *= 60.0f;
  }
  S *= 100.0f;
  L *= 100.0f;
}

TBriselWebColor BriselColorBlend(TBriselWebColor C1, TBriselWebColor C2, float T) {
  // Has to come before Clamp01, which lets NaN through; a NaN factor thus returns the channels of
  // C1.
  if (std::isnan(T)) T = 0.0f;
  T = Clamp01(T);
  // Subtracts as floats, so the difference may be negative. From 0 to 255 with T 0.5 the result is
  // 127.5, which rounds to 128.
  const auto Mix = [T](uint8_t X, uint8_t Y) {
    return RoundToByte(static_cast<float>(X) + (static_cast<float>(Y) - static_cast<float>(X)) * T);
  };
  return TBriselWebColor::Create(Mix(C1.R, C2.R), Mix(C1.G, C2.G), Mix(C1.B, C2.B), Mix(C1.A, C2.A));
}

float BriselColorLuminance(TBriselWebColor C) {
  // The three weights add up to 1, so white gives 1 within float rounding and black gives 0.
  return 0.2126f * Linearise(C.R) + 0.7152f * Linearise(C.G) + 0.0722f * Linearise(C.B);
}

TBriselWebColor BriselColorWithAlpha(TBriselWebColor C, uint8_t A) {
  return TBriselWebColor::Create(C.R, C.G, C.B, A);
}
