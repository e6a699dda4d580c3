/*
 * Turns CSS declarations into typed values, one per property id, and decides which declaration
 * wins. A declaration goes through AddProperty to a keyword, table or shorthand reader, and each
 * result ends in StoreProperty, which compares importance and order numbers. A value holding var()
 * or a calc() that needs a context is stored as raw tokens instead; SubstVars and then ResolveCalc
 * feed it back through AddProperty under its old order number. SubstVars has to come first, since
 * a substituted value may itself hold such a calc(). Stores are shared between references and
 * copied on the first write.
 */
#include "brisel/source/htmlview/Brisel.Style.h"

#include <algorithm>
#include <bit>
#include <iterator>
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
  // The tokens are held by unique_ptr, so the list has no plain copy and the helper duplicates it.
  // A new field needs a line in the initialiser list above, or copies would silently drop it.
  BriselCssTokenListCopy(Other.TokenVec, TokenVec);
}

TBriselPropertyValue& TBriselPropertyValue::operator=(const TBriselPropertyValue& Other) {
  // Builds a full copy first and then moves it in. The inner assignment takes the move operator;
  // without one it would call this function again without end.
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
  // Swapping with an empty temporary gives the memory back, where clear() would keep the capacity.
  // Kind, flags and StrValue stay as they are.
  std::vector<int32_t>().swap(IntVec);
  std::vector<TBriselCssLength>().swap(LengthVec);
  std::vector<std::string>().swap(StringVec);
  std::vector<TBriselCssSize>().swap(SizeVec);
  TBriselCssTokenList().swap(TokenVec);
}

// --- keyword lists and shorthands ---

namespace {

using TValidValuesMap = std::unordered_map<int32_t, std::string_view>;

// Maps a property to its keywords. A keyword's place in the list, counted from 0, is the number
// stored for it: "absolute" is 2 under position. Reordering a list or inserting in the middle
// therefore changes stored values and breaks the literal indexes used in the readers below. The
// map is built on first use and views string literals, so the views stay good for the whole run.
const TValidValuesMap& ValidValuesMap() {
  static const TValidValuesMap Map = [] {
    constexpr std::string_view BorderStyle = "none;hidden;dotted;dashed;solid;double;groove;ridge;inset;outset";
    constexpr std::string_view Box = "border-box;padding-box;content-box";
    constexpr std::string_view Overflow = "visible;hidden;scroll;auto;no-display;no-content";
    // Shared by align-items, align-self, justify-items and justify-self, so one index means the
    // same in each. The indexes run from 0 for auto to 10 for flex-end, and ParseAlignSelf adds
    // flag bits to them.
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
    // The Border reference outlives the lookups in this loop because unordered_map keeps its
    // elements in place when it grows. The three lists were filled above; operator[] on a missing
    // id would quietly add an empty one.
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
  // Compares case exactly, so the name has to be in lower case already; Add lowers it before the
  // call.
  if (Name == "-webkit-user-select" || Name == "-moz-user-select" || Name == "-ms-user-select") return "user-select";
  return std::string(Name);
}

std::span<const int32_t> BriselShorthandLonghands(int32_t PropId) {
  const TShorthandMap& Map = ShorthandMap();
  const auto It = Map.find(PropId);
  // An empty span means that the map lists no longhands for the id, which InheritProperty uses as
  // its test. The span points into the static map and stays valid.
  return It == Map.end() ? std::span<const int32_t>() : std::span<const int32_t>(It->second);
}

// --- shared declared stores ---

namespace {

// One empty store for the process: it is never written, since this holds a reference too.
const std::shared_ptr<TBriselStyle>& EmptyStore() {
  static const std::shared_ptr<TBriselStyle> Empty = std::make_shared<TBriselStyle>();
  return Empty;
}

bool SameColor(const TBriselWebColor& A, const TBriselWebColor& B) {
  return A.R == B.R && A.G == B.G && A.B == B.B && A.A == B.A && A.IsCurrentColor == B.IsCurrentColor;
}

template <typename T, typename TSame>
bool SameList(const std::vector<T>& A, const std::vector<T>& B, const TSame& SameItem) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (!SameItem(A[I], B[I])) return false;
  return true;
}

static_assert(sizeof(void*) != 8 || sizeof(TBriselPropertyValue) == 216,
              "a field added to TBriselPropertyValue needs its place in SameValue");
static_assert(sizeof(void*) != 8 || sizeof(TBriselStyle) == 72, "a field added to TBriselStyle needs its place in BriselSameStyle");

// Stricter than a numeric test: floats match by their bits, so 0 and -0 differ and a NaN with the
// same bits is equal. Tokens are not compared, so a value holding any is unequal even to itself;
// BriselStyleShareable keeps such stores out beforehand.
bool SameValue(const TBriselPropertyValue& A, const TBriselPropertyValue& B) {
  const auto SameSize = [](const TBriselCssSize& X, const TBriselCssSize& Y) {
    return BriselSameLength(X.Width, Y.Width) && BriselSameLength(X.Height, Y.Height);
  };
  return A.Kind == B.Kind && A.Important == B.Important && A.HasVar == B.HasVar && A.DeferredCalc == B.DeferredCalc &&
         A.Order == B.Order && A.IntValue == B.IntValue &&
         std::bit_cast<uint32_t>(A.FloatValue) == std::bit_cast<uint32_t>(B.FloatValue) &&
         BriselSameLength(A.LengthValue, B.LengthValue) && SameColor(A.ColorValue, B.ColorValue) &&
         A.StrValue == B.StrValue && A.IntVec == B.IntVec && SameList(A.LengthVec, B.LengthVec, BriselSameLength) &&
         A.StringVec == B.StringVec && SameList(A.SizeVec, B.SizeVec, SameSize) && A.TokenVec.empty() &&
         B.TokenVec.empty();
}

// Must give equal numbers for stores that BriselSameStyle calls equal, so it may only use fields
// compared there. Of each value just id, kind and IntValue go in; two stores that differ only in a
// length or a string collide, and BriselSameStyle tells them apart.
uint64_t StoreHash(const TBriselStyle& Style) {
  uint64_t H = 14695981039346656037ull;
  const auto Mix = [&H](uint64_t V) { H = (H ^ V) * 1099511628211ull; };
  Mix(Style.Values.size());
  Mix(static_cast<uint32_t>(Style.Counter));
  // Summed, so that the map's iteration order does not matter.
  uint64_t Sum = 0;
  // Id 5 of kind 3 with IntValue 2 adds ((5 << 32) | 2) * 7. The factor is odd, so the
  // multiplication loses no bits modulo 2^64, and the sum may wrap freely.
  for (const auto& [Id, V] : Style.Values)
    Sum += (static_cast<uint64_t>(static_cast<uint32_t>(Id)) << 32 | static_cast<uint32_t>(V.IntValue)) *
           (static_cast<uint64_t>(V.Kind) * 2 + 1);
  Mix(Sum);
  return H;
}

}  // namespace

TBriselStyleRef::TBriselStyleRef() : FStore(EmptyStore()) {}

TBriselStyle& TBriselStyleRef::Write() {
  // Copy on write: while another reference holds the store, this one first moves to a copy of its
  // own. The empty store has its static owner as well, so writing to it makes a copy too. A
  // reference obtained here must not be kept once the TBriselStyleRef has been copied or shared,
  // since writing through it would change the other holder's style.
  if (FStore.use_count() > 1) FStore = std::make_shared<TBriselStyle>(*FStore);
  return *FStore;
}

// Lets go of the store instead of emptying it, because other references may still use it.
void TBriselStyleRef::Clear() { FStore = EmptyStore(); }

bool BriselStyleShareable(const TBriselStyle& Style) {
  // The flags are sticky: StoreProperty sets them and Clear resets them, so a store that once held
  // a var() stays unshareable even after that value was replaced. Such values are rewritten later
  // for one element, which a shared store could not follow.
  if (Style.HasVarValues || Style.HasDeferredCalcValues || Style.FixedOrder != 0) return false;
  return std::none_of(Style.Values.begin(), Style.Values.end(), [](const auto& Entry) {
    const TBriselPropertyValue& V = Entry.second;
    // Each value is tested as well, since a background image is a token list without either flag
    // and SameValue would not match it.
    return V.HasVar || V.DeferredCalc || V.Kind == TBriselPropertyValueKind::pvkTokenVec || !V.TokenVec.empty();
  });
}

// Equal sizes plus every id of A found in B prove the same set of ids, so B needs no pass of its
// own. Counter is compared as well, because later additions number themselves from it.
bool BriselSameStyle(const TBriselStyle& A, const TBriselStyle& B) {
  if (A.Values.size() != B.Values.size() || A.Counter != B.Counter || A.FixedOrder != B.FixedOrder ||
      A.HasVarValues != B.HasVarValues || A.HasDeferredCalcValues != B.HasDeferredCalcValues)
    return false;
  for (const auto& [Id, V] : A.Values) {
    const auto It = B.Values.find(Id);
    if (It == B.Values.end() || !SameValue(V, It->second)) return false;
  }
  return true;
}

void TBriselStyleCache::Share(TBriselStyleRef& Ref) {
  const TBriselStyle& Store = *Ref.FStore;
  // The empty store is common property already, so it is left alone. The hash can be the same for
  // different stores, hence BriselSameStyle goes along below as the exact test.
  if (Ref.FStore == EmptyStore() || !BriselStyleShareable(Store)) return;
  FSlots.Share(Ref.FStore, StoreHash(Store), BriselSameStyle);
}

// --- TBriselStyle: storing ---

void TBriselStyle::Clear() {
  // FixedOrder is not reset here: it belongs to TFixedOrderScope, which clears it.
  Values.clear();
  Counter = 0;
  HasVarValues = false;
  HasDeferredCalcValues = false;
}

const TBriselPropertyValue& TBriselStyle::GetProperty(int32_t PropId) const {
  // A property that was not declared reads as one shared default value, so callers can look at
  // Kind without testing for null. A found value is returned by reference, and a later store of
  // the same property changes it under the caller.
  static const TBriselPropertyValue None;
  const auto It = Values.find(PropId);
  return It == Values.end() ? None : It->second;
}

// The one place where the cascade is decided. An important value beats a normal one whatever the
// order; with equal importance the higher order number wins, and an equal number replaces. A
// normal value with order 9 loses to an important one with order 2, while a second normal value
// with order 9 replaces the first. Redispatch depends on that last case.
void TBriselStyle::StoreProperty(int32_t PropId, TBriselPropertyValue Value, int32_t Order) {
  Value.Order = Order;
  // Set before the comparison, so a flag can be true though no such value was kept. For SubstVars
  // and ResolveCalc that means an idle pass.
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
  // 0 stands for "no fixed order", which works because Counter is raised before its use and
  // numbers start at 1. During a re-read FixedOrder gives the longhands the order of the
  // declaration they came from, and Counter stays as it is.
  if (FixedOrder != 0) {
    StoreProperty(PropId, std::move(Value), FixedOrder);
  } else {
    ++Counter;
    StoreProperty(PropId, std::move(Value), Counter);
  }
}

void TBriselStyle::Combine(const TBriselStyle& Other) {
  const int32_t Base = Counter;
  // Shifting the order numbers puts Other after what is here and keeps its inner order. With
  // Counter 5 an Other value of order 2 is stored with 7, and if Other.Counter is 3 the Counter
  // ends at 8, so the next declaration gets 9. Important values already here still hold against
  // normal ones from Other.
  for (const auto& [Id, Value] : Other.Values) StoreProperty(Id, Value.Clone(), Base + Value.Order);
  Counter += Other.Counter;
}

void TBriselStyle::InheritProperty(int32_t PropId, bool Important) {
  const std::span<const int32_t> Longhands = BriselShorthandLonghands(PropId);
  // A custom property or plain longhand has no list and stores the inherit under its own id. A
  // listed shorthand stores one per longhand, because later declarations of a longhand are
  // compared with the value under its own id.
  if (Longhands.empty()) {
    AddParsedProperty(PropId, TBriselPropertyValue::Inherit(Important));
    return;
  }
  for (const int32_t Id : Longhands) AddParsedProperty(Id, TBriselPropertyValue::Inherit(Important));
}

void TBriselStyle::AddLengthProperty(int32_t PropId, const TBriselCssToken* Token, std::string_view Keywords,
                                     uint32_t Options, bool Important) {
  TBriselCssLength L;
  // A token that does not read as asked stores nothing, so an earlier valid declaration of the
  // property stays in force.
  if (BriselParseCssLength(Token, L, Options, Keywords)) AddParsedProperty(PropId, TBriselPropertyValue::FromLength(L, Important));
}

template <typename T, typename TMake>
void TBriselStyle::AddFour(int32_t FirstId, std::span<const T> Values4, bool Important, const TMake& Make) {
  const size_t N = Values4.size();
  if (N < 1 || N > 4) return;
  // Spreads one to four values in the CSS order top, right, bottom, left. The picks are 0,0,0,0
  // for one value, 0,1,0,1 for two, 0,1,2,1 for three and 0,1,2,3 for four. For three, 2 * (3 / 3)
  // is 2 and 3 / 2 + 3 / 4 is 1, so the left side repeats the right one.
  const size_t Pick[4] = {0, N > 1 ? 1u : 0u, 2 * (N / 3), N / 2 + N / 4};
  // Counts the ids up from FirstId, so the four longhands must have consecutive ids in this order;
  // for radii it is top-left, top-right, bottom-right, bottom-left.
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
    // Blanks are dropped before the readers see the value, because they count tokens: a single
    // keyword has to be a list of size 1.
    BriselCssRemoveWhitespace(D.Value);
    // Custom property names keep their case, so --Main and --main are two properties; other names
    // are lowered and mapped to their canonical form first.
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
  // Value is only a view of tokens owned elsewhere, so they are copied. The base URL travels in
  // StrValue, because it is needed when the tokens are read later; Redispatch and
  // CustomPropertyBaseUrl take it from there.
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
  // Maps other names to the id that holds the value. overflow-y becomes overflow, since the
  // vertical value is kept under bsid_overflow and the horizontal one under bsid_overflow_x.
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

// The order of the steps matters. Values with var() or a waiting calc() are set aside first, as no
// reader could judge them; then the alias is applied, "inherit" is taken out, and the readers are
// tried in turn until one claims the id. A claimed id ends the search even if its value was
// invalid.
void TBriselStyle::AddProperty(int32_t PropId, TBriselCssTokens Value, std::string_view BaseUrl, bool Important) {
  const bool Custom = IsCustomPropertyName(PropId);
  // An empty value is valid for a custom property and meaningless for others.
  if (Value.empty() && !Custom) return;
  if (HasVarFunction(Value)) {
    // Stored under the id as declared, before Alias, so the later re-read still knows overflow-y
    // from overflow. A value with both var() and calc() takes this branch first and meets the
    // calc() test when it is read again after substitution.
    StoreTokens(PropId, Value, BaseUrl, Important, true, false);
    return;
  }
  // Without a calc context the tokens wait for ResolveCalc, which reads them again with one in
  // place; then this test lets them pass to the readers.
  if (!CurrentCalcContext && HasDeferredCalc(Value)) {
    StoreTokens(PropId, Value, BaseUrl, Important, false, true);
    return;
  }
  const int32_t Declared = PropId;
  PropId = Alias(PropId);
  // For a custom property the stored inherit is not of the token kind, so GetCustomProperty passes
  // over it and goes on to the parent.
  if (KeywordOf(Value) == "inherit") {
    InheritProperty(PropId, Important);
    return;
  }
  if (PropId == bsid_overflow) {
    const std::string_view List = BriselGetValidValues(bsid_overflow);
    // Two values are horizontal, then vertical: "hidden auto" stores 1 for overflow-x and 3 under
    // bsid_overflow. Both must read, or neither is stored.
    if (Declared == bsid_overflow && Value.size() == 2) {
      int32_t X = 0, Y = 0;
      if (BriselParseKeyword(Value[0].get(), X, List, 0) && BriselParseKeyword(Value[1].get(), Y, List, 0)) {
        AddParsedProperty(bsid_overflow_x, TBriselPropertyValue::FromInt(X, Important));
        AddParsedProperty(bsid_overflow, TBriselPropertyValue::FromInt(Y, Important));
      }
      return;
    }
    // A single overflow value sets the horizontal side here and falls through to DispatchKeyword
    // for the vertical one. overflow-y arrives with the same PropId, so Declared is tested to
    // leave overflow-x alone.
    int32_t Both = 0;
    if (Declared == bsid_overflow && BriselParseKeyword(SingleToken(Value), Both, List, 0))
      AddParsedProperty(bsid_overflow_x, TBriselPropertyValue::FromInt(Both, Important));
  }
  if (DispatchKeyword(PropId, Value, Important)) return;
  if (DispatchTable(PropId, Value, BaseUrl, Important)) return;
  if (std::find(BriselSvgPresentationPropIds.begin(), BriselSvgPresentationPropIds.end(), PropId) !=
      BriselSvgPresentationPropIds.end()) {
    // Kept as text in one string. Only ids that no reader above has claimed get here, so a
    // property with a typed reader keeps its typed value.
    AddParsedProperty(PropId, TBriselPropertyValue::FromString(BriselCssGetRepr(Value, 0, -1, true), Important));
    return;
  }
  // The name needs at least one character after the dashes. The tokens are stored unread, since
  // their meaning depends on the property whose var() takes them in.
  if (Custom && BriselStr(PropId).size() >= 3 && (Value.empty() || BriselCssIsDeclarationValue(Value, 0)))
    StoreTokens(PropId, Value, BaseUrl, Important, false, false);
}

// Returns whether the id belongs to this group, not whether the value was good: an invalid keyword
// is dropped and the answer is still true, which keeps it from the later readers. A new id needs
// both a case here and a keyword list in ValidValuesMap.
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
  // Tried only after the list itself has no such word. The lookups give 2 for display and 0 for
  // visibility with the present lists.
  if (Index < 0 && Keyword == "initial") {
    if (PropId == bsid_display) Index = BriselValueIndex("inline", List, -1);
    else if (PropId == bsid_visibility) Index = BriselValueIndex("visible", List, -1);
  }
  // oblique is not in the list and is taken as italic, index 1.
  if (Index < 0 && PropId == bsid_font_style && Keyword == "oblique") Index = 1;
  // Folds the caps keywords above 1 into small-caps, while -1 for an unknown word passes std::min
  // unchanged and stores nothing.
  if (PropId == bsid_font_variant) Index = std::min(Index, 1);
  if (Index >= 0) AddParsedProperty(PropId, TBriselPropertyValue::FromInt(Index, Important));
  return true;
}

bool TBriselStyle::DispatchTable(int32_t PropId, TBriselCssTokens Value, std::string_view BaseUrl, bool Important) {
  // Null unless the value is exactly one component value. As in DispatchKeyword, a true result
  // means that the id is handled here, whether or not anything was stored.
  const TBriselCssToken* Single = SingleToken(Value);
  const auto Length = [&](std::string_view Keywords, uint32_t Options) {
    AddLengthProperty(PropId, Single, Keywords, Options, Important);
  };
  // The reader is a parameter because text-decoration-color and text-emphasis-color use
  // ParseTextDecorationColor, which also takes "auto" as currentcolor.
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
    // Offsets and margins may be negative, so lenNonNegative is left out, unlike for padding and
    // sizes.
    case bsid_top: case bsid_right: case bsid_bottom: case bsid_left: case bsid_margin_top: case bsid_margin_right:
    case bsid_margin_bottom: case bsid_margin_left:
      Length("auto", LP);
      return true;
    case bsid_width: case bsid_height: case bsid_min_width: case bsid_min_height:
      Length("auto;fit-content;min-content;max-content", NonNegLP);
      return true;
    // Index 0 is "none" here but "auto" for width and height, so a stored 0 has to be read with
    // its property.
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
      // The first value is the row gap and the second the column gap; a single one serves for
      // both.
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
      // Corner is 2 for bottom-right, and the same number added to both longhand groups finds its
      // horizontal and vertical radius.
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
      // currentcolor refers to the color property itself, so on that property it can only mean the
      // parent's colour and is stored as an inherit.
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
      // The weight is stored as a length value, which can hold either a keyword index or a number.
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
      // The clamp comes before the cast, because converting a float outside the int32_t range is
      // undefined; 2e9 still fits below 2147483647. A number not marked as an integer is dropped.
      if (Single && Single->Kind == cssTokNumber && Single->NumberType == TBriselCssNumberType::cntInteger)
        AddParsedProperty(PropId, TBriselPropertyValue::FromInt(static_cast<int32_t>(std::clamp(Single->Number, -2e9f, 2e9f)), Important));
      return true;
    case bsid_opacity:
      // Out-of-range input is pulled in rather than refused: 1.5 becomes 1, and 150% becomes 100 /
      // 100 = 1. Numbers and percentages end on the same scale from 0 to 1.
      if (Single && Single->Kind == cssTokNumber)
        AddParsedProperty(PropId, TBriselPropertyValue::FromFloat(std::clamp(Single->Number, 0.0f, 1.0f), Important));
      else if (Single && Single->Kind == cssTokPercentage)
        AddParsedProperty(PropId, TBriselPropertyValue::FromFloat(std::clamp(Single->Number, 0.0f, 100.0f) / 100, Important));
      return true;
    case bsid_aspect_ratio: {
      size_t First = 0, Last = Value.size();  // Last is one past the end
      // An "auto" before or after the ratio is cut off. The size test keeps at least one token in
      // the range, and "auto" alone ends with Ratio 0 and stores nothing.
      if (Value.size() >= 2 && Value[0]->IsIdent("auto")) ++First;
      else if (Value.size() >= 2 && Value[Last - 1]->IsIdent("auto")) --Last;
      double Ratio = 0;
      if (Last - First == 1 && Value[First]->Kind == cssTokNumber) {
        Ratio = Value[First]->Number;
      } else if (Last - First == 3 && Value[First]->Kind == cssTokNumber && Value[First]->Number > 0 &&
                 TokenCh(Value[First + 1].get()) == '/' && Value[First + 2]->Kind == cssTokNumber &&
                 Value[First + 2]->Number > 0) {
        // "16 / 9" is divided in double, giving about 1.78. Both parts were tested to be above 0,
        // so there is no division by 0, and the clamp below keeps extreme ratios finite and above
        // 0 when narrowed to float.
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
      // Three meanings share one length. "3" is stored as 3 without unit, "span 3" as -3 without
      // unit and "-3", a line counted from the end, as -3 in fr, so the unit tells the last two
      // apart. auto is keyword 0, and 0 as a line number is refused.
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
    case bsid_font: ParseFont(Value, Important); return true;
    case bsid_text_decoration: ParseTextDecoration(Value, Important); return true;
    case bsid_text_decoration_line: ParseTextDecorationLine(Value, Important); return true;
    case bsid_text_emphasis: ParseTextEmphasis(Value, Important); return true;
    case bsid_text_emphasis_position: ParseTextEmphasisPosition(Value, Important); return true;
    case bsid_flex: ParseFlex(Value, Important); return true;
    case bsid_flex_flow: ParseFlexFlow(Value, Important); return true;
    case bsid_align_items: case bsid_align_self: case bsid_justify_items: case bsid_justify_self:
      ParseAlignSelf(PropId, Value, Important);
      return true;
    case bsid_grid_template_columns: case bsid_grid_template_rows: ParseGridTemplate(PropId, Value, Important); return true;
    case bsid_grid_column: case bsid_grid_row: ParseGridLine(PropId, Value, Important); return true;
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
    default:
      return false;
  }
}

// --- Text, flex and grid shorthands ---

namespace {

constexpr uint32_t NonNegLengthPercent = lenLength | lenPercentage | lenNonNegative;
// Must list the words in the order used for font-size in DispatchTable, since both store the index
// under the same property; ParseFont also counts on medium being 3.
constexpr std::string_view FontSizeKeywords = "xx-small;x-small;small;medium;large;x-large;xx-large;smaller;larger";
constexpr std::string_view SystemFontKeywords = "caption;icon;menu;message-box;small-caption;status-bar";
constexpr std::string_view TextDecorationLineKeywords = "none;underline;overline;line-through";
constexpr std::string_view FlexBasisKeywords = "auto;content;fit-content;min-content;max-content";
constexpr std::string_view GridTrackKeywords = "auto;min-content;max-content";

// The bit of a keyword of a bit-set list whose first keyword sets none: 1 << (index - 1), or 0
// for the first keyword and for any token that is not one of the list.
int32_t KeywordBit(const TBriselCssToken* Token, std::string_view Keywords) {
  // With the line keywords, underline is 1, overline 2 and line-through 4. Callers combine the
  // bits, so an unknown word adds nothing instead of raising an error.
  int32_t Index = 0;
  return BriselParseKeyword(Token, Index, Keywords, 0) && Index > 0 ? 1 << (Index - 1) : 0;
}

// A flex factor: a number token (integer or not) not below 0.
bool IsFlexFactor(const TBriselCssToken* Token) {
  return Token && Token->Kind == cssTokNumber && Token->Number >= 0;
}

// The first comma of a function's arguments, when at least one argument stands before it and
// one after it.
bool FindArgumentComma(TBriselCssTokens Args, size_t& Comma) {
  for (Comma = 0; Comma < Args.size(); ++Comma)
    if (Args[Comma]->Kind == ',') return Comma > 0 && Comma + 1 < Args.size();
  return false;
}

bool IsFunction(const TBriselCssToken* Token, std::string_view Name) {
  return Token->Kind == cssTokFunctionValue && BriselEqualI(Token->Value, Name);
}

bool ParseGridTrackSize(const TBriselCssToken* Token, TBriselCssLength& Size) {
  return BriselParseCssLength(Token, Size, NonNegLengthPercent, GridTrackKeywords);
}

// Appends whole tracks of Source (a minmax() track being three entries) while Tracks holds fewer
// than BriselGridMaxTracks tracks; TrackCount counts the tracks in Tracks.
void AppendTracksBounded(std::vector<TBriselCssLength>& Tracks, int32_t& TrackCount,
                         std::span<const TBriselCssLength> Source) {
  for (size_t I = 0; I < Source.size() && TrackCount < BriselGridMaxTracks; ++TrackCount) {
    const bool MinMax = Source[I].IsPredefined() && Source[I].Predef() == BriselGridMinmaxMarker;
    const size_t Entries = std::min<size_t>(MinMax ? 3 : 1, Source.size() - I);
    Tracks.insert(Tracks.end(), Source.begin() + static_cast<ptrdiff_t>(I),
                  Source.begin() + static_cast<ptrdiff_t>(I + Entries));
    I += Entries;
  }
}

}  // namespace

// Reads the parts in their fixed order: style, variant and weight first, then the required size,
// an optional line height and the family. In "italic 12px/1.5 serif" Pos is 1 at the size, 2 at
// the slash and 4 at the family. All six longhands are stored at the end, so parts that were not
// named return to their defaults.
void TBriselStyle::ParseFont(TBriselCssTokens Value, bool Important) {
  int32_t Style = 0, Variant = 0;
  TBriselCssLength Weight = TBriselCssLength::PredefValue(0);
  TBriselCssLength Size = TBriselCssLength::PredefValue(3);  // medium
  TBriselCssLength LineHeight = TBriselCssLength::PredefValue(0);  // normal
  std::string Family;
  const TBriselCssToken* Single = SingleToken(Value);
  if (Single && (Single->Kind == cssTokIdent || Single->Kind == cssTokString) &&
      BriselValueInList(Single->Value, SystemFontKeywords)) {
    // A system font names the family; the rest keeps the defaults.
    Family = Single->Value;
  } else {
    size_t Pos = 0;
    ParseFontStyleVariantWeight(Value, Pos, Style, Variant, Weight);
    // A value without a size is refused, and as nothing has been stored yet the earlier font
    // values stay.
    if (!BriselParseCssLength(BriselTokenAt(Value, static_cast<ptrdiff_t>(Pos)), Size, NonNegLengthPercent,
                              FontSizeKeywords))
      return;
    ++Pos;
    if (TokenCh(BriselTokenAt(Value, static_cast<ptrdiff_t>(Pos))) == '/') {
      // Negative line heights pass here, unlike in the line-height property.
      if (!BriselParseCssLength(BriselTokenAt(Value, static_cast<ptrdiff_t>(Pos + 1)), LineHeight,
                                lenLength | lenPercentage | lenNumber, "normal"))
        return;
      Pos += 2;
    }
    if (!ParseFontFamily(Value, Pos, Family)) return;
  }
  AddParsedProperty(bsid_font_style, TBriselPropertyValue::FromInt(Style, Important));
  AddParsedProperty(bsid_font_variant, TBriselPropertyValue::FromInt(Variant, Important));
  AddParsedProperty(bsid_font_weight, TBriselPropertyValue::FromLength(Weight, Important));
  AddParsedProperty(bsid_font_size, TBriselPropertyValue::FromLength(Size, Important));
  AddParsedProperty(bsid_line_height, TBriselPropertyValue::FromLength(LineHeight, Important));
  AddParsedProperty(bsid_font_family, TBriselPropertyValue::FromString(std::move(Family), Important));
}

void TBriselStyle::ParseTextDecoration(TBriselCssTokens Value, bool Important) {
  // Resets the line at once. If words for the line follow, the second store below replaces this
  // one, having a higher order number or, in a re-read, an equal one.
  AddParsedProperty(bsid_text_decoration_line, TBriselPropertyValue::FromInt(0, Important));
  bool HaveColor = false, HaveThickness = false, HaveStyle = false, HaveLineTokens = false, LineGiven = false;
  int32_t LineBits = 0;
  for (const auto& Owned : Value) {
    const TBriselCssToken* T = Owned.get();
    TBriselWebColor Color;
    TBriselCssLength Thickness;
    int32_t Style = 0;
    // "auto" reads as the colour (currentcolor), never as the thickness.
    if (ParseTextDecorationColor(T, Color)) {
      AddParsedProperty(bsid_text_decoration_color, TBriselPropertyValue::FromColor(Color, Important));
      HaveColor = true;
    } else if (BriselParseCssLength(T, Thickness, NonNegLengthPercent, "auto;from-font")) {
      AddParsedProperty(bsid_text_decoration_thickness, TBriselPropertyValue::FromLength(Thickness, Important));
      HaveThickness = true;
    } else if (BriselParseKeyword(T, Style, BriselGetValidValues(bsid_text_decoration_style), 0)) {
      AddParsedProperty(bsid_text_decoration_style, TBriselPropertyValue::FromInt(Style, Important));
      HaveStyle = true;
    } else {
      // What is no colour, thickness or style ends here, "none" included, and contributes a bit or
      // nothing. "underline red" gives line bits 1 and the colour, and thickness and style take
      // index 0. LineGiven stays false for "none", so Complete then lets the open parts inherit.
      const int32_t Bit = KeywordBit(T, TextDecorationLineKeywords);
      LineBits |= Bit;
      LineGiven = LineGiven || Bit != 0;
      HaveLineTokens = true;
    }
  }
  if (HaveLineTokens) AddParsedProperty(bsid_text_decoration_line, TBriselPropertyValue::FromInt(LineBits, Important));
  // With a line the parts not given take their initial values; without one they inherit, so
  // that "text-decoration: red" only recolours what the parent draws.
  const auto Complete = [&](bool Given, int32_t Id, TBriselPropertyValue Initial) {
    if (Given) return;
    if (LineGiven) AddParsedProperty(Id, std::move(Initial));
    else InheritProperty(Id, Important);
  };
  Complete(HaveColor, bsid_text_decoration_color, TBriselPropertyValue::FromColor(TBriselWebColor::CurrentColor(), Important));
  Complete(HaveThickness, bsid_text_decoration_thickness,
           TBriselPropertyValue::FromLength(TBriselCssLength::PredefValue(0), Important));
  Complete(HaveStyle, bsid_text_decoration_style, TBriselPropertyValue::FromInt(0, Important));
}

void TBriselStyle::ParseTextDecorationLine(TBriselCssTokens Value, bool Important) {
  int32_t Bits = 0;
  // Words are or-ed together: "underline line-through" gives 1 | 4 = 5, and "none" alone gives 0.
  for (const auto& T : Value) Bits |= KeywordBit(T.get(), TextDecorationLineKeywords);
  AddParsedProperty(bsid_text_decoration_line, TBriselPropertyValue::FromInt(Bits, Important));
}

void TBriselStyle::ParseTextEmphasisPosition(TBriselCssTokens Value, bool Important) {
  int32_t Bits = 0;
  // "over" is the first keyword and sets no bit, so it shows as the absence of "under", which is
  // 1; left is 2 and right 4. "under right" is stored as 5.
  for (const auto& T : Value) Bits |= KeywordBit(T.get(), BriselGetValidValues(bsid_text_emphasis_position));
  AddParsedProperty(bsid_text_emphasis_position, TBriselPropertyValue::FromInt(Bits, Important));
}

void TBriselStyle::ParseTextEmphasis(TBriselCssTokens Value, bool Important) {
  std::string Words;
  bool HaveWords = false;
  for (const auto& Owned : Value) {
    const TBriselCssToken* T = Owned.get();
    TBriselWebColor Color;
    // Colours are filtered out wherever they stand and the remaining words are joined by blanks:
    // "filled red dot" gives the colour red and the style "filled dot". With a colour alone the
    // style is not touched.
    if (ParseTextDecorationColor(T, Color)) {
      AddParsedProperty(bsid_text_emphasis_color, TBriselPropertyValue::FromColor(Color, Important));
      continue;
    }
    if (HaveWords) Words += ' ';
    Words += T->Kind == cssTokIdent || T->Kind == cssTokString ? T->Value : T->GetRepr(true);
    HaveWords = true;
  }
  if (HaveWords) AddParsedProperty(bsid_text_emphasis_style, TBriselPropertyValue::FromString(std::move(Words), Important));
}

void TBriselStyle::ParseFlex(TBriselCssTokens Value, bool Important) {
  const size_t N = Value.size();
  if (N < 1 || N > 3) return;
  // Starting values for the parts left out, so "flex: 2" is 2 1 0%.
  float Grow = 1, Shrink = 1;
  TBriselCssLength Basis = TBriselCssLength::Create(0, TBriselCssUnits::cssUnitsPercentage);
  const auto Number = [&](size_t I) { return IsFlexFactor(Value[I].get()); };
  const auto ReadBasis = [&](size_t I) {
    return BriselParseCssLength(Value[I].get(), Basis, NonNegLengthPercent, FlexBasisKeywords);
  };
  const std::string Keyword = KeywordOf(Value);
  bool Valid = false;
  if (Keyword == "initial" || Keyword == "auto" || Keyword == "none") {
    // The three words expand to 0 1 auto for initial, 1 1 auto for auto and 0 0 auto for none.
    Grow = Keyword == "auto" ? 1 : 0;
    Shrink = Keyword == "none" ? 0 : 1;
    Basis = TBriselCssLength::PredefValue(0);  // auto
    Valid = true;
  } else if (Number(0)) {
    // A bare number is a factor, never a basis; a basis after two factors may be a plain 0.
    Grow = Value[0]->Number;
    if (N == 1) {
      Valid = true;
    } else if (Number(1)) {
      Shrink = Value[1]->Number;
      // Two numbers are grow and shrink, and only a third value can be the basis: "1 0" has shrink
      // 0, while "1 10px" goes to the branch below with shrink left at 1.
      Valid = N == 2 || ReadBasis(2);
    } else {
      Valid = N == 2 && ReadBasis(1);
    }
  } else if (ReadBasis(0)) {
    // The basis came first, so the factors follow it: "10px 2" is grow 2, shrink 1. A lone length
    // keeps grow 1 and shrink 1.
    if (N == 1) {
      Valid = true;
    } else if (Number(1)) {
      Grow = Value[1]->Number;
      Valid = N == 2 || Number(2);
      if (N == 3 && Valid) Shrink = Value[2]->Number;
    }
  }
  if (!Valid) return;
  AddParsedProperty(bsid_flex_grow, TBriselPropertyValue::FromFloat(Grow, Important));
  AddParsedProperty(bsid_flex_shrink, TBriselPropertyValue::FromFloat(Shrink, Important));
  AddParsedProperty(bsid_flex_basis, TBriselPropertyValue::FromLength(Basis, Important));
}

void TBriselStyle::ParseFlexFlow(TBriselCssTokens Value, bool Important) {
  int32_t Direction = 0, Wrap = 0;
  bool HaveDirection = false, HaveWrap = false;
  for (const auto& Owned : Value) {
    const TBriselCssToken* T = Owned.get();
    // Each of the two parts may come once, in either order; "row column" is refused at its second
    // word, since the direction is taken and column is no wrap keyword. A part left out is stored
    // as 0, row or nowrap.
    if (!HaveDirection && BriselParseKeyword(T, Direction, BriselGetValidValues(bsid_flex_direction), 0))
      HaveDirection = true;
    else if (!HaveWrap && BriselParseKeyword(T, Wrap, BriselGetValidValues(bsid_flex_wrap), 0))
      HaveWrap = true;
    else
      return;
  }
  AddParsedProperty(bsid_flex_direction, TBriselPropertyValue::FromInt(Direction, Important));
  AddParsedProperty(bsid_flex_wrap, TBriselPropertyValue::FromInt(Wrap, Important));
}

// Stores the keyword index with flag bits added for the two-word forms, so the index alone is not
// the whole value. The flags must not overlap the indexes, which reach 10.
void TBriselStyle::ParseAlignSelf(int32_t PropId, TBriselCssTokens Value, bool Important) {
  if (Value.empty() || Value.size() > 2) return;
  for (const auto& T : Value)
    if (T->Kind != cssTokIdent) return;
  std::string First = Value[0]->Ident();
  if (PropId == bsid_align_items && First == "auto") return;
  const std::string_view Keywords = BriselGetValidValues(PropId);
  int32_t Result = -1;
  if (Value.size() == 1) {
    Result = BriselValueIndex(First, Keywords, -1);
  } else {
    std::string Second = Value[1]->Ident();
    // Puts the word baseline second, so "baseline last" is read like "last baseline".
    if (First == "baseline") std::swap(First, Second);
    const int32_t Baseline = BriselValueIndex("baseline", Keywords, -1);
    if (Second == "baseline") {
      // baseline is index 3 in the list, so "first baseline" is stored as 3 with the
      // first-baseline flag. A lone "baseline" takes the branch above and has no flag.
      if (First == "first") Result = Baseline | BriselAlignFirstBaseline;
      else if (First == "last") Result = Baseline | BriselAlignLastBaseline;
    } else if ((First == "safe" || First == "unsafe") &&
               BriselValueInList(Second, "center;start;end;self-start;self-end;flex-start;flex-end")) {
      // "safe center" is 4 with the safe flag, while "safe stretch" is refused because stretch is
      // not among the words listed here.
      Result = BriselValueIndex(Second, Keywords, -1) | (First == "safe" ? BriselAlignSafe : BriselAlignUnsafe);
    }
  }
  if (Result >= 0) AddParsedProperty(PropId, TBriselPropertyValue::FromInt(Result, Important));
}

// Appends one track: one entry for a plain size, three for a minmax(). Nothing is appended on
// failure.
bool ParseSingleGridTrack(const TBriselCssToken* Token, std::vector<TBriselCssLength>& Tracks) {
  if (!Token) return false;
  if (IsFunction(Token, "minmax")) {
    // Only the first argument and the one right after the first comma are read.
    size_t Comma = 0;
    TBriselCssLength Min, Max;
    if (!FindArgumentComma(Token->Children, Comma) || !ParseGridTrackSize(Token->Children[0].get(), Min) ||
        !ParseGridTrackSize(Token->Children[Comma + 1].get(), Max))
      return false;
    // The marker in front tells the two sizes of a minmax() from two separate tracks;
    // AppendTracksBounded relies on it to count them as one.
    Tracks.push_back(TBriselCssLength::PredefValue(BriselGridMinmaxMarker));
    Tracks.push_back(Min);
    Tracks.push_back(Max);
    return true;
  }
  TBriselCssLength Size;
  if (!ParseGridTrackSize(Token, Size)) return false;
  Tracks.push_back(Size);
  return true;
}

void TBriselStyle::ParseGridTemplate(int32_t PropId, TBriselCssTokens Value, bool Important) {
  if (KeywordOf(Value) == "none") {
    // Stored as a list with the single keyword 0, so that "none" overrides an earlier template
    // instead of leaving it in force.
    AddParsedProperty(PropId, TBriselPropertyValue::FromLengthVec({TBriselCssLength::PredefValue(0)}, Important));
    return;
  }
  // Every token is read even when the list is full: a later invalid token still rejects the
  // whole declaration.
  std::vector<TBriselCssLength> Tracks, Pass;
  int32_t TrackCount = 0;
  for (const auto& Owned : Value) {
    const TBriselCssToken* T = Owned.get();
    Pass.clear();
    if (!IsFunction(T, "repeat")) {
      if (!ParseSingleGridTrack(T, Pass)) return;
      AppendTracksBounded(Tracks, TrackCount, Pass);
      continue;
    }
    size_t Comma = 0;
    const TBriselCssTokens Args = T->Children;
    if (!FindArgumentComma(Args, Comma)) return;
    const TBriselCssToken* CountToken = Args[0].get();
    if (CountToken->Kind != cssTokNumber || CountToken->NumberType != TBriselCssNumberType::cntInteger ||
        CountToken->Number < 1)
      return;
    // Cut before the cast, since a huge float does not fit in an int32_t.
    const int32_t Count = static_cast<int32_t>(std::min(CountToken->Number, 1000.0f));
    // The arguments are read once into Pass and then appended Count times. For repeat(2, 10px
    // minmax(5px, auto)) Pass has four entries for two tracks, and the result has eight entries
    // for four tracks.
    for (size_t I = Comma + 1; I < Args.size(); ++I)
      if (!ParseSingleGridTrack(Args[I].get(), Pass)) return;
    for (int32_t Copy = 0; Copy < Count && TrackCount < BriselGridMaxTracks; ++Copy)
      AppendTracksBounded(Tracks, TrackCount, Pass);
  }
  if (!Tracks.empty()) AddParsedProperty(PropId, TBriselPropertyValue::FromLengthVec(std::move(Tracks), Important));
}

void TBriselStyle::ParseGridLine(int32_t PropId, TBriselCssTokens Value, bool Important) {
  const bool Column = PropId == bsid_grid_column;
  const int32_t Start = Column ? bsid_grid_column_start : bsid_grid_row_start;
  const int32_t End = Column ? bsid_grid_column_end : bsid_grid_row_end;
  const auto Slash =
      std::find_if(Value.begin(), Value.end(), [](const auto& T) { return TokenCh(T.get()) == '/'; });
  if (Slash == Value.end()) {
    if (Value.empty()) return;
    // Goes back through AddProperty so that the longhand's reader applies its own encoding. The
    // end is then set to keyword 0, auto, so that it does not keep a value from an earlier
    // declaration.
    AddProperty(Start, Value, "", Important);
    AddParsedProperty(End, TBriselPropertyValue::FromLength(TBriselCssLength::PredefValue(0), Important));
    return;
  }
  const size_t At = static_cast<size_t>(Slash - Value.begin());
  // A slash needs something on both sides. "2 / span 3" splits at 1 into the start, stored as 2,
  // and the end, stored as -3.
  if (At == 0 || At + 1 == Value.size()) return;
  AddProperty(Start, Value.first(At), "", Important);
  AddProperty(End, Value.subspan(At + 1), "", Important);
}

// --- custom properties, var() substitution and deferred calc() ---
//
// A run scans the tokens once, front to back, and builds the result beside them: a var() whose
// custom property is found is replaced by a copy of the property's tokens, substituted first
// in their own run under the same state (so every budget counts the whole expansion); a
// fallback takes the var()'s place and is scanned next, so that a var() inside it is met in turn.
// The scan stops at the first var() of a list that cannot be resolved and leaves the rest of
// that list as it is; a failure (cycle, nesting, budget) ends the whole run. Building beside
// the list keeps a run linear in the size of its result: replacing tokens in place and
// rescanning from the front would be quadratic in the number of var() references.

bool TBriselCustomPropertySource::GetCustomProperty(int32_t PropId, const TBriselCssTokenList*& Tokens) const {
  for (const TBriselCustomPropertySource* E = this; E; E = E->CustomPropertyParent()) {
    // The nearest declaration wins. A value of another kind, such as an inherit, does not count,
    // so the search goes on at the parent. Tokens points into that element's style and holds only
    // until the property is stored anew, hence SubstOneVar copies the list.
    const TBriselPropertyValue& V = E->CascadedStyle().GetProperty(PropId);
    if (V.Kind == TBriselPropertyValueKind::pvkTokenVec) {
      Tokens = &V.TokenVec;
      return true;
    }
  }
  Tokens = nullptr;
  return false;
}

std::string CustomPropertyBaseUrl(const TBriselCustomPropertySource& Element, int32_t PropId,
                                  const TBriselCssTokenList* List) {
  for (const TBriselCustomPropertySource* E = &Element; E; E = E->CustomPropertyParent()) {
    const TBriselPropertyValue& V = E->CascadedStyle().GetProperty(PropId);
    // The list is recognised by its address, not its content, so List has to be the pointer
    // GetCustomProperty returned. The URL is the one StoreTokens put in StrValue.
    if (V.Kind == TBriselPropertyValueKind::pvkTokenVec && &V.TokenVec == List) return V.StrValue;
  }
  return {};
}

bool CheckVarSyntax(TBriselCssTokens Args) {
  if (Args.empty()) return false;
  const TBriselCssToken& Name = *Args[0];
  if (Name.Kind != cssTokIdent || Name.Value.size() <= 2 || Name.Value.compare(0, 2, "--") != 0) return false;
  // A comma must follow the name. "var(--x,)" is valid with an empty fallback, since Args.size()
  // is then 2; only a longer list has its tokens from index 2 on checked.
  if (Args.size() >= 2 && TokenCh(Args[1].get()) != ',') return false;
  return Args.size() <= 2 || BriselCssIsDeclarationValue(Args, 2);
}

namespace {

// CountTokenNodes, and the bytes of the tokens' texts beside.
int64_t MeasureTokens(TBriselCssTokens Tokens, int32_t Depth, int32_t& Deepest, int64_t& Bytes) {
  // Deepest and Bytes gather over the whole recursion and start from what the caller passes. For
  // "calc(1px + 2px)" with its blanks removed the count is 4, one function and three arguments,
  // and Deepest is at least Depth + 1.
  Deepest = std::max(Deepest, Depth);
  int64_t Count = static_cast<int64_t>(Tokens.size());
  for (const auto& T : Tokens) {
    Bytes += static_cast<int64_t>(T->Value.size() + T->Repr.size());
    if (T->IsComponentValue()) Count += MeasureTokens(T->Children, Depth + 1, Deepest, Bytes);
  }
  return Count;
}

}  // namespace

int64_t CountTokenNodes(TBriselCssTokens Tokens, int32_t Depth, int32_t& Deepest) {
  int64_t Bytes = 0;
  return MeasureTokens(Tokens, Depth, Deepest, Bytes);
}

bool ContainsVarFunc(std::string_view Text) {
  // A quick text test that spares tokenising. It may say yes to a longer name such as "myvar(";
  // the token scan then finds nothing to replace.
  for (size_t I = 0; I + 4 <= Text.size(); ++I)
    if (Text[I + 3] == '(' && BriselEqualI(Text.substr(I, 3), "var")) return true;
  return false;
}

namespace {

// Only vsFailed travels up through enclosing functions and blocks; vsStuck ends the list it
// occurred in and, through vtResolvedStuck, the list its tokens were put into.
enum class TVarScanResult : uint8_t {
  vsDone,   // the scan reached the end of the list
  vsStuck,  // stopped at a var() that cannot be resolved; the rest of the list is as it was
  vsFailed  // the run failed (State.Failed)
};

// What SubstOneVar did with one var().
enum class TVarStep : uint8_t {
  vtKeep,          // invalid arguments, or no custom property and no fallback: the var() stays
  vtFail,          // a cycle, a limit or a budget: the var() stays and the run fails
  vtFallback,      // the replacement is the fallback, still to be scanned
  vtResolved,      // the replacement is the custom property's tokens, already substituted
  vtResolvedStuck  // the same, but their substitution stopped at a var() it cannot resolve
};

struct TVarRun {
  const TBriselCustomPropertySource& Element;
  std::vector<int32_t> Visiting;  // the properties being expanded, innermost last
  TVarSubstState& State;
  bool SpaceOut;  // the result becomes text: substituted tokens get blanks between them
};

bool IsVarFunction(const TBriselCssToken& T) { return T.Kind == cssTokFunctionValue && BriselEqualI(T.Value, "var"); }

// Declared values lose their whitespace, so tokens spliced into a text need blanks between them
// ("1px solid red", "translate(10 20)"); none goes next to a comma or an existing blank.
void SpaceOutTokens(TBriselCssTokenList& List) {
  // The list 10, 20 becomes 10, blank, 20, while "a,b" gets no blanks. An existing blank counts as
  // a separator too, so a second pass over tokens already spaced adds nothing; nested
  // substitutions need that, as each level spaces its result again.
  const auto Separates = [](const TBriselCssToken& T) { return T.Kind == cssTokWhitespace || TokenCh(&T) == ','; };
  TBriselCssTokenList Spaced;
  Spaced.reserve(List.size() * 2);
  for (auto& T : List) {
    if (T->IsComponentValue()) SpaceOutTokens(T->Children);
    if (!Spaced.empty() && !Separates(*Spaced.back()) && !Separates(*T)) {
      auto Blank = std::make_unique<TBriselCssToken>(cssTokWhitespace);
      Blank->Repr = " ";
      Spaced.push_back(std::move(Blank));
    }
    Spaced.push_back(std::move(T));
  }
  List = std::move(Spaced);
}

TVarScanResult ScanVars(TVarRun& Run, TBriselCssTokenList& Tokens, int32_t Depth);

TVarStep Fail(TVarRun& Run) {
  Run.State.Failed = true;
  return TVarStep::vtFail;
}

// Substitutes one var() standing at Depth; the var() token itself may be emptied.
TVarStep SubstOneVar(TVarRun& Run, TBriselCssToken& Var, int32_t Depth, TBriselCssTokenList& Replacement) {
  TBriselCssTokenList& Args = Var.Children;
  if (!CheckVarSyntax(Args)) return TVarStep::vtKeep;
  // A name that was never interned was never declared: looking it up must not grow the table.
  const int32_t Id = BriselFindId(Args[0]->Value);
  // Checked before the lookup and before any fallback, so a cycle fails even if a fallback is
  // given. SubstVarsWithState puts the property itself in Visiting first, so "--a: var(--a)" is
  // caught at the first step. The size limit bounds the recursion through properties.
  if (Run.Visiting.size() >= BriselVarMaxVisiting ||
      std::find(Run.Visiting.begin(), Run.Visiting.end(), Id) != Run.Visiting.end())
    return Fail(Run);
  const TBriselCssTokenList* Declared = nullptr;
  if (Id >= 0 && Run.Element.GetCustomProperty(Id, Declared)) {
    int32_t Deepest = 0;
    int64_t Bytes = 0;
    const int64_t Count = MeasureTokens(*Declared, Depth, Deepest, Bytes);
    TVarSubstState& State = Run.State;
    // Charged before the copy is made, so an oversized expansion is refused before it takes
    // memory. The difference is formed in 64 bits and floored at -1, which fits the cast and still
    // reads as overspent: 10 minus 25 becomes -1.
    State.Budget = static_cast<int32_t>(std::max<int64_t>(State.Budget - Count, -1));
    State.TextBudget -= Bytes;
    if (State.Budget < 0 || State.TextBudget < 0 || Deepest > BriselVarMaxDepth) return Fail(Run);
    // One base URL has to do for the whole result, so the first property seen with a URL settles
    // it and later ones do not change it.
    if (!State.UrlSeen && HasUrlToken(*Declared)) {
      State.UrlSeen = true;
      State.BaseUrl = CustomPropertyBaseUrl(Run.Element, Id, Declared);
    }
    // Works on a copy, because the declared list belongs to a style and other var() references
    // read it again.
    BriselCssTokenListCopy(*Declared, Replacement);
    // On the stack only while its own tokens are scanned. Removing it afterwards lets "var(--a)
    // var(--a)" use a property twice without being taken for a cycle.
    Run.Visiting.push_back(Id);
    const TVarScanResult Result = ScanVars(Run, Replacement, Depth);
    Run.Visiting.pop_back();
    if (Result == TVarScanResult::vsFailed) return TVarStep::vtFail;
    if (Run.SpaceOut) SpaceOutTokens(Replacement);
    return Result == TVarScanResult::vsStuck ? TVarStep::vtResolvedStuck : TVarStep::vtResolved;
  }
  // A lone name has no fallback, so the var() stays. With name and comma only, the fallback is
  // empty and the var() is replaced by nothing.
  if (Args.size() == 1) return TVarStep::vtKeep;
  // Index 2 skips the name and the comma. The tokens are moved, which empties this var() and adds
  // nothing to the budgets, since they were part of the list already.
  Replacement.assign(std::make_move_iterator(Args.begin() + 2), std::make_move_iterator(Args.end()));
  return TVarStep::vtFallback;
}

// Replaces the var() functions of one list and of the lists nested in it. A token taken from
// Pending is either put in Out or replaced, so at each exit Out followed by the rest of Pending is
// the complete list.
TVarScanResult ScanVars(TVarRun& Run, TBriselCssTokenList& Tokens, int32_t Depth) {
  // Still to scan, last first, so that a fallback can be pushed in front of the rest.
  TBriselCssTokenList Pending(std::make_move_iterator(Tokens.rbegin()), std::make_move_iterator(Tokens.rend()));
  TBriselCssTokenList Out;
  Out.reserve(Pending.size());
  const auto Finish = [&](TVarScanResult Result) {
    // Pending is stored backwards, so the rest is read with reverse iterators to get its old order
    // back. Each early return goes through here; leaving without it would lose the tokens moved
    // out of the list.
    Out.insert(Out.end(), std::make_move_iterator(Pending.rbegin()), std::make_move_iterator(Pending.rend()));
    Tokens = std::move(Out);
    return Result;
  };
  while (!Pending.empty()) {
    std::unique_ptr<TBriselCssToken> T = std::move(Pending.back());
    Pending.pop_back();
    if (!IsVarFunction(*T)) {
      // A var() inside a function or block that cannot be resolved stops only that list.
      const bool Failed = T->IsComponentValue() && ScanVars(Run, T->Children, Depth + 1) == TVarScanResult::vsFailed;
      Out.push_back(std::move(T));
      if (Failed) return Finish(TVarScanResult::vsFailed);
      continue;
    }
    TBriselCssTokenList Replacement;
    switch (SubstOneVar(Run, *T, Depth, Replacement)) {
      case TVarStep::vtKeep:
        Out.push_back(std::move(T));
        return Finish(TVarScanResult::vsStuck);
      case TVarStep::vtFail:
        Out.push_back(std::move(T));
        return Finish(TVarScanResult::vsFailed);
      case TVarStep::vtFallback:
        // Pushed in reverse to match Pending, so the first fallback token is the next one taken.
        // With neither name declared, "var(--x, var(--y, 1px)) 2px" meets var(--y, 1px) next, then
        // 1px, and 2px last.
        Pending.insert(Pending.end(), std::make_move_iterator(Replacement.rbegin()),
                       std::make_move_iterator(Replacement.rend()));
        break;
      case TVarStep::vtResolved:
        // Goes straight to Out, since these tokens were already scanned by the call that produced
        // them.
        Out.insert(Out.end(), std::make_move_iterator(Replacement.begin()), std::make_move_iterator(Replacement.end()));
        break;
      case TVarStep::vtResolvedStuck:
        // The var() the substitution stopped at now stands in this list, which stops here too.
        Out.insert(Out.end(), std::make_move_iterator(Replacement.begin()), std::make_move_iterator(Replacement.end()));
        return Finish(TVarScanResult::vsStuck);
    }
  }
  Tokens = std::move(Out);
  return TVarScanResult::vsDone;
}

}  // namespace

namespace {

void SubstVarsWithState(int32_t PropId, TBriselCssTokenList& Tokens, const TBriselCustomPropertySource& Element,
                        std::string& BaseUrl, TVarSubstState& State) {
  // Visiting starts with the property itself, so a reference back to it counts as a cycle. The
  // scan's result is not looked at: what could not be resolved remains in Tokens as a var(), and
  // the caller finds it there.
  TVarRun Run{Element, {PropId}, State, false};
  ScanVars(Run, Tokens, 0);
  // The caller's URL is kept unless a URL came in through a custom property.
  if (State.UrlSeen) BaseUrl = State.BaseUrl;
}

}  // namespace

void SubstVarsInTokens(int32_t PropId, TBriselCssTokenList& Tokens, const TBriselCustomPropertySource& Element,
                       std::string& BaseUrl) {
  TVarSubstState State;
  SubstVarsWithState(PropId, Tokens, Element, BaseUrl, State);
}

std::string BriselResolveCssVars(std::string_view Text, const TBriselCustomPropertySource* Element) {
  if (!Element || !ContainsVarFunc(Text)) return std::string(Text);
  TBriselCssTokenList Tokens = BriselCssNormalizeStr(Text, cssNormComponentize);
  TVarSubstState State;
  // Visiting starts empty, as the text belongs to no property, and blanks are asked for because
  // the result is joined into text again. A var() that cannot be resolved remains in it.
  TVarRun Run{*Element, {}, State, true};
  ScanVars(Run, Tokens, 0);
  return BriselCssGetRepr(Tokens, 0, -1, false);
}

namespace {

// Gives every value stored meanwhile one order number, and clears it again however the
// dispatcher leaves.
class [[nodiscard]] TFixedOrderScope {
 public:
  TFixedOrderScope(int32_t& FixedOrder, int32_t Order) : FFixedOrder(FixedOrder) { FFixedOrder = Order; }
  // Resets to 0, not to an earlier value, so scopes must not be nested: the inner one would end
  // the outer one too early. Copying is disabled because a copy's end would clear the number while
  // the original still needs it.
  ~TFixedOrderScope() { FFixedOrder = 0; }
  TFixedOrderScope(const TFixedOrderScope&) = delete;
  TFixedOrderScope& operator=(const TFixedOrderScope&) = delete;

 private:
  int32_t& FFixedOrder;
};

// The ids as they stand, for loops whose re-dispatches add and replace values.
std::vector<int32_t> StoredIds(const std::unordered_map<int32_t, TBriselPropertyValue>& Values) {
  // Adding to an unordered_map can invalidate its iterators, and a re-read may add longhands; a
  // separate list of ids is not affected.
  std::vector<int32_t> Ids;
  Ids.reserve(Values.size());
  for (const auto& Entry : Values) Ids.push_back(Entry.first);
  return Ids;
}

bool IsTokenValue(const TBriselPropertyValue& V) {
  return V.Kind == TBriselPropertyValueKind::pvkTokenVec && !V.TokenVec.empty();
}

}  // namespace

void TBriselStyle::Redispatch(int32_t PropId, const TBriselPropertyValue& Stored) {
  // The value read again replaces Stored (same id, same order) and frees its tokens and base URL
  // while the dispatcher may still need them (list-style-image stores its base URL after the
  // image), so the dispatcher reads copies.
  TBriselCssTokenList Tokens;
  BriselCssTokenListCopy(Stored.TokenVec, Tokens);
  const std::string BaseUrl = Stored.StrValue;
  const bool Important = Stored.Important;
  // The old order number keeps the declaration in its place. If "margin: var(--m)" had order 2 and
  // "margin-top: 5px" order 3, the margin-top from the re-read comes with 2 and loses. For a
  // longhand the equal number lets the new value replace the waiting tokens.
  const TFixedOrderScope Order(FixedOrder, Stored.Order);
  AddProperty(PropId, TBriselCssTokens(Tokens), BaseUrl, Important);
}

void TBriselStyle::SubstVars(const TBriselCustomPropertySource& Element) {
  if (!HasVarValues) return;
  // The runs share the element's budgets: a custom property keeps its expansion, so without them
  // every custom property of a short style sheet could hold a full run's worth of the others.
  int64_t Tokens = BriselVarElementTokenBudget;
  int64_t Text = BriselVarElementTextBudget;
  for (const int32_t Id : StoredIds(Values)) {
    // Looked up afresh: an earlier re-dispatch (a shorthand) may have replaced the value.
    const auto It = Values.find(Id);
    if (It == Values.end() || !It->second.HasVar || !IsTokenValue(It->second)) continue;
    TBriselPropertyValue& Stored = It->second;
    TVarSubstState State;
    // A value may spend at most its own limit and at most what the element has left.
    State.Budget = static_cast<int32_t>(std::min<int64_t>(State.Budget, Tokens));
    State.TextBudget = std::min(State.TextBudget, Text);
    const int32_t Budget = State.Budget;
    const int64_t TextBudget = State.TextBudget;
    SubstVarsWithState(Id, Stored.TokenVec, Element, Stored.StrValue, State);
    // Takes off what this run spent. An overspent budget stands at -1 and counts as 0: from 100
    // down to 40 costs 60, down to -1 costs 100. Text is charged the same way.
    Tokens -= Budget - std::max(State.Budget, 0);
    Text -= TextBudget - std::max<int64_t>(State.TextBudget, 0);
    // Runs after a failure too. AddProperty then finds the var() still in the tokens and stores
    // them again with HasVar set, so no half-resolved value reaches a reader.
    Redispatch(Id, Stored);
  }
}

void TBriselStyle::ResolveCalcForKey(int32_t PropId, const TCalcContext& Context) {
  const auto It = Values.find(PropId);
  if (It == Values.end() || !It->second.DeferredCalc || !IsTokenValue(It->second)) return;
  // The context holds for this one re-read. Without it AddProperty would set the calc() aside
  // again.
  const TCalcContextScope Scope(Context);
  Redispatch(PropId, It->second);
}

void TBriselStyle::ResolveCalc(const TCalcContext& Context) {
  if (!HasDeferredCalcValues) return;
  // Expects SubstVars to have run: a value still holding a var() has no DeferredCalc flag and is
  // passed over.
  for (const int32_t Id : StoredIds(Values)) ResolveCalcForKey(Id, Context);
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
  // Fills the place of a layer without an image, so that the images line up with the other
  // per-layer lists.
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
    // The order of the tests settles what a token is. With Color null a colour fits no other part
    // and makes the layer fail, which is how a colour before the last comma is refused.
    if (Color && !HasColor && BriselParseCssColor(Token, Read)) {
      *Color = Read;
      HasColor = true;
    } else if (!Layer.Image && IsBackgroundImageToken(Token)) {
      Layer.Image = BriselCssTokenClone(Token);
    } else if (!HasPosition && ReadLayerPositionSize(Tokens, Pos, Layer)) {
      HasPosition = true;
      // The position reader has already moved Pos past its tokens, so the step at the end of the
      // loop must be skipped.
      continue;
    } else if (!HasRepeat && BriselParseKeyword(Token, Layer.Repeat, RepeatKeywords, 0)) {
      HasRepeat = true;
    } else if (!HasAttachment && BriselParseKeyword(Token, Layer.Attachment, AttachmentKeywords, 0)) {
      HasAttachment = true;
    } else if (Boxes < 2 && BriselParseKeyword(Token, Index, BoxKeywords, 0)) {
      // The first box keyword names origin and clip, a second one the clip alone.
      if (Boxes++ == 0) Layer.Origin = Index;
      // "content-box" alone gives 2 for both, and "padding-box content-box" gives origin 1 and
      // clip 2.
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
    // Each list gets exactly one entry per layer, so an index means the same layer in all of them.
    // If only the second of two layers names a repeat, Repeats still starts with the default 0.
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
  // Stored even if no colour was given; it is then transparent, so the shorthand clears a colour
  // set earlier with the same importance.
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
    // A url() or gradient function is a single component value with its arguments inside, so an
    // item has to be one token.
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
    // "no-repeat, repeat-x" is stored as 3, 1. An item that is empty, has two words or is unknown
    // refuses the whole list.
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
    // Pos must reach the end of the item; tokens left over behind a valid position make the value
    // invalid. X and Y go to separate lists of equal length, one entry per layer.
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
  // Nothing is stored unless the whole value reads. Then twelve longhands are written from one
  // width, style and colour, so a later border also replaces what a border-top of the same
  // importance set earlier.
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
  // The longhand names are the shorthand's name with an ending: border-top gives border-top-width,
  // border-top-style and border-top-color. PropId must be one of the four sides for this to hold.
  const std::string Side = BriselStr(PropId);
  ParseBorderTriple(BriselId(Side + "-width"), BriselId(Side + "-style"), BriselId(Side + "-color"), Tokens, Important);
}

void TBriselStyle::ParseBorderRadius(TBriselCssTokens Tokens, bool Important) {
  constexpr uint32_t Options = lenLength | lenPercentage | lenNonNegative;
  const auto Slash = std::find_if(Tokens.begin(), Tokens.end(), [](const auto& T) { return TokenCh(T.get()) == '/'; });
  const size_t SlashAt = static_cast<size_t>(Slash - Tokens.begin());
  TBriselCssLength X[4], Y[4];
  // Without a slash SlashAt is the size of the list, so first() takes all of it and the same radii
  // serve both axes.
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
  // The horizontal radii are still unstored, so an invalid vertical part drops the whole
  // declaration. "10px / 5px 20px" gives 10px in x at each corner and in y 5, 20, 5, 20 from the
  // top left clockwise.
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
    // Tested before the type keywords, which also contain "none": the word could mean type or
    // image, and that is known only at the end.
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
  // "none" alone clears both, and "none disc" keeps the type and clears the image. "none none
  // disc" counts two against one open part and is refused.
  if (Nones > Open) return;
  if (Nones > 0 && !HasType) Type = 0;
  if (Nones > 0 && !HasImage) Image.clear();
  std::string Base(BaseUrl);
  // Parts that were not named are stored too, as disc, outside and no image.
  AddParsedProperty(bsid_list_style_type, TBriselPropertyValue::FromInt(Type, Important));
  AddParsedProperty(bsid_list_style_position, TBriselPropertyValue::FromInt(Position, Important));
  AddParsedProperty(bsid_list_style_image, TBriselPropertyValue::FromString(std::move(Image), Important));
  AddParsedProperty(bsid_list_style_image_baseurl, TBriselPropertyValue::FromString(std::move(Base), Important));
}
