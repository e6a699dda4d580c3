// The named reference table, the numeric fix-up and the tokenizer's own choices: how character
// tokens carry text, the attribute rules, CDATA by context, raw text after SetState, and input
// that is malformed at the byte level.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brisel/source/htmlview/Brisel.HtmlEntities.h"
#include "brisel/source/htmlview/Brisel.HtmlParser.h"

using namespace std::literals;

namespace {

// Reads on from whatever state T is in, so a test can take some tokens or call SetState first and
// collect the rest here. The EOF token is stored too and comes last. If no EOF comes within 100000
// tokens, the list is returned without one, so a new test input must yield fewer tokens than that.
std::vector<TBriselToken> All(TBriselTokenizer& T) {
  std::vector<TBriselToken> Out;
  TBriselToken Tok;
  for (int Guard = 0; Guard < 100000; ++Guard) {
    // Checked before the EOF test, so the call that delivers EOF must return true as well. A
    // failure is recorded but the loop goes on.
    if (!T.NextToken(Tok)) ADD_FAILURE() << "NextToken returned false";
    Out.push_back(Tok);
    if (Tok.Kind == TBriselTokenKind::tkEof) break;
  }
  return Out;
}

// The tokens of a whole input, with the tokenizer whose storage their attributes view.
struct TTokens : std::vector<TBriselToken> {
  // Held on the heap so that the tokenizer keeps its address when a TTokens is moved. Assigning a
  // new TTokens replaces the vector base first and this pointer after it, so the old views are
  // gone before their storage is.
  std::unique_ptr<TBriselTokenizer> Source;
};

TTokens All(const std::string& Input, bool Foreign = false) {
  TTokens Out;
  Out.Source = std::make_unique<TBriselTokenizer>(Input);
  Out.Source->SetForeignContext(Foreign);
  // The cast assigns to the vector base alone and leaves Source in place. The inner call picks the
  // overload that takes a tokenizer.
  static_cast<std::vector<TBriselToken>&>(Out) = All(*Out.Source);
  return Out;
}

// Adjacent character tokens joined; tags, comments and EOF as short marks.
std::string Summary(const std::vector<TBriselToken>& Tokens) {
  std::string Out;
  for (const TBriselToken& T : Tokens) switch (T.Kind) {
      // U+0000 arrives as code point 0 with empty Data. It is written as a backslash and a zero,
      // so it shows in the result and the expected strings can stay plain C strings.
      case TBriselTokenKind::tkCharacter: Out += T.CodePoint == 0 && T.Data.empty() ? std::string("\\0") : T.Data; break;
      case TBriselTokenKind::tkStartTag: Out += "<" + T.Name + (T.SelfClosing ? "/>" : ">"); break;
      // Attributes and the self-closing flag of an end tag are not shown here; the attribute tests
      // look at them directly.
      case TBriselTokenKind::tkEndTag: Out += "</" + T.Name + ">"; break;
      case TBriselTokenKind::tkComment: Out += "{" + T.Data + "}"; break;
      case TBriselTokenKind::tkDoctype: Out += "[" + T.Name + (T.ForceQuirks ? " quirks]" : "]"); break;
      case TBriselTokenKind::tkEof: Out += "$"; break;
    }
  return Out;
}

}  // namespace

TEST(HtmlEntities, LookupIsCaseSensitiveAndKnowsLegacyNames) {
  // Names are given without "&" and without ";", which is why "amp;" must not be found. Second is
  // 0 when the reference stands for a single code point.
  struct {
    const char* Name;
    bool Found, Legacy;
    uint32_t First, Second;
  } const Rows[] = {
      {"amp", true, true, 0x26, 0},
      {"amp;", false, false, 0, 0},
      {"AMP", true, true, 0x26, 0},
      {"Amp", false, false, 0, 0},
      {"notin", true, false, 0x2209, 0},
      {"not", true, true, 0xAC, 0},
      {"NotEqualTilde", true, false, 0x2242, 0x0338},
      {"fjlig", true, false, 0x66, 0x6A},
      {"CounterClockwiseContourIntegral", true, false, 0x2233, 0},
      {"yuml", true, true, 0xFF, 0},
      {"", false, false, 0, 0},
  };
  for (const auto& R : Rows) {
    SCOPED_TRACE(R.Name);
    TBriselEntityData D;
    EXPECT_EQ(BriselLookupEntity(R.Name, D), R.Found);
    EXPECT_EQ(BriselIsLegacyEntity(R.Name), R.Legacy);
    // After a failed lookup the contents of D are not checked, so callers can't rely on them.
    if (R.Found) {
      EXPECT_EQ(D.First, R.First);
      EXPECT_EQ(D.Second, R.Second);
    }
  }
}

TEST(HtmlEntities, NumericFixup) {
  // Pairs of input and result. 0x80 is remapped to 0x20AC while 0x81 stays; zero, surrogates and
  // values above 0x10FFFF become 0xFFFD; 0x0D and the noncharacter 0xFFFE pass unchanged.
  const std::pair<uint32_t, uint32_t> Rows[] = {
      {0x80, 0x20AC}, {0x81, 0x81},     {0x9F, 0x178},    {0, 0xFFFD},          {0xD800, 0xFFFD},   {0xDFFF, 0xFFFD},
      {0x110000, 0xFFFD}, {0x0D, 0x0D}, {0xFFFE, 0xFFFE}, {0x10FFFF, 0x10FFFF}, {0x41, 0x41},
  };
  for (const auto& [In, Out] : Rows) EXPECT_EQ(BriselDecodeNumericRef(In), Out) << std::hex << In;
}

TEST(HtmlTokenizer, TextAndReferences) {
  struct {
    // A string_view, so that the rows written with the sv suffix keep their zero bytes; a plain C
    // string would end at the first one.
    std::string_view Input;
    const char* Expected;
    const char* Why;
  } const Rows[] = {
      {"a\r\nb\rc", "a\nb\nc$", "CR LF and a lone CR read as LF"},
      {"\xC3(", "\xEF\xBF\xBD($", "a cut-short sequence costs only its lead byte"},
      {"\xFF", "\xEF\xBF\xBD$", "a bad lead byte"},
      {"&amp;|&amp", "&|&$", "legacy name with and without ;"},
      {"&ampx", "&x$", "legacy name before a letter in text"},
      {"&notin;&notit;", "\xE2\x88\x89\xC2\xACit;$", "longest match, legacy fallback"},
      {"&abcdefghijklmnopqrstuvwxyzabcdefghijklmn;", "&abcdefghijklmnopqrstuvwxyzabcdefghijklmn;$", "no name: literal"},
      {"&#x41;&#X41&#65;", "AAA$", "numeric forms"},
      {"&#x;&#;", "&#x;&#;$", "no digits: literal"},
      {"&#0;&#xD800;&#1114112;&#99999999999999999999;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD$",
       "out of range, saturating"},
      {"&#x80;&#x81;", "\xE2\x82\xAC\xC2\x81$", "C1 fix-up"},
      {"a\0b"sv, "a\\0b$", "U+0000 in text keeps code point 0"},
      {"</>x</", "x</$", "empty end tag vanishes; </ at the end is text"},
      {"<?pi x>", "{?pi x}$", "processing instruction is a bogus comment"},
      {"<!x><!----><!--->", "{x}{}{}$", "short comments"},
      {"<!--a--b--!>", "{a--b}$", "--! closes"},
      {"<!-- a -- b -->", "{ a -- b }$", "inner -- kept"},
      {"<!--\0-->"sv, "{\xEF\xBF\xBD}$", "U+0000 in a comment"},
      {"<![CDATA[x]]>", "{[CDATA[x]]}$", "CDATA outside foreign content"},
      {"<!DOCTYPE html><!doctype><!DOCTYPE html foo>", "[html][ quirks][html quirks]$", "DOCTYPE forms"},
      {"<a b='x", "$", "unterminated tag is dropped"},
      {"<A\0>"sv, "<a\xEF\xBF\xBD>$", "tag name lower-cased, U+0000 replaced"},
  };
  for (const auto& R : Rows) {
    SCOPED_TRACE(R.Why);
    EXPECT_EQ(Summary(All(std::string(R.Input))), R.Expected);
  }
}

TEST(HtmlTokenizer, CharacterTokenShapes) {
  auto Tokens = All("&NotEqualTilde;");
  ASSERT_EQ(Tokens.size(), 2u);
  // A reference to two code points still makes one token: CodePoint holds only the first, Data
  // holds both as UTF-8.
  EXPECT_EQ(Tokens[0].CodePoint, 0x2242);
  EXPECT_EQ(Tokens[0].Data, "\xE2\x89\x82\xCC\xB8");

  Tokens = All(std::string("x\0", 2));
  ASSERT_EQ(Tokens.size(), 3u);
  EXPECT_EQ(Tokens[1].CodePoint, 0);
  EXPECT_TRUE(Tokens[1].Data.empty());

  // Raw text after the tree builder switches state: a wrong end tag comes back as one token.
  TBriselTokenizer T("<title>a</b></title>");
  TBriselToken Tok;
  T.NextToken(Tok);
  ASSERT_EQ(Tok.Name, "title");
  // Without this switch "</b>" would come out as an end tag. "</title>" still closes the text
  // because the start tag just read is the last one the tokenizer saw.
  T.SetState(TBriselLexState::lsRcdata);
  std::vector<std::string> Data;
  // Tokens other than text are written as "<name>" whatever their kind, so the end tag shows as
  // "<title>" and EOF, whose name is empty, as "<>".
  for (auto& X : All(T)) Data.push_back(X.Kind == TBriselTokenKind::tkCharacter ? X.Data : "<" + X.Name + ">");
  EXPECT_EQ(Data, (std::vector<std::string>{"a", "</b", ">", "<title>", "<>"}));
}

// A text run is exactly the bytes NextToken would give out one character token at a time.
TEST(HtmlTokenizer, TextRunStopsWhereTheStateMachineMustLook) {
  struct TRow {
    std::string_view Input;
    TBriselLexState State;
    std::vector<std::string> Runs;  // TakeTextRun after each token up to the end
    const char* Why;
  };
  const TRow Rows[] = {
      {"ab c&amp;d<i>e\r\nf"sv, TBriselLexState::lsData, {"b c", "d", "e", "f"},
       "a reference, a tag and CR each end a run"},
      {"x\xC3\xA9y\0z"sv, TBriselLexState::lsData, {"", "y", "z"}, "non-ASCII and U+0000 go one by one"},
      {"a-b</p>"sv, TBriselLexState::lsRawtext, {"-b", "", ""}, "raw text runs up to \"<\""},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    TBriselTokenizer T{std::string(R.Input)};
    T.SetState(R.State);
    std::vector<std::string> Runs;
    TBriselToken Tok;
    // TakeTextRun consumes what it returns, so the next token starts after it. In the first row
    // the token "a" is followed by the run "b c", then the token for "&amp;" by "d". EOF adds no
    // entry; the limit of 100 ends a loop that never gets there.
    for (T.NextToken(Tok); Tok.Kind != TBriselTokenKind::tkEof && Runs.size() < 100; T.NextToken(Tok))
      Runs.push_back(std::string(T.TakeTextRun()));
    EXPECT_EQ(Runs, R.Runs);
  }
  TBriselTokenizer Comment("abc");
  Comment.SetState(TBriselLexState::lsComment);
  EXPECT_EQ(Comment.TakeTextRun(), "") << "no runs outside the text states";
}

TEST(HtmlTokenizer, Attributes) {
  auto Tokens = All("<a href=x HREF=y t='&ampx' u='&amp=' v='&amp;x' w=&not>");
  ASSERT_EQ(Tokens[0].Kind, TBriselTokenKind::tkStartTag);
  const auto& A = Tokens[0].Attributes;
  // Six attributes are written but five kept: HREF is lower-cased to href, is then a duplicate,
  // and is dropped. So t has index 1.
  ASSERT_EQ(A.size(), 5u);
  EXPECT_EQ(A[0].Name, "href");
  EXPECT_EQ(A[0].Value, "x");
  EXPECT_EQ(A[1].Value, "&ampx") << "legacy name before a letter stays literal in attributes";
  // "=" after a legacy name without ";" also keeps it literal. In w the name is followed by ">",
  // so it is decoded.
  EXPECT_EQ(A[2].Value, "&amp=");
  EXPECT_EQ(A[3].Value, "&x");
  EXPECT_EQ(A[4].Value, "\xC2\xAC");

  // Past 16 attributes the duplicate test switches to a set; the first occurrence still wins.
  std::string Many = "<p";
  for (int I = 0; I < 20; ++I) Many += " a" + std::to_string(I) + "=" + std::to_string(I);
  // a1 is among the first 16 names and a19 comes after them, so a duplicate has to be found on
  // both sides of the switch.
  Many += " a1=dup a19=dup>";
  // This replaces the tokens that A refers into; A must not be used from here on.
  Tokens = All(Many);
  ASSERT_EQ(Tokens[0].Attributes.size(), 20u);
  EXPECT_EQ(Tokens[0].Attributes[1].Value, "1");
  EXPECT_EQ(Tokens[0].Attributes[19].Value, "19");

  Tokens = All("<br/></p x=1 />");
  EXPECT_TRUE(Tokens[0].SelfClosing);
  ASSERT_EQ(Tokens[1].Kind, TBriselTokenKind::tkEndTag);
  // The tokenizer reports the flag and the attributes on end tags too; ignoring them is left to
  // its caller.
  EXPECT_TRUE(Tokens[1].SelfClosing);
  ASSERT_EQ(Tokens[1].Attributes.size(), 1u);
}

// Tags are read a run of bytes at a time and handed to the state rules at any byte the runs do
// not cover (CR in a value, U+0000, non-ASCII bytes, "=" before a name, the end of the input);
// either way a tag comes out as the state rules make it.
TEST(HtmlTokenizer, TagsReadInBulkMatchTheStateRules) {
  // Unlike Summary this shows attributes, and it skips text and comments. Values are always put in
  // single quotes, whatever the input used.
  const auto Tags = [](const std::vector<TBriselToken>& Tokens) {
    std::string Out;
    for (const TBriselToken& T : Tokens) {
      if (T.Kind == TBriselTokenKind::tkEof) Out += "$";
      if (T.Kind != TBriselTokenKind::tkStartTag && T.Kind != TBriselTokenKind::tkEndTag) continue;
      Out += (T.Kind == TBriselTokenKind::tkStartTag ? "<" : "</") + T.Name;
      for (const TBriselHtmlAttribute& A : T.Attributes)
        Out += " " + std::string(A.Name) + "='" + std::string(A.Value) + "'";
      Out += T.SelfClosing ? "/>" : ">";
    }
    return Out;
  };
  // In "<p =x ==y>" the first "=" starts the name "=x", the next one separates, and the value is
  // "=y". An expected string is split where a hex digit follows a hex escape, as the escape would
  // otherwise take in that digit.
  struct {
    std::string_view Input;
    const char* Expected;
  } const Rows[] = {
      {"<A HREF=X Title=\"T\">", "<a href='X' title='T'>$"},
      {"<a\rb=1\r\nc=\"x\ry\" d='p\r\nq' e=u\rf>", "<a b='1' c='x\ny' d='p\nq' e='u' f=''>$"},
      {"<a\0b c\0d=\"\0\" e=\0>"sv, "<a\xEF\xBF\xBD" "b c\xEF\xBF\xBD" "d='\xEF\xBF\xBD' e='\xEF\xBF\xBD'>$"},
      {"<a b=\"\xC3\xA9\xFF\" c=\xC3\xA9 \xC3\xA9=1>", "<a b='\xC3\xA9\xEF\xBF\xBD' c='\xC3\xA9' \xC3\xA9='1'>$"},
      {"<p =x ==y>", "<p =x='=y'>$"},
      {"<a b=\"1&amp;2&ampx\" c=&lt;3 d='&#x41;\"'>", "<a b='1&2&ampx' c='<3' d='A\"'>$"},
      {"<br/><br / ><p/x y/>", "<br/><br><p x='' y=''/>$"},
      {"</p A=1 b/>", "</p a='1' b=''/>$"},
      {"<a b c = \"d\" e= f>", "<a b='' c='d' e='f'>$"},
      {"<a=b>", "<a=b>$"},
      {"<a b=c<d \"e\"=f>", "<a b='c<d' \"e\"='f'>$"},
      {"<a b=\"c", "$"},
      {"<a b=c", "$"},
      {"<a b", "$"},
      {"<a b=", "$"},
      {"<a/", "$"},
  };
  for (const auto& R : Rows) {
    SCOPED_TRACE(std::string(R.Input));
    EXPECT_EQ(Tags(All(std::string(R.Input))), R.Expected);
  }
}

TEST(HtmlTokenizer, CdataOnlyInForeignContent) {
  // Of the three brackets only the last two belong to the closing mark, so the first is text.
  EXPECT_EQ(Summary(All("<![CDATA[x]]]>", true)), "x]$");
  // The length 10 is the nine characters of the opening mark plus the zero byte. The section is
  // never closed, yet its text is still given out.
  EXPECT_EQ(Summary(All(std::string("<![CDATA[\0", 10), true)), "\\0$");
  EXPECT_EQ(Summary(All("<![CDATA[x]]>", false)), "{[CDATA[x]]}$");
}

TEST(HtmlTokenizer, DoctypeIdentifiers) {
  // The keyword is matched in any case, and a second quoted string right after the public
  // identifier is the system identifier.
  auto Tokens = All("<!DOCTYPE html public \"-//W3C//DTD HTML 4.01//EN\" 'http://www.w3.org/TR/html4/strict.dtd'>");
  ASSERT_EQ(Tokens[0].Kind, TBriselTokenKind::tkDoctype);
  EXPECT_EQ(Tokens[0].PublicId, "-//W3C//DTD HTML 4.01//EN");
  EXPECT_EQ(Tokens[0].SystemId, "http://www.w3.org/TR/html4/strict.dtd");
  EXPECT_FALSE(Tokens[0].ForceQuirks);
}

TEST(HtmlTokenizer, EndOfInputKeepsGivingEof) {
  // An unterminated comment is still given out at the end of the input, whereas an unterminated
  // tag is dropped.
  TBriselTokenizer T("<!--x");
  TBriselToken Tok;
  T.NextToken(Tok);
  EXPECT_EQ(Tok.Kind, TBriselTokenKind::tkComment);
  for (int I = 0; I < 3; ++I) {
    T.NextToken(Tok);
    EXPECT_EQ(Tok.Kind, TBriselTokenKind::tkEof);
  }
}

TEST(HtmlTokenizer, HostileInputStaysBounded) {
  // Every byte value, long runs of markup starters and a huge tag: a token stream, no crash.
  std::string Bytes;
  for (int I = 0; I < 256; ++I) Bytes += char(I);
  for (const std::string& In : {Bytes + Bytes, std::string(5000, '<'), std::string(5000, '&'),
                                "<a " + std::string(100000, 'x') + "=1 " + std::string(20000, '/'),
                                "<!DOCTYPE" + std::string(5000, '"'), "<a b=\"&#" + std::string(10000, '9')}) {
    const auto Tokens = All(In);
    ASSERT_FALSE(Tokens.empty());
    // All stops at its bound without an EOF token, so this check is what catches a stream that
    // does not end.
    EXPECT_EQ(Tokens.back().Kind, TBriselTokenKind::tkEof);
  }
}
