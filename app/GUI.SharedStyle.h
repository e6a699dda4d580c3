// The design vocabulary the program's HTML surfaces share (message boxes, status line, legend,
// about box): twenty colour tokens with a light and a dark value, exposed as CSS custom
// properties, one base style sheet that uses them, and the texts embedded in the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class TStyleToken : uint8_t {
  stAccent, stLink, stTrack, stOrange, stOrangeInk, stRed, stFillInfo, stFillGood, stFillBad, stFillDim, stChip,
  stNoteInk, stPlainBg, stPlainBd, stAttnBg, stAttnBd, stGoodBg, stGoodBd, stBadBg, stBadBd
};
inline constexpr int STYLE_TOKEN_COUNT = 20;

struct TStyleTokenDef {
  const char* Name;  // the custom property without its "--"
  uint32_t Light;    // 0xRRGGBB
  uint32_t Dark;
};

extern const TStyleTokenDef STYLETOKENS[STYLE_TOKEN_COUNT];

// Every token as a custom property of html: the light block, then the dark block inside a
// prefers-color-scheme media rule, so the view's colour scheme picks the block. Built once.
const std::string& TokenCSS();
// The rules the surfaces share (links, heads, rows with an icon, notes, bars, code).
std::string_view BaseCSS();
// The embedded text resource Name (a path under resources/data such as "icons/tray.svg", or a
// classic resource name such as "MAIN_ICON"), with
// leading and trailing characters up to the space cut; empty when there is none.
std::string ResourceText(std::string_view Name);
