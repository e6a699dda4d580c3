// Transform parsing for the computed style: transform and transform-origin arrive as declared
// text and become a list of 2D operations and two origin lengths, which layout and painting turn
// into a matrix. The parsers read plain text, not CSS tokens, and are lenient: a function they
// do not know is skipped and a number they cannot read counts as 0. The z parts of the 3D forms
// are dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brisel/source/common/Brisel.CssLength.h"

// Kind values of TBriselTransformOp.
inline constexpr uint8_t BriselTransformTranslate = 0;
inline constexpr uint8_t BriselTransformScale = 1;
inline constexpr uint8_t BriselTransformRotate = 2;
inline constexpr uint8_t BriselTransformSkew = 3;
inline constexpr uint8_t BriselTransformMatrix = 4;

// One transform function. Values a kind does not use are 0.
//   translate: TranslateX, TranslateY (0 px when not given)
//   scale:     M[0] = x factor, M[1] = y factor
//   rotate:    M[0] = angle in degrees, clockwise
//   skew:      M[0] = x angle, M[1] = y angle, in degrees
//   matrix:    M[0..5] = a, b, c, d, e, f
struct TBriselTransformOp {
  uint8_t Kind = 0;
  TBriselCssLength TranslateX;
  TBriselCssLength TranslateY;
  float M[6] = {0, 0, 0, 0, 0, 0};
};

using TBriselTransformOps = std::vector<TBriselTransformOp>;  // in the order of the text
using TBriselArgArray = std::vector<std::string>;             // the arguments of one function

// S trimmed of bytes below 33, read as a decimal number in full; ".5", "-.5" and "+.5" are
// accepted. False (and Value 0) for an empty, partial or out-of-range number.
bool ParseLenientFloat(std::string_view S, float& Value);
// "12.5E-3px " gives "12.5E-3" and "px": sign, digits and dots, then an exponent only when a
// digit follows the e (so em and ex stay units); the unit is lower-cased and trimmed.
void SplitNumberUnit(std::string_view S, std::string& Number, std::string& Unit);
// A length in any CSS unit; no unit, an unknown unit and an unreadable number give px (0 px).
TBriselCssLength ParseTransformLen(std::string_view S);
// The number, or 0 when it does not read.
float ParseTransformNumber(std::string_view S);
// Degrees from deg, rad, turn or grad (no unit or an unknown one: degrees); 0 when the number
// does not read or the result overflows.
float ParseTransformAngle(std::string_view S);
// The arguments of a function: cut at top-level commas, each trimmed, empty ones dropped.
TBriselArgArray SplitTransformArgs(std::string_view S);
// The operations of a transform text such as "translate(10px) rotate(45deg)", case-insensitive.
TBriselTransformOps ParseTransformOps(std::string_view S);
// left/top 0 %, right/bottom 100 %, center 50 %, anything else a length.
TBriselCssLength ParseOriginComponent(std::string_view Word);
// A transform-origin text: 50 % 50 % by default; one keyword or length, or two in either order
// when keywords show which is vertical; a third value (z) is ignored.
void ParseTransformOrigin(std::string_view S, TBriselCssLength& X, TBriselCssLength& Y);
