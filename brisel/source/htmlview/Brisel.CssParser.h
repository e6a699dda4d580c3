// The CSS parser (CSS Syntax Level 3 parsing): lists of rules, qualified rules and at-rules with
// their preludes and blocks, component values and declarations with their importance. It
// interprets nothing; selectors, media queries and values belong to their own readers. Besides
// the parser the unit offers the token-list functions those readers share. Results are built
// from deep copies and never share tokens with the input, which is never changed. No input
// makes the parser fail; functions and blocks nest at most BriselCssMaxDepth deep.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "brisel/source/htmlview/Brisel.CssTokenizer.h"

// Functions and blocks deeper than this are replaced by an empty one and their contents skipped.
inline constexpr int32_t BriselCssMaxDepth = 256;

std::unique_ptr<TBriselCssToken> BriselCssTokenClone(const TBriselCssToken* Token);

enum class TBriselCssRuleType : uint8_t { crtQualifiedRule = 0, crtAtRule = 1 };

struct TBriselCssRawRule {
  TBriselCssRuleType RuleType = TBriselCssRuleType::crtQualifiedRule;
  std::string Name;                        // at-rule name without "@", case kept
  TBriselCssTokenList Prelude;             // component values, white space before the block included
  std::unique_ptr<TBriselCssToken> Block;  // the "{" block, or none
};
using TBriselCssRawRuleList = std::vector<std::unique_ptr<TBriselCssRawRule>>;

struct TBriselCssRawDeclaration {
  std::string Name;           // lower-cased unless it begins with "--"
  TBriselCssTokenList Value;  // component values, trimmed, "!important" removed
  bool Important = false;
  bool IsValid() const { return !Name.empty(); }
};
using TBriselCssRawDeclarationList = std::vector<TBriselCssRawDeclaration>;

class TBriselCssParser {
 public:
  explicit TBriselCssParser(TBriselCssTokens ATokens) : FTokens(ATokens) {}
  // Over a list the caller gives up: tokens are moved into the results instead of copied, and
  // the list (which must outlive the parser) is left holding empty places.
  explicit TBriselCssParser(TBriselCssTokenList&& Consumed) : FTokens(Consumed), FConsumed(Consumed.data()) {}

  const TBriselCssToken* NextToken() { return FPos < FTokens.size() ? FTokens[FPos++].get() : nullptr; }
  const TBriselCssToken* PeekToken() const { return FPos < FTokens.size() ? FTokens[FPos].get() : nullptr; }

  TBriselCssRawRuleList ConsumeListOfRules(bool TopLevel);
  std::unique_ptr<TBriselCssRawRule> ConsumeQualifiedRule();
  std::unique_ptr<TBriselCssRawRule> ConsumeAtRule();
  std::unique_ptr<TBriselCssToken> ConsumeSimpleBlock(int32_t Open);
  std::unique_ptr<TBriselCssToken> ConsumeComponentValue();
  std::unique_ptr<TBriselCssToken> ConsumeFunction(const std::string& Name);
  // On tokens that hold one whole declaration, starting with its name.
  void ConsumeDeclaration(TBriselCssRawDeclaration& Declaration);
  void ConsumeStyleBlockContents(TBriselCssRawDeclarationList& Declarations, TBriselCssRawRuleList& Rules);
  // Skips the rest of a construct whose opening token (Kind) has just been read.
  void SkipNested(int32_t Kind);

 private:
  void PutBack() { --FPos; }
  // The token just read, for a result: moved out of a consumed list, else a deep copy.
  std::unique_ptr<TBriselCssToken> TakeLast(const TBriselCssToken* Token) {
    return FConsumed ? std::move(FConsumed[FPos - 1]) : BriselCssTokenClone(Token);
  }
  TBriselCssTokens FTokens;
  std::unique_ptr<TBriselCssToken>* FConsumed = nullptr;
  size_t FPos = 0;
  int32_t FDepth = 0;
};

// Given the tokens beside a whitespace token (either may be null at the ends of a list).
using TBriselCssKeepWhitespace = bool (*)(const TBriselCssToken* Before, const TBriselCssToken* After);

enum : uint32_t { cssNormComponentize = 1, cssNormRemoveWhitespace = 2 };

TBriselCssRawRuleList BriselCssParseStylesheet(TBriselCssTokens Tokens, bool TopLevel);
// The same over a token list the caller gives up (its tokens move into the rules).
TBriselCssRawRuleList BriselCssParseStylesheet(TBriselCssTokenList&& Tokens, bool TopLevel);
void BriselCssParseStyleBlockContents(TBriselCssTokens Tokens, TBriselCssRawDeclarationList& Declarations,
                                      TBriselCssRawRuleList& Rules);
// Replaces a flat token list by its component values.
void BriselCssComponentize(TBriselCssTokenList& List);
// Removes whitespace tokens at every depth, except those Keep (when given) keeps.
void BriselCssRemoveWhitespace(TBriselCssTokenList& List, TBriselCssKeepWhitespace Keep = nullptr);
void BriselCssNormalizeTokens(TBriselCssTokenList& List, uint32_t Flags, TBriselCssKeepWhitespace Keep = nullptr);
TBriselCssTokenList BriselCssNormalizeStr(std::string_view Text, uint32_t Flags, TBriselCssKeepWhitespace Keep = nullptr);
void BriselCssTokenListCopy(TBriselCssTokens Source, TBriselCssTokenList& Destination);
// The parts between top-level commas (one more than there are commas, empty parts included);
// the parts are views into List.
std::vector<TBriselCssTokens> BriselCssParseCommaSeparatedList(TBriselCssTokens List);
// Not empty, and no bad-string, bad-url or closing bracket at any depth, and no empty function
// or block.
bool BriselCssIsAnyValue(TBriselCssTokens List);
// The tokens from Start on form a declaration value: not empty, no top-level "!", ")", ";", "]",
// "}", bad string or bad url, and every function and block passes BriselCssIsAnyValue.
bool BriselCssIsDeclarationValue(TBriselCssTokens List, size_t Start);
// Moves Index past whitespace tokens; true when it moved.
bool BriselCssSkipWhitespace(TBriselCssTokens List, size_t& Index);
