// Selector parsing works on component values by index; TokenSafe hands out an end token for an
// index past the list, so look-ahead never tests bounds. Nested lists (:is, :where, :not and the
// "of" list of :nth-child) recurse through BriselParseSelectorList; their depth is bounded by the
// parser's nesting limit on functions.
#include "brisel/source/htmlview/Brisel.CssSelector.h"

#include <algorithm>
#include <limits>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.CssParser.h"

namespace {

// The end token is static, so the returned reference stays valid after the call and callers may
// hold it while their index moves on.
const TBriselCssToken& TokenSafe(TBriselCssTokens Tokens, size_t Index) {
  static const TBriselCssToken EndToken(cssTokEof);
  return Index < Tokens.size() ? *Tokens[Index] : EndToken;
}

bool IsQuirks(TBriselDocumentMode Mode) { return Mode == TBriselDocumentMode::dmQuirks; }

// HTML attributes whose values compare ignoring case in selectors when no modifier is given.
bool IsCaseInsensitiveAttribute(std::string_view Name) {
  // The table is lower case and the comparison is exact, so the name has to be lowered first, as
  // ParseAttributeSelector does before it asks.
  static constexpr std::string_view Names[] = {
      "accept",   "accept-charset", "align",    "alink",     "axis",     "bgcolor",  "charset",    "checked",
      "clear",    "codetype",       "color",    "compact",   "declare",  "defer",    "dir",        "direction",
      "disabled", "enctype",        "face",     "frame",     "hreflang", "http-equiv", "lang",     "language",
      "link",     "media",          "method",   "multiple",  "nohref",   "noresize", "noshade",    "nowrap",
      "readonly", "rel",            "rev",      "rules",     "scope",    "scrolling", "selected",  "shape",
      "target",   "text",           "type",     "valign",    "valuetype", "vlink"};
  return std::find(std::begin(Names), std::end(Names), Name) != std::end(Names);
}

// The simple pseudo-classes the engine matches, with the name each is stored under.
std::string_view SimplePseudoClass(std::string_view Name) {
  // The two aliases are replaced before the table lookup, so :any-link and :link end up under the
  // same stored name.
  if (Name == "any-link") return "link";
  if (Name == "focus-visible") return "focus";
  static constexpr std::string_view Names[] = {
      "link",        "visited",      "hover",      "active",     "focus",     "focus-within",  "target",
      "target-within", "scope",      "local-link", "checked",    "disabled",  "enabled",       "root",
      "empty",       "first-child",  "last-child", "only-child", "first-of-type", "last-of-type", "only-of-type"};
  // An empty result means the name is not supported. Apart from the aliases above, a found name is
  // a view into the caller's string, which must therefore outlive it.
  return std::find(std::begin(Names), std::end(Names), Name) != std::end(Names) ? Name : std::string_view();
}

// These two names are also accepted after a single colon. The pseudo-class tests ask here first,
// so that :before and :after are left to ParsePseudoElement.
bool IsPseudoElementName(const TBriselCssToken& T) { return T.IsIdent("before") || T.IsIdent("after"); }

// Reads one complex selector from one part of a comma-separated list, moving FPos forward through
// the tokens. A null compound or subclass selector makes the whole part invalid, so those methods
// do not rewind FPos on failure. ParseTypeSelector and ParsePseudoElement instead report that
// nothing of their kind stands here and leave FPos where it was.
class TSelectorParser {
 public:
  TSelectorParser(TBriselCssTokens ATokens, TBriselDocumentMode AMode) : FTokens(ATokens), FMode(AMode) {}

  // Every further compound becomes the root and takes the selector read so far as its Left. For "a
  // + b" the first node holds a; the loop then builds a node with Right b and Combinator 43 and
  // hangs the first one under it.
  std::unique_ptr<TBriselCssSelector> ParseComplexSelector() {
    SkipWhitespace();
    auto Compound = ParseCompoundSelector();
    if (!Compound) return nullptr;
    auto Selector = std::make_unique<TBriselCssSelector>();
    Selector->Right = std::move(Compound);
    for (;;) {
      const int32_t Combinator = ParseCombinator();
      // At the end of the tokens a blank combinator is merely trailing white space, so "a " is
      // valid. An explicit one has nothing to its right, so "a >" is not.
      if (FPos >= FTokens.size()) {
        if (Combinator == 0 || Combinator == ' ') return Selector;
        return nullptr;
      }
      // No combinator although tokens remain: the compound stopped at something it cannot take,
      // such as the "*" in "a*" or the colons of an unsupported pseudo-element.
      if (Combinator == 0) return nullptr;
      auto Next = ParseCompoundSelector();
      if (!Next) return nullptr;
      auto Outer = std::make_unique<TBriselCssSelector>();
      Outer->Right = std::move(Next);
      Outer->Combinator = Combinator;
      Outer->Left = std::move(Selector);
      Selector = std::move(Outer);
    }
  }

 private:
  TBriselCssTokens FTokens;
  TBriselDocumentMode FMode;
  size_t FPos = 0;

  const TBriselCssToken& At(size_t Offset = 0) const { return TokenSafe(FTokens, FPos + Offset); }
  bool SkipWhitespace() { return BriselCssSkipWhitespace(FTokens, FPos); }

  // White space counts as the descendant combinator only when no explicit one follows it. In "a >
  // b" the first blank is skipped, '>' is found and 62 is returned, not 32; the blank after it is
  // swallowed too. Zero means that neither was there.
  int32_t ParseCombinator() {
    const bool Skipped = SkipWhitespace();
    const int32_t Kind = At().Kind;
    if (Kind == '>' || Kind == '+' || Kind == '~') {
      ++FPos;
      SkipWhitespace();
      return Kind;
    }
    return Skipped ? ' ' : 0;
  }

  // "|", or an ident or "*" directly followed by "|". Has is false when nothing was read.
  static bool ParseNsPrefix(TBriselCssTokens Tokens, size_t& Pos, std::string& Prefix) {
    const TBriselCssToken& T = TokenSafe(Tokens, Pos);
    if (T.Kind == '|') {
      Prefix.clear();
      ++Pos;
      return true;
    }
    // The bar has to follow directly, since a white space token in between fails the test. When
    // the result is false, Pos and Prefix are unchanged.
    if ((T.Kind == cssTokIdent || T.Kind == '*') && TokenSafe(Tokens, Pos + 1).Kind == '|') {
      Prefix = T.Kind == '*' ? "*" : T.Value;
      Pos += 2;
      return true;
    }
    return false;
  }

  bool ParseTypeSelector(std::string& Prefix, bool& HasPrefix, std::string& Name) {
    const size_t Start = FPos;
    HasPrefix = ParseNsPrefix(FTokens, FPos, Prefix);
    const TBriselCssToken& T = At();
    if (T.Kind == cssTokIdent || T.Kind == '*') {
      Name = T.Kind == '*' ? "*" : T.Value;
      ++FPos;
      return true;
    }
    // A prefix without a name after it, as in "|.x", is handed back whole. The caller must ignore
    // Prefix and HasPrefix when the result is false, because they may still be filled.
    FPos = Start;
    return false;
  }

  // Reads the parts in a fixed order: an optional type selector, then subclass selectors, then
  // pseudo-elements with the pseudo-classes that follow them. All but the type go into Selectors
  // in source order.
  std::unique_ptr<TBriselCompoundSelector> ParseCompoundSelector() {
    auto Compound = std::make_unique<TBriselCompoundSelector>();
    std::string Prefix, Name;
    bool HasPrefix = false;
    const bool HasType = ParseTypeSelector(Prefix, HasPrefix, Name);
    if (HasType) {
      Compound->NsId = HasPrefix && !Prefix.empty() ? BriselId(Prefix) : BriselEmptyId;
      Compound->TagId = BriselId(Name);
    }
    for (;;) {
      const TBriselCssToken& T = At();
      // A colon needs a look at the next token: a second colon or the name before or after belongs
      // to the pseudo-element loop below.
      const bool StartsSubclass = T.Kind == cssTokBracketBlock || T.Kind == cssTokHash || T.Kind == '.' ||
                                  (T.Kind == ':' && At(1).Kind != ':' && !IsPseudoElementName(At(1)));
      if (!StartsSubclass) break;
      auto Entry = ParseSubClassSelector();
      if (!Entry) return nullptr;
      Compound->Selectors.push_back(std::move(Entry));
    }
    // Null ends this loop without being an error. For "a::foo" the colons stay unread, and
    // ParseComplexSelector then rejects the selector because tokens remain without a combinator.
    while (auto Element = ParsePseudoElement()) {
      Compound->Selectors.push_back(std::move(Element));
      // Pseudo-classes written after a pseudo-element, as in ::before:hover, are stored right
      // behind it, so their place in the vector tells them from those of the element itself.
      while (At().Kind == ':' && At(1).Kind != ':' && !IsPseudoElementName(At(1))) {
        auto PseudoClass = ParsePseudoClass();
        if (!PseudoClass) return nullptr;
        Compound->Selectors.push_back(std::move(PseudoClass));
      }
    }
    // A compound that read nothing is invalid, which also covers an empty token list. One with
    // subclass selectors only gets the star id, which CompoundSpecificity does not count as a
    // type.
    if (!HasType) {
      if (Compound->Selectors.empty()) return nullptr;
      Compound->TagId = BriselStarId;
    }
    return Compound;
  }

  // Expects the current token to have passed the StartsSubclass test; whatever is not a bracket
  // block, a hash or a dot goes to ParsePseudoClass.
  std::unique_ptr<TBriselAttrSelector> ParseSubClassSelector() {
    const TBriselCssToken& T = At();
    if (T.Kind == cssTokBracketBlock) {
      ++FPos;
      return ParseAttributeSelector(T.Children);
    }
    if (T.Kind == cssTokHash) {
      // The tokenizer also makes a hash of "#1a", whose name could not start an identifier. That
      // is no id selector, so the selector fails.
      if (!T.HashIsId) return nullptr;
      ++FPos;
      // The lowering has to come before the constructor, which takes class and id names
      // case-sensitively into NameId.
      const std::string Name = IsQuirks(FMode) ? BriselLowerCase(T.Value) : T.Value;
      auto Entry = std::make_unique<TBriselAttrSelector>(TBriselAttrSelectType::astId, Name);
      Entry->Value = Name;
      return Entry;
    }
    if (T.Kind == '.') {
      const TBriselCssToken& Ident = At(1);
      // The name must follow the dot directly; ". a" has a white space token here and is invalid.
      if (Ident.Kind != cssTokIdent) return nullptr;
      FPos += 2;
      const std::string Name = IsQuirks(FMode) ? BriselLowerCase(Ident.Value) : Ident.Value;
      auto Entry = std::make_unique<TBriselAttrSelector>(TBriselAttrSelectType::astClass, Name);
      Entry->Value = Name;
      return Entry;
    }
    return ParsePseudoClass();
  }

  // A qualified attribute name; a prefix not followed by an ident is read back as no prefix.
  static bool ParseWqName(TBriselCssTokens Tokens, size_t& Pos, std::string& Prefix, bool& HasPrefix,
                          std::string& Name) {
    const size_t Start = Pos;
    HasPrefix = ParseNsPrefix(Tokens, Pos, Prefix);
    if (HasPrefix) {
      if (TokenSafe(Tokens, Pos).Kind == cssTokIdent) {
        Name = TokenSafe(Tokens, Pos++).Value;
        return true;
      }
      // In [lang|=en] "lang|" first looks like a prefix, but '=' follows instead of a name. Going
      // back to Start reads lang as the name and leaves the bar for the operator. HasPrefix must
      // be reset as well, because Prefix still holds "lang" and the caller would store it as a
      // namespace.
      Pos = Start;
      HasPrefix = false;
    }
    if (TokenSafe(Tokens, Pos).Kind != cssTokIdent) return false;
    Name = TokenSafe(Tokens, Pos++).Value;
    return true;
  }

  // Works on the children of the bracket block with a position of its own, so FPos of the parser
  // is not involved.
  static std::unique_ptr<TBriselAttrSelector> ParseAttributeSelector(TBriselCssTokens Tokens) {
    size_t Pos = 0;
    BriselCssSkipWhitespace(Tokens, Pos);
    std::string Prefix, Name;
    bool HasPrefix = false;
    if (!ParseWqName(Tokens, Pos, Prefix, HasPrefix, Name)) return nullptr;
    Name = BriselLowerCase(std::move(Name));
    auto Entry = std::make_unique<TBriselAttrSelector>(TBriselAttrSelectType::astAttribute, Name);
    if (HasPrefix && !Prefix.empty()) Entry->NsId = BriselId(BriselLowerCase(Prefix));
    BriselCssSkipWhitespace(Tokens, Pos);
    // Only a name was given, as in [title]; Op stays 0 for a plain presence test.
    if (Pos >= Tokens.size()) return Entry;
    const int32_t Kind = TokenSafe(Tokens, Pos).Kind;
    // The tokenizer delivers "~=" as two single-character tokens, so the pair is checked here.
    // They must be adjacent: [a~=b] sets Op to 126 and skips both, while "~ =" is invalid.
    if (Kind == '=') {
      Entry->Op = '=';
      ++Pos;
    } else if ((Kind == '~' || Kind == '|' || Kind == '^' || Kind == '$' || Kind == '*') &&
               TokenSafe(Tokens, Pos + 1).Kind == '=') {
      Entry->Op = Kind;
      Pos += 2;
    } else {
      return nullptr;
    }
    BriselCssSkipWhitespace(Tokens, Pos);
    const TBriselCssToken& Value = TokenSafe(Tokens, Pos);
    // An unquoted value has to be an identifier; [a=1] holds a number token and is invalid.
    if (Value.Kind != cssTokString && Value.Kind != cssTokIdent) return nullptr;
    Entry->Value = Value.Value;
    ++Pos;
    BriselCssSkipWhitespace(Tokens, Pos);
    const TBriselCssToken& Modifier = TokenSafe(Tokens, Pos);
    // A written modifier beats the attribute table: [type=a s] stays case-sensitive although type
    // is listed. An identifier other than i or s makes the selector invalid.
    if (Modifier.Kind == cssTokIdent) {
      if (Modifier.IsIdent("i"))
        Entry->CaseInsensitive = true;
      else if (!Modifier.IsIdent("s"))
        return nullptr;
      ++Pos;
      BriselCssSkipWhitespace(Tokens, Pos);
    } else {
      Entry->CaseInsensitive = IsCaseInsensitiveAttribute(Name);
    }
    if (Pos < Tokens.size()) return nullptr;
    // Lowered only once the modifier is known: [type=TEXT] stores "text", [type=TEXT s] keeps
    // "TEXT".
    if (Entry->CaseInsensitive) Entry->Value = BriselLowerCase(std::move(Entry->Value));
    return Entry;
  }

  std::unique_ptr<TBriselAttrSelector> ParsePseudoClass() {
    if (At().Kind != ':') return nullptr;
    const TBriselCssToken& T = At(1);
    if (T.Kind == cssTokIdent) {
      // Ident must stay alive until the selector object is built, because Name may be a view into
      // it.
      const std::string Ident = T.Ident();
      const std::string_view Name = SimplePseudoClass(Ident);
      if (Name.empty()) return nullptr;
      FPos += 2;
      return std::make_unique<TBriselAttrSelector>(TBriselAttrSelectType::astPseudoClass, Name);
    }
    if (T.Kind == cssTokFunctionValue) {
      // T refers to the token itself and not to a position, so it may still be used after FPos has
      // moved past the function.
      FPos += 2;
      return ParseFunctionPseudoClass(T);
    }
    return nullptr;
  }

  std::unique_ptr<TBriselAttrSelector> ParseFunctionPseudoClass(const TBriselCssToken& Function) {
    const std::string Name = BriselLowerCase(Function.Value);
    // The last argument tells whether an "of" list may follow; only the two child forms take one.
    if (Name == "nth-child" || Name == "nth-last-child") return ParseNthChild(Function, Name, true);
    if (Name == "nth-of-type" || Name == "nth-last-of-type") return ParseNthChild(Function, Name, false);
    if (Name == "is" || Name == "where") {
      auto Entry = std::make_unique<TBriselAttrSelector>(TBriselAttrSelectType::astPseudoClass, "is");
      // Both names share the stored name "is"; this flag is what lets CompoundSpecificity leave
      // the list of :where out of the sum.
      Entry->IsWhere = Name == "where";
      // The list is forgiving, so bad entries are dropped and the selector stays valid even when
      // none is left.
      Entry->SelectorList = std::make_unique<TBriselCssSelectorList>(
          BriselParseSelectorList(Function.Children, cssSelForgiving | cssSelNoPseudoElements, FMode));
      return Entry;
    }
    if (Name == "not") {
      // Not forgiving: one bad entry empties the list, and an empty list makes the selector around
      // :not invalid.
      auto List = BriselParseSelectorList(Function.Children, cssSelNoPseudoElements, FMode);
      if (List.empty()) return nullptr;
      auto Entry = std::make_unique<TBriselAttrSelector>(TBriselAttrSelectType::astPseudoClass, "not");
      Entry->SelectorList = std::make_unique<TBriselCssSelectorList>(std::move(List));
      return Entry;
    }
    if (Name == "lang") {
      auto Entry = std::make_unique<TBriselAttrSelector>(TBriselAttrSelectType::astPseudoClass, "lang");
      // The arguments are kept as their source text, neither split at commas nor trimmed.
      Entry->Value = BriselCssGetRepr(Function.Children, 0, -1, false);
      return Entry;
    }
    return nullptr;
  }

  std::unique_ptr<TBriselAttrSelector> ParseNthChild(const TBriselCssToken& Function, const std::string& Name,
                                                     bool OfAllowed) {
    auto Entry = std::make_unique<TBriselAttrSelector>(TBriselAttrSelectType::astPseudoClass, Name);
    const TBriselCssTokens Args = Function.Children;
    // End is where the An+B text stops. In "2n+1 of .a" the tokens are 2n, +1, a blank and then
    // "of", so End becomes 3 and the list is parsed from index 4.
    size_t End = Args.size();
    if (OfAllowed) {
      for (size_t I = 0; I < Args.size(); ++I) {
        if (!Args[I]->IsIdent("of")) continue;
        End = I;
        Entry->SelectorList = std::make_unique<TBriselCssSelectorList>(
            BriselParseSelectorList(Args.subspan(I + 1), cssSelForgiving | cssSelNoPseudoElements, FMode));
        break;
      }
    }
    // An+B is parsed from text because the tokenizer cuts it in different ways: "2n+1" gives a
    // dimension and a number, "2n-1" a single dimension with the unit n-1. Joining the source
    // texts makes both look alike.
    const TAnb Anb = ParseAnb(BriselCssGetRepr(Args, 0, static_cast<ptrdiff_t>(End), false));
    if (!Anb.Valid) return nullptr;
    Entry->A = Anb.A;
    Entry->B = Anb.B;
    return Entry;
  }

  std::unique_ptr<TBriselAttrSelector> ParsePseudoElement() {
    if (At().Kind != ':') return nullptr;
    // The name sits two tokens on after a double colon and one after a single colon; FPos then
    // passes the colons and the name.
    const size_t NameAt = At(1).Kind == ':' ? 2 : 1;
    const TBriselCssToken& Name = At(NameAt);
    if (!IsPseudoElementName(Name)) return nullptr;
    FPos += NameAt + 1;
    return std::make_unique<TBriselAttrSelector>(TBriselAttrSelectType::astPseudoElement, Name.Ident());
  }
};

// Looks at the compounds of the Left chain but not into nested lists, which the parser above reads
// with cssSelNoPseudoElements anyway.
bool HasPseudoElement(const TBriselCssSelector& Selector) {
  for (const TBriselCssSelector* S = &Selector; S; S = S->Left.get())
    for (const auto& Entry : S->Right->Selectors)
      if (Entry->SelType == TBriselAttrSelectType::astPseudoElement) return true;
  return false;
}

// Reads the stored Specificity, so CalcSpecificity must have run on both selectors; until then all
// counters are zero and Order alone decides.
bool CascadeLess(const TBriselCssSelector* L, const TBriselCssSelector* R) {
  const int32_t C = L->Specificity.Compare(R->Specificity);
  return C != 0 ? C < 0 : L->Order < R->Order;
}

// A signed decimal integer that fits 32 bits: an optional sign and at least one digit.
bool ParseInteger(std::string_view Text, int32_t& Value) {
  size_t I = 0;
  bool Negative = false;
  if (I < Text.size() && (Text[I] == '+' || Text[I] == '-')) Negative = Text[I++] == '-';
  if (I >= Text.size()) return false;
  int64_t Magnitude = 0;
  for (; I < Text.size(); ++I) {
    if (Text[I] < '0' || Text[I] > '9') return false;
    Magnitude = Magnitude * 10 + (Text[I] - '0');
    // Checking after every digit keeps Magnitude far from the 64-bit limit. The bound is one above
    // the largest positive value so that -2147483648 gets through; the test after the loop then
    // refuses 2147483648 without a minus sign.
    if (Magnitude > int64_t(std::numeric_limits<int32_t>::max()) + 1) return false;
  }
  const int64_t Signed = Negative ? -Magnitude : Magnitude;
  if (Signed > std::numeric_limits<int32_t>::max()) return false;
  Value = static_cast<int32_t>(Signed);
  return true;
}

// The result is a view into Text and lives no longer than it; text of white space alone gives an
// empty view.
std::string_view TrimAnbSpace(std::string_view Text) {
  constexpr std::string_view Space = " \n\r\t\f";
  const size_t First = Text.find_first_not_of(Space);
  if (First == std::string_view::npos) return {};
  return Text.substr(First, Text.find_last_not_of(Space) - First + 1);
}

// The specificity of one compound; nested selector lists get theirs computed on the way.
TBriselSelectorSpecificity CompoundSpecificity(const TBriselCompoundSelector& Compound) {
  TBriselSelectorSpecificity S;
  if (Compound.TagId != BriselStarId) S.D = 1;
  for (const auto& Entry : Compound.Selectors) {
    switch (Entry->SelType) {
      case TBriselAttrSelectType::astId: ++S.B; break;
      case TBriselAttrSelectType::astPseudoElement: ++S.D; break;
      default:
        if (!Entry->SelectorList) {
          ++S.C;
          break;
        }
        // :is and :not weigh only as much as their heaviest argument, while :nth-child with a list
        // also counts itself. So :is(#a, .b) adds one to B, and :nth-child(2n of .b) adds two to
        // C.
        if (Entry->NameId != bsid_is && Entry->NameId != bsid_not) ++S.C;
        TBriselSelectorSpecificity Max;
        for (const auto& Nested : *Entry->SelectorList) {
          // Must run before the comparison, since a freshly parsed selector still has zero
          // counters. It also runs for :where, so nested selectors are filled in even though their
          // weight is not added.
          Nested->CalcSpecificity();
          if (Nested->Specificity.Compare(Max) > 0) Max = Nested->Specificity;
        }
        if (!Entry->IsWhere) S.Add(Max);
        break;
    }
  }
  return S;
}

}  // namespace

// ---- specificity ----

void TBriselSelectorSpecificity::Add(const TBriselSelectorSpecificity& Other) {
  A += Other.A;
  B += Other.B;
  C += Other.C;
  D += Other.D;
}

// Counters do not carry over: one id (0,1,0,0) compares greater than eleven classes (0,0,11,0).
int32_t TBriselSelectorSpecificity::Compare(const TBriselSelectorSpecificity& Other) const {
  if (A != Other.A) return A < Other.A ? -1 : 1;
  if (B != Other.B) return B < Other.B ? -1 : 1;
  if (C != Other.C) return C < Other.C ? -1 : 1;
  if (D != Other.D) return D < Other.D ? -1 : 1;
  return 0;
}

// ---- selector objects ----

TBriselAttrSelector::TBriselAttrSelector(TBriselAttrSelectType Kind, std::string_view Name)
    : SelType(Kind),
      NsId(BriselEmptyId),
      NameId(Kind == TBriselAttrSelectType::astClass || Kind == TBriselAttrSelectType::astId ? BriselIdCS(Name)
                                                                                              : BriselId(Name)) {}

TBriselCompoundSelector::TBriselCompoundSelector() : NsId(BriselEmptyId), TagId(BriselEmptyId) {}

// Right exists from the start; CompoundSpecificity and HasPseudoElement dereference it without a
// test, so it must not be set to null.
TBriselCssSelector::TBriselCssSelector() : Right(std::make_unique<TBriselCompoundSelector>()) {}

TBriselCssSelector::~TBriselCssSelector() {
  // Unlink the Left chain iteratively so that a long chain cannot exhaust the stack.
  std::unique_ptr<TBriselCssSelector> Next = std::move(Left);
  while (Next) Next = std::move(Next->Left);
}

void TBriselCssSelector::CalcSpecificity() {
  // The Left chain is walked from its far end in a loop: a selector may hold many compounds.
  std::vector<TBriselCssSelector*> Chain;
  for (TBriselCssSelector* S = this; S; S = S->Left.get()) Chain.push_back(S);
  TBriselSelectorSpecificity Total;
  for (auto It = Chain.rbegin(); It != Chain.rend(); ++It) {
    // The running total gives every node the weight of the selector up to and including its own
    // compound. For "#a .b c" the far node gets (0,1,0,0), the middle one (0,1,1,0) and this one
    // (0,1,1,1).
    Total.Add(CompoundSpecificity(*(*It)->Right));
    (*It)->Specificity = Total;
  }
}

// ---- free functions ----

TBriselCssSelectorList BriselParseSelectorList(TBriselCssTokens Tokens, uint32_t Flags, TBriselDocumentMode Mode) {
  TBriselCssSelectorList Result;
  for (const TBriselCssTokens Part : BriselCssParseCommaSeparatedList(Tokens)) {
    auto Selector = TSelectorParser(Part, Mode).ParseComplexSelector();
    if (Selector && (Flags & cssSelNoPseudoElements) && HasPseudoElement(*Selector)) Selector.reset();
    if (Selector) {
      Result.push_back(std::move(Selector));
    } else if (!(Flags & cssSelForgiving)) {
      // Without the forgiving flag one invalid part voids the whole list, including the selectors
      // already parsed. The caller sees this as an empty result.
      Result.clear();
      return Result;
    }
  }
  return Result;
}

void BriselSortSelectorList(TBriselCssSelectorList& List) {
  // Selectors straight from the parser all have Order 0, so those of equal specificity keep their
  // list order through the stable sort.
  std::stable_sort(List.begin(), List.end(),
                   [](const auto& L, const auto& R) { return CascadeLess(L.get(), R.get()); });
}

// Moves the pointers only; the selectors stay with their owner. Null entries are not allowed,
// because CascadeLess dereferences both sides.
void BriselSortSelectorList(std::vector<TBriselCssSelector*>& List) {
  std::stable_sort(List.begin(), List.end(), CascadeLess);
}

// Splits the text at its first n into step and offset, so "-n+3" gives A -1 and B 3. The caller
// has to test Valid before using A or B, since A may already be set when the offset turns out to
// be invalid.
TAnb ParseAnb(std::string_view Text) {
  TAnb R;
  const std::string Lower = BriselLowerCase(std::string(TrimAnbSpace(Text)));
  if (Lower == "even") return {2, 0, true};
  if (Lower == "odd") return {2, 1, true};
  const size_t N = Lower.find('n');
  // A plain integer is an offset with step 0: "5" gives A 0, B 5.
  if (N == std::string::npos) {
    R.Valid = ParseInteger(Lower, R.B);
    return R;
  }
  // A missing number before the n stands for one, with or without a sign. White space inside this
  // part, as in "2 n", fails in ParseInteger.
  const std::string_view APart = std::string_view(Lower).substr(0, N);
  if (APart.empty() || APart == "+")
    R.A = 1;
  else if (APart == "-")
    R.A = -1;
  else if (!ParseInteger(APart, R.A))
    return R;
  std::string BPart(TrimAnbSpace(std::string_view(Lower).substr(N + 1)));
  if (BPart.empty()) {
    R.Valid = true;
    return R;
  }
  if (BPart[0] == '+' || BPart[0] == '-') {
    const size_t Digits = BPart.find_first_not_of(" \n\r\t\f", 1);
    // Closes the gap after the sign, as ParseInteger accepts no blanks: for "2n + 1" BPart is "+
    // 1", one character is erased and "+1" remains. A sign with nothing behind it stays alone and
    // is refused below.
    BPart.erase(1, (Digits == std::string::npos ? BPart.size() : Digits) - 1);
  }
  R.Valid = ParseInteger(BPart, R.B);
  return R;
}
