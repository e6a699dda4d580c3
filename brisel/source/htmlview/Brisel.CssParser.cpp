// The parser follows the CSS Syntax Level 3 algorithms of the same names. Depth counts the
// functions and blocks being consumed as component values; a rule's own block is consumed
// directly and does not count.
#include "brisel/source/htmlview/Brisel.CssParser.h"

#include <algorithm>

#include "brisel/source/common/Brisel.Utils.h"

namespace {

// A function token already includes its "(", so it opens a construct just as a bracket does, and
// BlockCloser answers ")" for it.
bool IsOpening(int32_t Kind) { return Kind == '(' || Kind == '[' || Kind == '{' || Kind == cssTokFunction; }
bool IsClosing(int32_t Kind) { return Kind == ')' || Kind == ']' || Kind == '}'; }

int32_t BlockCloser(int32_t Kind) {
  if (Kind == '[') return ']';
  if (Kind == '{') return '}';
  return ')';
}

// BuildDeclaration keeps the case of such names, so "--Main" and "--main" stay two properties
// while "COLOR" becomes "color".
bool IsCustomName(const std::string& Name) { return Name.size() >= 2 && Name[0] == '-' && Name[1] == '-'; }

void TrimWhitespace(TBriselCssTokenList& List) {
  while (!List.empty() && List.back()->Kind == cssTokWhitespace) List.pop_back();
  size_t Lead = 0;
  while (Lead < List.size() && List[Lead]->Kind == cssTokWhitespace) ++Lead;
  List.erase(List.begin(), List.begin() + static_cast<ptrdiff_t>(Lead));
}

// The declaration in Tokens (name first), moving the tokens into it.
void BuildDeclaration(TBriselCssTokenList& Tokens, TBriselCssRawDeclaration& Declaration) {
  // Cleared first because an empty Name is how failure is reported: both early returns below leave
  // it empty, and IsValid() then gives false.
  Declaration.Name.clear();
  Declaration.Value.clear();
  Declaration.Important = false;
  if (Tokens.empty()) return;
  std::string Name = IsCustomName(Tokens[0]->Value) ? Tokens[0]->Value : BriselLowerCase(Tokens[0]->Value);
  size_t I = 1;
  while (I < Tokens.size() && Tokens[I]->Kind == cssTokWhitespace) ++I;
  if (I >= Tokens.size() || Tokens[I]->Kind != ':') return;
  for (++I; I < Tokens.size() && Tokens[I]->Kind == cssTokWhitespace;) ++I;
  // Set only once the colon has been found. From here on the declaration is valid even with
  // nothing after the colon: "a:" gives the name "a" and an empty value.
  Declaration.Name = std::move(Name);
  for (; I < Tokens.size(); ++I) Declaration.Value.push_back(std::move(Tokens[I]));
  TrimWhitespace(Declaration.Value);
  TBriselCssTokenList& Value = Declaration.Value;
  // Importance is looked for from the end. In "red ! important" the ident is at index 4; Bang
  // steps back over the space to 3, finds "!" at index 2 and cuts from there, and the second trim
  // removes the space left after red.
  if (Value.size() >= 2 && Value.back()->IsIdent("important")) {
    size_t Bang = Value.size() - 1;
    while (Bang > 0 && Value[Bang - 1]->Kind == cssTokWhitespace) --Bang;
    if (Bang > 0 && Value[Bang - 1]->Kind == '!') {
      Value.erase(Value.begin() + static_cast<ptrdiff_t>(Bang - 1), Value.end());
      Declaration.Important = true;
      TrimWhitespace(Value);
    }
  }
}

}  // namespace

// ---- TBriselCssParser ----

TBriselCssRawRuleList TBriselCssParser::ConsumeListOfRules(bool TopLevel) {
  TBriselCssRawRuleList Rules;
  while (const TBriselCssToken* Token = NextToken()) {
    if (Token->Kind == cssTokWhitespace) continue;
    if (Token->Kind == cssTokAtKeyword) {
      // The token is only looked at to choose the kind of rule, then put back, so that the
      // consumer reads it as its own first token.
      PutBack();
      Rules.push_back(ConsumeAtRule());
      continue;
    }
    if ((Token->Kind == cssTokCdo || Token->Kind == cssTokCdc) && TopLevel) continue;
    PutBack();
    if (auto Rule = ConsumeQualifiedRule()) Rules.push_back(std::move(Rule));
  }
  return Rules;
}

// Ends at ";", at a block or at the end of the input and returns a rule in each case. Block stays
// null when none was met, as in an import rule, so callers must test it.
std::unique_ptr<TBriselCssRawRule> TBriselCssParser::ConsumeAtRule() {
  auto Rule = std::make_unique<TBriselCssRawRule>();
  Rule->RuleType = TBriselCssRuleType::crtAtRule;
  if (const TBriselCssToken* Keyword = NextToken()) Rule->Name = Keyword->Value;
  while (const TBriselCssToken* Token = NextToken()) {
    if (Token->Kind == ';') break;
    if (Token->Kind == '{') {
      Rule->Block = ConsumeSimpleBlock('{');
      break;
    }
    // Input that was componentized before carries its block as one finished token, which is taken
    // whole instead of being parsed again.
    if (Token->Kind == cssTokBraceBlock) {
      Rule->Block = TakeLast(Token);
      break;
    }
    PutBack();
    Rule->Prelude.push_back(ConsumeComponentValue());
  }
  return Rule;
}

// A ";" does not end a qualified rule but joins the prelude. When no block follows, the rest of
// the input has been consumed and null is returned.
std::unique_ptr<TBriselCssRawRule> TBriselCssParser::ConsumeQualifiedRule() {
  auto Rule = std::make_unique<TBriselCssRawRule>();
  while (const TBriselCssToken* Token = NextToken()) {
    if (Token->Kind == '{') {
      Rule->Block = ConsumeSimpleBlock('{');
      return Rule;
    }
    if (Token->Kind == cssTokBraceBlock) {
      Rule->Block = TakeLast(Token);
      return Rule;
    }
    PutBack();
    Rule->Prelude.push_back(ConsumeComponentValue());
  }
  return nullptr;
}

std::unique_ptr<TBriselCssToken> TBriselCssParser::ConsumeSimpleBlock(int32_t Open) {
  // The kind of a finished block is derived from its opener: "{" is 123, so its block has kind
  // -223.
  auto Block = std::make_unique<TBriselCssToken>(-(100 + Open));
  const int32_t Closer = BlockCloser(Open);
  while (const TBriselCssToken* Token = NextToken()) {
    // Only the block's own closer ends it. A stray closer of another sort, such as "]" inside "{",
    // becomes an ordinary child, and a missing closer lets the block run to the end of the input.
    if (Token->Kind == Closer) break;
    PutBack();
    Block->Children.push_back(ConsumeComponentValue());
  }
  return Block;
}

std::unique_ptr<TBriselCssToken> TBriselCssParser::ConsumeFunction(const std::string& Name) {
  auto Function = std::make_unique<TBriselCssToken>(cssTokFunctionValue, Name);
  while (const TBriselCssToken* Token = NextToken()) {
    if (Token->Kind == ')') break;
    PutBack();
    Function->Children.push_back(ConsumeComponentValue());
  }
  return Function;
}

// Null means the end of the input, on which the loops in ConsumeDeclaration and
// BriselCssComponentize stop. A token that opens nothing, a stray closer included, is a component
// value by itself.
std::unique_ptr<TBriselCssToken> TBriselCssParser::ConsumeComponentValue() {
  const TBriselCssToken* Token = NextToken();
  if (!Token) return nullptr;
  if (!IsOpening(Token->Kind)) return TakeLast(Token);
  const bool IsFunction = Token->Kind == cssTokFunction;
  // At the limit the construct is kept as an empty token of its kind. SkipNested finds its closer
  // with a list instead of recursion, so the call stack stays bounded and the tokens after it are
  // still parsed at their proper level.
  if (FDepth >= BriselCssMaxDepth) {
    SkipNested(Token->Kind);
    return IsFunction ? std::make_unique<TBriselCssToken>(cssTokFunctionValue, Token->Value)
                      : std::make_unique<TBriselCssToken>(-(100 + Token->Kind));
  }
  ++FDepth;
  struct TDepthGuard {
    int32_t& Depth;
    ~TDepthGuard() { --Depth; }
  } Guard{FDepth};
  // Token stays readable during the nested call even over a consumed list, because an opening
  // token is only read and never moved out.
  return IsFunction ? ConsumeFunction(Token->Value) : ConsumeSimpleBlock(Token->Kind);
}

void TBriselCssParser::SkipNested(int32_t Kind) {
  // The closers still awaited, innermost last. After "(" the tokens "[ ) ] )" go like this: the
  // first ")" does not match the awaited "]" and is ignored, "]" is popped, and the last ")"
  // empties the list and ends the skip.
  std::vector<int32_t> Closers;
  Closers.reserve(16);
  Closers.push_back(BlockCloser(Kind));
  while (const TBriselCssToken* Token = NextToken()) {
    if (IsOpening(Token->Kind)) {
      Closers.push_back(BlockCloser(Token->Kind));
    } else if (IsClosing(Token->Kind) && Token->Kind == Closers.back()) {
      Closers.pop_back();
      if (Closers.empty()) return;
    }
  }
}

void TBriselCssParser::ConsumeDeclaration(TBriselCssRawDeclaration& Declaration) {
  TBriselCssTokenList Tokens;
  while (auto Value = ConsumeComponentValue()) Tokens.push_back(std::move(Value));
  BuildDeclaration(Tokens, Declaration);
}

void TBriselCssParser::ConsumeStyleBlockContents(TBriselCssRawDeclarationList& Declarations,
                                                 TBriselCssRawRuleList& Rules) {
  Declarations.clear();
  Rules.clear();
  while (const TBriselCssToken* Token = NextToken()) {
    const int32_t Kind = Token->Kind;
    if (Kind == cssTokWhitespace || Kind == ';') continue;
    PutBack();
    if (Kind == cssTokIdent) {
      TBriselCssTokenList Tokens;
      // Stops in front of the ";", which the outer loop then skips. A ";" inside brackets does not
      // end the declaration, since ConsumeComponentValue takes the bracketed part in one step.
      while (const TBriselCssToken* Next = PeekToken()) {
        if (Next->Kind == ';') break;
        Tokens.push_back(ConsumeComponentValue());
      }
      TBriselCssRawDeclaration Declaration;
      BuildDeclaration(Tokens, Declaration);
      if (Declaration.IsValid()) Declarations.push_back(std::move(Declaration));
    } else if (Kind == cssTokAtKeyword) {
      Rules.push_back(ConsumeAtRule());
    } else if (Kind == '&') {
      if (auto Rule = ConsumeQualifiedRule()) Rules.push_back(std::move(Rule));
    } else {
      // Anything else is read and dropped up to the next ";", bracketed parts as units, so that
      // parsing resumes with the item after it.
      while (const TBriselCssToken* Next = PeekToken()) {
        if (Next->Kind == ';') break;
        ConsumeComponentValue();
      }
    }
  }
}

// ---- free functions ----

TBriselCssRawRuleList BriselCssParseStylesheet(TBriselCssTokens Tokens, bool TopLevel) {
  return TBriselCssParser(Tokens).ConsumeListOfRules(TopLevel);
}

TBriselCssRawRuleList BriselCssParseStylesheet(TBriselCssTokenList&& Tokens, bool TopLevel) {
  return TBriselCssParser(std::move(Tokens)).ConsumeListOfRules(TopLevel);
}

void BriselCssParseStyleBlockContents(TBriselCssTokens Tokens, TBriselCssRawDeclarationList& Declarations,
                                      TBriselCssRawRuleList& Rules) {
  TBriselCssParser(Tokens).ConsumeStyleBlockContents(Declarations, Rules);
}

void BriselCssComponentize(TBriselCssTokenList& List) {
  TBriselCssTokenList Values;
  Values.reserve(List.size());
  // Tokens are moved out of List, which must stay in place with its emptied slots until the
  // finished values replace it below. Functions and blocks that are already component values pass
  // through whole.
  TBriselCssParser Parser(std::move(List));
  while (auto Value = Parser.ConsumeComponentValue()) Values.push_back(std::move(Value));
  List = std::move(Values);
}

void BriselCssRemoveWhitespace(TBriselCssTokenList& List, TBriselCssKeepWhitespace Keep) {
  // Each whitespace token's neighbours are judged as the list stood before the pass.
  std::vector<bool> Kept(List.size(), true);
  for (size_t I = 0; I < List.size(); ++I) {
    if (List[I]->Kind != cssTokWhitespace) continue;
    const TBriselCssToken* Before = I > 0 ? List[I - 1].get() : nullptr;
    const TBriselCssToken* After = I + 1 < List.size() ? List[I + 1].get() : nullptr;
    Kept[I] = Keep && Keep(Before, After);
  }
  size_t Out = 0;
  // Closes the gaps in order. Out never runs ahead of I, so no token is overwritten before it has
  // been moved; the slots left over at the end are cut off by the resize.
  for (size_t I = 0; I < List.size(); ++I)
    if (Kept[I]) List[Out++] = std::move(List[I]);
  List.resize(Out);
  for (auto& Token : List)
    if (Token->IsComponentValue()) BriselCssRemoveWhitespace(Token->Children, Keep);
}

void BriselCssNormalizeTokens(TBriselCssTokenList& List, uint32_t Flags, TBriselCssKeepWhitespace Keep) {
  if (Flags & cssNormComponentize) BriselCssComponentize(List);
  if (Flags & cssNormRemoveWhitespace) BriselCssRemoveWhitespace(List, Keep);
}

TBriselCssTokenList BriselCssNormalizeStr(std::string_view Text, uint32_t Flags, TBriselCssKeepWhitespace Keep) {
  TBriselCssTokenList List = BriselCssTokenize(Text);
  BriselCssNormalizeTokens(List, Flags, Keep);
  return List;
}

std::unique_ptr<TBriselCssToken> BriselCssTokenClone(const TBriselCssToken* Token) {
  if (!Token) return nullptr;
  auto Copy = std::make_unique<TBriselCssToken>(Token->Kind, Token->NumberType, Token->Value, Token->Number);
  Copy->HashIsId = Token->HashIsId;
  Copy->Repr = Token->Repr;
  if (!Token->Children.empty()) BriselCssTokenListCopy(Token->Children, Copy->Children);
  return Copy;
}

void BriselCssTokenListCopy(TBriselCssTokens Source, TBriselCssTokenList& Destination) {
  Destination.reserve(Destination.size() + Source.size());
  for (const auto& Token : Source) Destination.push_back(BriselCssTokenClone(Token.get()));
}

std::vector<TBriselCssTokens> BriselCssParseCommaSeparatedList(TBriselCssTokens List) {
  std::vector<TBriselCssTokens> Parts;
  size_t Start = 0;
  // Commas inside functions and blocks are out of sight only in a componentized list; in a flat
  // one they split too. "a,,b" gives three parts with an empty one in the middle, and an empty
  // list gives one empty part.
  for (size_t I = 0; I < List.size(); ++I) {
    if (List[I]->Kind != ',') continue;
    Parts.push_back(List.subspan(Start, I - Start));
    Start = I + 1;
  }
  Parts.push_back(List.subspan(Start));
  return Parts;
}

bool BriselCssIsAnyValue(TBriselCssTokens List) {
  if (List.empty()) return false;
  for (const auto& Token : List) {
    const int32_t Kind = Token->Kind;
    if (Kind == cssTokBadString || Kind == cssTokBadUrl || IsClosing(Kind)) return false;
    if (Token->IsComponentValue() && !BriselCssIsAnyValue(Token->Children)) return false;
  }
  return true;
}

bool BriselCssIsDeclarationValue(TBriselCssTokens List, size_t Start) {
  if (Start >= List.size()) return false;
  for (size_t I = Start; I < List.size(); ++I) {
    const int32_t Kind = List[I]->Kind;
    // "!" and ";" are refused at this level only: inside a function or block BriselCssIsAnyValue
    // decides, and it lets both through.
    if (Kind == '!' || Kind == ';' || IsClosing(Kind) || Kind == cssTokBadString || Kind == cssTokBadUrl) return false;
    if (List[I]->IsComponentValue() && !BriselCssIsAnyValue(List[I]->Children)) return false;
  }
  return true;
}

bool BriselCssSkipWhitespace(TBriselCssTokens List, size_t& Index) {
  const size_t Start = Index;
  while (Index < List.size() && List[Index]->Kind == cssTokWhitespace) ++Index;
  return Index != Start;
}
