// Tokenizer and parser behaviour beyond the public suite: bounds on numbers, nesting and input
// the suite does not cover, and the token-list helpers the other CSS readers share.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "brisel/source/htmlview/Brisel.CssParser.h"

namespace {

// Checks the CSS tokenizer, the rule and declaration parser and the token-list helpers by turning
// their results into short texts and comparing those with tables. Dump writes a list and DumpToken
// a single token; they call each other for blocks and functions, hence this declaration ahead of
// both. A change to the text of a token kind therefore touches expectations in several tests.
// Other tests look at tokens directly, for their source text, their number bounds and their
// nesting depth.
std::string Dump(TBriselCssTokens List);

std::string DumpToken(const TBriselCssToken& T) {
  char Num[48];
  // %g keeps six significant digits, so long numbers appear rounded in the tables; the last letter
  // is i for an integer and n for any other number.
  std::snprintf(Num, sizeof Num, "%g%s", double(T.Number), T.NumberType == TBriselCssNumberType::cntInteger ? "i" : "n");
  switch (T.Kind) {
    case cssTokIdent: return "ident:" + T.Value;
    case cssTokFunction: return "fn:" + T.Value;
    case cssTokAtKeyword: return "at:" + T.Value;
    case cssTokHash: return "hash:" + T.Value + (T.HashIsId ? "/id" : "/un");
    case cssTokString: return "str:" + T.Value;
    case cssTokBadString: return "badstr";
    case cssTokUrl: return "url:" + T.Value;
    case cssTokBadUrl: return "badurl";
    case cssTokNumber: return std::string("num:") + Num;
    case cssTokPercentage: return std::string("pct:") + Num;
    case cssTokDimension: return std::string("dim:") + Num + ":" + T.Value;
    case cssTokWhitespace: return "ws";
    case cssTokCdo: return "cdo";
    case cssTokCdc: return "cdc";
    // Componentized tokens hold their contents in Children. Doubled brackets set such a block
    // apart from a lone bracket token, which prints in quotes.
    case cssTokFunctionValue: return T.Value + "(" + Dump(T.Children) + ")";
    case cssTokParenBlock: return "((" + Dump(T.Children) + "))";
    case cssTokBracketBlock: return "[[" + Dump(T.Children) + "]]";
    case cssTokBraceBlock: return "{{" + Dump(T.Children) + "}}";
    // Delimiters have their character code as Kind, so the cast gives back the character, as with
    // '#' or '<'.
    default: return std::string("'") + char(T.Kind) + "'";
  }
}

std::string Dump(TBriselCssTokens List) {
  std::string Out;
  for (const auto& T : List) Out += (Out.empty() ? "" : " ") + DumpToken(*T);
  return Out;
}

// Several rows pin limits: 1e31 is held at 1e30, 1e-61 becomes 0, and -0 loses its sign, since %g
// would print a negative zero as -0. An unclosed comment, string or url still ends in a token at
// the end of input.
TEST(BriselCssTokenizer, Tokens) {
  struct TRow {
    const char* Input;
    const char* Want;
  } Rows[] = {
      {"a/**/b", "ident:a ident:b"},
      {"a /* open", "ident:a ws"},
      {"#1a #a1 # ", "hash:1a/un ws hash:a1/id ws '#' ws"},
      {"10px 1.5% 1e3 1e +.5", "dim:10i:px ws pct:1.5i ws num:1000n ws dim:1i:e ws num:0.5n"},
      {"1e31 -2e40 1e-61 -0", "num:1e+30n ws num:-1e+30n ws num:0n ws num:0i"},
      {"1234567890123456789012345", "num:1.23457e+24i"},
      {"url(  a.png  )", "url:a.png"},
      {"url(a b)", "badurl"},
      {"url( 'a')", "fn:url ws str:a ')'"},
      {"url(a\\)b)", "url:a)b"},
      {"'abc", "str:abc"},
      {"'a\nb'", "badstr ws ident:b str:"},
      {"\\31 0", "ident:10"},
      {"\\0 \\D800", "ident:\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"--> <!-- <!-", "cdc ws cdo ws '<' '!' '-'"},
      {"a\0b", "ident:a\xEF\xBF\xBD" "b"},
      {"\xEF\xBB\xBF" "a", "ident:\xEF\xBB\xBF" "a"},
      {"\x80z", "ident:\xEF\xBF\xBDz"},
      {"@ @x \x01", "'@' ws at:x ws '\x01'"},
      {"U+0025-00FF", "ident:U num:25i dim:0i:FF"},
  };
  for (const TRow& Row : Rows) {
    // Inputs with an embedded zero byte: take the literal's full length.
    const std::string Input = std::string(Row.Input) == "a" ? std::string("a\0b", 3) : Row.Input;
    // The row text in the failure message stops at an embedded zero byte, although the tokenizer
    // gets the full input.
    EXPECT_EQ(Dump(BriselCssTokenize(Input)), Row.Want) << Row.Input;
  }
  EXPECT_EQ(Dump(BriselCssTokenize(std::string("a\0b", 3))), "ident:a\xEF\xBF\xBD" "b");
}

TEST(BriselCssTokenizer, ReprAndIdent) {
  const auto Tokens = BriselCssTokenize("+.5 \"q\" a\r\nb Red --Main 'x'");
  // Seven values with six white space tokens between them make 13, so values sit at even indexes
  // and white space at odd ones. The size is asserted because the lines below index into the list.
  ASSERT_EQ(Tokens.size(), 13u);
  EXPECT_EQ(Tokens[0]->Repr, "+.5");
  EXPECT_EQ(Tokens[2]->Repr, "\"q\"");
  EXPECT_EQ(Tokens[5]->Repr, "\n") << "CR LF is one line feed";
  EXPECT_EQ(Tokens[6]->Ident(), "b");
  EXPECT_EQ(Tokens[6]->Repr, "b");
  // Ident() lowers the case of ordinary identifiers but keeps that of names starting with two
  // dashes, and is empty for a token that is no identifier.
  EXPECT_EQ(BriselCssTokenize("Red")[0]->Ident(), "red");
  EXPECT_EQ(BriselCssTokenize("--Main")[0]->Ident(), "--Main");
  EXPECT_EQ(BriselCssTokenize("'x'")[0]->Ident(), "");
  EXPECT_TRUE(BriselCssTokenize(std::string_view()).empty());
}

TEST(BriselCssTokenizer, LongNumbersStayBounded) {
  const std::string Digits(5000, '9');
  // The five texts stretch the integer part, the fraction, a positive exponent, a negative
  // exponent and the zeros before the first digit. Each must stay a single token within the limit
  // of 1e30.
  for (const std::string& Text : {Digits, "0." + Digits, Digits + "e" + Digits, "1e-" + Digits, "." + std::string(5000, '0') + "1"}) {
    const auto Tokens = BriselCssTokenize(Text);
    ASSERT_EQ(Tokens.size(), 1u);
    EXPECT_LE(std::abs(Tokens[0]->Number), 1e30f) << Text.substr(0, 20);
  }
  // Doubles near 1.1e24 lie about 1.3e8 apart, so the tolerance of 1e9 allows a few steps of
  // rounding.
  EXPECT_NEAR(ConvertStringToNumber(std::string(25, '1')), 1.11111111111111111e24, 1e9);
  EXPECT_EQ(ConvertStringToNumber("0.1"), 0.1);
}

TEST(BriselCssParser, RulesAndDeclarations) {
  // The flag decides about <!-- and -->: with true they vanish between rules, with false they stay
  // in the prelude of the next rule, as the second case shows.
  auto Rules = BriselCssParseStylesheet(BriselCssTokenize("a{} <!-- --> b{}"), true);
  ASSERT_EQ(Rules.size(), 2u);
  auto Inner = BriselCssParseStylesheet(BriselCssTokenize("<!-- b{}"), false);
  ASSERT_EQ(Inner.size(), 1u);
  EXPECT_EQ(Dump(Inner[0]->Prelude), "cdo ws ident:b");
  EXPECT_TRUE(BriselCssParseStylesheet(BriselCssTokenize("a"), true).empty()) << "a rule cut off before its block";
  // Unlike an ordinary rule, an at-rule that ends before any block is kept, with a null Block.
  auto At = BriselCssParseStylesheet(BriselCssTokenize("@media screen"), true);
  ASSERT_EQ(At.size(), 1u);
  EXPECT_EQ(At[0]->Name, "media");
  EXPECT_FALSE(At[0]->Block);

  struct TRow {
    const char* Block;
    const char* Want;  // name=value!, one per declaration; then "& rules:N"
  } Rows[] = {
      {"color: red !IMPORTANT", "color=ident:red!"},
      {"color: red ! important", "color=ident:red!"},
      {"color: !important", "color=!"},
      {"color red; width: 1px", "width=dim:1i:px"},
      {"COLOR: Red; --Main: X", "color=ident:Red --Main=ident:X"},
      {"a: f(;) [;]; b: c", "a=f(';') ws [[';']] b=ident:c"},
      {"& p { x: y } .c { x: y }; d: e", "d=ident:e rules:1"},
      {".c { x: y } d: e", ""},
      {"@media x { } e: f", "e=ident:f rules:1"},
  };
  // The last rows show where recovery stops. A broken declaration is dropped up to the next
  // semicolon, so ".c { x: y }; d: e" still yields d, while without the semicolon d is lost as
  // well. An at-rule ends with its block, so e is read right after it.
  for (const TRow& Row : Rows) {
    const auto Tokens = BriselCssNormalizeStr(Row.Block, cssNormComponentize);
    TBriselCssRawDeclarationList Declarations;
    TBriselCssRawRuleList Nested;
    // Declarations and nested rules go to separate lists, so their order relative to each other
    // isn't visible here; only the number of nested rules is checked.
    BriselCssParseStyleBlockContents(Tokens, Declarations, Nested);
    std::string Got;
    for (const auto& D : Declarations)
      Got += (Got.empty() ? "" : " ") + D.Name + "=" + Dump(D.Value) + (D.Important ? "!" : "");
    if (!Nested.empty()) Got += " rules:" + std::to_string(Nested.size());
    EXPECT_EQ(Got, Row.Want) << Row.Block;
  }
}

TEST(BriselCssParser, NestingIsBounded) {
  const std::string Deep = std::string(300, '(') + std::string(300, ')') + " x";
  auto Tokens = BriselCssNormalizeStr(Deep, cssNormComponentize);
  // The 300 nested parentheses count as one token, followed by the white space and x. This fails
  // if closers beyond the depth limit are not matched with their openers.
  ASSERT_EQ(Tokens.size(), 3u);
  EXPECT_EQ(Dump(TBriselCssTokens(Tokens).subspan(1)), "ws ident:x") << "tokens after the closers parse normally";
  int Depth = 0;
  const TBriselCssToken* T = Tokens[0].get();
  // Following the first child is enough, as each level of this input holds one block at most. The
  // loop ends at the block without contents and doesn't count it.
  while (!T->Children.empty()) {
    ++Depth;
    T = T->Children[0].get();
  }
  EXPECT_EQ(Depth, BriselCssMaxDepth) << "256 blocks hold contents, the one inside them stands for the rest";
  EXPECT_EQ(T->Kind, cssTokParenBlock);
  // Very deep input, unbalanced, and mixed kinds: no crash, bounded depth.
  const std::string Worse = std::string(20000, '[') + "f(" + std::string(10000, '{');
  auto Many = BriselCssNormalizeStr(Worse, cssNormComponentize);
  // Nothing is closed, so the outermost bracket holds all the rest and a single token remains.
  EXPECT_EQ(Many.size(), 1u);
  // A rule's own block does not count towards the depth.
  auto Rules = BriselCssParseStylesheet(BriselCssTokenize("a{" + std::string(256, '(') + "}"), true);
  ASSERT_EQ(Rules.size(), 1u);
}

TEST(BriselCssParser, ListHelpers) {
  auto List = BriselCssNormalizeStr("a , ,b", cssNormComponentize | cssNormRemoveWhitespace);
  auto Parts = BriselCssParseCommaSeparatedList(List);
  // The empty place between the two commas counts as a part, and an empty list still gives one
  // part, not zero.
  ASSERT_EQ(Parts.size(), 3u);
  EXPECT_EQ(Dump(Parts[0]), "ident:a");
  EXPECT_TRUE(Parts[1].empty());
  EXPECT_EQ(BriselCssParseCommaSeparatedList({}).size(), 1u);

  // The callback is asked about the neighbours of a white space token, and true keeps it. Here
  // only the blank between < and = survives, which keeps "< =" distinct from "<=". Blanks inside
  // f( x ) go too, so removal reaches into nested contents.
  auto Kept = BriselCssNormalizeStr("(a < = b) f( x )", cssNormComponentize | cssNormRemoveWhitespace,
                                    [](const TBriselCssToken* B, const TBriselCssToken* A) {
                                      return B && A && B->Kind == '<' && A->Kind == '=';
                                    });
  EXPECT_EQ(Dump(Kept), "((ident:a '<' ws '=' ident:b)) f(ident:x)");

  // Both checks refuse a stray closer and a broken string. A bare ! or ; separates them: it passes
  // as any value but not as a declaration value.
  struct TRow {
    const char* Text;
    bool Any;
    bool Declaration;
  } Rows[] = {
      {"", false, false},   {"a }", false, false},  {"f()", false, false}, {"a ! b", true, false},
      {"a (b) [c]", true, true}, {"'x\n", false, false}, {"x;", true, false},
  };
  for (const TRow& Row : Rows) {
    const auto Tokens = BriselCssNormalizeStr(Row.Text, cssNormComponentize);
    EXPECT_EQ(BriselCssIsAnyValue(Tokens), Row.Any) << Row.Text;
    EXPECT_EQ(BriselCssIsDeclarationValue(Tokens, 0), Row.Declaration) << Row.Text;
  }
  auto Copy = BriselCssNormalizeStr("f(a [b])", cssNormComponentize);
  TBriselCssTokenList Dest;
  BriselCssTokenListCopy(Copy, Dest);
  // Equal dumps show that nested contents came along; they don't tell whether the lists share
  // tokens.
  EXPECT_EQ(Dump(Dest), Dump(Copy));
  EXPECT_EQ(BriselCssGetRepr(Copy, 0, -1, false), "f(a [b])");
  // The last argument puts a blank between tokens, so the white space token's own blank has one
  // more on each side, three in all.
  EXPECT_EQ(BriselCssGetRepr(BriselCssTokenize("a b"), 0, -1, true), "a   b") << "white space tokens get blanks too";
}

}  // namespace
