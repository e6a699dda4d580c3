// Fuzzes the declaration-value readers and the style store: any bytes read as a value of every
// reader, as a declaration block, and again with an element context, never crash, and a value
// kept as tokens copies and merges cleanly. The block is also declared on a parent and a child
// element whose var() references and deferred math are then resolved, and the bytes are
// substituted as a free text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.CssParser.h"
#include "brisel/source/htmlview/Brisel.CssValues.h"
#include "brisel/source/htmlview/Brisel.Style.h"

namespace {

class TFuzzElement : public TBriselCustomPropertySource {
 public:
  explicit TFuzzElement(const TFuzzElement* Parent) : FParent(Parent) {}
  TBriselStyle Style;
  const TBriselStyle& CascadedStyle() const override { return Style; }
  const TBriselCustomPropertySource* CustomPropertyParent() const override { return FParent; }

 private:
  const TFuzzElement* FParent;
};

void ResolveOnElements(std::string_view Text) {
  TFuzzElement Parent(nullptr), Child(&Parent);
  Parent.Style.Add(Text, "parent/");
  Child.Style.Add(Text, "child/");
  Child.Style.Add("--a: var(--b) var(--b); --b: var(--c, 1px) var(--c); width: var(--a)", "");
  const TCalcContext Context{16, 16, 8, 8, 800, 600};
  for (TFuzzElement* E : {&Parent, &Child}) {
    E->Style.SubstVars(*E);
    E->Style.ResolveCalc(Context);
  }
  BriselResolveCssVars(Text, &Child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  const TBriselCssTokenList Values = BriselCssNormalizeStr(Text, cssNormComponentize | cssNormRemoveWhitespace);
  const TBriselCssToken* First = BriselTokenAt(Values, 0);

  TBriselCssLength L, X, Y, Four[4];
  TBriselCssSize Size2;
  TBriselWebColor C, Colors[4];
  std::string S;
  float Degrees = 0;
  int32_t Style = 0, Variant = 0, Keywords[4];
  size_t Pos = 0;
  BriselParseCssLength(First, L, lenLength | lenPercentage | lenNumber, "auto;none");
  BriselParseCssColor(First, C);
  ParseTextDecorationColor(First, C);
  BriselParseAngle(First, Degrees, true);
  BriselParseUrl(First, S);
  BriselParseBgPosition(Values, Pos, X, Y, true);
  Pos = 0;
  ParseBgPositionSize(Values, Pos, X, Y, Size2);
  ParseBorderHelper(Values, L, Style, C);
  Parse1234Lengths(Values, Four, lenLength | lenPercentage, "auto");
  Parse1234Keywords(Values, Keywords, BriselBorderStyleKeywords);
  Parse1234Colors(Values, Colors);
  Pos = 0;
  ParseFontStyleVariantWeight(Values, Pos, Style, Variant, L);
  ParseFontFamily(Values, 0, S);
  HasDeferredCalc(Values);

  TBriselStyle Block, Merged;
  Block.Add(Text, "");
  for (const int32_t Id : {bsid_width, bsid_margin, bsid_color, bsid_font_family, bsid_display, bsid_overflow,
                           bsid_aspect_ratio, bsid_grid_row_start, bsid_border_width}) {
    Block.AddProperty(Id, Values, "", Size % 2 != 0);
    const TCalcContext Context{16, 16, 8, 8, 800, 600};
    const TCalcContextScope Scope(Context);
    Merged.AddProperty(Id, Values, "", false);
  }
  Merged.Combine(Block);
  Merged.Combine(Merged);
  ResolveOnElements(Text);
  return 0;
}
