#include "brisel/source/htmlview/Brisel.Style.h"

#include <algorithm>
#include <utility>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.CssParser.h"
#include "brisel/source/htmlview/Brisel.CssValues.h"

// --- TBriselPropertyValue ---

TBriselPropertyValue::TBriselPropertyValue(const TBriselPropertyValue& Other)
    : Kind(Other.Kind),
      Important(Other.Important),
      HasVar(Other.HasVar),
      DeferredCalc(Other.DeferredCalc),
      Order(Other.Order),
      IntValue(Other.IntValue),
      FloatValue(Other.FloatValue),
      LengthValue(Other.LengthValue),
      ColorValue(Other.ColorValue),
      StrValue(Other.StrValue),
      IntVec(Other.IntVec),
      LengthVec(Other.LengthVec),
      StringVec(Other.StringVec),
      SizeVec(Other.SizeVec) {
  BriselCssTokenListCopy(Other.TokenVec, TokenVec);
}

TBriselPropertyValue& TBriselPropertyValue::operator=(const TBriselPropertyValue& Other) {
  if (this != &Other) *this = TBriselPropertyValue(Other);
  return *this;
}

namespace {

TBriselPropertyValue MakeValue(TBriselPropertyValueKind Kind, bool Important) {
  TBriselPropertyValue V;
  V.Kind = Kind;
  V.Important = Important;
  return V;
}

}  // namespace

TBriselPropertyValue TBriselPropertyValue::Inherit(bool Important) {
  return MakeValue(TBriselPropertyValueKind::pvkInherit, Important);
}

TBriselPropertyValue TBriselPropertyValue::FromInt(int32_t Value, bool Important) {
  TBriselPropertyValue V = MakeValue(TBriselPropertyValueKind::pvkInt, Important);
  V.IntValue = Value;
  return V;
}

TBriselPropertyValue TBriselPropertyValue::FromIntVec(std::vector<int32_t> List, bool Important) {
  TBriselPropertyValue V = MakeValue(TBriselPropertyValueKind::pvkIntVec, Important);
  V.IntVec = std::move(List);
  return V;
}

TBriselPropertyValue TBriselPropertyValue::FromLength(const TBriselCssLength& Value, bool Important) {
  TBriselPropertyValue V = MakeValue(TBriselPropertyValueKind::pvkLength, Important);
  V.LengthValue = Value;
  return V;
}

TBriselPropertyValue TBriselPropertyValue::FromLengthVec(std::vector<TBriselCssLength> List, bool Important) {
  TBriselPropertyValue V = MakeValue(TBriselPropertyValueKind::pvkLengthVec, Important);
  V.LengthVec = std::move(List);
  return V;
}

TBriselPropertyValue TBriselPropertyValue::FromFloat(float Value, bool Important) {
  TBriselPropertyValue V = MakeValue(TBriselPropertyValueKind::pvkFloat, Important);
  V.FloatValue = Value;
  return V;
}

TBriselPropertyValue TBriselPropertyValue::FromColor(TBriselWebColor Value, bool Important) {
  TBriselPropertyValue V = MakeValue(TBriselPropertyValueKind::pvkColor, Important);
  V.ColorValue = Value;
  return V;
}

TBriselPropertyValue TBriselPropertyValue::FromString(std::string Value, bool Important) {
  TBriselPropertyValue V = MakeValue(TBriselPropertyValueKind::pvkString, Important);
  V.StrValue = std::move(Value);
  return V;
}

TBriselPropertyValue TBriselPropertyValue::FromStringVec(std::vector<std::string> List, bool Important) {
  TBriselPropertyValue V = MakeValue(TBriselPropertyValueKind::pvkStringVec, Important);
  V.StringVec = std::move(List);
  return V;
}

TBriselPropertyValue TBriselPropertyValue::FromSizeVec(std::vector<TBriselCssSize> List, bool Important) {
  TBriselPropertyValue V = MakeValue(TBriselPropertyValueKind::pvkSizeVec, Important);
  V.SizeVec = std::move(List);
  return V;
}

TBriselPropertyValue TBriselPropertyValue::FromTokenVec(TBriselCssTokenList List, bool Important, bool HasVar) {
  TBriselPropertyValue V = MakeValue(TBriselPropertyValueKind::pvkTokenVec, Important);
  V.TokenVec = std::move(List);
  V.HasVar = HasVar;
  return V;
}

void TBriselPropertyValue::FreeOwnedObjects() {
  std::vector<int32_t>().swap(IntVec);
  std::vector<TBriselCssLength>().swap(LengthVec);
  std::vector<std::string>().swap(StringVec);
  std::vector<TBriselCssSize>().swap(SizeVec);
  TBriselCssTokenList().swap(TokenVec);
}

// --- keyword lists and shorthands ---

namespace {

using TValidValuesMap = std::unordered_map<int32_t, std::string_view>;

const TValidValuesMap& ValidValuesMap() {
  static const TValidValuesMap Map = [] {
    constexpr std::string_view BorderStyle = "none;hidden;dotted;dashed;solid;double;groove;ridge;inset;outset";
    constexpr std::string_view Box = "border-box;padding-box;content-box";
    constexpr std::string_view Overflow = "visible;hidden;scroll;auto;no-display;no-content";
    constexpr std::string_view SelfAlign = "auto;normal;stretch;baseline;center;start;end;self-start;self-end;flex-start;flex-end";
    return TValidValuesMap{
        {bsid_background_repeat, "repeat;repeat-x;repeat-y;no-repeat"},
        {bsid_background_origin, Box},
        {bsid_background_clip, Box},
        {bsid_background_attachment, "scroll;fixed"},
        {bsid_border_top_style, BorderStyle},
        {bsid_border_right_style, BorderStyle},
        {bsid_border_bottom_style, BorderStyle},
        {bsid_border_left_style, BorderStyle},
        {bsid_list_style_type,
         "none;circle;disc;square;armenian;cjk-ideographic;decimal;decimal-leading-zero;georgian;hebrew;hiragana;"
         "hiragana-iroha;katakana;katakana-iroha;lower-alpha;lower-greek;lower-latin;lower-roman;upper-alpha;"
         "upper-latin;upper-roman"},
        {bsid_list_style_position, "inside;outside"},
        {bsid_font_style, "normal;italic"},
        {bsid_font_variant, "normal;small-caps;all-small-caps;petite-caps;all-petite-caps;unicase;titling-caps"},
        {bsid_font_weight, "normal;bold;bolder;lighter"},
        {bsid_text_decoration_style, "solid;double;dotted;dashed;wavy"},
        {bsid_text_emphasis_position, "over;under;left;right"},
        {bsid_white_space, "normal;nowrap;pre;pre-line;pre-wrap"},
        {bsid_text_align, "left;right;center;justify;-webkit-center;-webkit-left;-webkit-right"},
        {bsid_vertical_align, "baseline;sub;super;top;text-top;middle;bottom;text-bottom"},
        {bsid_position, "static;relative;absolute;fixed;sticky"},
        {bsid_overflow, Overflow},
        {bsid_overflow_x, Overflow},
        {bsid_display,
         "none;block;inline;inline-block;inline-table;list-item;table;table-caption;table-cell;table-column;"
         "table-column-group;table-footer-group;table-header-group;table-row;table-row-group;inline-text;flex;"
         "inline-flex;grid;inline-grid;flow-root"},
        {bsid_visibility, "visible;hidden;collapse"},
        {bsid_user_select, "auto;text;none;all"},
        {bsid_appearance,
         "none;auto;menulist-button;textfield;button;checkbox;listbox;menulist;meter;progress-bar;push-button;radio;"
         "searchfield;slider-horizontal;square-button;textarea"},
        {bsid_box_sizing, "content-box;border-box"},
        {bsid_float, "none;left;right"},
        {bsid_clear, "none;left;right;both"},
        {bsid_border_collapse, "collapse;separate"},
        {bsid_table_layout, "auto;fixed"},
        {bsid_text_transform, "none;capitalize;uppercase;lowercase"},
        {bsid_flex_direction, "row;row-reverse;column;column-reverse"},
        {bsid_flex_wrap, "nowrap;wrap;wrap-reverse"},
        {bsid_justify_content,
         "normal;flex-start;flex-end;center;space-between;space-around;start;end;left;right;space-evenly;stretch"},
        {bsid_align_items, SelfAlign},
        {bsid_align_self, SelfAlign},
        {bsid_justify_items, SelfAlign},
        {bsid_justify_self, SelfAlign},
        {bsid_align_content, "flex-start;start;flex-end;end;center;space-between;space-around;stretch;space-evenly"},
        {bsid_caption_side, "top;bottom"},
        {bsid_overflow_wrap, "normal;break-word;anywhere"},
    };
  }();
  return Map;
}

using TShorthandMap = std::unordered_map<int32_t, std::vector<int32_t>>;

const TShorthandMap& ShorthandMap() {
  static const TShorthandMap Map = [] {
    TShorthandMap M{
        {bsid_font, {bsid_font_style, bsid_font_variant, bsid_font_weight, bsid_font_size, bsid_line_height, bsid_font_family}},
        {bsid_background,
         {bsid_background_color, bsid_background_position_x, bsid_background_position_y, bsid_background_repeat,
          bsid_background_attachment, bsid_background_image, bsid_background_size, bsid_background_origin,
          bsid_background_clip}},
        {bsid_list_style, {bsid_list_style_image, bsid_list_style_image_baseurl, bsid_list_style_position, bsid_list_style_type}},
        {bsid_margin, {bsid_margin_top, bsid_margin_right, bsid_margin_bottom, bsid_margin_left}},
        {bsid_padding, {bsid_padding_top, bsid_padding_right, bsid_padding_bottom, bsid_padding_left}},
        {bsid_border_width, {bsid_border_top_width, bsid_border_right_width, bsid_border_bottom_width, bsid_border_left_width}},
        {bsid_border_style, {bsid_border_top_style, bsid_border_right_style, bsid_border_bottom_style, bsid_border_left_style}},
        {bsid_border_color, {bsid_border_top_color, bsid_border_right_color, bsid_border_bottom_color, bsid_border_left_color}},
        {bsid_border_top, {bsid_border_top_width, bsid_border_top_style, bsid_border_top_color}},
        {bsid_border_right, {bsid_border_right_width, bsid_border_right_style, bsid_border_right_color}},
        {bsid_border_bottom, {bsid_border_bottom_width, bsid_border_bottom_style, bsid_border_bottom_color}},
        {bsid_border_left, {bsid_border_left_width, bsid_border_left_style, bsid_border_left_color}},
        {bsid_flex, {bsid_flex_grow, bsid_flex_shrink, bsid_flex_basis}},
        {bsid_flex_flow, {bsid_flex_direction, bsid_flex_wrap}},
        {bsid_gap, {bsid_row_gap, bsid_column_gap}},
        {bsid_grid_column, {bsid_grid_column_start, bsid_grid_column_end}},
        {bsid_grid_row, {bsid_grid_row_start, bsid_grid_row_end}},
        {bsid_outline, {bsid_outline_width, bsid_outline_style, bsid_outline_color}},
        {bsid_text_decoration,
         {bsid_text_decoration_color, bsid_text_decoration_line, bsid_text_decoration_style, bsid_text_decoration_thickness}},
        {bsid_text_emphasis, {bsid_text_emphasis_style, bsid_text_emphasis_color}},
    };
    // border: the four widths, then the four styles, then the four colours.
    std::vector<int32_t>& Border = M[bsid_border];
    for (const int32_t Shorthand : {bsid_border_width, bsid_border_style, bsid_border_color})
      Border.insert(Border.end(), M[Shorthand].begin(), M[Shorthand].end());
    return M;
  }();
  return Map;
}

}  // namespace

std::string_view BriselGetValidValues(int32_t PropId) {
  const TValidValuesMap& Map = ValidValuesMap();
  const auto It = Map.find(PropId);
  return It == Map.end() ? std::string_view() : It->second;
}

std::string BriselCanonicalPropertyName(std::string_view Name) {
  if (Name == "-webkit-user-select" || Name == "-moz-user-select" || Name == "-ms-user-select") return "user-select";
  return std::string(Name);
}

std::span<const int32_t> BriselShorthandLonghands(int32_t PropId) {
  const TShorthandMap& Map = ShorthandMap();
  const auto It = Map.find(PropId);
  return It == Map.end() ? std::span<const int32_t>() : std::span<const int32_t>(It->second);
}

// --- TBriselStyle: storing ---

void TBriselStyle::Clear() {
  Values.clear();
  Counter = 0;
  HasVarValues = false;
  HasDeferredCalcValues = false;
}

const TBriselPropertyValue& TBriselStyle::GetProperty(int32_t PropId) const {
  static const TBriselPropertyValue None;
  const auto It = Values.find(PropId);
  return It == Values.end() ? None : It->second;
}

void TBriselStyle::StoreProperty(int32_t PropId, TBriselPropertyValue Value, int32_t Order) {
  Value.Order = Order;
  HasVarValues = HasVarValues || Value.HasVar;
  HasDeferredCalcValues = HasDeferredCalcValues || Value.DeferredCalc;
  const auto [It, Added] = Values.try_emplace(PropId);
  if (!Added) {
    const TBriselPropertyValue& Stored = It->second;
    if (Stored.Important && !Value.Important) return;
    if (Stored.Important == Value.Important && Stored.Order > Order) return;
  }
  It->second = std::move(Value);
}

void TBriselStyle::AddParsedProperty(int32_t PropId, TBriselPropertyValue Value) {
  if (FixedOrder != 0) {
    StoreProperty(PropId, std::move(Value), FixedOrder);
  } else {
    ++Counter;
    StoreProperty(PropId, std::move(Value), Counter);
  }
}

void TBriselStyle::Combine(const TBriselStyle& Other) {
  const int32_t Base = Counter;
  for (const auto& [Id, Value] : Other.Values) StoreProperty(Id, Value.Clone(), Base + Value.Order);
  Counter += Other.Counter;
}

void TBriselStyle::InheritProperty(int32_t PropId, bool Important) {
  const std::span<const int32_t> Longhands = BriselShorthandLonghands(PropId);
  if (Longhands.empty()) {
    AddParsedProperty(PropId, TBriselPropertyValue::Inherit(Important));
    return;
  }
  for (const int32_t Id : Longhands) AddParsedProperty(Id, TBriselPropertyValue::Inherit(Important));
}

void TBriselStyle::AddLengthProperty(int32_t PropId, const TBriselCssToken* Token, std::string_view Keywords,
                                     uint32_t Options, bool Important) {
  TBriselCssLength L;
  if (BriselParseCssLength(Token, L, Options, Keywords)) AddParsedProperty(PropId, TBriselPropertyValue::FromLength(L, Important));
}

template <typename T, typename TMake>
void TBriselStyle::AddFour(int32_t FirstId, std::span<const T> Values4, bool Important, const TMake& Make) {
  const size_t N = Values4.size();
  if (N < 1 || N > 4) return;
  const size_t Pick[4] = {0, N > 1 ? 1u : 0u, 2 * (N / 3), N / 2 + N / 4};
  for (int32_t Side = 0; Side < 4; ++Side) AddParsedProperty(FirstId + Side, Make(Values4[Pick[Side]], Important));
}

void TBriselStyle::AddFourLengths(int32_t FirstId, std::span<const TBriselCssLength> Values4, bool Important) {
  AddFour(FirstId, Values4, Important, TBriselPropertyValue::FromLength);
}

void TBriselStyle::AddFourInts(int32_t FirstId, std::span<const int32_t> Values4, bool Important) {
  AddFour(FirstId, Values4, Important, TBriselPropertyValue::FromInt);
}

void TBriselStyle::AddFourColors(int32_t FirstId, std::span<const TBriselWebColor> Values4, bool Important) {
  AddFour(FirstId, Values4, Important, TBriselPropertyValue::FromColor);
}

// --- TBriselStyle: reading declarations ---

void TBriselStyle::Add(std::string_view Css, std::string_view BaseUrl) {
  const TBriselCssTokenList Tokens = BriselCssNormalizeStr(Css, cssNormComponentize);
  Add(TBriselCssTokens(Tokens), BaseUrl);
}

void TBriselStyle::Add(TBriselCssTokens Tokens, std::string_view BaseUrl) {
  TBriselCssRawDeclarationList Declarations;
  TBriselCssRawRuleList Nested;
  BriselCssParseStyleBlockContents(Tokens, Declarations, Nested);
  for (TBriselCssRawDeclaration& D : Declarations) {
    BriselCssRemoveWhitespace(D.Value);
    const bool Custom = D.Name.size() >= 2 && D.Name.compare(0, 2, "--") == 0;
    // A name outside the vocabulary is never stored (custom properties aside), so it is looked
    // up rather than interned: the name table only grows.
    const int32_t Id = Custom ? BriselIdCS(D.Name) : BriselFindId(BriselCanonicalPropertyName(BriselLowerCase(D.Name)));
    if (Id < 0) continue;
    AddProperty(Id, D.Value, BaseUrl, D.Important);
  }
}

void TBriselStyle::AddProperty(int32_t PropId, std::string_view Value, std::string_view BaseUrl, bool Important) {
  const TBriselCssTokenList Tokens = BriselCssNormalizeStr(Value, cssNormComponentize | cssNormRemoveWhitespace);
  AddProperty(PropId, TBriselCssTokens(Tokens), BaseUrl, Important);
}

void TBriselStyle::StoreTokens(int32_t PropId, TBriselCssTokens Value, std::string_view BaseUrl, bool Important,
                               bool HasVar, bool DeferredCalc) {
  TBriselCssTokenList Copy;
  BriselCssTokenListCopy(Value, Copy);
  TBriselPropertyValue V = TBriselPropertyValue::FromTokenVec(std::move(Copy), Important, HasVar);
  V.DeferredCalc = DeferredCalc;
  V.StrValue = std::string(BaseUrl);
  AddParsedProperty(PropId, std::move(V));
}

namespace {

bool IsCustomPropertyName(int32_t PropId) {
  const std::string& Name = BriselStr(PropId);
  return Name.size() >= 2 && Name.compare(0, 2, "--") == 0;
}

int32_t Alias(int32_t PropId) {
  switch (PropId) {
    case bsid_word_wrap: return bsid_overflow_wrap;
    case bsid_grid_gap: return bsid_gap;
    case bsid_grid_row_gap: return bsid_row_gap;
    case bsid_grid_column_gap: return bsid_column_gap;
    case bsid_font_variant_caps: return bsid_font_variant;
    case bsid_overflow_y: return bsid_overflow;
    default: return PropId;
  }
}

// The first component value when the list holds exactly one, else null.
const TBriselCssToken* SingleToken(TBriselCssTokens Value) { return Value.size() == 1 ? Value[0].get() : nullptr; }

std::string KeywordOf(TBriselCssTokens Value) { return TokenIdent(SingleToken(Value)); }

}  // namespace

void TBriselStyle::AddProperty(int32_t PropId, TBriselCssTokens Value, std::string_view BaseUrl, bool Important) {
  const bool Custom = IsCustomPropertyName(PropId);
  if (Value.empty() && !Custom) return;
  if (HasVarFunction(Value)) {
    StoreTokens(PropId, Value, BaseUrl, Important, true, false);
    return;
  }
  if (!CurrentCalcContext && HasDeferredCalc(Value)) {
    StoreTokens(PropId, Value, BaseUrl, Important, false, true);
    return;
  }
  const int32_t Declared = PropId;
  PropId = Alias(PropId);
  if (KeywordOf(Value) == "inherit") {
    InheritProperty(PropId, Important);
    return;
  }
  if (PropId == bsid_overflow) {
    const std::string_view List = BriselGetValidValues(bsid_overflow);
    if (Declared == bsid_overflow && Value.size() == 2) {
      int32_t X = 0, Y = 0;
      if (BriselParseKeyword(Value[0].get(), X, List, 0) && BriselParseKeyword(Value[1].get(), Y, List, 0)) {
        AddParsedProperty(bsid_overflow_x, TBriselPropertyValue::FromInt(X, Important));
        AddParsedProperty(bsid_overflow, TBriselPropertyValue::FromInt(Y, Important));
      }
      return;
    }
    int32_t Both = 0;
    if (Declared == bsid_overflow && BriselParseKeyword(SingleToken(Value), Both, List, 0))
      AddParsedProperty(bsid_overflow_x, TBriselPropertyValue::FromInt(Both, Important));
  }
  if (DispatchKeyword(PropId, Value, Important)) return;
  if (DispatchTable(PropId, Value, BaseUrl, Important)) return;
  if (std::find(BriselSvgPresentationPropIds.begin(), BriselSvgPresentationPropIds.end(), PropId) !=
      BriselSvgPresentationPropIds.end()) {
    AddParsedProperty(PropId, TBriselPropertyValue::FromString(BriselCssGetRepr(Value, 0, -1, true), Important));
    return;
  }
  if (Custom && BriselStr(PropId).size() >= 3 && (Value.empty() || BriselCssIsDeclarationValue(Value, 0)))
    StoreTokens(PropId, Value, BaseUrl, Important, false, false);
}

bool TBriselStyle::DispatchKeyword(int32_t PropId, TBriselCssTokens Value, bool Important) {
  switch (PropId) {
    case bsid_display: case bsid_visibility: case bsid_user_select: case bsid_position: case bsid_float:
    case bsid_clear: case bsid_appearance: case bsid_box_sizing: case bsid_overflow: case bsid_overflow_x:
    case bsid_text_align: case bsid_vertical_align: case bsid_text_transform: case bsid_white_space:
    case bsid_font_style: case bsid_font_variant: case bsid_text_decoration_style: case bsid_list_style_type:
    case bsid_list_style_position: case bsid_border_top_style: case bsid_border_right_style:
    case bsid_border_bottom_style: case bsid_border_left_style: case bsid_border_collapse: case bsid_table_layout:
    case bsid_flex_direction: case bsid_flex_wrap: case bsid_justify_content: case bsid_align_content:
    case bsid_caption_side: case bsid_overflow_wrap:
      break;
    default:
      return false;
  }
  const std::string_view List = BriselGetValidValues(PropId);
  if (List.empty()) return true;
  const std::string Keyword = KeywordOf(Value);
  int32_t Index = Keyword.empty() ? -1 : BriselValueIndex(Keyword, List, -1);
  if (Index < 0 && Keyword == "initial") {
    if (PropId == bsid_display) Index = BriselValueIndex("inline", List, -1);
    else if (PropId == bsid_visibility) Index = BriselValueIndex("visible", List, -1);
  }
  if (Index < 0 && PropId == bsid_font_style && Keyword == "oblique") Index = 1;
  if (PropId == bsid_font_variant) Index = std::min(Index, 1);
  if (Index >= 0) AddParsedProperty(PropId, TBriselPropertyValue::FromInt(Index, Important));
  return true;
}

bool TBriselStyle::DispatchTable(int32_t PropId, TBriselCssTokens Value, std::string_view BaseUrl, bool Important) {
  const TBriselCssToken* Single = SingleToken(Value);
  const auto Length = [&](std::string_view Keywords, uint32_t Options) {
    AddLengthProperty(PropId, Single, Keywords, Options, Important);
  };
  const auto Color = [&](bool ReadColor(const TBriselCssToken*, TBriselWebColor&)) {
    TBriselWebColor C;
    if (ReadColor(Single, C)) AddParsedProperty(PropId, TBriselPropertyValue::FromColor(C, Important));
  };
  constexpr uint32_t LP = lenLength | lenPercentage;
  constexpr uint32_t NonNegLP = LP | lenNonNegative;
  switch (PropId) {
    case bsid_z_index: Length("auto", lenInteger); return true;
    case bsid_text_indent: Length("", LP); return true;
    case bsid_padding_top: case bsid_padding_right: case bsid_padding_bottom: case bsid_padding_left:
      Length("", NonNegLP);
      return true;
    case bsid_top: case bsid_right: case bsid_bottom: case bsid_left: case bsid_margin_top: case bsid_margin_right:
    case bsid_margin_bottom: case bsid_margin_left:
      Length("auto", LP);
      return true;
    case bsid_width: case bsid_height: case bsid_min_width: case bsid_min_height:
      Length("auto;fit-content;min-content;max-content", NonNegLP);
      return true;
    case bsid_max_width: case bsid_max_height: Length("none;fit-content;min-content;max-content", NonNegLP); return true;
    case bsid_line_height: Length("normal", NonNegLP | lenNumber); return true;
    case bsid_font_size:
      Length("xx-small;x-small;small;medium;large;x-large;xx-large;smaller;larger", NonNegLP);
      return true;
    case bsid_text_decoration_thickness: Length("auto;from-font", NonNegLP); return true;
    case bsid_flex_basis: Length("auto;content;fit-content;min-content;max-content", NonNegLP); return true;
    case bsid_row_gap: case bsid_column_gap: Length("normal", NonNegLP); return true;
    case bsid_margin: case bsid_padding: case bsid_gap: case bsid_border_radius_x: case bsid_border_radius_y: {
      const bool Margin = PropId == bsid_margin;
      TBriselCssLength L[4];
      const int32_t N = Parse1234Lengths(Value, L, Margin ? LP : NonNegLP,
                                         Margin ? "auto" : PropId == bsid_gap ? "normal" : "");
      if (N == 0) return true;
      if (PropId == bsid_gap) {
        AddParsedProperty(bsid_row_gap, TBriselPropertyValue::FromLength(L[0], Important));
        AddParsedProperty(bsid_column_gap, TBriselPropertyValue::FromLength(L[N > 1 ? 1 : 0], Important));
        return true;
      }
      const int32_t First = Margin ? bsid_margin_top
                            : PropId == bsid_padding ? bsid_padding_top
                            : PropId == bsid_border_radius_x ? bsid_border_top_left_radius_x
                                                             : bsid_border_top_left_radius_y;
      AddFourLengths(First, std::span<const TBriselCssLength>(L, static_cast<size_t>(N)), Important);
      return true;
    }
    case bsid_border_width: {
      TBriselCssLength L[4];
      const int32_t N = Parse1234BorderWidths(Value, L);
      if (N > 0) AddFourLengths(bsid_border_top_width, std::span<const TBriselCssLength>(L, static_cast<size_t>(N)), Important);
      return true;
    }
    case bsid_border_style: {
      int32_t K[4];
      const int32_t N = Parse1234Keywords(Value, K, BriselBorderStyleKeywords);
      if (N > 0) AddFourInts(bsid_border_top_style, std::span<const int32_t>(K, static_cast<size_t>(N)), Important);
      return true;
    }
    case bsid_border_color: {
      TBriselWebColor C[4];
      const int32_t N = Parse1234Colors(Value, C);
      if (N > 0) AddFourColors(bsid_border_top_color, std::span<const TBriselWebColor>(C, static_cast<size_t>(N)), Important);
      return true;
    }
    case bsid_border_top_left_radius: case bsid_border_top_right_radius: case bsid_border_bottom_right_radius:
    case bsid_border_bottom_left_radius: {
      TBriselCssLength X, Y;
      if (!ParseTwoLengths(Value, X, Y, NonNegLP)) return true;
      // The corner ids run top-left, top-right, bottom-right, bottom-left in both groups.
      const int32_t Corner = PropId - bsid_border_top_left_radius;
      AddParsedProperty(bsid_border_top_left_radius_x + Corner, TBriselPropertyValue::FromLength(X, Important));
      AddParsedProperty(bsid_border_top_left_radius_y + Corner, TBriselPropertyValue::FromLength(Y, Important));
      return true;
    }
    case bsid_border_spacing: {
      TBriselCssLength X, Y;
      if (!ParseTwoLengths(Value, X, Y, lenLength | lenNonNegative)) return true;
      AddParsedProperty(bsid__brisel_border_spacing_x, TBriselPropertyValue::FromLength(X, Important));
      AddParsedProperty(bsid__brisel_border_spacing_y, TBriselPropertyValue::FromLength(Y, Important));
      return true;
    }
    case bsid_color:
      if (KeywordOf(Value) == "currentcolor") InheritProperty(PropId, Important);
      else Color(BriselParseCssColor);
      return true;
    case bsid_background_color: case bsid_outline_color: case bsid_border_top_color: case bsid_border_right_color:
    case bsid_border_bottom_color: case bsid_border_left_color:
      Color(BriselParseCssColor);
      return true;
    case bsid_text_decoration_color: case bsid_text_emphasis_color: Color(ParseTextDecorationColor); return true;
    case bsid_border_top_width: case bsid_border_right_width: case bsid_border_bottom_width:
    case bsid_border_left_width: case bsid_outline_width: {
      TBriselCssLength W;
      if (ParseBorderWidth(Single, W)) AddParsedProperty(PropId, TBriselPropertyValue::FromLength(W, Important));
      return true;
    }
    case bsid_outline_style: {
      int32_t Index = 0;
      if (BriselParseKeyword(Single, Index, BriselBorderStyleKeywords, 0))
        AddParsedProperty(PropId, TBriselPropertyValue::FromInt(Index, Important));
      return true;
    }
    case bsid_font_weight: {
      TBriselCssLength W;
      if (ParseFontWeight(Single, W)) AddParsedProperty(PropId, TBriselPropertyValue::FromLength(W, Important));
      return true;
    }
    case bsid_font_family: {
      std::string Families;
      if (ParseFontFamily(Value, 0, Families)) AddParsedProperty(PropId, TBriselPropertyValue::FromString(Families, Important));
      return true;
    }
    case bsid_list_style_image: {
      std::string Url;
      if (!ParseListStyleImage(Single, Url)) return true;
      // A copy: the base URL may belong to the value the first store replaces.
      std::string Base(BaseUrl);
      AddParsedProperty(PropId, TBriselPropertyValue::FromString(Url, Important));
      AddParsedProperty(bsid_list_style_image_baseurl, TBriselPropertyValue::FromString(std::move(Base), Important));
      return true;
    }
    case bsid_text_emphasis_style: case bsid_content: case bsid_cursor: case bsid_transform: case bsid_transform_origin:
      AddParsedProperty(PropId, TBriselPropertyValue::FromString(BriselCssGetRepr(Value, 0, -1, true), Important));
      return true;
    case bsid_counter_increment: case bsid_counter_reset: {
      std::vector<std::string> Entries;
      for (const auto& T : Value) Entries.push_back(T->GetRepr(true));
      AddParsedProperty(PropId, TBriselPropertyValue::FromStringVec(std::move(Entries), Important));
      return true;
    }
    case bsid_flex_grow: case bsid_flex_shrink:
      if (Single && Single->Kind == cssTokNumber && Single->Number >= 0)
        AddParsedProperty(PropId, TBriselPropertyValue::FromFloat(Single->Number, Important));
      return true;
    case bsid_order:
      if (Single && Single->Kind == cssTokNumber && Single->NumberType == TBriselCssNumberType::cntInteger)
        AddParsedProperty(PropId, TBriselPropertyValue::FromInt(static_cast<int32_t>(std::clamp(Single->Number, -2e9f, 2e9f)), Important));
      return true;
    case bsid_opacity:
      if (Single && Single->Kind == cssTokNumber)
        AddParsedProperty(PropId, TBriselPropertyValue::FromFloat(std::clamp(Single->Number, 0.0f, 1.0f), Important));
      else if (Single && Single->Kind == cssTokPercentage)
        AddParsedProperty(PropId, TBriselPropertyValue::FromFloat(std::clamp(Single->Number, 0.0f, 100.0f) / 100, Important));
      return true;
    case bsid_aspect_ratio: {
      size_t First = 0, Last = Value.size();  // Last is one past the end
      if (Value.size() >= 2 && Value[0]->IsIdent("auto")) ++First;
      else if (Value.size() >= 2 && Value[Last - 1]->IsIdent("auto")) --Last;
      double Ratio = 0;
      if (Last - First == 1 && Value[First]->Kind == cssTokNumber) {
        Ratio = Value[First]->Number;
      } else if (Last - First == 3 && Value[First]->Kind == cssTokNumber && Value[First]->Number > 0 &&
                 TokenCh(Value[First + 1].get()) == '/' && Value[First + 2]->Kind == cssTokNumber &&
                 Value[First + 2]->Number > 0) {
        Ratio = static_cast<double>(Value[First]->Number) / Value[First + 2]->Number;
      }
      if (Ratio > 0)
        AddParsedProperty(PropId, TBriselPropertyValue::FromFloat(static_cast<float>(std::clamp(Ratio, 1e-7, 1e7)), Important));
      return true;
    }
    case bsid_grid_column_start: case bsid_grid_column_end: case bsid_grid_row_start: case bsid_grid_row_end: {
      const auto IsInteger = [](const TBriselCssToken* T) {
        return T && T->Kind == cssTokNumber && T->NumberType == TBriselCssNumberType::cntInteger;
      };
      // Line numbers beyond any real grid are cut to a bound the layout can count to.
      const auto Line = [](float N) { return std::min(N, 1e6f); };
      TBriselCssLength L;
      if (Single && Single->IsIdent("auto")) L = TBriselCssLength::PredefValue(0);
      else if (IsInteger(Single) && Single->Number > 0) L = TBriselCssLength::Create(Line(Single->Number), TBriselCssUnits::cssUnitsNone);
      else if (IsInteger(Single) && Single->Number < 0) L = TBriselCssLength::Create(-Line(-Single->Number), TBriselCssUnits::cssUnitsFr);
      else if (Value.size() == 2 && Value[0]->IsIdent("span") && IsInteger(Value[1].get()) && Value[1]->Number > 0)
        L = TBriselCssLength::Create(-Line(Value[1]->Number), TBriselCssUnits::cssUnitsNone);
      else return true;
      AddParsedProperty(PropId, TBriselPropertyValue::FromLength(L, Important));
      return true;
    }
    case bsid_background: ParseBackground(Value, BaseUrl, Important); return true;
    case bsid_background_image: ParseBackgroundImage(Value, BaseUrl, Important); return true;
    case bsid_background_position: ParseBackgroundPosition(Value, Important); return true;
    case bsid_background_size: ParseBackgroundSize(Value, Important); return true;
    case bsid_background_repeat: case bsid_background_attachment: case bsid_background_origin:
    case bsid_background_clip:
      ParseKeywordCommaList(PropId, Value, Important);
      return true;
    case bsid_border: ParseBorder(Value, Important); return true;
    case bsid_border_top: case bsid_border_right: case bsid_border_bottom: case bsid_border_left:
      ParseBorderSide(PropId, Value, Important);
      return true;
    case bsid_border_radius: ParseBorderRadius(Value, Important); return true;
    case bsid_outline: ParseOutline(Value, Important); return true;
    case bsid_list_style: ParseListStyle(Value, BaseUrl, Important); return true;
    case bsid_font:
    case bsid_text_decoration: case bsid_text_decoration_line: case bsid_text_emphasis: case bsid_text_emphasis_position:
    case bsid_flex: case bsid_flex_flow: case bsid_align_items: case bsid_align_self: case bsid_justify_items:
    case bsid_justify_self: case bsid_grid_template_columns: case bsid_grid_template_rows: case bsid_grid_column:
    case bsid_grid_row:
      // The shorthands and list values that have no reader of their own yet keep their tokens,
      // so that nothing declared is lost before those readers come.
      if (BriselCssIsDeclarationValue(Value, 0)) StoreTokens(PropId, Value, BaseUrl, Important, false, false);
      return true;
    default:
      return false;
  }
}

// --- Box shorthands ---
// Every reader here builds all of its values first and stores them only once the whole value
// has read: a shorthand is stored complete or not at all. Building first also keeps the readers
// safe when the tokens or the base URL belong to a value that the first store replaces (a
// declaration re-read after var() substitution).

namespace {

constexpr std::string_view GradientFunctionNames =
    "linear-gradient;repeating-linear-gradient;radial-gradient;repeating-radial-gradient;conic-gradient;"
    "repeating-conic-gradient";

// A background layer's image: "none", a URL or a gradient function (read later, not here).
bool IsBackgroundImageToken(const TBriselCssToken* Token) {
  if (TokenIdent(Token) == "none") return true;
  std::string Url;
  if (BriselParseUrl(Token, Url)) return true;
  return Token->Kind == cssTokFunctionValue && BriselValueIndex(BriselLowerCase(Token->Value), GradientFunctionNames, -1) >= 0;
}

std::unique_ptr<TBriselCssToken> NoneImageToken() {
  auto Token = std::make_unique<TBriselCssToken>(cssTokIdent, "none");
  Token->Repr = "none";
  return Token;
}

// One layer of the background shorthand, starting from the values a layer has when it does not
// name them.
struct TBackgroundLayer {
  std::unique_ptr<TBriselCssToken> Image;
  TBriselCssLength X = TBriselCssLength::Create(0, TBriselCssUnits::cssUnitsPercentage);
  TBriselCssLength Y = TBriselCssLength::Create(0, TBriselCssUnits::cssUnitsPercentage);
  TBriselCssSize Size = TBriselCssSize::Create(TBriselCssLength::PredefValue(0), TBriselCssLength::PredefValue(0));
  int32_t Repeat = 0;      // repeat
  int32_t Attachment = 0;  // scroll
  int32_t Origin = 1;      // padding-box
  int32_t Clip = 0;        // border-box
};

// A position, optionally followed by "/" and a size, from Pos on; Pos moves past it. The layer
// changes only on success, since a failed attempt may leave partial values behind.
bool ReadLayerPositionSize(TBriselCssTokens Tokens, size_t& Pos, TBackgroundLayer& Layer) {
  size_t After = Pos;
  TBriselCssLength X, Y;
  TBriselCssSize Size;
  if (!ParseBgPositionSize(Tokens, After, X, Y, Size)) return false;
  Layer.X = X;
  Layer.Y = Y;
  Layer.Size = Size;
  Pos = After;
  return true;
}

// Reads the tokens of one layer; a colour is allowed only when Color is given (the last layer).
// False when a token fits no part that is still open, or when the layer is empty (a trailing or
// doubled comma leaves no valid layer).
bool ReadBackgroundLayer(TBriselCssTokens Tokens, TBackgroundLayer& Layer, TBriselWebColor* Color) {
  const std::string_view RepeatKeywords = BriselGetValidValues(bsid_background_repeat);
  const std::string_view AttachmentKeywords = BriselGetValidValues(bsid_background_attachment);
  const std::string_view BoxKeywords = BriselGetValidValues(bsid_background_origin);
  bool HasColor = false, HasPosition = false, HasRepeat = false, HasAttachment = false;
  int32_t Boxes = 0;
  size_t Pos = 0;
  while (Pos < Tokens.size()) {
    const TBriselCssToken* Token = Tokens[Pos].get();
    int32_t Index = 0;
    TBriselWebColor Read;
    if (Color && !HasColor && BriselParseCssColor(Token, Read)) {
      *Color = Read;
      HasColor = true;
    } else if (!Layer.Image && IsBackgroundImageToken(Token)) {
      Layer.Image = BriselCssTokenClone(Token);
    } else if (!HasPosition && ReadLayerPositionSize(Tokens, Pos, Layer)) {
      HasPosition = true;
      continue;
    } else if (!HasRepeat && BriselParseKeyword(Token, Layer.Repeat, RepeatKeywords, 0)) {
      HasRepeat = true;
    } else if (!HasAttachment && BriselParseKeyword(Token, Layer.Attachment, AttachmentKeywords, 0)) {
      HasAttachment = true;
    } else if (Boxes < 2 && BriselParseKeyword(Token, Index, BoxKeywords, 0)) {
      // The first box keyword names origin and clip, a second one the clip alone.
      if (Boxes++ == 0) Layer.Origin = Index;
      Layer.Clip = Index;
    } else {
      return false;
    }
    ++Pos;
  }
  return !Tokens.empty();
}

}  // namespace

void TBriselStyle::ParseBackground(TBriselCssTokens Tokens, std::string_view BaseUrl, bool Important) {
  const std::vector<TBriselCssTokens> Items = BriselCssParseCommaSeparatedList(Tokens);
  TBriselWebColor Color = TBriselWebColor::Transparent();
  TBriselCssTokenList Images;
  std::vector<TBriselCssLength> Xs, Ys;
  std::vector<TBriselCssSize> Sizes;
  std::vector<int32_t> Repeats, Attachments, Origins, Clips;
  for (size_t I = 0; I < Items.size(); ++I) {
    TBackgroundLayer Layer;
    if (!ReadBackgroundLayer(Items[I], Layer, I + 1 == Items.size() ? &Color : nullptr)) return;
    Images.push_back(Layer.Image ? std::move(Layer.Image) : NoneImageToken());
    Xs.push_back(Layer.X);
    Ys.push_back(Layer.Y);
    Sizes.push_back(Layer.Size);
    Repeats.push_back(Layer.Repeat);
    Attachments.push_back(Layer.Attachment);
    Origins.push_back(Layer.Origin);
    Clips.push_back(Layer.Clip);
  }
  std::string Base(BaseUrl);
  TBriselPropertyValue ImageValue = TBriselPropertyValue::FromTokenVec(std::move(Images), Important, false);
  ImageValue.StrValue = Base;
  AddParsedProperty(bsid_background_color, TBriselPropertyValue::FromColor(Color, Important));
  AddParsedProperty(bsid_background_image, std::move(ImageValue));
  AddParsedProperty(bsid_background_image_baseurl, TBriselPropertyValue::FromString(std::move(Base), Important));
  AddParsedProperty(bsid_background_position_x, TBriselPropertyValue::FromLengthVec(std::move(Xs), Important));
  AddParsedProperty(bsid_background_position_y, TBriselPropertyValue::FromLengthVec(std::move(Ys), Important));
  AddParsedProperty(bsid_background_size, TBriselPropertyValue::FromSizeVec(std::move(Sizes), Important));
  AddParsedProperty(bsid_background_repeat, TBriselPropertyValue::FromIntVec(std::move(Repeats), Important));
  AddParsedProperty(bsid_background_attachment, TBriselPropertyValue::FromIntVec(std::move(Attachments), Important));
  AddParsedProperty(bsid_background_origin, TBriselPropertyValue::FromIntVec(std::move(Origins), Important));
  AddParsedProperty(bsid_background_clip, TBriselPropertyValue::FromIntVec(std::move(Clips), Important));
}

void TBriselStyle::ParseBackgroundImage(TBriselCssTokens Tokens, std::string_view BaseUrl, bool Important) {
  TBriselCssTokenList Images;
  for (const TBriselCssTokens Item : BriselCssParseCommaSeparatedList(Tokens)) {
    if (Item.size() != 1) return;
    Images.push_back(BriselCssTokenClone(Item[0].get()));
  }
  std::string Base(BaseUrl);
  TBriselPropertyValue ImageValue = TBriselPropertyValue::FromTokenVec(std::move(Images), Important, false);
  ImageValue.StrValue = Base;
  AddParsedProperty(bsid_background_image, std::move(ImageValue));
  AddParsedProperty(bsid_background_image_baseurl, TBriselPropertyValue::FromString(std::move(Base), Important));
}

void TBriselStyle::ParseKeywordCommaList(int32_t PropId, TBriselCssTokens Tokens, bool Important) {
  const std::string_view Keywords = BriselGetValidValues(PropId);
  if (Keywords.empty()) return;
  std::vector<int32_t> Indexes;
  for (const TBriselCssTokens Item : BriselCssParseCommaSeparatedList(Tokens)) {
    int32_t Index = 0;
    if (Item.size() != 1 || !BriselParseKeyword(Item[0].get(), Index, Keywords, 0)) return;
    Indexes.push_back(Index);
  }
  AddParsedProperty(PropId, TBriselPropertyValue::FromIntVec(std::move(Indexes), Important));
}

void TBriselStyle::ParseBackgroundPosition(TBriselCssTokens Tokens, bool Important) {
  std::vector<TBriselCssLength> Xs, Ys;
  for (const TBriselCssTokens Item : BriselCssParseCommaSeparatedList(Tokens)) {
    size_t Pos = 0;
    TBriselCssLength X, Y;
    if (!BriselParseBgPosition(Item, Pos, X, Y, true) || Pos != Item.size()) return;
    Xs.push_back(X);
    Ys.push_back(Y);
  }
  AddParsedProperty(bsid_background_position_x, TBriselPropertyValue::FromLengthVec(std::move(Xs), Important));
  AddParsedProperty(bsid_background_position_y, TBriselPropertyValue::FromLengthVec(std::move(Ys), Important));
}

void TBriselStyle::ParseBackgroundSize(TBriselCssTokens Tokens, bool Important) {
  std::vector<TBriselCssSize> Sizes;
  for (const TBriselCssTokens Item : BriselCssParseCommaSeparatedList(Tokens)) {
    size_t Pos = 0;
    TBriselCssSize Size;
    if (!ParseBgSize(Item, Pos, Size) || Pos != Item.size()) return;
    Sizes.push_back(Size);
  }
  AddParsedProperty(bsid_background_size, TBriselPropertyValue::FromSizeVec(std::move(Sizes), Important));
}

void TBriselStyle::ParseBorder(TBriselCssTokens Tokens, bool Important) {
  TBriselCssLength Width;
  int32_t Style = 0;
  TBriselWebColor Color;
  if (!ParseBorderHelper(Tokens, Width, Style, Color)) return;
  for (const int32_t Id : {bsid_border_left_width, bsid_border_right_width, bsid_border_top_width, bsid_border_bottom_width})
    AddParsedProperty(Id, TBriselPropertyValue::FromLength(Width, Important));
  for (const int32_t Id : {bsid_border_left_style, bsid_border_right_style, bsid_border_top_style, bsid_border_bottom_style})
    AddParsedProperty(Id, TBriselPropertyValue::FromInt(Style, Important));
  for (const int32_t Id : {bsid_border_left_color, bsid_border_right_color, bsid_border_top_color, bsid_border_bottom_color})
    AddParsedProperty(Id, TBriselPropertyValue::FromColor(Color, Important));
}

void TBriselStyle::ParseBorderTriple(int32_t WidthId, int32_t StyleId, int32_t ColorId, TBriselCssTokens Tokens,
                                     bool Important) {
  TBriselCssLength Width;
  int32_t Style = 0;
  TBriselWebColor Color;
  if (!ParseBorderHelper(Tokens, Width, Style, Color)) return;
  AddParsedProperty(WidthId, TBriselPropertyValue::FromLength(Width, Important));
  AddParsedProperty(StyleId, TBriselPropertyValue::FromInt(Style, Important));
  AddParsedProperty(ColorId, TBriselPropertyValue::FromColor(Color, Important));
}

void TBriselStyle::ParseOutline(TBriselCssTokens Tokens, bool Important) {
  ParseBorderTriple(bsid_outline_width, bsid_outline_style, bsid_outline_color, Tokens, Important);
}

void TBriselStyle::ParseBorderSide(int32_t PropId, TBriselCssTokens Tokens, bool Important) {
  const std::string Side = BriselStr(PropId);
  ParseBorderTriple(BriselId(Side + "-width"), BriselId(Side + "-style"), BriselId(Side + "-color"), Tokens, Important);
}

void TBriselStyle::ParseBorderRadius(TBriselCssTokens Tokens, bool Important) {
  constexpr uint32_t Options = lenLength | lenPercentage | lenNonNegative;
  const auto Slash = std::find_if(Tokens.begin(), Tokens.end(), [](const auto& T) { return TokenCh(T.get()) == '/'; });
  const size_t SlashAt = static_cast<size_t>(Slash - Tokens.begin());
  TBriselCssLength X[4], Y[4];
  const int32_t NX = Parse1234Lengths(Tokens.first(SlashAt), X, Options, "");
  if (NX == 0) return;
  if (SlashAt == Tokens.size()) {
    std::copy(std::begin(X), std::end(X), std::begin(Y));
    const std::span<const TBriselCssLength> Radii(X, static_cast<size_t>(NX));
    AddFourLengths(bsid_border_top_left_radius_x, Radii, Important);
    AddFourLengths(bsid_border_top_left_radius_y, Radii, Important);
    return;
  }
  const int32_t NY = Parse1234Lengths(Tokens.subspan(SlashAt + 1), Y, Options, "");
  if (NY == 0) return;
  AddFourLengths(bsid_border_top_left_radius_x, std::span<const TBriselCssLength>(X, static_cast<size_t>(NX)), Important);
  AddFourLengths(bsid_border_top_left_radius_y, std::span<const TBriselCssLength>(Y, static_cast<size_t>(NY)), Important);
}

void TBriselStyle::ParseListStyle(TBriselCssTokens Tokens, std::string_view BaseUrl, bool Important) {
  const std::string_view TypeKeywords = BriselGetValidValues(bsid_list_style_type);
  const std::string_view PositionKeywords = BriselGetValidValues(bsid_list_style_position);
  int32_t Type = 2;      // disc
  int32_t Position = 1;  // outside
  std::string Image;
  bool HasType = false, HasPosition = false, HasImage = false;
  int32_t Nones = 0;
  for (const auto& T : Tokens) {
    const TBriselCssToken* Token = T.get();
    if (TokenIdent(Token) == "none") {
      ++Nones;
    } else if (!HasType && BriselParseKeyword(Token, Type, TypeKeywords, 0)) {
      HasType = true;
    } else if (!HasPosition && BriselParseKeyword(Token, Position, PositionKeywords, 0)) {
      HasPosition = true;
    } else if (!HasImage && ParseListStyleImage(Token, Image)) {
      HasImage = true;
    } else {
      return;
    }
  }
  // A "none" stands for whichever of type and image was not given; one that has nothing left to
  // stand for makes the value invalid.
  const int32_t Open = (HasType ? 0 : 1) + (HasImage ? 0 : 1);
  if (Nones > Open) return;
  if (Nones > 0 && !HasType) Type = 0;
  if (Nones > 0 && !HasImage) Image.clear();
  std::string Base(BaseUrl);
  AddParsedProperty(bsid_list_style_type, TBriselPropertyValue::FromInt(Type, Important));
  AddParsedProperty(bsid_list_style_position, TBriselPropertyValue::FromInt(Position, Important));
  AddParsedProperty(bsid_list_style_image, TBriselPropertyValue::FromString(std::move(Image), Important));
  AddParsedProperty(bsid_list_style_image_baseurl, TBriselPropertyValue::FromString(std::move(Base), Important));
}
