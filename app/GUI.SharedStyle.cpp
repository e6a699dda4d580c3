/*
 * Supplies the styling text for HTML surfaces: one colour table rendered as CSS custom properties,
 * a fixed rule sheet that reads them through var(), and trimmed embedded resources. The rules name
 * colours only by token, so a page needs the token sheet as well as the base sheet for those
 * colours to resolve.
 */
#include "app/GUI.SharedStyle.h"


#include "platform/widgets/Widgets.Resources.h"

// Rows stand in the order of TStyleToken, so a new token goes at the same position in both. A
// missing row would still compile but leave a null Name, which TokenBlock cannot turn into a
// string.
const TStyleTokenDef STYLETOKENS[STYLE_TOKEN_COUNT] = {
    {"accent", 0x4f8a00, 0x8cc63f},     {"link", 0x0070a8, 0x52bce6},       {"track", 0xe2e2e2, 0x444444},
    {"orange", 0xd45c00, 0xff9a2e},     {"orange-ink", 0xa84b00, 0xffb066}, {"red", 0xb42318, 0xf2705f},
    {"fill-info", 0x0070a8, 0x1878a6},  {"fill-good", 0x3f7f00, 0x467a00},  {"fill-bad", 0xb42318, 0xb33a30},
    {"fill-dim", 0x5f5f5f, 0x6a6a6a},   {"chip", 0xe6e6e6, 0x3c3c3c},       {"note-ink", 0x1c1c1c, 0xe8e8e8},
    {"plain-bg", 0xf5f5f5, 0x333333},   {"plain-bd", 0xd6d6d6, 0x525252},   {"attn-bg", 0xfff3e6, 0x33302d},
    {"attn-bd", 0xf5bc85, 0x9a6430},    {"good-bg", 0xebf5dd, 0x27321c},    {"good-bd", 0xb5d68c, 0x5e8a26},
    {"bad-bg", 0xfceeec, 0x382a2a},     {"bad-bd", 0xefbbb4, 0xa85550},
};

namespace {

// Fills from the last digit backwards, so leading zeros survive: 0x0070a8 gives "0070a8". Bits
// above the low 24 are dropped.
std::string Hex6(uint32_t Rgb) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string S(6, '0');
  for (int I = 5; I >= 0; --I, Rgb >>= 4) S[static_cast<size_t>(I)] = DIGITS[Rgb & 0xF];
  return S;
}

std::string TokenBlock(bool Dark) {
  std::string S = "html{";
  for (const TStyleTokenDef& T : STYLETOKENS) S += "--" + std::string(T.Name) + ":#" + Hex6(Dark ? T.Dark : T.Light) + ";";
  return S + "}";
}

// Order matters here: the border shorthand in .note resets the border colour, so .plain, .attn,
// .good and .bad must follow it to set theirs.
constexpr std::string_view BASE_CSS =
    "body{margin:0}"
    "a{color:var(--link);text-decoration:none}"
    "a:hover{text-decoration:underline}"
    ".head{display:flex;align-items:center;gap:16px}"
    ".head>img{width:64px;height:64px;flex:none}"
    ".name,.title{font-size:1.15em;font-weight:600;margin-bottom:4px}"
    ".dim,.detail{opacity:.7}"
    ".detail{margin-top:6px}"
    ".row{display:flex;gap:14px;align-items:flex-start}"
    ".row>img{width:32px;height:32px;flex:none}"
    ".row>div{flex:1;min-width:0;overflow-wrap:anywhere}"
    ".links{margin-top:8px}"
    ".links a{margin-right:20px}"
    ".note{margin-top:14px;padding:10px 14px;border:1px solid;border-radius:8px;color:var(--note-ink)}"
    ".plain{background:var(--plain-bg);border-color:var(--plain-bd)}"
    ".attn{background:var(--attn-bg);border-color:var(--attn-bd)}"
    ".good{background:var(--good-bg);border-color:var(--good-bd)}"
    ".bad{background:var(--bad-bg);border-color:var(--bad-bd)}"
    ".text{margin-top:14px}"
    ".stat{display:flex;align-items:center;gap:6px;margin-top:6px}"
    ".stat svg{display:block;flex:none;width:18px;height:18px}"
    ".stat i{width:12px}"
    ".days{display:flex;justify-content:space-between;margin-top:14px;padding:0 6px}"
    ".bar{margin:4px 6px 0;height:10px;border-radius:5px;background:var(--track);overflow:hidden}"
    ".bar div{height:10px;border-radius:5px;background:var(--accent)}"
    ".bar.orange div{background:var(--orange)}"
    "code{font-family:Consolas,Menlo,\"DejaVu Sans Mono\",\"Liberation Mono\",monospace}";

}  // namespace

const std::string& TokenCSS() {
  // Both blocks use the selector html with equal weight, so the dark one wins only because it
  // comes later.
  static const std::string CSS =
      TokenBlock(false) + "@media (prefers-color-scheme: dark){" + TokenBlock(true) + "}";
  return CSS;
}

std::string_view BaseCSS() { return BASE_CSS; }

std::string ResourceText(std::string_view Name) {
  // The cast keeps UTF-8 bytes from 0x80 up, which a signed char would make negative and the trim
  // would cut.
  std::string_view Text = ResourceData(Name);
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= ' ') Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.remove_suffix(1);
  return std::string(Text);
}
