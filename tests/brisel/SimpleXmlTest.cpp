// The forgiving XML reader and the DOCTYPE entity pre-pass.
#include <gtest/gtest.h>

#include <string>

#include "brisel/source/common/Brisel.SimpleXml.h"

namespace {

// A compact picture of a tree: name[attr=value,...](children) and text as "text".
std::string Dump(const TDOMNode* N) {
  // The quotes keep a text node apart from an element of the same name. The check has to come
  // first, because the cast below is valid for elements alone.
  if (!N->IsElement()) return "\"" + N->Text + "\"";
  const auto* E = static_cast<const TDOMElement*>(N);
  std::string S = E->TagName;
  if (!E->AttrNames.empty()) {
    S += '[';
    // AttrNames and AttrValues run in parallel, so one index serves both, and the output follows
    // source order: <a b c="2"/> gives a[b=b,c=2].
    for (size_t I = 0; I < E->AttrNames.size(); ++I) S += (I ? "," : "") + E->AttrNames[I] + "=" + E->AttrValues[I];
    S += ']';
  }
  if (E->FirstChild) {
    S += '(';
    // Siblings are joined by one space and a childless element gets no parentheses, so <a><b></a>x
    // reads a(b "x"): b is empty and the text is its sibling.
    for (const TDOMNode* C = E->FirstChild; C; C = C->NextSibling) S += (C == E->FirstChild ? "" : " ") + Dump(C);
    S += ')';
  }
  return S;
}

std::string Parse(std::string_view Text) {
  const auto Doc = BriselParseXml(Text);
  // A refused document comes back null and prints as nil, which lets one table column state both
  // trees and refusals.
  return Doc ? Dump(Doc->DocumentElement.get()) : "nil";
}

TEST(SimpleXml, Trees) {
  struct Row {
    std::string_view Text;
    std::string_view Tree;
    const char* Why;
  } Rows[] = {
      {"<svg/>", "svg", "self-closing root"},
      {"\xEF\xBB\xBF<svg/>", "svg", "byte-order mark"},
      {"<?xml version='1.0'?><!-- c --><!DOCTYPE svg [<!ENTITY a 'b'>]>\n<svg/>", "svg", "prolog skipped"},
      {"<SVG:Rect X='1' xlink:href='#a'/>", "rect[X=1,href=#a]", "prefixes dropped, tag lower-cased, attr case kept"},
      {"<a b c=\"2\"/>", "a[b=b,c=2]", "valueless attribute takes its name"},
      {"<a width=100/>", "a[width=,100=100]", "unquoted value splits"},
      {"<a v='&lt;&#65;&#x42;&foo;'/>", "a[v=<AB&foo;]", "references in a value"},
      {"<a v='&#0;&#;&#x;&#55296;&#99999999;'/>", "a[v=&#0;&#;&#x;\xEF\xBF\xBD\xEF\xBF\xBD]", "numeric edge cases"},
      {"<a v='&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;'/>", "a[v=&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;]",
       "over-long reference stays literal"},
      {"<a v='x & y'/>", "a[v=x & y]", "stray ampersand"},
      {"<text> </text>", "text(\" \")", "blank text kept inside text"},
      {"<g> <r/> </g>", "g(r)", "blank text dropped inside g"},
      {"<g><![CDATA[ ]]></g>", "g(\" \")", "CDATA kept even when blank"},
      {"<g><![CDATA[<x>]]></g>", "g(\"<x>\")", "CDATA is not parsed"},
      {"<a><b></a>x", "a(b \"x\")", "end tag closes b, the end of the text closes a"},
      {"<a><b>text", "a(b(\"text\"))", "end of text closes everything"},
      {"<a><b/><!-- <c/> --><?pi <d/>?><e/></a><after/>", "a(b e)", "comments, PIs, trailing bytes"},
      {"<a x='1'/ y='2'>", "a[x=1]", "a slash ends the start tag"},
      {"<a \xFF='\xC0'/>", "a[\xEF\xBF\xBD=\xEF\xBF\xBD]", "invalid UTF-8 replaced"},
      {"<![CDATA[<x>]]><svg/>", "svg", "CDATA before the root is skipped"},
      {"", "nil", "empty"},
      {"  <!-- only --> ", "nil", "only prolog"},
      {"text<a/>", "nil", "character data first"},
      {"< a/>", "nil", "empty name"},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Why);
    EXPECT_EQ(Parse(R.Text), R.Tree);
  }
}

TEST(SimpleXml, LinksAndAttributes) {
  const auto Doc = BriselParseXml("<r a='1' a='2'><x/><y/></r>");
  ASSERT_TRUE(Doc);
  const TDOMElement* R = Doc->DocumentElement.get();
  EXPECT_EQ(R->ParentNode, nullptr);
  // The root hangs on DocumentElement alone. It is not in the document's child list and has no
  // parent, so a walk upwards ends at the root element.
  EXPECT_EQ(Doc->FirstChild, nullptr);
  // With a duplicate attribute the first value answers. Names are matched with their case, and an
  // absent name reads as an empty string.
  EXPECT_EQ(R->GetAttribute("a"), "1");
  EXPECT_EQ(R->GetAttribute("A"), "");
  ASSERT_TRUE(R->FirstChild && R->LastChild);
  EXPECT_EQ(R->FirstChild->NextSibling, R->LastChild);
  EXPECT_EQ(R->LastChild->PreviousSibling, R->FirstChild);
  EXPECT_EQ(R->LastChild->ParentNode, R);
}

int32_t Depth(const TDOMNode* N) {
  int32_t D = 0;
  // Follows first children only and stops at a text node or the end, counting the starting element
  // as level 1.
  for (; N && N->IsElement(); N = N->FirstChild) ++D;
  return D;
}

TEST(SimpleXml, DepthLimitSkipsTooDeepContentAndContinues) {
  std::string Text = "<root>";
  // The quoted > must not end the start tag, and that has to hold in the skipped part beyond the
  // depth limit as well.
  for (int I = 0; I < 300; ++I) Text += "<g a='>'>";
  // These end tags are character data and comment text. A skipper that counted them would close
  // levels too early, and the after element would land in the wrong place.
  Text += "<![CDATA[</g>]]><!-- </g> -->";
  for (int I = 0; I < 300; ++I) Text += "</g>";
  Text += "<after/></root>";
  const auto Doc = BriselParseXml(Text);
  ASSERT_TRUE(Doc);
  const TDOMNode* Root = Doc->DocumentElement.get();
  // The root is level 1, so 300 nested g elements would give 301. The 257 in the message means a
  // limit of 256, with one level more created and the rest dropped.
  EXPECT_EQ(Depth(Root), XmlMaxDepth + 1) << "levels down to 257 are created";
  ASSERT_TRUE(Root->LastChild && Root->LastChild->IsElement());
  EXPECT_EQ(static_cast<const TDOMElement*>(Root->LastChild)->TagName, "after") << "parsing continues after it";
}

// --- DOCTYPE entities ---------------------------------------------------------------------------

// The text after the DOCTYPE declaration once expanded.
std::string Expand(std::string Text, TXmlEntityExpansionStats* Stats = nullptr) {
  const size_t Start = Text.find("<!DOCTYPE");
  const size_t Close = Text.find(Text.find("]>") == std::string::npos ? ">" : "]>");
  // End is the index of the closing >. When "]>" was found, Close is at the bracket and needs one
  // more; in <!DOCTYPE s> the > itself was found, at index 11.
  const size_t End = Text[Close] == '>' ? Close : Close + 1;
  ExpandDoctypeEntities(Text, static_cast<int32_t>(Start), static_cast<int32_t>(End), Stats);
  // Text is this function's own copy and is expanded in place. End still marks the end of the
  // declaration, since replacements happen behind it.
  return Text.substr(End + 1);
}

TEST(SimpleXml, EntityExpansion) {
  struct Row {
    std::string_view Text;
    std::string_view Expected;
    const char* Why;
  } Rows[] = {
      {"<!DOCTYPE s [<!ENTITY a \"A\">]><s>&a;&a;&b;</s>", "<s>AA&b;</s>", "every reference, undeclared kept"},
      {"<!DOCTYPE s [<!ENTITY a '<g/>'>]><s>&a;</s>", "<s><g/></s>", "values inserted raw"},
      {"<!DOCTYPE s [<!ENTITY a '&b;'><!ENTITY b 'B'>]><s>&a;</s>", "<s>B</s>", "later entity expands in value"},
      {"<!DOCTYPE s [<!ENTITY b 'B'><!ENTITY a '&b;'>]><s>&a;</s>", "<s>&b;</s>", "earlier entity does not"},
      {"<!DOCTYPE s [<!ENTITY a '&a;'>]><s>&a;</s>", "<s>&a;</s>", "self-reference cannot loop"},
      {"<!DOCTYPE s [<!ENTITY a 'x'><!ENTITY a '&a;y'>]><s>&a;</s>", "<s>x</s>", "first declaration wins in body"},
      {"<!DOCTYPE s [<!ENTITY % p 'x'><!ENTITY e SYSTEM 'f'><!ENTITY ok 'K'>]><s>&p;&e;&ok;</s>", "<s>&p;&e;K</s>",
       "parameter and external entities ignored"},
      {"<!DOCTYPE s [<!ENTITY e ''>]><s>[&e;]</s>", "<s>[]</s>", "empty value"},
      {"<!DOCTYPE s><s>&a;</s>", "<s>&a;</s>", "no internal subset"},
      {"<!DOCTYPE s [<!ENTITY a 'A'>]>&a;<s a='&a;'>&&a;&a</s>", "A<s a='A'>&A&a</s>",
       "attribute values and stray ampersands"},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Why);
    const std::string Out = Expand(std::string(R.Text));
    EXPECT_EQ(Out, R.Expected);
  }
}

TEST(SimpleXml, EntityBudgetStopsAtTheReferenceThatWouldExceedIt) {
  const std::string Big(600000, 'x');
  TXmlEntityExpansionStats Stats;
  const std::string Out =
      Expand("<!DOCTYPE s [<!ENTITY big '" + Big + "'><!ENTITY s 'S'>]><s>&big;&big;&s;</s>", &Stats);
  // One copy of 600000 bytes fits the budget of 2^20 (1048576), but a second would make 1200000.
  // Expansion then stops for good: even &s;, whose single byte would still fit, stays as written.
  EXPECT_EQ(Out, "<s>" + Big + "&big;&s;</s>");
  EXPECT_TRUE(Stats.BudgetExhausted);
  EXPECT_EQ(Stats.References, 1);
}

// The classic attack, declared so that each level expands the next: ten levels of ten
// references would give 10^10 bytes. The budget stops it after at most 2^20 inserted bytes, and
// the work done stays proportional to input plus output.
TEST(SimpleXml, BillionLaughsIsBoundedAndLinear) {
  std::string Doc = "<!DOCTYPE lolz [";
  for (int I = 0; I < 10; ++I) {
    std::string Value;
    for (int J = 0; J < 10; ++J) Value += I == 9 ? "lol" : "&lol" + std::to_string(I + 1) + ";";
    Doc += "<!ENTITY lol" + std::to_string(I) + " \"" + Value + "\">";
  }
  Doc += "]><lolz>&lol0;</lolz>";
  TXmlEntityExpansionStats Stats;
  const std::string Out = Expand(Doc, &Stats);
  EXPECT_TRUE(Stats.BudgetExhausted);
  EXPECT_LE(Out.size(), Doc.size() + static_cast<size_t>(XmlEntityBudget) + 64);
  // The lower bound shows that expansion really ran up to the budget and was not simply refused at
  // the start.
  EXPECT_GT(Out.size(), static_cast<size_t>(XmlEntityBudget) / 2);
  EXPECT_LE(Stats.BytesScanned, 4 * static_cast<int64_t>(Doc.size() + Out.size()));
  const auto Parsed = BriselParseXml(Out);
  ASSERT_TRUE(Parsed);
  EXPECT_EQ(Parsed->DocumentElement->TagName, "lolz");
}

// Empty values used to cost nothing, and each expansion moved the rest of the text.
TEST(SimpleXml, EmptyValuesSpendTheBudgetToo) {
  std::string Body;
  for (int I = 0; I < 1200000; ++I) Body += "&e;";
  TXmlEntityExpansionStats Stats;
  const std::string Out = Expand("<!DOCTYPE s [<!ENTITY e ''>]><s>" + Body + "</s>", &Stats);
  EXPECT_TRUE(Stats.BudgetExhausted);
  // An empty value costs one unit, so exactly as many references are replaced as the budget has
  // units.
  EXPECT_EQ(Stats.References, XmlEntityBudget);
  EXPECT_LE(Stats.BytesScanned, 4 * static_cast<int64_t>(Body.size()));
  // The 3 and 4 are the lengths of <s> and </s>. With a budget of 1048576, 151424 references
  // remain at 3 bytes each.
  EXPECT_EQ(Out.size(), 3 + (1200000 - XmlEntityBudget) * 3 + 4);
}

TEST(SimpleXml, ManyDeclarationsCostOnePass) {
  std::string Subset, Body;
  for (int I = 0; I < 20000; ++I) {
    Subset += "<!ENTITY e" + std::to_string(I) + " 'v'>";
    Body += "&e" + std::to_string(I) + ";";
  }
  TXmlEntityExpansionStats Stats;
  const std::string Doc = "<!DOCTYPE s [" + Subset + "]><s>" + Body + "</s>";
  const std::string Out = Expand(Doc, &Stats);
  EXPECT_EQ(Stats.References, 20000);
  EXPECT_EQ(Out, "<s>" + std::string(20000, 'v') + "</s>");
  // Twice the document length leaves no room for searching the declarations again for each of the
  // 20000 references.
  EXPECT_LE(Stats.BytesScanned, 2 * static_cast<int64_t>(Doc.size()));
}

}  // namespace
