// ASCII string helpers, keyword lists and the quote-aware tokenizer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brisel/source/common/Brisel.Utils.h"

namespace {

// Positions count from zero, so "none" is 0, "dotted" 2 and "outset" 9; inserting a style shifts
// the indexes expected in KeywordLists.
const char* const BorderStyles = "none;hidden;dotted;dashed;solid;double;groove;ridge;inset;outset";

TEST(BriselUtils, CaseAndTrim) {
  EXPECT_EQ(BriselToLower('A'), 'a');
  // '[' directly follows 'Z' in ASCII, so this catches a range check that reaches one too far.
  EXPECT_EQ(BriselToLower('['), '[');
  // Bytes from 0x80 up must stay as they are, since they may be parts of a UTF-8 sequence that
  // folding would corrupt.
  EXPECT_EQ(BriselToLower(0xC4), 0xC4);
  EXPECT_EQ(BriselLowerCase("AbC \xC3\x84"), "abc \xC3\x84") << "multi-byte letters are kept";
  // The length matters: a short string sits inside the object itself, so moving it would change
  // the data address and the pointer comparison below would fail for no good reason.
  std::string Lower = "already lower, long enough to live on the heap";
  const char* Data = Lower.data();
  const std::string Same = BriselLowerCase(std::move(Lower));
  EXPECT_EQ(Same.data(), Data) << "nothing to change: the text is handed back, not copied";

  struct Row {
    const char* In;
    const char* Out;
  } Rows[] = {{"   ", ""}, {" \t a  b \n", "a  b"}, {"", ""}, {"x", "x"}};
  for (const Row& Row : Rows) EXPECT_EQ(BriselTrim(Row.In, " \n\r\t\f"), Row.Out);

  EXPECT_TRUE(BriselEqualI("Solid", "sOLID"));
  EXPECT_FALSE(BriselEqualI("solid", "solids"));
  EXPECT_FALSE(BriselEqualI("\xC3\xA4", "\xC3\x84")) << "non-ASCII letters compare exactly";
  EXPECT_TRUE(BriselStrEqualNoCase("DOTTED", "dotted"));
  // The second argument has to be lower case already; an upper-case literal there can never match
  // a letter.
  EXPECT_FALSE(BriselStrEqualNoCase("dotted", "DOTTED")) << "only the first text is folded";
}

TEST(BriselUtils, MatchAndCompareAt) {
  struct Row {
    const char* S;
    int32_t Pos;
    const char* Sub;
    bool Match;
    const char* Why;
  } Rows[] = {
      {"abc", 3, "", true, "empty at the end"},
      {"abc", -1, "c", true, "negative counts from the end"},
      {"abc", -3, "abc", true, "whole text from the end"},
      {"abc", -4, "", false, "before the start"},
      {"abc", 2, "cd", false, "runs past the end"},
      {"abc", 4, "", false, "beyond the end"},
      {"abc", 1, "B", false, "case-sensitive"},
      {"abc", 1, "bc", true, "inside"},
  };
  // A negative position is added to the length: -1 in "abc" becomes 2, the "c". With -4 it becomes
  // -1 and fails even for an empty Sub, whereas position 3, just past the last character, is still
  // valid for an empty one.
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_EQ(BriselMatch(Row.S, Row.Pos, Row.Sub), Row.Match);
  }

  struct CmpRow {
    const char* S;
    int32_t Pos, Len;
    const char* Sub;
    bool Equal;
    const char* Why;
  } Cmp[] = {
      {"hello", 1, 3, "ell", true, "inside"},
      {"hello", 1, 2, "ell", false, "length differs from Sub"},
      {"hello", 3, 3, "lo!", false, "range past the end"},
      {"hello", -1, 2, "xh", false, "range before the start"},
      {"hello", 2147483647, 1, "x", false, "huge position does not overflow"},
      {"hello", 5, 0, "", true, "empty range at the end"},
      {"hello", 0, -1, "", false, "negative length"},
  };
  // Unlike BriselMatch, a negative position here is simply out of range. Len has to equal the
  // length of Sub, so this is no prefix test. The row with 2147483647 rules out checking Pos + Len
  // in 32 bits, because adding 1 would overflow.
  for (const CmpRow& Row : Cmp) {
    SCOPED_TRACE(Row.Why);
    EXPECT_EQ(BriselCompareAt(Row.S, Row.Pos, Row.Len, Row.Sub), Row.Equal);
  }
}

TEST(BriselUtils, KeywordLists) {
  struct Row {
    const char* Value;
    const char* List;
    int32_t Expected;
    const char* Why;
  } Rows[] = {
      {"dotted", BorderStyles, 2, "found"},
      {"DOTTED", BorderStyles, -7, "case-sensitive"},
      {"", BorderStyles, -7, "empty value"},
      {"a", "", -7, "empty list"},
      {"b", "a;;b", 2, "empty items count"},
      {"c", "a;b;", -7, "no trailing empty item"},
      {"outset", BorderStyles, 9, "last"},
  };
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // The -7 is the caller's own "not found" value; an unusual number shows that it is handed back
    // rather than a built-in -1. In "a;;b" the empty item takes index 1, which puts "b" at 2.
    EXPECT_EQ(BriselValueIndex(Row.Value, Row.List, -7, ';'), Row.Expected);
  }
  EXPECT_TRUE(BriselValueInList("b", "a,b", ','));
  EXPECT_FALSE(BriselValueInList("c", "a,b", ','));

  // The start position must point at the opening bracket. Depth goes 1 at index 1, 2 at 3, 1 at 5
  // and 0 at 7, which is the answer; if it never returns to 0, the result is -1.
  EXPECT_EQ(BriselFindCloseBracket("f(a(b)c)d", 1, '(', ')'), 7);
  EXPECT_EQ(BriselFindCloseBracket("f(a(b)c", 1, '(', ')'), -1);
  EXPECT_EQ(BriselFindCloseBracket("(a]", 0, '(', ')'), -1);
  EXPECT_EQ(BriselFindCloseBracket("()", 5, '(', ')'), -1);
}

TEST(BriselUtils, SplitString) {
  using V = std::vector<std::string>;
  struct Row {
    const char* S;
    const char* Delims;
    const char* Preserve;
    const char* Quote;
    V Expected;
    const char* Why;
  } Rows[] = {
      {"a \"b c\" d", " ", "", "\"", {"a", "\"b c\"", "d"}, "quotes kept in the token"},
      {"rgb(1, 2)", ",", "", "(", {"rgb(1, 2)"}, "brackets protect delimiters"},
      {"a  b   c", " ", "", "", {"a", "b", "c"}, "runs of delimiters give no empty tokens"},
      {"a,b;c", ",", ";", "", {"a", "b", ";", "c"}, "preserved delimiter is a token"},
      {"x\"open", " ", "", "\"", {"x\"open"}, "unclosed quote takes the rest"},
      {"f(a)(b) g", " ", "", "(", {"f(a)(b)", "g"}, "quoted parts in a row"},
      {"", " ", "", "", {}, "empty text"},
      {"a b", "", "", "", {}, "no delimiters"},
      {"[a b] {c d}", " ", "", "[{", {"[a b]", "{c d}"}, "square and curly brackets"},
  };
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // The vector starts non-empty to prove that tokens are appended and earlier content survives,
    // so a caller that wants a fresh list has to clear it first.
    V Tokens{"kept"};
    // Quote lists opening characters, and a bracket is closed by its counterpart. An empty Delims
    // yields no tokens at all, not the whole text as one token.
    BriselSplitString(Row.S, Tokens, Row.Delims, Row.Preserve, Row.Quote);
    V Expected{"kept"};
    Expected.insert(Expected.end(), Row.Expected.begin(), Row.Expected.end());
    EXPECT_EQ(Tokens, Expected);
  }
}

TEST(BriselUtils, NumbersAndLegacyColours) {
  EXPECT_EQ(BriselExtractInteger("123px"), "123");
  EXPECT_EQ(BriselExtractInteger("-1"), "");
  EXPECT_EQ(BriselExtractInteger("42"), "42");
  // The leading run of digits and dots is taken without checking that it forms a number, so the
  // result can hold two dots. A sign is not accepted either, as "-1" shows above.
  EXPECT_EQ(BriselExtractFloat("1.5.6em"), "1.5.6");
  EXPECT_EQ(BriselExtractFloat("e5"), "");
  struct Row {
    const char* In;
    const char* Out;
  } Rows[] = {{"abc", "#0a0b0c"}, {"00ff00", "#00ff00"}, {"#abc", "#abc"}, {"red", "red"},
              {" 0F0 ", "#000F00"}, {"abcd", "abcd"}, {"ggg", "ggg"}};
  // Three bare hex digits get a zero in front of each, so "abc" becomes 0a 0b 0c, not the doubled
  // aa bb cc of CSS. Surrounding blanks are dropped and letter case is kept. Text with a "#",
  // another length such as four, or a non-hex letter comes back unchanged.
  for (const Row& Row : Rows) EXPECT_EQ(BriselLegacyColor(Row.In), Row.Out) << Row.In;
}

}  // namespace
