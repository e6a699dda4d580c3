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

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brisel/source/common/Brisel.CssLength.h"
#include "brisel/source/common/Brisel.ShareSlots.h"
#include "brisel/source/common/Brisel.WebColor.h"
#include "brisel/source/htmlview/Brisel.CssTokenizer.h"

struct TCalcContext;
class TBriselCustomPropertySource;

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

  // Text, flex and grid shorthands and multi-token values. Each reads a declaration's component
  // values (whitespace removed) and stores the longhands it writes; an invalid value stores
  // nothing, except where a method says it stores part at once.
  // font: [style/variant/weight] size [/ line-height] family, or a system font keyword alone.
  void ParseFont(TBriselCssTokens Value, bool Important);
  // text-decoration: colour, thickness, style and line keywords in any order; stores the line (0)
  // at once and every part as it is read; never rejects.
  void ParseTextDecoration(TBriselCssTokens Value, bool Important);
  // The line bits of every recognised keyword; other tokens are skipped. Always stores.
  void ParseTextDecorationLine(TBriselCssTokens Value, bool Important);
  // text-emphasis: colours go to text-emphasis-color, the other words to text-emphasis-style.
  void ParseTextEmphasis(TBriselCssTokens Value, bool Important);
  void ParseTextEmphasisPosition(TBriselCssTokens Value, bool Important);
  void ParseFlex(TBriselCssTokens Value, bool Important);
  void ParseFlexFlow(TBriselCssTokens Value, bool Important);
  // align-items, align-self, justify-items or justify-self (PropId), in the alignment encoding.
  void ParseAlignSelf(int32_t PropId, TBriselCssTokens Value, bool Important);
  // grid-template-columns or grid-template-rows (PropId) as a track list.
  void ParseGridTemplate(int32_t PropId, TBriselCssTokens Value, bool Important);
  // grid-column or grid-row (PropId): "start [/ end]", each half dispatched as its longhand.
  void ParseGridLine(int32_t PropId, TBriselCssTokens Value, bool Important);

  // Replaces the var() references of every value stored with HasVar by the element's custom
  // properties (or the fallbacks) and reads the result again as if it had been written so,
  // keeping the declaration's order number. A value that still holds a var() afterwards, or
  // that does not parse, stays an unresolved token list. Each value is one run
  // (SubstVarsInTokens), and the runs together stay within the element's budgets.
  void SubstVars(const TBriselCustomPropertySource& Element);
  // Reads a value stored with DeferredCalc again, its em, rem, ex, ch and viewport units
  // converted with Context, keeping the declaration's order number. A value that still does not
  // parse (ex or ch with a size of 0) stays a token list.
  void ResolveCalcForKey(int32_t PropId, const TCalcContext& Context);
  // ResolveCalcForKey for every property.
  void ResolveCalc(const TCalcContext& Context);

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
  // Hands a stored token list to AddProperty again under its own order number.
  void Redispatch(int32_t PropId, const TBriselPropertyValue& Stored);
  // A border triple read from Tokens onto three ids (outline and the border sides).
  void ParseBorderTriple(int32_t WidthId, int32_t StyleId, int32_t ColorId, TBriselCssTokens Tokens, bool Important);
};

// --- shared declared stores ---

// An element's handle on its declared store. Elements whose cascades come out alike (every cell
// of a long table) share one store through the document's store cache (TBriselStyleCache).
// Reads go straight to the store; a change goes through Write, which first gives the element a
// copy of its own when the store is shared. A reference from a read stays valid until the
// element's store is next written, cleared or shared.
class TBriselStyleRef {
 public:
  // The empty store, shared by every element until its cascade adds a declaration.
  TBriselStyleRef();

  const TBriselStyle& operator*() const { return *FStore; }
  const TBriselStyle* operator->() const { return FStore.get(); }
  // The store to change, this element's alone.
  TBriselStyle& Write();
  // Back to the shared empty store (what TBriselStyle::Clear leaves).
  void Clear();
  // Whether another holder (an element or the cache) holds the same store.
  bool IsShared() const { return FStore.use_count() > 1; }

 private:
  std::shared_ptr<TBriselStyle> FStore;

  friend class TBriselStyleCache;
};

// Whether a store may be shared: no value waits for var() substitution or for the element's
// sizes (those are rewritten in place per element) and none keeps tokens.
bool BriselStyleShareable(const TBriselStyle& Style);
// Whether two shareable stores hold the same declarations with the same order numbers and
// counters, so that anything stored next lands alike in both.
bool BriselSameStyle(const TBriselStyle& A, const TBriselStyle& B);

// The stores handed out for sharing: the last few distinct shareable stores. An element whose
// store equals one of them takes that one and its own is freed. Main thread only.
class TBriselStyleCache {
 public:
  // Points Ref at an equal store of the cache, or files Ref's store in the cache.
  void Share(TBriselStyleRef& Ref);

 private:
  TBriselShareSlots<TBriselStyle> FSlots;
};

// --- custom properties and var() substitution ---

// What var() substitution reads of an element: its cascaded declared store and its parent when
// that is an HTML element too. The HTML element implements it; custom properties inherit along
// this chain whatever the property.
class TBriselCustomPropertySource {
 public:
  virtual ~TBriselCustomPropertySource() = default;
  virtual const TBriselStyle& CascadedStyle() const = 0;
  virtual const TBriselCustomPropertySource* CustomPropertyParent() const = 0;
  // The token list of the custom property declared on this element, else on the nearest
  // ancestor that declares it as tokens; false when none does. The list belongs to that
  // ancestor's store and stays valid until the store changes.
  bool GetCustomProperty(int32_t PropId, const TBriselCssTokenList*& Tokens) const;
};

// Limits of one substitution run. The token budget counts every token of every substituted
// custom property at every depth, each time it is substituted; the text budget counts their
// texts' bytes the same way, so that a chain of references to one long string cannot multiply
// it without bound either.
inline constexpr int32_t BriselVarTokenBudget = 65536;
inline constexpr int64_t BriselVarTextBudget = 16 << 20;
// All the runs of one element's SubstVars together.
inline constexpr int64_t BriselVarElementTokenBudget = 4 * BriselVarTokenBudget;
inline constexpr int64_t BriselVarElementTextBudget = 2 * BriselVarTextBudget;
inline constexpr int32_t BriselVarMaxDepth = 256;   // nesting of a substituted value, from the top level
inline constexpr size_t BriselVarMaxVisiting = 256;  // custom properties being expanded inside each other

// The state of one substitution run (one declaration or one text).
struct TVarSubstState {
  int32_t Budget = BriselVarTokenBudget;
  int64_t TextBudget = BriselVarTextBudget;
  bool Failed = false;   // a cycle, a limit or a budget was hit: the value is invalid
  bool UrlSeen = false;  // a substituted custom property held a url
  std::string BaseUrl;   // the base URL of the declaration of the first such custom property

  void Init() { *this = TVarSubstState(); }
};

// The arguments of a var(): a "--" name of three or more characters, then optionally "," and a
// fallback that is empty or a valid declaration value. Whitespace counts as an argument.
bool CheckVarSyntax(TBriselCssTokens Args);
// The tokens at every depth; Deepest is raised to the deepest depth reached (Depth for the list
// itself).
int64_t CountTokenNodes(TBriselCssTokens Tokens, int32_t Depth, int32_t& Deepest);
// The base URL of the declaration, on the element or an ancestor, that holds exactly this list
// (the same object); empty when there is none.
std::string CustomPropertyBaseUrl(const TBriselCustomPropertySource& Element, int32_t PropId,
                                  const TBriselCssTokenList* List);
// Replaces the var() references in Tokens for the element, in place, until none is left that
// can be replaced. A run that fails, or meets a var() that cannot be resolved (invalid
// arguments, no such custom property and no fallback), leaves a var() in the tokens. When a
// substituted custom property held a url, BaseUrl becomes the base URL it was declared with.
void SubstVarsInTokens(int32_t PropId, TBriselCssTokenList& Tokens, const TBriselCustomPropertySource& Element,
                       std::string& BaseUrl);
// Whether the text holds "var(" in any case; no tokenizing.
bool ContainsVarFunc(std::string_view Text);
// The text with its var() references replaced for the element (attribute values, generated
// content). Without an element, or without "var(" in the text, the text comes back unchanged.
// Whitespace is kept, so a blank before the name or before the "," makes a var() invalid; a
// substituted custom property is written with blanks between its tokens. A var() that cannot
// be resolved stays as written.
std::string BriselResolveCssVars(std::string_view Text, const TBriselCustomPropertySource* Element);

// Encodings of the text, alignment and grid longhands that the computed style and layout read.
// text-decoration-line: bits 1 underline, 2 overline, 4 line-through; 0 is none.
// text-emphasis-position: bits 1 under, 2 left, 4 right; "over" adds no bit.
// align-items, align-self, justify-items, justify-self: the low byte is the keyword's index in
// their keyword list (auto 0 ... flex-end 10), with the flags below added.
enum : int32_t {
  BriselAlignIndexMask = 0xFF,
  BriselAlignFirstBaseline = 0x100,
  BriselAlignLastBaseline = 0x200,
  BriselAlignUnsafe = 0x400,
  BriselAlignSafe = 0x800,
};
// grid-template-columns and grid-template-rows: a length list, one entry per track (a keyword of
// "auto;min-content;max-content", a length, a percentage or an fr length); a minmax() track is
// three entries: the predefined length BriselGridMinmaxMarker, the minimum, the maximum;
// repeat() arrives expanded. "none" is the list holding only the predefined length 0.
// grid-column-start, grid-column-end, grid-row-start, grid-row-end: the predefined length 0 is
// auto; n > 0 without unit is line n; -n without unit a span of n tracks; -n in fr line n counted
// from the end.
inline constexpr int32_t BriselGridMinmaxMarker = 32766;
// The most tracks one track list holds, repeat() expansions of the whole declaration together:
// layout reads no more, so the bound changes no layout and keeps a few bytes of CSS from
// expanding to millions of entries.
inline constexpr int32_t BriselGridMaxTracks = 1000;

// One track of a track list read from Token and appended to Tracks (three entries for
// minmax()); false, appending nothing, when the token is not a track.
bool ParseSingleGridTrack(const TBriselCssToken* Token, std::vector<TBriselCssLength>& Tracks);
