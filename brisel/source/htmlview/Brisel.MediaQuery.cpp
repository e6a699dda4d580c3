// Parsing works on a normalised copy of the tokens: component values without white space,
// except a blank between "<" or ">" and "=", so that "< =" is never read as one comparison.
// Nested parentheses recurse; their depth is bounded by the parser's nesting limit.
#include "brisel/source/htmlview/Brisel.MediaQuery.h"

#include <cmath>
#include <limits>
#include <unordered_map>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.CssParser.h"

namespace {

// The features in table order; each compares one current value.
enum TFeature : int32_t {
  fWidth, fHeight, fAspectRatio, fOrientation, fPrefersColorScheme, fHover, fAnyHover, fPointer, fAnyPointer,
  fPrefersReducedMotion, fResolution, fColor, fColorIndex, fMonochrome, fDeviceWidth, fDeviceHeight,
  fDeviceAspectRatio
};

// One row per media feature. Rows is keyed by views of string literals, so the keys stay valid for
// as long as the table does.
struct TFeatureTable {
  std::unordered_map<std::string_view, TMfInfo> Rows;
  // Fine and NoPreference are also read outside the rows: CurrentValue reports them as the
  // device's state, and VerifyAndConvert uses NoPreference as the "off" value of the boolean form.
  int32_t Coarse, Fine, NoPreference, Reduce;

  TFeatureTable() {
    // The keyword ids outside the fixed vocabulary are interned once, here.
    Coarse = BriselId("coarse");
    Fine = BriselId("fine");
    NoPreference = BriselId("no-preference");
    Reduce = BriselId("reduce");
    // The four ids above must be set before these rows, because the pointer and reduced-motion
    // rows copy them into their keyword lists.
    Add("width", fWidth, MakeMfInfo(TMfType::mtRange, TMfValueType::mvLength));
    Add("height", fHeight, MakeMfInfo(TMfType::mtRange, TMfValueType::mvLength));
    Add("aspect-ratio", fAspectRatio, MakeMfInfo(TMfType::mtRange, TMfValueType::mvRatio));
    Add("orientation", fOrientation, MakeMfInfoKw(TMfType::mtDiscrete, TMfValueType::mvKeyword, {bsid_portrait, bsid_landscape}));
    Add("prefers-color-scheme", fPrefersColorScheme, MakeMfInfoKw(TMfType::mtDiscrete, TMfValueType::mvKeyword, {bsid_light, bsid_dark}));
    Add("hover", fHover, MakeMfInfoKw(TMfType::mtDiscrete, TMfValueType::mvKeyword, {bsid_none, bsid_hover}));
    Add("any-hover", fAnyHover, MakeMfInfoKw(TMfType::mtDiscrete, TMfValueType::mvKeyword, {bsid_none, bsid_hover}));
    Add("pointer", fPointer, MakeMfInfoKw(TMfType::mtDiscrete, TMfValueType::mvKeyword, {bsid_none, Coarse, Fine}));
    Add("any-pointer", fAnyPointer, MakeMfInfoKw(TMfType::mtDiscrete, TMfValueType::mvKeyword, {bsid_none, Coarse, Fine}));
    Add("prefers-reduced-motion", fPrefersReducedMotion, MakeMfInfoKw(TMfType::mtDiscrete, TMfValueType::mvKeyword, {NoPreference, Reduce}));
    Add("resolution", fResolution, MakeMfInfo(TMfType::mtRange, TMfValueType::mvResolution));
    Add("color", fColor, MakeMfInfo(TMfType::mtRange, TMfValueType::mvInteger));
    Add("color-index", fColorIndex, MakeMfInfo(TMfType::mtRange, TMfValueType::mvInteger));
    Add("monochrome", fMonochrome, MakeMfInfo(TMfType::mtRange, TMfValueType::mvInteger));
    Add("device-width", fDeviceWidth, MakeMfInfo(TMfType::mtRange, TMfValueType::mvLength));
    Add("device-height", fDeviceHeight, MakeMfInfo(TMfType::mtRange, TMfValueType::mvLength));
    Add("device-aspect-ratio", fDeviceAspectRatio, MakeMfInfo(TMfType::mtRange, TMfValueType::mvRatio));
  }

  static TMfInfo MakeMfInfo(TMfType Type, TMfValueType ValueType) { return MakeMfInfoKw(Type, ValueType, {}); }
  static TMfInfo MakeMfInfoKw(TMfType Type, TMfValueType ValueType, std::vector<int32_t> Keywords) {
    TMfInfo Info;
    Info.MfType = Type;
    Info.ValueType = ValueType;
    Info.Keywords = std::move(Keywords);
    Info.Known = true;
    return Info;
  }
  // emplace keeps the first row when a name repeats. Name is stored as a view, so it must outlive
  // the table, as a literal does.
  void Add(std::string_view Name, TFeature Feature, TMfInfo Info) {
    Info.Feature = Feature;
    Rows.emplace(Name, std::move(Info));
  }
};

// Built on the first call, so the keyword ids are interned then and not during static
// initialisation.
const TFeatureTable& Table() {
  static const TFeatureTable Instance;
  return Instance;
}

// An unlisted name yields one shared default record, so callers test Known before they use the
// rest. The match is exact: "min-width" is not a row, and VerifyAndConvert strips the prefix
// before it looks up "width".
const TMfInfo& GetMfInfo(std::string_view Name) {
  static const TMfInfo UnknownMfInfo;
  const auto It = Table().Rows.find(Name);
  return It == Table().Rows.end() ? UnknownMfInfo : It->second;
}

// A type's id is its position here plus one, so all, print and screen must stay in the first three
// places to agree with the constants below.
constexpr std::string_view MediaTypes = "all;print;screen;tty;tv;projection;handheld;braille;embossed;aural;speech";
constexpr int32_t MediaAll = 1, MediaPrint = 2, MediaScreen = 3;

// Returns null past the end, which lets the parsers look ahead without checking the size first.
// The pointer is borrowed from the token list.
const TBriselCssToken* TokenAt(TBriselCssTokens Tokens, size_t Index) {
  return Index < Tokens.size() ? Tokens[Index].get() : nullptr;
}
std::string TokenIdent(TBriselCssTokens Tokens, size_t Index) {
  const TBriselCssToken* T = TokenAt(Tokens, Index);
  return T ? T->Ident() : std::string();
}
int32_t TokenType(TBriselCssTokens Tokens, size_t Index) {
  const TBriselCssToken* T = TokenAt(Tokens, Index);
  return T ? T->Kind : cssTokEof;
}

// If the blank were dropped, "<" and "=" would become neighbours and ParseComparison would take
// them for "<=". With the blank kept, the value parser meets a token it does not accept and the
// feature fails.
bool KeepWhitespaceAroundOps(const TBriselCssToken* Before, const TBriselCssToken* After) {
  return Before && After && (Before->Kind == '<' || Before->Kind == '>') && After->Kind == '=';
}

// Turns "value op name" into "name op value": 600px < width becomes width > 600px. Equality reads
// the same both ways and falls to the default.
int32_t MirrorOp(int32_t Op) {
  switch (Op) {
    case mfOpLess: return mfOpGreater;
    case mfOpGreater: return mfOpLess;
    case mfOpLessEqual: return mfOpGreaterEqual;
    case mfOpGreaterEqual: return mfOpLessEqual;
    default: return Op;
  }
}

// Reads one value and moves Pos past it; on failure Pos is unchanged. Second.Kind stays 0 unless a
// ratio was read. For 16/9, First is 16, Second is 9 and Pos advances by 3; for 600px it advances
// by 1.
bool ParseMfValue(TBriselCssTokens Tokens, size_t& Pos, TMfVal& First, TMfVal& Second) {
  First = TMfVal();
  Second = TMfVal();
  const TBriselCssToken* T = TokenAt(Tokens, Pos);
  if (!T || (T->Kind != cssTokNumber && T->Kind != cssTokDimension && T->Kind != cssTokIdent)) return false;
  First.Kind = T->Kind;
  First.Number = T->Number;
  First.Text = T->Value;
  // A dimension token carries its unit in Value, and ConvertUnits looks for it in UnitText.
  if (T->Kind == cssTokDimension) First.UnitText = T->Value;
  const TBriselCssToken* Slash = TokenAt(Tokens, Pos + 1);
  const TBriselCssToken* Denominator = TokenAt(Tokens, Pos + 2);
  // With a negative number on either side, the slash is not consumed. Pos then stops at it and the
  // caller's check for leftover tokens rejects the feature.
  if (T->Kind == cssTokNumber && T->Number >= 0 && Slash && Slash->Kind == '/' && Denominator &&
      Denominator->Kind == cssTokNumber && Denominator->Number >= 0) {
    Second.Kind = cssTokNumber;
    Second.Number = Denominator->Number;
    Pos += 3;
  } else {
    Pos += 1;
  }
  return true;
}

// Accepts "<" forms when Less, ">" forms when Greater, "=" only when both.
bool ParseComparison(TBriselCssTokens Tokens, size_t& Pos, int32_t& Op, bool Less, bool Greater) {
  const int32_t Kind = TokenType(Tokens, Pos);
  if (Kind == '=' && Less && Greater) {
    Op = mfOpEqual;
    ++Pos;
    return true;
  }
  if ((Kind == '<' && Less) || (Kind == '>' && Greater)) {
    // The "=" must be the very next token to count as part of the operator; Pos then skips both.
    const bool OrEqual = TokenType(Tokens, Pos + 1) == '=';
    Op = Kind == '<' ? (OrEqual ? mfOpLessEqual : mfOpLess) : (OrEqual ? mfOpGreaterEqual : mfOpGreater);
    Pos += OrEqual ? 2 : 1;
    return true;
  }
  return false;
}
// These wrappers share one signature, so ParseMediaFeature can pick ParseMfLt or ParseMfGt once
// and use it for both sides of a two-sided range. That is what rejects 400px < width > 200px.
bool ParseMfComparison(TBriselCssTokens T, size_t& Pos, int32_t& Op) { return ParseComparison(T, Pos, Op, true, true); }
bool ParseMfLt(TBriselCssTokens T, size_t& Pos, int32_t& Op) { return ParseComparison(T, Pos, Op, true, false); }
bool ParseMfGt(TBriselCssTokens T, size_t& Pos, int32_t& Op) { return ParseComparison(T, Pos, Op, false, true); }

// Converts Val.Number into the feature's stored unit (CSS pixels, a ratio, dots per inch, an
// integer or a keyword's string id); false when the value does not fit the feature.
bool ConvertUnits(const TMfInfo& Info, TMfVal& Val, const TMfVal& Second) {
  switch (Info.ValueType) {
    case TMfValueType::mvLength: {
      if (Second.Kind != 0) return false;
      // A length without a unit is accepted only when it is zero.
      if (Val.Kind == cssTokNumber) return Val.Number == 0;
      if (Val.Kind != cssTokDimension) return false;
      // Units and Factors are parallel: a unit's index selects its factor, so 48em is 48 * 16 =
      // 768. Units runs on past the 16 factors, and a new unit must be inserted in both lists at
      // the same place.
      static constexpr std::string_view Units =
          "none;%;in;cm;mm;em;ex;pt;pc;px;vw;vh;vmin;vmax;rem;ch;fr;cqw;cqh;cqi;cqb;cqmin;cqmax";
      static constexpr long double Factors[] = {0, 0, 96, 96 / 2.54L, 96 / 25.4L, 16, 8, 96 / 72.0L, 16, 1,
                                                1, 1, 1, 1, 16, 8};
      const int32_t Index = BriselValueIndex(BriselLowerCase(Val.UnitText), Units, -1);
      // Rejects an unknown unit (-1), the entries "none" and "%" (0 and 1), and the units from
      // "fr" on, which have no factor. The upper bound also keeps the index inside Factors.
      if (Index < 2 || Index > 15) return false;
      Val.Number = static_cast<float>(Val.Number * Factors[Index]);
      return true;
    }
    case TMfValueType::mvRatio:
      if (Val.Kind != cssTokNumber || Val.Number < 0) return false;
      // A lone number already is the ratio, so 2 means the same as 2/1.
      if (Second.Kind == 0) return true;
      if (Second.Kind != cssTokNumber || Second.Number < 0) return false;
      // A zero denominator gives infinity instead of a division; 16/9 gives about 1.778.
      Val.Number = Second.Number == 0 ? std::numeric_limits<float>::infinity()
                                      : static_cast<float>(static_cast<long double>(Val.Number) / Second.Number);
      return true;
    case TMfValueType::mvResolution: {
      if (Second.Kind != 0) return false;
      if (Val.Kind == cssTokIdent && BriselEqualI(Val.Text, "infinite")) {
        Val.Number = std::numeric_limits<float>::infinity();
        return true;
      }
      if (Val.Kind != cssTokDimension || Val.Number < 0) return false;
      // Everything is brought to dots per inch: 2dppx becomes 192, and 100dpcm becomes 254.
      const std::string Unit = BriselLowerCase(Val.UnitText);
      long double Factor;
      if (Unit == "dpi")
        Factor = 1;
      else if (Unit == "dpcm")
        Factor = 2.54L;
      else if (Unit == "dppx" || Unit == "x")
        Factor = 96;
      else
        return false;
      Val.Number = static_cast<float>(Val.Number * Factor);
      return true;
    }
    case TMfValueType::mvInteger: return Val.Kind == cssTokNumber && Second.Kind == 0;
    case TMfValueType::mvKeyword: {
      if (Val.Kind != cssTokIdent || Second.Kind != 0) return false;
      // A keyword is only compared, so it is looked up, never interned.
      const int32_t Id = BriselFindId(BriselLowerCase(Val.Text));
      // The keyword must be one this feature lists, so "orientation: dark" fails here. The id is
      // kept as a float like any other value; distinct ids differ by at least 1, far more than the
      // tolerance in EvalOp.
      for (const int32_t Keyword : Info.Keywords)
        if (Keyword == Id) {
          Val.Number = static_cast<float>(Id);
          return true;
        }
      return false;
    }
  }
  return false;
}

enum class TFeatureForm : uint8_t { ffBoolean, ffPlain, ffRange };

// Fills Feature from the parsed values. First and Third are taken by value because ConvertUnits
// rewrites them. On false, Feature may be partly filled and has to be discarded.
bool VerifyAndConvert(TBriselMediaFeature& Feature, TFeatureForm Form, TMfVal First, const TMfVal& Second,
                      TMfVal Third, const TMfVal& Fourth) {
  // A bare name asks whether the feature is "on", stored as a comparison with its off value:
  // (width) becomes width != 0, (hover) becomes hover != none, and (prefers-reduced-motion)
  // becomes != no-preference.
  if (Form == TFeatureForm::ffBoolean) {
    const TMfInfo& Info = GetMfInfo(Feature.Name);
    if (!Info.Known) return false;
    Feature.Value = 0;
    if (Info.ValueType == TMfValueType::mvKeyword) {
      bool HasNoPreference = false;
      for (const int32_t K : Info.Keywords) HasNoPreference |= K == Table().NoPreference;
      // A keyword list without "none" is still compared with it. For (orientation), neither
      // portrait nor landscape equals none, so the test holds on every device.
      Feature.Value = static_cast<float>(HasNoPreference ? Table().NoPreference : bsid_none);
    }
    Feature.Op = mfOpNotEqual;
    return true;
  }
  if (Form == TFeatureForm::ffPlain) {
    const std::string& Name = Feature.Name;
    // Requiring five characters guarantees that at least one is left after the four-character
    // prefix.
    if (Name.size() >= 5 && (Name.compare(0, 4, "min-") == 0 || Name.compare(0, 4, "max-") == 0)) {
      const std::string Rest = Name.substr(4);
      const TMfInfo& Info = GetMfInfo(Rest);
      // The prefixes need an ordered feature, so min-hover is refused because hover is discrete.
      if (!Info.Known || Info.MfType != TMfType::mtRange || !ConvertUnits(Info, First, Second)) return false;
      // The second letter tells "min-" from "max-": min-width: 600px is stored as width >= 600.
      // Name refers to Feature.Name, so it has to be read before that field is overwritten below.
      Feature.Op = Name[1] == 'i' ? mfOpGreaterEqual : mfOpLessEqual;
      Feature.Value = First.Number;
      Feature.Name = Rest;
      return true;
    }
    const TMfInfo& Info = GetMfInfo(Name);
    if (!Info.Known || !ConvertUnits(Info, First, Second)) return false;
    Feature.Value = First.Number;
    Feature.Op = mfOpEqual;
    return true;
  }
  // In the range form the parser has already set Op and Op2; only the values are converted here.
  const TMfInfo& Info = GetMfInfo(Feature.Name);
  if (!Info.Known || Info.MfType != TMfType::mtRange || !ConvertUnits(Info, First, Second)) return false;
  Feature.Value = First.Number;
  // Third is present only in a two-sided range such as 400px < width < 700px, where it becomes the
  // upper or lower far bound.
  if (Third.Kind != 0) {
    if (!ConvertUnits(Info, Third, Fourth)) return false;
    Feature.Value2 = Third.Number;
  }
  return true;
}

// "infinite" is a value of resolution, so it is not taken for a feature name in a range.
bool IsFeatureName(const TBriselCssToken* T) { return T && T->Kind == cssTokIdent && !T->IsIdent("infinite"); }

// Chooses the form by shape: a single identifier is the boolean form, a name followed by a colon
// is the plain form, and anything else is tried as a range. Returns null when no form uses up the
// whole block or the value does not suit the feature.
std::unique_ptr<TBriselMediaFeature> ParseMediaFeature(const TBriselCssToken& Block) {
  const TBriselCssTokens C = Block.Children;
  if (C.empty()) return nullptr;
  const TMfVal None;
  auto Feature = std::make_unique<TBriselMediaFeature>();
  if (C.size() == 1) {
    if (C[0]->Kind != cssTokIdent) return nullptr;
    Feature->Name = C[0]->Ident();
    return VerifyAndConvert(*Feature, TFeatureForm::ffBoolean, None, None, None, None) ? std::move(Feature) : nullptr;
  }
  if (C[0]->Kind == cssTokIdent && C[1]->Kind == ':') {
    size_t Pos = 2;
    TMfVal First, Second;
    if (!ParseMfValue(C, Pos, First, Second) || Pos != C.size()) return nullptr;
    Feature->Name = C[0]->Ident();
    return VerifyAndConvert(*Feature, TFeatureForm::ffPlain, First, Second, None, None) ? std::move(Feature) : nullptr;
  }
  if (C.size() < 3) return nullptr;
  // Tries name op value, value op name, then value < name < value and value > name > value. Each
  // try starts with fresh state, so a failed one leaves nothing behind. For 400px < width < 700px,
  // form 2 succeeds but stops after 3 of the 5 tokens, so form 3 gets its turn.
  for (int Form = 1; Form <= 4; ++Form) {
    TBriselMediaFeature F;
    TMfVal First, Second, Third, Fourth;
    size_t Pos = 0;
    bool Ok = false;
    if (Form == 1) {
      Ok = IsFeatureName(TokenAt(C, 0)) && (Pos = 1, ParseMfComparison(C, Pos, F.Op)) &&
           ParseMfValue(C, Pos, First, Second);
      F.Name = C[0]->Ident();
    } else if (Form == 2) {
      int32_t Op = 0;
      Ok = ParseMfValue(C, Pos, First, Second) && ParseMfComparison(C, Pos, Op) && IsFeatureName(TokenAt(C, Pos));
      if (Ok) {
        F.Name = C[Pos++]->Ident();
        // With a single comparison, Compare puts the device value on the left, so the operator has
        // to be turned round.
        F.Op = MirrorOp(Op);
      }
    } else {
      const auto Cmp = Form == 3 ? ParseMfLt : ParseMfGt;
      // Here the first operator stays as written, because for two-sided ranges Compare evaluates
      // Value Op X with the bound on the left.
      Ok = ParseMfValue(C, Pos, First, Second) && Cmp(C, Pos, F.Op) && IsFeatureName(TokenAt(C, Pos));
      if (Ok) {
        F.Name = C[Pos++]->Ident();
        Ok = Cmp(C, Pos, F.Op2) && ParseMfValue(C, Pos, Third, Fourth);
      }
    }
    if (!Ok || Pos != C.size() || !VerifyAndConvert(F, TFeatureForm::ffRange, First, Second, Third, Fourth)) continue;
    *Feature = std::move(F);
    return Feature;
  }
  return nullptr;
}

// Declared ahead because ParseMediaInParens and ParseMediaCondition call each other for nested
// parentheses.
std::unique_ptr<TBriselMediaCondition> ParseMediaCondition(TBriselCssTokens Tokens, size_t& Pos, bool OrAllowed);

// Tries the block as a nested condition first, then as a feature. Content that is neither but
// still well formed becomes mpGeneralEnclosed, which evaluates to unknown, so an unfamiliar (foo:
// 1) does not make the whole query invalid.
std::unique_ptr<TBriselMediaInParens> ParseMediaInParens(const TBriselCssToken* T) {
  if (!T) return nullptr;
  auto Item = std::make_unique<TBriselMediaInParens>();
  if (T->Kind == cssTokFunctionValue) {
    if (!T->Children.empty() && !BriselCssIsAnyValue(T->Children)) return nullptr;
    Item->Kind = TBriselMediaInParensKind::mpGeneralEnclosed;
    return Item;
  }
  if (T->Kind != cssTokParenBlock) return nullptr;
  size_t Pos = 0;
  auto Condition = ParseMediaCondition(T->Children, Pos, true);
  // A condition that ends early does not count; the same tokens are then tried as a feature.
  if (Condition && Pos == T->Children.size()) {
    Item->Kind = TBriselMediaInParensKind::mpCondition;
    Item->Condition = std::move(Condition);
    return Item;
  }
  if (auto Feature = ParseMediaFeature(*T)) {
    Item->Kind = TBriselMediaInParensKind::mpFeature;
    Item->Feature = std::move(Feature);
    return Item;
  }
  if (T->Children.empty() || BriselCssIsAnyValue(T->Children)) {
    Item->Kind = TBriselMediaInParensKind::mpGeneralEnclosed;
    return Item;
  }
  return nullptr;
}

// Parses as much as it can and leaves Pos at the first token it did not use. It does not report
// leftovers, so each caller must compare Pos with the size.
std::unique_ptr<TBriselMediaCondition> ParseMediaCondition(TBriselCssTokens Tokens, size_t& Pos, bool OrAllowed) {
  if (Pos >= Tokens.size()) return nullptr;
  auto Condition = std::make_unique<TBriselMediaCondition>();
  // "not" takes exactly one operand; a following "and" or "or" is left over and makes the caller
  // reject the input.
  if (Tokens[Pos]->IsIdent("not")) {
    auto Item = ParseMediaInParens(TokenAt(Tokens, Pos + 1));
    if (!Item) return nullptr;
    Condition->Op = bsid_not;
    Condition->Items.push_back(std::move(Item));
    Pos += 2;
    return Condition;
  }
  auto First = ParseMediaInParens(Tokens[Pos].get());
  if (!First) return nullptr;
  Condition->Items.push_back(std::move(First));
  ++Pos;
  bool AndAllowed = true;
  for (;;) {
    const TBriselCssToken* Keyword = TokenAt(Tokens, Pos);
    if (!Keyword) break;
    // The first keyword settles the operator by switching the other one off. In (a) and (b) or (c)
    // the loop stops at "or", so mixing without parentheses is rejected by the caller.
    if (AndAllowed && Keyword->IsIdent("and")) {
      Condition->Op = bsid_and;
      OrAllowed = false;
    } else if (OrAllowed && Keyword->IsIdent("or")) {
      Condition->Op = bsid_or;
      AndAllowed = false;
    } else {
      break;
    }
    auto Item = ParseMediaInParens(TokenAt(Tokens, Pos + 1));
    // Pos still points at the keyword here, so a missing or bad operand shows up to the caller as
    // leftover tokens.
    if (!Item) break;
    Condition->Items.push_back(std::move(Item));
    Pos += 2;
  }
  return Condition;
}

// Tries a condition without a media type first, then [not | only] type [and condition]. "not
// (hover)" is settled by the first attempt, while "not screen" fails there and is read again as a
// negated type.
std::unique_ptr<TBriselMediaQuery> ParseMediaQuery(TBriselCssTokens Tokens) {
  if (Tokens.empty()) return nullptr;
  size_t Pos = 0;
  if (auto Condition = ParseMediaCondition(Tokens, Pos, true); Condition && Pos == Tokens.size()) {
    auto Query = std::make_unique<TBriselMediaQuery>();
    Query->Negated = false;
    Query->MediaType = MediaAll;
    Query->Condition = std::move(Condition);
    return Query;
  }
  auto Query = std::make_unique<TBriselMediaQuery>();
  Query->Negated = false;
  // The failed attempt may have advanced Pos, as with "(hover) screen".
  Pos = 0;
  const std::string First = TokenIdent(Tokens, 0);
  if (First == "not") {
    Query->Negated = true;
    Pos = 1;
  } else if (First == "only") {
    Pos = 1;
  }
  const std::string Type = TokenIdent(Tokens, Pos);
  // These words cannot name a media type; an empty string means the token is missing or is not an
  // identifier.
  if (Type.empty() || Type == "only" || Type == "not" || Type == "and" || Type == "or" || Type == "layer") return nullptr;
  // An unlisted type gives -1 + 1 = 0. The query stays valid but its type matches no device, so
  // "not foo" is true.
  Query->MediaType = BriselValueIndex(Type, MediaTypes, -1) + 1;
  ++Pos;
  if (TokenIdent(Tokens, Pos) == "and") {
    ++Pos;
    // "or" is not allowed after a type: in "screen and (a) or (b)" parsing stops at "or" and the
    // query is rejected.
    Query->Condition = ParseMediaCondition(Tokens, Pos, false);
    if (!Query->Condition || Pos != Tokens.size()) return nullptr;
  } else if (Pos != Tokens.size()) {
    return nullptr;
  }
  return Query;
}

// The device's current value of a feature, and whether the feature can be compared at all.
bool CurrentValue(int32_t Feature, const TBriselMediaFeatures& F, float& X) {
  // With zero height, a positive width counts as an extremely wide ratio; 0 by 0 has no ratio and
  // reports that it cannot be compared.
  const auto Ratio = [&X](float W, float H) {
    if (H == 0) {
      X = 1e9f;
      return W > 0;
    }
    X = W / H;
    return true;
  };
  switch (Feature) {
    case fWidth: X = F.Width; return true;
    case fHeight: X = F.Height; return true;
    case fAspectRatio: return Ratio(F.Width, F.Height);
    case fOrientation:
      // A square viewport is portrait, since landscape needs the width to be strictly greater. A
      // NaN size is sent to landscape explicitly, because comparisons with NaN are false.
      X = (F.Width > F.Height || std::isnan(F.Width) || std::isnan(F.Height)) ? bsid_landscape : bsid_portrait;
      return true;
    case fPrefersColorScheme: X = F.DarkScheme ? bsid_dark : bsid_light; return true;
    case fHover:
    case fAnyHover: X = bsid_hover; return true;
    case fPointer:
    case fAnyPointer: X = static_cast<float>(Table().Fine); return true;
    case fPrefersReducedMotion: X = static_cast<float>(Table().NoPreference); return true;
    case fResolution: X = F.Resolution; return true;
    case fDeviceWidth: X = F.DeviceWidth; return true;
    case fDeviceHeight: X = F.DeviceHeight; return true;
    case fDeviceAspectRatio: return Ratio(F.DeviceWidth, F.DeviceHeight);
    // The colour features end up here; TBriselMediaFeature::Check compares them as integers before
    // it would call this function.
    default: return false;
  }
}

}  // namespace

// ---- three-valued logic and comparisons ----

TBriselTrilean TrilNot(TBriselTrilean A) {
  if (A == TBriselTrilean::trUnknown) return A;
  return A == TBriselTrilean::trTrue ? TBriselTrilean::trFalse : TBriselTrilean::trTrue;
}

// One false side decides the result even when the other is unknown; TrilOr does the same with
// true.
TBriselTrilean TrilAnd(TBriselTrilean A, TBriselTrilean B) {
  if (A == TBriselTrilean::trFalse || B == TBriselTrilean::trFalse) return TBriselTrilean::trFalse;
  if (A == TBriselTrilean::trTrue && B == TBriselTrilean::trTrue) return TBriselTrilean::trTrue;
  return TBriselTrilean::trUnknown;
}

TBriselTrilean TrilOr(TBriselTrilean A, TBriselTrilean B) {
  if (A == TBriselTrilean::trTrue || B == TBriselTrilean::trTrue) return TBriselTrilean::trTrue;
  if (A == TBriselTrilean::trFalse && B == TBriselTrilean::trFalse) return TBriselTrilean::trFalse;
  return TBriselTrilean::trUnknown;
}

bool EvalOp(float A, int32_t Op, float B) {
  // The tolerance absorbs rounding in converted lengths and ratios. It covers equality and its
  // combined forms, while strict < and > still compare exactly. Two infinities differ by NaN, miss
  // this branch and are settled by the switch.
  if (std::fabs(A - B) < 1e-5f) {
    if (Op == mfOpEqual || Op == mfOpLessEqual || Op == mfOpGreaterEqual) return true;
    if (Op == mfOpNotEqual) return false;
  }
  switch (Op) {
    case mfOpLessEqual: return A <= B;
    case mfOpGreaterEqual: return A >= B;
    case mfOpNotEqual: return A != B;
    case mfOpLess: return A < B;
    case mfOpEqual: return A == B;
    case mfOpGreater: return A > B;
    default: return false;
  }
}

// ---- evaluation ----

bool TBriselMediaFeature::Compare(float X) const {
  if (Op2 == mfOpNone) return EvalOp(X, Op, Value);
  // For 400px < width <= 700px, Value is 400 and Value2 is 700. A width of 700 passes both 400 <
  // 700 and 700 <= 700; a width of 400 fails the first.
  return EvalOp(Value, Op, X) && EvalOp(X, Op2, Value2);
}

bool TBriselMediaFeature::Check(const TBriselMediaFeatures& Features) const {
  const TMfInfo& Info = GetMfInfo(Name);
  if (!Info.Known) return false;
  switch (Info.Feature) {
    case fColor: return CompareInt(Features.Color);
    case fColorIndex: return CompareInt(Features.ColorIndex);
    case fMonochrome: return CompareInt(Features.Monochrome);
    default: break;
  }
  float X = 0;
  // X is meaningful only when CurrentValue returns true; otherwise the feature is false, not
  // unknown.
  return CurrentValue(Info.Feature, Features, X) && Compare(X);
}

// Destroying Condition needs the complete type of TBriselMediaCondition, which is available here.
TBriselMediaInParens::~TBriselMediaInParens() = default;

TBriselTrilean TBriselMediaInParens::Check(const TBriselMediaFeatures& Features) const {
  switch (Kind) {
    case TBriselMediaInParensKind::mpFeature:
      if (!Feature) return TBriselTrilean::trUnknown;
      return Feature->Check(Features) ? TBriselTrilean::trTrue : TBriselTrilean::trFalse;
    case TBriselMediaInParensKind::mpCondition:
      return Condition ? Condition->Check(Features) : TBriselTrilean::trUnknown;
    default: return TBriselTrilean::trUnknown;
  }
}

// "and" as the default lets a condition with a single item and no keyword evaluate to that item.
TBriselMediaCondition::TBriselMediaCondition() : Op(bsid_and) {}

TBriselTrilean TBriselMediaCondition::Check(const TBriselMediaFeatures& Features) const {
  if (Op == bsid_not) return Items.empty() ? TBriselTrilean::trUnknown : TrilNot(Items[0]->Check(Features));
  const bool IsAnd = Op == bsid_and;
  if (!IsAnd && Op != bsid_or) return TBriselTrilean::trFalse;
  // "and" stops at the first false item, "or" at the first true one.
  const TBriselTrilean Decided = IsAnd ? TBriselTrilean::trFalse : TBriselTrilean::trTrue;
  // Starts from the neutral value, true for "and" and false for "or", so the first item alone
  // determines R. An unknown item does not end the loop, because a later one can still decide.
  TBriselTrilean R = TrilNot(Decided);
  for (const auto& Item : Items) {
    const TBriselTrilean V = Item->Check(Features);
    R = IsAnd ? TrilAnd(R, V) : TrilOr(R, V);
    if (R == Decided) break;
  }
  return R;
}

TBriselTrilean TBriselMediaQuery::Check(const TBriselMediaFeatures& Features) const {
  // Only all, print and screen can match. Other listed types, such as tv, parse but fail on every
  // device.
  const bool TypeMatches = MediaType == MediaAll ||
                           ((MediaType == MediaPrint || MediaType == MediaScreen) && MediaType == Features.MediaType);
  TBriselTrilean R = TypeMatches ? TBriselTrilean::trTrue : TBriselTrilean::trFalse;
  if (TypeMatches && Condition) R = TrilAnd(R, Condition->Check(Features));
  // The negation covers type and condition together: "not screen and (hover)" is false on a screen
  // that hovers and true in print. An unknown result stays unknown.
  return Negated ? TrilNot(R) : R;
}

std::unique_ptr<TBriselMediaQueryList> TBriselMediaQueryList::Parse(TBriselCssTokens Tokens) {
  auto List = std::make_unique<TBriselMediaQueryList>();
  TBriselCssTokenList Copy;
  // Normalising rewrites the list, so it is done on a copy and the caller's tokens stay as they
  // were.
  BriselCssTokenListCopy(Tokens, Copy);
  BriselCssNormalizeTokens(Copy, cssNormComponentize | cssNormRemoveWhitespace, KeepWhitespaceAroundOps);
  if (Copy.empty()) return List;
  for (const TBriselCssTokens Part : BriselCssParseCommaSeparatedList(Copy)) {
    auto Query = ParseMediaQuery(Part);
    // A query that does not parse is replaced, not dropped. In "screen, (" style lists the valid
    // queries still count, and a list with only bad queries does not become empty, which would
    // match everything.
    if (!Query) {
      Query = std::make_unique<TBriselMediaQuery>();  // "not all"
    }
    List->Queries.push_back(std::move(Query));
  }
  return List;
}

std::unique_ptr<TBriselMediaQueryList> TBriselMediaQueryList::ParseFromString(std::string_view Text) {
  // The temporary token list lives until Parse returns. That is long enough, since the queries
  // keep names and numbers, not tokens.
  return Parse(BriselCssTokenize(Text));
}

bool TBriselMediaQueryList::Check(const TBriselMediaFeatures& Features) const {
  // An empty list places no restriction, so it matches.
  if (Queries.empty()) return true;
  TBriselTrilean R = TBriselTrilean::trFalse;
  for (const auto& Query : Queries) {
    R = TrilOr(R, Query->Check(Features));
    if (R == TBriselTrilean::trTrue) break;
  }
  // This is where three values become two: a list that ends as unknown does not match.
  return R == TBriselTrilean::trTrue;
}

void TBriselMediaQueryListList::Add(std::unique_ptr<TBriselMediaQueryList> List) {
  // Lists holds plain pointers for iteration and FOwned keeps the objects alive. The pointer must
  // be taken before the move, which leaves List null.
  Lists.push_back(List.get());
  FOwned.push_back(std::move(List));
}

// Commas within a list mean "or", but the lists themselves are combined with "and". Without any
// lists the result is true.
bool TBriselMediaQueryListList::Matches(const TBriselMediaFeatures& Features) const {
  for (const TBriselMediaQueryList* List : Lists)
    if (!List->Check(Features)) return false;
  return true;
}

// Returns true only when the outcome differs from the stored one, so a second call with the same
// features returns false.
bool TBriselMediaQueryListList::ApplyMediaFeatures(const TBriselMediaFeatures& Features) {
  const bool Now = Matches(Features);
  const bool Changed = Now != FIsUsed;
  FIsUsed = Now;
  return Changed;
}
