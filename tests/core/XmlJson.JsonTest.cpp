/*
 * Checks a JSON document and its nodes with GoogleTest: parsing, building, lookup, writing, number
 * and string rules, and the wording and place of errors. Text goes in through a document's load
 * methods or the nodes' Add methods and is compared after ToJSON or SaveToStream has written it
 * back. ParseErrorOf, CompactOf and JsonErrorOf turn a call into a plain value, so that tables of
 * rows can be checked in a loop. U and A convert between UTF-8 and the UTF-16 text the JSON code
 * works on. The tests share no documents or nodes, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/RecordingStream.h"
#include "core/XmlJson.Json.h"

namespace {

// U and A let a row spell non-ASCII text as UTF-8 bytes. Results pass through A because narrow
// strings compare with plain literals and are readable in a failure message.
std::u16string U(std::string_view Utf8) { return DecodeUTF8(Utf8, false); }
std::string A(std::u16string_view Text) { return EncodeUTF8(Text); }

// The zeros stand for "nothing raised": the places expected in the tables start at 1, so a zero
// cannot be mistaken for a real place.
struct TParseOutcome {
  bool Raised = false;
  std::string Message;
  int32_t Position = 0, Line = 0, Column = 0;
};

// Parses Text in a fresh document, so no earlier root can influence the result. Only
// EJsonParseError becomes an outcome; an unrelated exception, such as one for bad UTF-8, passes
// through and fails the calling test.
TParseOutcome ParseErrorOf(std::u16string_view Text, int32_t MaxDepth = 256) {
  TJsonDocument Doc;
  // Set on each call, so the tests rely on the limit given here and not on the document's own
  // default.
  Doc.MaxDepth = MaxDepth;
  TParseOutcome Outcome;
  try {
    Doc.LoadFromJSON(Text);
  } catch (const EJsonParseError& E) {
    Outcome = {true, E.what(), E.Position(), E.Line(), E.Column()};
  }
  return Outcome;
}

// Parses and writes without blanks. A parse error is not caught here, so a valid row that is
// refused fails the test with that exception.
std::string CompactOf(std::u16string_view Text) {
  TJsonDocument Doc;
  Doc.LoadFromJSON(Text);
  return A(Doc.ToJSON(false));
}

// The message of the EJsonError Call raises, or "" when it raises nothing.
std::string JsonErrorOf(const std::function<void()>& Call) {
  // Only EJsonError and types derived from it are turned into a message; others leave this
  // function and fail the test. When an error is expected but none is raised, the comparison fails
  // against the empty string.
  try {
    Call();
  } catch (const EJsonError& E) {
    return E.what();
  }
  return "";
}

// Compact differs from Input where the writer normalises: blanks vanish, escapes take their
// shortest form, and hex digits become upper case.
struct TValidRow {
  std::u16string Input;
  std::string Compact;
  const char* Why;
};

// Numbers are compared as spelled, not by value: 1E+2 must not come back as 100, and the 30-digit
// integer must survive although no double holds it exactly. Strings are decoded and quoted anew,
// so an escaped slash returns as a plain one.
TEST(TJsonDocument, ParsesValidTextAndWritesItCompactly) {
  const TValidRow Rows[] = {
      {u"-0", "-0", "negative zero"},
      {u"0.0e-0", "0.0e-0", "fraction and signed exponent"},
      {u"1E+2", "1E+2", "upper-case exponent with plus sign"},
      {u"  [ ]  ", "[]", "empty array surrounded by blanks"},
      {u"\t\r\n{ }\n", "{}", "empty object among all four white-space units"},
      {u"{\"a\":1,\"b\":[true,null]}", "{\"a\":1,\"b\":[true,null]}", "nested members"},
      {u"[ 1 , 2.5e10 , -0.0 , 123456789012345678901234567890 ]", "[1,2.5e10,-0.0,123456789012345678901234567890]",
       "numbers keep their exact text"},
      {u"\"\\u0000\"", "\"\\u0000\"", "escaped U+0000 is allowed"},
      {u"\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"", "\"/\\b\\f\\n\\r\\t\\\"\\\\\"", "every short escape; / is written plainly"},
      {u"\"\\u00e9\\uD83D\\uDE00\\u001f\"", "\"\xC3\xA9\xF0\x9F\x98\x80\\u001F\"",
       "hex escapes in either case; non-ASCII written as itself"},
      {U("\"\xC3\xA9\xF0\x9F\x98\x80\""), "\"\xC3\xA9\xF0\x9F\x98\x80\"", "raw pair kept"},
      {u"{\"a\":1,\"a\":2}", "{\"a\":1,\"a\":2}", "duplicate names kept in order"},
      {u"\uFEFF[1]", "[1]", "leading byte-order mark skipped"},
      {u"[[[]],{},[{}]]", "[[[]],{},[{}]]", "empty containers"},
      {u"{\"\":0}", "{\"\":0}", "empty member name"},
      {u"true", "true", "literal root"},
      {u"false", "false", "literal root"},
      {u"null", "null", "literal root"},
      {u"\"\"", "\"\"", "empty string"},
      {u"[\"\x7F\"]", "[\"\x7F\"]", "DEL is not a control character for JSON"},
  };
  for (const auto& Row : Rows) {
    // All rows fail at the same source line, so the trace is what tells which row went wrong.
    SCOPED_TRACE(Row.Why);
    EXPECT_EQ(CompactOf(Row.Input), Row.Compact);
  }
}

// Text is the message without its " at line L, column C" ending, which the test adds. Position
// counts UTF-16 units from the start of the text, Column counts them from the start of the line,
// and both begin at 1.
struct TErrorRow {
  std::u16string Input;
  std::string Text;
  int32_t Position, Line, Column;
  const char* Why;
};

TEST(TJsonDocument, ReportsTheFirstErrorWithLineAndColumn) {
  const TErrorRow Rows[] = {
      {u"01", "Leading zero in number", 2, 1, 2, "leading zero"},
      {u"-01", "Leading zero in number", 3, 1, 3, "leading zero after minus"},
      {u"-", "Invalid number", 2, 1, 2, "lone minus sign"},
      {u"[-]", "Invalid number", 3, 1, 3, "minus before a bracket"},
      {u"1.", "Fraction requires a digit", 3, 1, 3, "point without digits"},
      {u"1.e5", "Fraction requires a digit", 3, 1, 3, "point before the exponent"},
      {u"1e", "Exponent requires a digit", 3, 1, 3, "exponent without digits"},
      {u"1e+", "Exponent requires a digit", 4, 1, 4, "exponent sign without digits"},
      {u"1E-x", "Exponent requires a digit", 4, 1, 4, "letter after the exponent sign"},
      {u".5", "Expected JSON value", 1, 1, 1, "no value starts with a point"},
      {u"+1", "Expected JSON value", 1, 1, 1, "no value starts with plus"},
      {u"NaN", "Expected JSON value", 1, 1, 1, "NaN is no literal"},
      {u"'a'", "Expected JSON value", 1, 1, 1, "single quotes"},
      {u"", "Expected JSON value", 1, 1, 1, "empty text"},
      {u"\f1", "Expected JSON value", 1, 1, 1, "form feed is not white space"},
      {u"\u00A01", "Expected JSON value", 1, 1, 1, "no-break space is not white space"},
      {u" \uFEFF1", "Expected JSON value", 2, 1, 2, "byte-order mark only at the very start"},
      {u"\uFEFF", "Expected JSON value", 2, 1, 2, "byte-order mark alone; it counts as a column"},
      {u"\uFEFF1 x", "Unexpected text after JSON value", 4, 1, 4, "columns after a byte-order mark"},
      {u"1 2", "Unexpected text after JSON value", 3, 1, 3, "two values"},
      {u"truex", "Unexpected text after JSON value", 5, 1, 5, "the unit after a literal is not examined"},
      {u"tru", "Invalid literal", 1, 1, 1, "cut-off literal"},
      {u"[nul]", "Invalid literal", 2, 1, 2, "misspelt literal inside an array"},
      {u"True", "Expected JSON value", 1, 1, 1, "literals are case-sensitive"},
      {u"[1,]", "Expected JSON value", 4, 1, 4, "comma before the closing bracket"},
      {u"[1,\n2,]", "Expected JSON value", 7, 2, 3, "line feed ends line 1"},
      {u"[1,\r\n2,]", "Expected JSON value", 8, 2, 3, "CR LF is one line end"},
      {u"[1,\r\r2,]", "Expected JSON value", 8, 3, 3, "two carriage returns are two line ends"},
      {u"[1,\n\r2,]", "Expected JSON value", 8, 3, 3, "LF CR is two line ends"},
      {u"\t\t@", "Expected JSON value", 3, 1, 3, "a tab is one column"},
      {u"[", "Expected JSON value", 2, 1, 2, "open array at the end"},
      {u"[1 2]", "Expected comma or closing bracket", 5, 1, 5, "missing comma: the place after the unit"},
      {u"[1", "Expected comma or closing bracket", 3, 1, 3, "unclosed array"},
      {u"[1}", "Expected comma or closing bracket", 4, 1, 4, "brace closing an array"},
      {u"{\"a\":1,}", "Expected object member name", 8, 1, 8, "comma before the closing brace"},
      {u"{1:2}", "Expected object member name", 2, 1, 2, "member name not a string"},
      {u"{", "Expected object member name", 2, 1, 2, "open object at the end"},
      {u"{\"a\" 1}", "Expected colon after object member name", 7, 1, 7, "missing colon"},
      {u"{\"a\"", "Expected colon after object member name", 5, 1, 5, "member name at the end"},
      {u"{\"a\":", "Expected JSON value", 6, 1, 6, "member without a value"},
      {u"{\"a\":1 \"b\":2}", "Expected comma or closing brace", 9, 1, 9, "missing comma between members"},
      {u"{\"a\":1]", "Expected comma or closing brace", 8, 1, 8, "bracket closing an object"},
      {u"\"abc", "Unterminated string", 5, 1, 5, "unterminated string"},
      {u"\"a\tb\"", "Unescaped control character in string", 4, 1, 4, "raw tab in a string"},
      {u"\"a\nb\"", "Unescaped control character in string", 4, 2, 1, "raw line feed in a string"},
      {u"\"\\x\"", "Invalid string escape", 4, 1, 4, "unknown escape"},
      {u"\"\\", "Invalid string escape", 3, 1, 3, "backslash at the end"},
      {u"\"\\u12G4\"", "Invalid Unicode escape", 7, 1, 7, "bad hex digit"},
      {u"\"\\u12\"", "Invalid Unicode escape", 7, 1, 7, "short hex escape"},
      {u"\"\\uD800\"", "High surrogate must be followed by a low surrogate", 9, 1, 9, "escaped high surrogate alone"},
      {u"\"\\uD800\\u0041\"", "High surrogate must be followed by a low surrogate", 14, 1, 14,
       "escaped high surrogate before a letter"},
      {u"\"\\uD800\\n\"", "High surrogate must be followed by a low surrogate", 10, 1, 10,
       "escaped high surrogate before another escape"},
      {u"\"\\uDC00\"", "Unpaired low surrogate", 8, 1, 8, "escaped low surrogate alone"},
      {std::u16string({u'"', 0xD800, u'x', u'"'}), "Unpaired high surrogate", 3, 1, 3, "raw high surrogate"},
      {std::u16string({u'"', 0xDC00, u'"'}), "Unpaired low surrogate", 3, 1, 3, "raw low surrogate"},
      {std::u16string({u'[', u'"', 0xD83D, 0xDE00, u'"', u' ', u'x', u']'}), "Expected comma or closing bracket", 8, 1,
       8, "a pair is two columns"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    const TParseOutcome Outcome = ParseErrorOf(Row.Input);
    // An assertion that ends the test: without a raised error the other fields hold only defaults,
    // and comparing them would add noise.
    ASSERT_TRUE(Outcome.Raised);
    EXPECT_EQ(Outcome.Message,
              Row.Text + " at line " + std::to_string(Row.Line) + ", column " + std::to_string(Row.Column));
    EXPECT_EQ(Outcome.Position, Row.Position);
    EXPECT_EQ(Outcome.Line, Row.Line);
    EXPECT_EQ(Outcome.Column, Row.Column);
  }
}

TEST(TJsonDocument, RawNullIsRefusedBeforeParsingAndCountedByLineFeeds) {
  // The explicit lengths are needed because a string built from a bare literal pointer stops at
  // the first null, which would drop the very unit under test. Text stays empty, as one message
  // serves all rows.
  const TErrorRow Rows[] = {
      {std::u16string(u"[1,\0]", 5), "", 4, 1, 4, "inside an array"},
      {std::u16string(u"[x\n\0", 4), "", 4, 2, 1, "reported even after an earlier fault"},
      {std::u16string(u"1\r\r\0", 4), "", 4, 1, 4, "carriage returns do not end lines here"},
      {std::u16string(u"\"a\0\"", 4), "", 3, 1, 3, "inside a string"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    const TParseOutcome Outcome = ParseErrorOf(Row.Input);
    ASSERT_TRUE(Outcome.Raised);
    EXPECT_EQ(Outcome.Message, "Raw null character is not allowed at line " + std::to_string(Row.Line) + ", column " +
                                   std::to_string(Row.Column));
    EXPECT_EQ(Outcome.Position, Row.Position);
  }
  TJsonDocument Doc;
  // The doubled backslash puts a six-unit escape into the JSON text, not a real null, so the early
  // check lets it pass and the parser decodes it to a one-unit string.
  Doc.LoadFromJSON(u"[\"\\u0000\"]");
  EXPECT_EQ(Doc.Root()->GetChild(0)->GetStringValue(), std::u16string(1, u'\0'));
}

// The error points to the bracket that opens the level too many: with a limit of 1 that is column
// 2 in "[[1]]" and column 6 in the object, where the inner array starts after the colon.
TEST(TJsonDocument, NestingLimitCountsArraysAndObjectsOnly) {
  EXPECT_FALSE(ParseErrorOf(u"[1]", 1).Raised) << "a scalar inside the one allowed level";
  const TParseOutcome Inner = ParseErrorOf(u"[[1]]", 1);
  EXPECT_EQ(Inner.Message, "Maximum nesting depth exceeded at line 1, column 2");
  EXPECT_EQ(ParseErrorOf(u"{\"a\":[]}", 1).Message, "Maximum nesting depth exceeded at line 1, column 6");

  // Builds Depth opening and Depth closing brackets, so that 256 just fits the default limit of
  // ParseErrorOf and the 257th bracket is the first one refused.
  const auto Nested = [](int Depth) { return std::u16string(Depth, u'[') + std::u16string(Depth, u']'); };
  EXPECT_FALSE(ParseErrorOf(Nested(256)).Raised);
  EXPECT_EQ(ParseErrorOf(Nested(257)).Message, "Maximum nesting depth exceeded at line 1, column 257");
  // Depth falls again when containers close.
  EXPECT_FALSE(ParseErrorOf(u"[[1],[2],[3]]", 2).Raised);

  // The limit itself is validated on loading: even a lone scalar, which opens no level, is refused
  // when MaxDepth is 0.
  TJsonDocument Doc;
  Doc.MaxDepth = 0;
  EXPECT_EQ(JsonErrorOf([&] { Doc.LoadFromJSON(u"1"); }), "MaxDepth must be at least one");
}

// Covers two ways to get a deep tree: parsing, and adding nodes by hand, where MaxDepth plays no
// part. Any new code that visits the whole tree, destructors included, must keep to a loop for
// this to pass.
TEST(TJsonDocument, DeepDocumentsNeedNoStack) {
  // Parsing, writing and freeing walk the tree iteratively; a recursive walk would overflow here.
  constexpr int DEPTH = 200000;
  const std::u16string Text = std::u16string(DEPTH, u'[') + u"1" + std::u16string(DEPTH, u']');
  {
    TJsonDocument Doc;
    Doc.MaxDepth = DEPTH;
    Doc.LoadFromJSON(Text);
    EXPECT_EQ(Doc.ToJSON(false), Text);
    // The empty indent keeps the output small; real indentation would make it grow with the square
    // of the depth. Each array holds one child and so gains two line feeds, one after its opening
    // and one before its closing bracket.
    const std::u16string Pretty = Doc.ToJSON(true, u"", u"\n");
    EXPECT_EQ(Pretty.size(), Text.size() + 2 * DEPTH);
  }
  TJsonNode Root(TJsonNodeKind::jnArray);
  TJsonNode* Node = &Root;
  // Starts at 1 because Root is already the first array. Each turn wraps the next array in an
  // object with the member k, whose braces, quoted name and colon take 6 units. The total is
  // 200000 * 2 for the brackets plus 199999 * 6, or 1599994.
  for (int K = 1; K < DEPTH; ++K) Node = Node->AddObject()->AddArray(u"k");
  EXPECT_EQ(Root.ToJSON().size(), static_cast<size_t>(DEPTH) * 2 + static_cast<size_t>(DEPTH - 1) * 6);
}

// A load replaces the root only once the whole text has been accepted. Both kinds of failure are
// tried, a syntax error found after part of the array was read and bytes that are not valid UTF-8,
// and the old [1] must survive both.
TEST(TJsonDocument, FailedLoadKeepsTheOldRoot) {
  TJsonDocument Doc;
  Doc.LoadFromJSON(u"[1]");
  EXPECT_THROW(Doc.LoadFromJSON(u"[2,"), EJsonParseError);
  EXPECT_THROW(Doc.LoadFromUTF8("[\xC0\x80]"), EXmlJsonUnicodeError);
  EXPECT_EQ(A(Doc.ToJSON()), "[1]");
  Doc.LoadFromJSON(u"{}");
  EXPECT_EQ(A(Doc.ToJSON()), "{}");
  EXPECT_EQ(Doc.Root()->Parent(), nullptr);
}

TEST(TJsonDocument, LoadsStrictUTF8WithByteOrderMark) {
  TJsonDocument Doc;
  Doc.LoadFromUTF8("\xEF\xBB\xBF{\"\xC3\xA9\":\"\xF0\x9F\x98\x80\"}");
  TJsonNode* Member = Doc.Root()->Find(u"\u00E9");
  ASSERT_NE(Member, nullptr);
  EXPECT_EQ(Member->GetStringValue(), u"\U0001F600");
  try {
    Doc.LoadFromUTF8("[\"a\xE9\"]");
    // Reached only when the load raised nothing, which would otherwise let the test pass
    // unnoticed.
    FAIL() << "Latin-1 bytes must be refused";
  } catch (const EXmlJsonUnicodeError& E) {
    // This offset fits a count from 0, unlike the positions of parse errors: the bracket, the
    // quote and the a are bytes 0 to 2, and 0xE9 is byte 3.
    EXPECT_STREQ(E.what(), "Invalid UTF-8 at byte 3");
  }
}

// A non-empty container puts each child on its own line, while an empty one stays closed up as {}
// or []. The calls that pass only true show the defaults, two blanks and a line feed.
TEST(TJsonDocument, PrettyFormIndentsEachChild) {
  TJsonDocument Doc;
  Doc.LoadFromJSON(u"{\"a\":[1,{}]}");
  EXPECT_EQ(A(Doc.ToJSON(true, u"  ", u"\n")), "{\n  \"a\": [\n    1,\n    {}\n  ]\n}");
  EXPECT_EQ(A(Doc.ToJSON(true, u"\t", u"\r\n")), "{\r\n\t\"a\": [\r\n\t\t1,\r\n\t\t{}\r\n\t]\r\n}");
  EXPECT_EQ(A(Doc.ToJSON(false)), "{\"a\":[1,{}]}");
  // A member writes its value only, at depth 0.
  EXPECT_EQ(A(Doc.Root()->Find(u"a")->ToJSON(true)), "[\n  1,\n  {}\n]");
  Doc.LoadFromJSON(u" [ ] ");
  EXPECT_EQ(A(Doc.ToJSON(true)), "[]");
  Doc.LoadFromJSON(u"7");
  EXPECT_EQ(A(Doc.ToJSON(true)), "7");
}

TEST(TJsonDocument, RoundTripsThroughBothForms) {
  const std::u16string Text = U(
      "{\"name\":\"Router \\\"main\\\"\",\"port\":8080,\"ratio\":-1.5e-3,\"tags\":[\"a\",\"\xC3\xA9\",[],{}],"
      "\"nested\":{\"deep\":[[[null,true,false]]],\"\":\"\\u001f\\t\"},\"pair\":\"\\uD83D\\uDE00\"}");
  TJsonDocument Doc;
  Doc.LoadFromJSON(Text);
  const std::u16string Compact = Doc.ToJSON(false);
  const std::u16string Pretty = Doc.ToJSON(true);
  TJsonDocument Again;
  Again.LoadFromJSON(Pretty);
  EXPECT_EQ(Again.ToJSON(false), Compact);
  Again.LoadFromJSON(Compact);
  EXPECT_EQ(Again.ToJSON(true), Pretty);
  EXPECT_EQ(Again.Root()->Find(u"name")->GetStringValue(), u"Router \"main\"");
  EXPECT_EQ(Again.Root()->Find(u"pair")->GetStringValue(), u"\U0001F600");
}

TEST(TJsonDocument, SavesUTF8WithoutByteOrderMark) {
  TJsonDocument Doc;
  TJsonNode* Root = Doc.CreateRoot(TJsonNodeKind::jnObject);
  TJsonNode* List = Root->AddArray(u"a");
  List->AddNumberText(u"1");
  List->AddString(u"\u00E9");
  TRecordingStream Stream;
  Doc.SaveToStream(&Stream, true);
  Doc.SaveToStream(&Stream, false);
  // One entry per save: the whole text arrives in a single write, with no byte-order mark in
  // front. The stream is not cleared, so the count must still be 2 after the failing save below.
  EXPECT_EQ(Stream.Writes, (std::vector<std::string>{"{\n  \"a\": [\n    1,\n    \"\xC3\xA9\"\n  ]\n}",
                                                     "{\"a\":[1,\"\xC3\xA9\"]}"}));
  // Adding the string succeeds; the lone surrogate is refused only when the tree is written. The
  // text must therefore be complete before the first write, or a broken part of it would reach the
  // stream.
  List->AddString(std::u16string(1, char16_t(0xD800)));
  EXPECT_EQ(JsonErrorOf([&] { Doc.SaveToStream(&Stream, false); }), "String contains an unpaired UTF-16 surrogate");
  EXPECT_EQ(Stream.Writes.size(), 2u) << "nothing written after a failure";
  TJsonDocument Empty;
  EXPECT_EQ(JsonErrorOf([&] { Empty.SaveToStream(&Stream, false); }), "Document has no root value");
}

// Add methods return the new node, which is what allows the chained AddObject calls. An empty name
// is a real member name, both here and in the nested object.
TEST(TJsonNode, BuildsTreesInOrder) {
  TJsonDocument Doc;
  TJsonNode* Root = Doc.CreateRoot(TJsonNodeKind::jnObject);
  Root->AddString(u"name", u"x\ny");
  Root->AddNumber(u"port", 8080);
  Root->AddBoolean(u"ok", true);
  Root->AddNull(u"none");
  Root->AddNumberText(u"big", u"12345678901234567890");
  TJsonNode* List = Root->AddArray(u"list");
  List->AddNull();
  List->AddBoolean(false);
  List->AddString(u"s");
  List->AddNumberText(u"-0.5");
  List->AddArray();
  List->AddObject()->AddObject(u"");
  Root->AddString(u"", u"empty name");
  EXPECT_EQ(A(Doc.ToJSON()),
            "{\"name\":\"x\\ny\",\"port\":8080,\"ok\":true,\"none\":null,\"big\":12345678901234567890,"
            "\"list\":[null,false,\"s\",-0.5,[],{\"\":{}}],\"\":\"empty name\"}");
  // Count covers direct children only: the six values in the list add nothing to the seven members
  // of the root.
  EXPECT_EQ(Root->Count(), 7);
  EXPECT_EQ(List->Count(), 6);
  EXPECT_EQ(List->Parent(), Root);
  EXPECT_EQ(List->Name(), u"list");
  EXPECT_EQ(List->FirstChild()->Kind(), TJsonNodeKind::jnNull);
  EXPECT_EQ(List->LastChild()->Kind(), TJsonNodeKind::jnObject);
  EXPECT_EQ(List->LastChild()->PreviousSibling()->Kind(), TJsonNodeKind::jnArray);
  EXPECT_EQ(List->FirstChild()->NextSibling()->GetBooleanValue(), false);
  EXPECT_TRUE(List->FirstChild()->Name().empty());
  // Replacing the root frees the old tree.
  EXPECT_EQ(A(Doc.CreateRoot(TJsonNodeKind::jnArray)->ToJSON()), "[]");
  TJsonNode Boolean(TJsonNodeKind::jnBoolean);
  EXPECT_EQ(A(Boolean.ToJSON()), "false") << "a new Boolean is false";
}

// Action receives three prepared nodes and misuses one of them; the lambdas leave the parameters
// they do not need unnamed.
struct TMisuseRow {
  std::function<void(TJsonNode& Array, TJsonNode& Object, TJsonNode& Number)> Action;
  std::string Message;
  const char* Why;
};

TEST(TJsonNode, RefusesMisuseWithClearErrors) {
  const TMisuseRow Rows[] = {
      {[](auto&, auto&, auto& N) { N.AddString(u"x"); }, "Values can only be added to arrays or objects",
       "string on a number"},
      {[](auto& Ar, auto&, auto&) { Ar.AddString(u"n", u"x"); }, "Array values cannot have a member name",
       "named string on an array"},
      {[](auto&, auto& O, auto&) { O.AddString(u"x"); }, "Object values require a member name",
       "nameless string on an object"},
      {[](auto& Ar, auto&, auto&) { Ar.AddNumber(u"n", 1); }, "Array values cannot have a member name",
       "AddNumber always names"},
      {[](auto& Ar, auto&, auto&) { Ar.AppendChild(nullptr, u"", false); }, "Child is not assigned", "no child"},
      {[](auto& Ar, auto&, auto&) { Ar.AddNumberText(u"01"); }, "Invalid JSON number", "bad number text"},
      {[](auto&, auto& O, auto&) { O.AddNumber(u"n", std::nan("")); }, "Value cannot be represented as a JSON number",
       "NaN"},
      {[](auto&, auto& O, auto&) { O.AddNumber(u"n", -std::numeric_limits<double>::infinity()); },
       "Value cannot be represented as a JSON number", "infinity"},
      {[](auto&, auto&, auto& N) { N.GetStringValue(); }, "Value is not a string", "string of a number"},
      {[](auto& Ar, auto&, auto&) { Ar.SetStringValue(u"x"); }, "Value is not a string", "string into an array"},
      {[](auto& Ar, auto&, auto&) { Ar.GetNumberText(); }, "Value is not a number", "number of an array"},
      {[](auto&, auto& O, auto&) { O.SetNumberText(u"1"); }, "Value is not a number", "number into an object"},
      {[](auto&, auto& O, auto&) { O.SetDoubleValue(1); }, "Value is not a number", "double into an object"},
      {[](auto&, auto&, auto& N) { N.SetNumberText(u"1."); }, "Invalid JSON number", "bad number text set"},
      {[](auto&, auto&, auto& N) { N.SetNumberText(u""); }, "Invalid JSON number", "empty number text"},
      {[](auto& Ar, auto&, auto&) { Ar.GetInt64Value(); }, "Value is not an Int64", "Int64 of an array"},
      {[](auto&, auto&, auto& N) { N.GetBooleanValue(); }, "Value is not a Boolean", "Boolean of a number"},
      {[](auto&, auto&, auto& N) { N.SetBooleanValue(true); }, "Value is not a Boolean", "Boolean into a number"},
      {[](auto& Ar, auto&, auto&) { Ar.Find(u"a"); }, "Member lookup requires an object", "lookup on an array"},
      {[](auto&, auto&, auto& N) { N.GetChild(0); }, "Child lookup requires an array or object", "child of a number"},
      {[](auto& Ar, auto&, auto&) { Ar.GetChild(-1); }, "Child index -1 is out of range", "negative index"},
      {[](auto& Ar, auto&, auto&) { Ar.GetChild(2); }, "Child index 2 is out of range", "index equal to Count"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // New nodes for each row, so one misuse cannot affect the next. The two nulls make 2 the first
    // index out of range, and the text 5 gives a refused setter something to leave intact.
    TJsonNode Array(TJsonNodeKind::jnArray), Object(TJsonNodeKind::jnObject), Number(TJsonNodeKind::jnNumber);
    Array.AddNull();
    Array.AddNull();
    Number.SetNumberText(u"5");
    EXPECT_EQ(JsonErrorOf([&] { Row.Action(Array, Object, Number); }), Row.Message);
    EXPECT_EQ(Array.Count(), 2) << "nothing added by a refused call";
    EXPECT_EQ(Object.Count(), 0) << "nothing added by a refused call";
    EXPECT_EQ(A(Number.GetNumberText()), "5") << "a refused value leaves the old one";
  }
}

// AppendChild takes over the child only when it succeeds. After a refusal the caller's pointer is
// still set, so the caller can try again or must free the node.
TEST(TJsonNode, AttachesOnlyDetachedNodes) {
  TJsonNode Array(TJsonNodeKind::jnArray);
  TJsonNode* Attached = Array.AddNull();
  // For a moment two owners hold the same node, the array and Alias. The release below is needed
  // in any case, or the node would be deleted twice at the end of the test.
  std::unique_ptr<TJsonNode> Alias(Attached);
  EXPECT_EQ(JsonErrorOf([&] { Array.AppendChild(std::move(Alias), u"", false); }), "Child already has a parent");
  EXPECT_EQ(Alias.release(), Attached) << "a refused child stays with the caller";

  auto Detached = std::make_unique<TJsonNode>(TJsonNodeKind::jnString);
  Detached->SetStringValue(u"v");
  TJsonNode Object(TJsonNodeKind::jnObject);
  EXPECT_EQ(JsonErrorOf([&] { Object.AppendChild(std::move(Detached), u"", false); }),
            "Object values require a member name");
  ASSERT_NE(Detached, nullptr) << "a refused child stays with the caller";
  // The same node that was refused without a name is now accepted. The last argument says whether
  // a name is given, which keeps "no name" apart from an empty name.
  TJsonNode* Raw = Object.AppendChild(std::move(Detached), u"k", true);
  EXPECT_EQ(Detached, nullptr);
  EXPECT_EQ(Raw->Parent(), &Object);
  EXPECT_EQ(A(Object.ToJSON()), "{\"k\":\"v\"}");

  TJsonNode Unset(TJsonNodeKind::jnArray);
  // Creates the number node without giving it a text. That is allowed at this point; the missing
  // text is noticed only on writing.
  Unset.AddChild(TJsonNodeKind::jnNumber, u"", false);
  EXPECT_EQ(JsonErrorOf([&] { Unset.ToJSON(); }), "Invalid JSON number") << "a number without text is not written";
}

// With duplicate names Find returns the first, so the second a, with value 2, is reached by index
// instead. Names match by exact units, and an absent name gives a null pointer rather than an
// error.
TEST(TJsonNode, FindsTheFirstMemberExactly) {
  TJsonDocument Doc;
  Doc.LoadFromJSON(u"{\"a\":1,\"a\":2,\"b\":[10,20,30]}");
  TJsonNode* Root = Doc.Root();
  ASSERT_NE(Root->Find(u"a"), nullptr);
  EXPECT_EQ(A(Root->Find(u"a")->GetNumberText()), "1");
  EXPECT_EQ(Root->Find(u"A"), nullptr);
  EXPECT_EQ(Root->Find(u""), nullptr);
  TJsonNode* Found = nullptr;
  EXPECT_TRUE(Root->TryFind(u"b", Found));
  EXPECT_EQ(Found->GetChild(2)->GetInt64Value(), 30);
  EXPECT_FALSE(Root->TryFind(u"c", Found));
  // Found still pointed to b from the lookup before; a failed TryFind must reset it, so callers
  // never keep a stale node.
  EXPECT_EQ(Found, nullptr);
  EXPECT_EQ(A(Root->GetChild(1)->GetNumberText()), "2");
  EXPECT_EQ(Root->Count(), 3);
}

// SetNumberText accepts every row, since all are valid JSON numbers; the refusal comes on reading.
// The spelling decides: 1.0 and 1e3 are whole in value but refused for their point or exponent.
// The lowest value has no positive counterpart in the type, so a conversion must not build the
// magnitude first and negate it afterwards.
TEST(TJsonNode, Int64ValuesAreWholeDecimalNumbersInRange) {
  struct TRow {
    std::u16string Text;
    bool Valid;
    int64_t Value;
  } Rows[] = {
      {u"0", true, 0},
      {u"-0", true, 0},
      {u"123", true, 123},
      {u"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
      {u"-9223372036854775808", true, std::numeric_limits<int64_t>::min()},
      {u"9223372036854775808", false, 0},
      {u"-9223372036854775809", false, 0},
      {u"1.0", false, 0},
      {u"1e3", false, 0},
      {u"1E3", false, 0},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(A(Row.Text));
    TJsonNode Node(TJsonNodeKind::jnNumber);
    Node.SetNumberText(Row.Text);
    if (Row.Valid)
      EXPECT_EQ(Node.GetInt64Value(), Row.Value);
    else
      EXPECT_EQ(JsonErrorOf([&] { Node.GetInt64Value(); }), "Value is not an Int64");
  }
}

// Rounding to 15 digits hides binary noise, so 0.1 stays 0.1, but it can lose digits:
// 123456789012345678 becomes 1.23456789012346E17. Exact values need SetNumberText. The rows also
// fix the switch to exponents: 1E15 above, where plain form would need 16 digits, and 1E-5 below,
// while 0.0001 stays plain.
TEST(TJsonNode, DoublesAreWrittenWith15SignificantDigits) {
  struct TRow {
    double Value;
    const char* Text;
  } Rows[] = {
      {8080, "8080"},
      {0, "0"},
      {0.5, "0.5"},
      {-2.25, "-2.25"},
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {100000000000000.0, "100000000000000"},
      {1e15, "1E15"},
      {1e20, "1E20"},
      {123456789012345678.0, "1.23456789012346E17"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {-1.5e-300, "-1.5E-300"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Text);
    TJsonNode Node(TJsonNodeKind::jnNumber);
    Node.SetDoubleValue(Row.Value);
    EXPECT_EQ(A(Node.GetNumberText()), Row.Text);
  }
}

// The whole text must be one number, so blanks around it are refused too. The two escaped
// characters in the invalid list are an Arabic-Indic and a full-width digit one; a Unicode-aware
// digit test would wrongly accept them.
TEST(JsonIsValidNumber, FollowsTheJsonGrammarExactly) {
  const std::u16string Valid[] = {u"0", u"-0", u"1", u"10", u"0.0e-0", u"1E+2", u"1e2", u"-1.5E-10", u"0.25"};
  for (const auto& Text : Valid) EXPECT_TRUE(JsonIsValidNumber(Text)) << A(Text);
  const std::u16string Invalid[] = {u"",     u"-",   u"01",   u"1.",       u"1e",      u".5",  u"+1",
                                    u"NaN",  u" 1",  u"1 ",   u"0x1",      u"1.5.2",   u"1e5e5", u"--1",
                                    u"\u0661", u"\uFF11", u"Infinity", u"-Infinity", u"1,5"};
  for (const auto& Text : Invalid) EXPECT_FALSE(JsonIsValidNumber(Text)) << A(Text);
}

TEST(JsonQuote, EscapesWhatJsonRequiresOnly) {
  struct TRow {
    std::u16string Text;
    std::string Quoted;
  } Rows[] = {
      {u"", "\"\""},
      {u"\u0001", "\"\\u0001\""},
      {u"\u001F\u007F", "\"\\u001F\x7F\""},
      {u"/", "\"/\""},
      {u"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {u"\"\\", "\"\\\"\\\\\""},
      {std::u16string(1, u'\0'), "\"\\u0000\""},
      {u"\u00E9\U0001F600", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Quoted);
    EXPECT_EQ(A(JsonQuote(Row.Text)), Row.Quoted);
  }
  // A high unit alone, a low unit alone, a high unit followed by a letter, and a pair in the wrong
  // order. They are refused rather than escaped, because the parser would not read such escapes
  // back.
  const std::u16string Unpaired[] = {
      std::u16string({0xD800}), std::u16string({0xDC00}), std::u16string({u'a', 0xD800, u'b'}),
      std::u16string({0xDC00, 0xD800})};
  for (const auto& Text : Unpaired)
    EXPECT_EQ(JsonErrorOf([&] { JsonQuote(Text); }), "String contains an unpaired UTF-16 surrogate");
}

}  // namespace
