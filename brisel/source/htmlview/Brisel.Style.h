// TBriselPropertyValue and TBriselStyle: the declared values of the CSS engine. A declaration
// that is accepted becomes one value record (a kind, its importance and order, one payload);
// a store keeps one record per property id and decides between competing declarations by
// importance first, then order. Stores hold the declarations of one style rule, one style
// attribute, one element's presentational hints, or one element's cascaded declarations.
// Every value owns its lists: copying a value copies them, so no list is ever shared.
// Keyword-valued properties store the position of their keyword in the property's keyword list
// (BriselGetValidValues); those integers are read by the computed style and layout, so the
// lists' order must never change. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brisel/source/common/Brisel.CssLength.h"
#include "brisel/source/common/Brisel.WebColor.h"
#include "brisel/source/htmlview/Brisel.CssTokenizer.h"

enum class TBriselPropertyValueKind : uint8_t {
  pvkInvalid,   // no value
  pvkInherit,   // take the parent's computed value
  pvkInt,       // a keyword index or a plain integer
  pvkIntVec,
  pvkLength,    // keywords may be held as predefined lengths
  pvkLengthVec,
  pvkFloat,
  pvkColor,
  pvkString,
  pvkStringVec,
  pvkSizeVec,
  pvkTokenVec   // component values kept for later parsing; StrValue is the base URL
};

struct TBriselPropertyValue {
  TBriselPropertyValueKind Kind = TBriselPropertyValueKind::pvkInvalid;
  bool Important = false;
  bool HasVar = false;        // pvkTokenVec only: the tokens hold a var() reference
  bool DeferredCalc = false;  // pvkTokenVec only: a math function needs the element's sizes
  int32_t Order = 0;          // assigned by the store; larger is later
  int32_t IntValue = 0;
  float FloatValue = 0;
  TBriselCssLength LengthValue;
  TBriselWebColor ColorValue;
  std::string StrValue;
  std::vector<int32_t> IntVec;
  std::vector<TBriselCssLength> LengthVec;
  std::vector<std::string> StringVec;
  std::vector<TBriselCssSize> SizeVec;
  TBriselCssTokenList TokenVec;

  TBriselPropertyValue() = default;
  // Copies are deep: the token list is copied token by token.
  TBriselPropertyValue(const TBriselPropertyValue& Other);
  TBriselPropertyValue& operator=(const TBriselPropertyValue& Other);
  TBriselPropertyValue(TBriselPropertyValue&&) noexcept = default;
  TBriselPropertyValue& operator=(TBriselPropertyValue&&) noexcept = default;

  static TBriselPropertyValue Invalid() { return {}; }
  static TBriselPropertyValue Inherit(bool Important);
  static TBriselPropertyValue FromInt(int32_t Value, bool Important);
  static TBriselPropertyValue FromIntVec(std::vector<int32_t> List, bool Important);
  static TBriselPropertyValue FromLength(const TBriselCssLength& Value, bool Important);
  static TBriselPropertyValue FromLengthVec(std::vector<TBriselCssLength> List, bool Important);
  static TBriselPropertyValue FromFloat(float Value, bool Important);
  static TBriselPropertyValue FromColor(TBriselWebColor Value, bool Important);
  static TBriselPropertyValue FromString(std::string Value, bool Important);
  static TBriselPropertyValue FromStringVec(std::vector<std::string> List, bool Important);
  static TBriselPropertyValue FromSizeVec(std::vector<TBriselCssSize> List, bool Important);
  // Takes the tokens over; DeferredCalc and the base URL (StrValue) are the caller's to set.
  static TBriselPropertyValue FromTokenVec(TBriselCssTokenList List, bool Important, bool HasVar);

  // An independent copy (the same as copying).
  TBriselPropertyValue Clone() const { return *this; }
  // Empties the five lists; Kind and the other fields stay. Harmless on a value without lists.
  void FreeOwnedObjects();
};

// The ";"-separated keyword list of a property, or empty when it has none.
std::string_view BriselGetValidValues(int32_t PropId);
// -webkit-, -moz- and -ms-user-select read as user-select; other names are returned unchanged.
std::string BriselCanonicalPropertyName(std::string_view Name);
// The longhands that inherit on a shorthand spreads over, in storing order; empty for any id
// that is not such a shorthand.
std::span<const int32_t> BriselShorthandLonghands(int32_t PropId);

class TBriselStyle {
 public:
  // Property id (a vocabulary id or an interned custom-property id) to its declared value.
  std::unordered_map<int32_t, TBriselPropertyValue> Values;
  int32_t Counter = 0;     // the last order number handed out
  int32_t FixedOrder = 0;  // when not 0: the order every value stored now receives
  bool HasVarValues = false;
  bool HasDeferredCalcValues = false;

  void Clear();
  // The contents of a declaration block as text (a style attribute).
  void Add(std::string_view Css, std::string_view BaseUrl);
  // The same for the component values of a block; nested rules are ignored.
  void Add(TBriselCssTokens Tokens, std::string_view BaseUrl);
  // One declaration as text (presentational hints).
  void AddProperty(int32_t PropId, std::string_view Value, std::string_view BaseUrl, bool Important);
  // One declaration as component values without whitespace; a value that does not parse for
  // the property is dropped silently and whatever was stored before stays. The tokens stay the
  // caller's: a value that keeps tokens keeps a copy.
  void AddProperty(int32_t PropId, TBriselCssTokens Value, std::string_view BaseUrl, bool Important);

  // The stored value, or an invalid one. The reference is valid until the store next changes.
  const TBriselPropertyValue& GetProperty(int32_t PropId) const;
  int32_t Count() const { return static_cast<int32_t>(Values.size()); }

  // Merges Other in as if its declarations came after everything already here.
  void Combine(const TBriselStyle& Other);
  // inherit on the property, or on each longhand of a shorthand, in the longhands' order.
  void InheritProperty(int32_t PropId, bool Important);
  // Stores with the next order number (or FixedOrder when set).
  void AddParsedProperty(int32_t PropId, TBriselPropertyValue Value);
  // The one place a value enters the map: an important value beats a normal one, and between
  // equal importance the larger (or equal) order number wins.
  void StoreProperty(int32_t PropId, TBriselPropertyValue Value, int32_t Order);
  // Stores the token as a length when it reads under Options and Keywords; else nothing.
  void AddLengthProperty(int32_t PropId, const TBriselCssToken* Token, std::string_view Keywords, uint32_t Options,
                         bool Important);
  // One to four values spread over the four ids from FirstId (top, right, bottom, left; for
  // radii top-left, top-right, bottom-right, bottom-left) by the CSS repetition rule. An empty
  // span or one of more than four values stores nothing.
  void AddFourLengths(int32_t FirstId, std::span<const TBriselCssLength> Values4, bool Important);
  void AddFourInts(int32_t FirstId, std::span<const int32_t> Values4, bool Important);
  void AddFourColors(int32_t FirstId, std::span<const TBriselWebColor> Values4, bool Important);

  // Box shorthands and the comma-separated background longhands. Each reads the whole value
  // before it stores anything, then stores every longhand it writes, or nothing at all when
  // any part of the value is invalid.
  // background: one layer per comma-separated item (colour only in the last), stored as
  // parallel lists on the background longhands; image tokens are kept unparsed.
  void ParseBackground(TBriselCssTokens Tokens, std::string_view BaseUrl, bool Important);
  // One token per item, kept as written; the base URL goes to background-image-baseurl.
  void ParseBackgroundImage(TBriselCssTokens Tokens, std::string_view BaseUrl, bool Important);
  // One keyword of the property's list per item, stored as an integer list on PropId.
  void ParseKeywordCommaList(int32_t PropId, TBriselCssTokens Tokens, bool Important);
  void ParseBackgroundPosition(TBriselCssTokens Tokens, bool Important);
  void ParseBackgroundSize(TBriselCssTokens Tokens, bool Important);
  // Width, style and colour in any order, each at most once; missing ones take medium, none
  // and currentcolor.
  void ParseBorder(TBriselCssTokens Tokens, bool Important);
  void ParseOutline(TBriselCssTokens Tokens, bool Important);
  // PropId is border-top, border-right, border-bottom or border-left.
  void ParseBorderSide(int32_t PropId, TBriselCssTokens Tokens, bool Important);
  // One to four radii, optionally followed by "/" and one to four vertical radii.
  void ParseBorderRadius(TBriselCssTokens Tokens, bool Important);
  // Type, position and image in any order; "none" stands for the type or the image.
  void ParseListStyle(TBriselCssTokens Tokens, std::string_view BaseUrl, bool Important);

 private:
  template <typename T, typename TMake>
  void AddFour(int32_t FirstId, std::span<const T> Values4, bool Important, const TMake& Make);
  // The readers by property; true when the id was one they handle (stored or not).
  bool DispatchKeyword(int32_t PropId, TBriselCssTokens Value, bool Important);
  bool DispatchTable(int32_t PropId, TBriselCssTokens Value, std::string_view BaseUrl, bool Important);
  void StoreTokens(int32_t PropId, TBriselCssTokens Value, std::string_view BaseUrl, bool Important, bool HasVar,
                   bool DeferredCalc);
  // A border triple read from Tokens onto three ids (outline and the border sides).
  void ParseBorderTriple(int32_t WidthId, int32_t StyleId, int32_t ColorId, TBriselCssTokens Tokens, bool Important);
};
