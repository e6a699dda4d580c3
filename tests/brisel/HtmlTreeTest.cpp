// The node tree, tree construction, foreign content, quirks mode and the limits that keep hostile
// nesting bounded. Trees are compared in the html5lib text form (support/HtmlTreeText).
#include <gtest/gtest.h>

#include <string>

#include "brisel/source/htmlview/Brisel.HtmlParser.h"
#include "support/HtmlTreeText.h"

namespace {

using enum TBriselHtmlNodeType;

// The parsed tree is a temporary that dies once the text has been built, so a test that wants to
// look at nodes has to keep the root itself.
std::string Tree(const std::string& Html) { return BriselHtmlTreeText(*BriselParseHtml(Html)); }

// Builds a detached element without attributes. The caller owns it until AppendChild or another
// owner takes it over.
std::unique_ptr<TBriselHtmlNode> Element(const char* Name) {
  auto E = std::make_unique<TBriselHtmlNode>(ntElement);
  E->TagName = Name;
  return E;
}

TEST(HtmlNode, AttributesCompareNamesExactly) {
  auto E = Element("a");
  E->Attributes = {{"id", "x"}, {"empty", ""}};
  EXPECT_EQ(E->GetAttribute("id"), "x");
  EXPECT_EQ(E->GetAttribute("ID"), "");
  // A present attribute with an empty value and an absent one both read as an empty string.
  // HasAttribute is the way to tell them apart.
  EXPECT_EQ(E->GetAttribute("empty"), "");
  EXPECT_TRUE(E->HasAttribute("empty"));
  EXPECT_FALSE(E->HasAttribute("absent"));
}

TEST(HtmlNode, MovingAndAdoptingChildrenKeepParentsRight) {
  TBriselHtmlNode Root(ntDocument);
  TBriselHtmlNode* A = Root.AppendChild(Element("a"));
  TBriselHtmlNode* B = Root.AppendChild(Element("b"));
  // AppendChild takes the ownership and returns a raw pointer to the same node, so A, B and C stay
  // usable while the nodes move around below Root.
  TBriselHtmlNode* C = A->AppendChild(Element("c"));
  // This node never gets a parent. It serves as a Before argument that is a child of nobody, and
  // the owner on the next line frees it at the end of the test.
  TBriselHtmlNode* Outside = Element("x").release();
  std::unique_ptr<TBriselHtmlNode> OutsideOwner(Outside);

  // Before is not a child here: the node is appended.
  B->InsertChildBefore(C, Outside);
  // A move has to update both ends: C gets its new parent and also leaves the child list of A,
  // otherwise two parents would claim the same node.
  EXPECT_EQ(C->Parent, B);
  EXPECT_TRUE(A->Children.empty());
  // Appending to its own parent moves a node to the end.
  Root.AppendChild(A);
  EXPECT_EQ(Root.Children.back(), A);
  EXPECT_EQ(Root.Children.front(), B);

  // Adopting moves the children and leaves the source node alone: C goes back to A, while B stays
  // under Root with an empty child list.
  A->AdoptAllChildrenFrom(B);
  EXPECT_EQ(C->Parent, A);
  EXPECT_TRUE(B->Children.empty());
  EXPECT_EQ(B->Parent, &Root) << "the source stays in its place";
  // Adopting from itself or from null must change nothing. C is still the single child afterwards,
  // neither lost nor doubled.
  A->AdoptAllChildrenFrom(A);
  A->AdoptAllChildrenFrom(nullptr);
  EXPECT_EQ(A->Children.size(), 1u);

  // RemoveChild hands the ownership back, and Removed keeps C alive for the checks that follow.
  // The second removal finds no such child and returns null.
  std::unique_ptr<TBriselHtmlNode> Removed = A->RemoveChild(C);
  EXPECT_EQ(Removed.get(), C);
  EXPECT_EQ(C->Parent, nullptr);
  EXPECT_EQ(A->RemoveChild(C), nullptr);
}

TEST(HtmlNode, CloneShallowCopiesAttributesNotChildren) {
  auto E = Element("b");
  E->Attributes = {{"class", "x"}};
  E->AppendChild(Element("i"));
  auto Clone = E->CloneShallow();
  EXPECT_EQ(Clone->TagName, "b");
  EXPECT_TRUE(Clone->Children.empty());
  EXPECT_EQ(Clone->Parent, nullptr);
  // Changing a value and adding an entry in the clone shows that the attribute list was copied:
  // the source keeps its one entry with the value x.
  Clone->Attributes[0].Value = "changed";
  Clone->Attributes.push_back({"id", "y"});
  ASSERT_EQ(E->Attributes.size(), 1u);
  EXPECT_EQ(E->Attributes[0].Value, "x");
}

// Each node has a single child here, so the tree is a chain 200,000 levels deep, far beyond what
// the parser's depth limit lets through.
TEST(HtmlNode, DeepTreeIsDestroyedWithoutRecursion) {
  auto Root = std::make_unique<TBriselHtmlNode>(ntDocument);
  TBriselHtmlNode* At = Root.get();
  // At moves to the new node each time, so the chain is built from its lower end without walking
  // down from the root.
  for (int I = 0; I < 200000; ++I) At = At->AppendChild(Element("div"));
  Root.reset();  // a recursive destructor would overflow the stack here
}

// Nodes of a parsed tree belong to its root: one taken out stays valid (and can go back in)
// until the root is destroyed, and releasing its owner does not free it.
TEST(HtmlNode, NodesTakenOutOfAParsedTreeLiveUntilTheRootDies) {
  auto Root = BriselParseHtml("<p id=a>x</p><p>y</p>");
  // The parser adds html, head and body even though the markup names none of them. The path is the
  // root, its html child, and body as the second child after head.
  TBriselHtmlNode* Body = Root->Children[0]->Children[1];
  TBriselHtmlNode* First = Body->Children[0];
  std::unique_ptr<TBriselHtmlNode> Taken = Body->RemoveChild(First);
  ASSERT_EQ(Taken.get(), First);
  // Giving up the owner does not free a parsed node, because its memory belongs to the root. The
  // reads through First below depend on that.
  Taken.reset();
  EXPECT_EQ(First->GetAttribute("id"), "a");
  EXPECT_EQ(First->Children[0]->Text, "x");
  EXPECT_EQ(First->Children[0]->Parent, First);
  // The same node may be wrapped in an owner again and put back. It now comes after the second
  // paragraph instead of before it.
  Body->AppendChild(std::unique_ptr<TBriselHtmlNode>(First));
  // The clone takes the place in front of First and has its id but no text, so the expected order
  // is the y paragraph, an empty one with the id, then the original with x.
  Body->InsertChildBefore(First->CloneShallow(), First);
  EXPECT_EQ(BriselHtmlTreeText(*Root),
            "| <html>\n|   <head>\n|   <body>\n|     <p>\n|       \"y\"\n|     <p>\n|       id=\"a\"\n"
            "|     <p>\n|       id=\"a\"\n|       \"x\"\n");
}

// One row of the table below: the markup, the text form of the tree it must give, and the reason
// for the row, which is printed when it fails.
struct TTreeCase {
  const char* Html;
  const char* Expected;
  const char* Why;
};

// In the expected text each level is indented by two more spaces after the bar. Attributes stand
// on lines of their own before the children of their element, foreign elements carry their
// namespace as in "svg circle", and a newline inside a text continues on a line without a bar.
const TTreeCase TreeCases[] = {
    {"", "| <html>\n|   <head>\n|   <body>\n", "empty text"},
    {"<p>a&amp;b&notin;c", "| <html>\n|   <head>\n|   <body>\n|     <p>\n|       \"a&b\xE2\x88\x89" "c\"\n",
     "character tokens become one text node"},
    {"<body>a<!--x-->b", "| <html>\n|   <head>\n|   <body>\n|     \"a\"\n|     <!-- x -->\n|     \"b\"\n",
     "a comment splits the text"},
    {"<pre>\n\nx</pre><listing>\ny</listing>",
     "| <html>\n|   <head>\n|   <body>\n|     <pre>\n|       \"\nx\"\n|     <listing>\n|       \"y\"\n",
     "the first newline after pre and listing is dropped"},
    {"<b>1<p>2</b>3</p>",
     "| <html>\n|   <head>\n|   <body>\n|     <b>\n|       \"1\"\n|     <p>\n|       <b>\n|         \"2\"\n"
     "|       \"3\"\n",
     "adoption agency"},
    {"<table>x<b>", "| <html>\n|   <head>\n|   <body>\n|     \"x\"\n|     <b>\n|     <table>\n",
     "text and elements are fostered before the table"},
    {"<table> <tr></table>",
     "| <html>\n|   <head>\n|   <body>\n|     <table>\n|       \" \"\n|       <tbody>\n|         <tr>\n",
     "whitespace stays in the table"},
    {"<table><colgroup> x</colgroup></table>",
     "| <html>\n|   <head>\n|   <body>\n|     \"x\"\n|     <table>\n|       <colgroup>\n|         \" \"\n",
     "buffered text goes where it was inserted, not where the stack is when it is flushed"},
    {"<style>a</style> <x>", "| <html>\n|   <head>\n|     <style>\n|       \"a\"\n|     \" \"\n|   <body>\n|     <x>\n",
     "whitespace after a head element stays in the head"},
    {"<template><div>", "| <html>\n|   <head>\n|     <template>\n|       content\n|         <div>\n|   <body>\n",
     "a template left open in the head still gets a body after it"},
    {"<!DOCTYPE html><p><table>", "| <html>\n|   <head>\n|   <body>\n|     <p>\n|     <table>\n",
     "no-quirks: table closes the p"},
    {"<p><table>", "| <html>\n|   <head>\n|   <body>\n|     <p>\n|       <table>\n", "quirks: table nests in the p"},
    {"<table><tr><td><select><td>x",
     "| <html>\n|   <head>\n|   <body>\n|     <table>\n|       <tbody>\n|         <tr>\n|           <td>\n"
     "|             <select>\n|           <td>\n|             \"x\"\n",
     "a td start tag closes a select in a cell"},
    {"<select><hr><option>a", "| <html>\n|   <head>\n|   <body>\n|     <select>\n|       <option>\n|         \"a\"\n",
     "hr in select is ignored"},
    {"<input type=HIDDEN><frameset>", "| <html>\n|   <head>\n|   <frameset>\n",
     "a hidden input keeps frameset-ok; the implied body is replaced"},
    {"<input><frameset>", "| <html>\n|   <head>\n|   <body>\n|     <input>\n", "an input clears frameset-ok"},
    {"<noscript><p>x</p></noscript>",
     "| <html>\n|   <head>\n|     <noscript>\n|   <body>\n|     <p>\n|       \"x\"\n",
     "noscript in the head (scripting off), then markup in the body"},
    {"<body><noscript><p>x", "| <html>\n|   <head>\n|   <body>\n|     <noscript>\n|       <p>\n|         \"x\"\n",
     "noscript in the body is an ordinary element"},
    {"<svg><foreignObject><div>",
     "| <html>\n|   <head>\n|   <body>\n|     <svg svg>\n|       <svg foreignobject>\n|         <div>\n",
     "foreignObject is an HTML integration point; SVG names stay lower case"},
    {"<math><annotation-xml encoding=Text/HTML><div>",
     "| <html>\n|   <head>\n|   <body>\n|     <math math>\n|       <math annotation-xml>\n"
     "|         encoding=\"Text/HTML\"\n|         <div>\n",
     "annotation-xml with an HTML encoding"},
    {"<math><mi>x", "| <html>\n|   <head>\n|   <body>\n|     <math math>\n|       <math mi>\n|         \"x\"\n",
     "text in mi"},
    {"<svg viewbox=1 zoomandpan=2 xlink:href=3><circle/><p>",
     "| <html>\n|   <head>\n|   <body>\n|     <svg svg>\n|       viewBox=\"1\"\n|       xlink:href=\"3\"\n"
     "|       zoomandpan=\"2\"\n|       <svg circle>\n|     <p>\n",
     "attribute adjustment, self-closing, breakout"},
    {"<svg></p>x", "| <html>\n|   <head>\n|   <body>\n|     <svg svg>\n|       <p>\n|       \"x\"\n",
     "a p end tag in svg reaches the body rules, which insert an empty p at the current node"},
    {"<svg><![CDATA[a<b]]></svg><![CDATA[c]]>",
     "| <html>\n|   <head>\n|   <body>\n|     <svg svg>\n|       \"a<b\"\n|     <!-- [CDATA[c]] -->\n",
     "CDATA is text only in foreign content"},
    {"<math definitionurl=x>", "| <html>\n|   <head>\n|   <body>\n|     <math math>\n|       definitionURL=\"x\"\n",
     "MathML attribute adjustment"},
    {"</html>x<!--y-->", "| <html>\n|   <head>\n|   <body>\n|     \"x\"\n|     <!-- y -->\n",
     "text after the html end tag lands in the body"},
    {"<body></body><!--a--></html><!--b-->", "| <html>\n|   <head>\n|   <body>\n|   <!-- a -->\n| <!-- b -->\n",
     "comments after body and after html"},
    {"<html a=1><body><html a=2 b=3>", "| <html>\n|   a=\"1\"\n|   b=\"3\"\n|   <head>\n|   <body>\n",
     "an html start tag in the body adds only missing attributes, after the others"},
    {"<b><b x><b x><b x><b x></b></b></b></b></b>x",
     "| <html>\n|   <head>\n|   <body>\n|     <b>\n|       <b>\n|         x=\"\"\n|         <b>\n|           x=\"\"\n"
     "|           <b>\n|             x=\"\"\n|             <b>\n|               x=\"\"\n|     \"x\"\n",
     "Noah's ark keeps three equal entries"},
};

TEST(HtmlTreeBuilder, BuildsTheStandardTrees) {
  for (const TTreeCase& C : TreeCases) {
    // The trace names the row in a failure message. The comparison does not abort the test, so one
    // run shows all the failing rows.
    SCOPED_TRACE(std::string(C.Why) + ": " + C.Html);
    EXPECT_EQ(Tree(C.Html), C.Expected);
  }
}

TEST(HtmlTreeBuilder, TextNodeKinds) {
  const auto Root = BriselParseHtml("<p> \t</p><p> x</p>");
  const TBriselHtmlNode* Body = Root->Children[0]->Children[1];
  // A text of nothing but spaces and tabs gets its own node kind. A single other byte, as in the
  // second paragraph, makes the whole node ordinary text, leading space included.
  EXPECT_EQ(Body->Children[0]->Children[0]->NodeType, ntWhitespace);
  EXPECT_EQ(Body->Children[1]->Children[0]->NodeType, ntText);
  EXPECT_EQ(Body->Children[1]->Children[0]->Parent, Body->Children[1]);

  // Text that follows ignored end tags grows the one text node, which turns from whitespace into
  // text with the first other byte.
  std::string Html = "<p> ";
  // No x element is open, so each of these end tags is ignored, yet it still cuts the text into
  // separate runs. The runs must join into one node of 1 + 200 × 2 = 401 bytes.
  for (int I = 0; I < 200; ++I) Html += "</x Y=1>ab";
  const auto Merged = BriselParseHtml(Html);
  const TBriselHtmlNode* P = Merged->Children[0]->Children[1]->Children[0];
  // This has to abort on failure, since the lines after it index the first child.
  ASSERT_EQ(P->Children.size(), 1u);
  EXPECT_EQ(P->Children[0]->NodeType, ntText);
  std::string Expected = " ";
  for (int I = 0; I < 200; ++I) Expected += "ab";
  EXPECT_EQ(P->Children[0]->Text, Expected);
}

TEST(HtmlTreeBuilder, FullFormattingListDropsItsOldestEntry) {
  // The sixteenth i pushes b out of the full list: the b end tag then finds nothing to close,
  // and the i elements stay open inside b.
  std::string Html = "<b>";
  // Sixteen i entries and the b make seventeen for a list that holds sixteen. The classes differ
  // so that the limit of three equal entries does not remove any of them first.
  for (int I = 0; I < 16; ++I) Html += "<i class=c" + std::to_string(I) + ">";
  Html += "</b>x";
  const auto Root = BriselParseHtml(Html);
  const TBriselHtmlNode* N = Root->Children[0]->Children[1];  // body
  ASSERT_EQ(N->Children.size(), 1u);
  N = N->Children[0];
  EXPECT_EQ(N->TagName, "b");
  // Walks down from b through the sixteen i elements. Exactly one child at each level shows that
  // the b end tag closed nothing and started no second branch.
  for (int I = 0; I < 16; ++I) {
    ASSERT_EQ(N->Children.size(), 1u) << I;
    N = N->Children[0];
    EXPECT_EQ(N->TagName, "i");
  }
  // The text sits in the innermost i, so that element was still the current one after the b end
  // tag.
  ASSERT_EQ(N->Children.size(), 1u);
  EXPECT_EQ(N->Children[0]->Text, "x");
}

TEST(HtmlTreeBuilder, DocumentModeFollowsTheDoctype) {
  using enum TBriselQuirksMode;
  // The system identifier can decide the mode. The HTML 4.01 Transitional identifier gives quirks
  // without one or with an empty one, and limited quirks with a real address. The last two rows
  // concern position: a comment before the doctype does no harm, while text before it makes the
  // doctype come too late.
  const struct {
    const char* Html;
    TBriselQuirksMode Mode;
  } Cases[] = {
      {"", qmQuirks},
      {"<!DOCTYPE html>", qmNoQuirks},
      {"<!doctype HTML>", qmNoQuirks},
      {"<!DOCTYPE svg>", qmQuirks},
      {"<!DOCTYPE>", qmQuirks},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", qmQuirks},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">",
       qmLimitedQuirks},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"\">", qmQuirks},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\">", qmNoQuirks},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">", qmLimitedQuirks},
      {"<!DOCTYPE html PUBLIC \"-//IETF//DTD HTML 3//EN\">", qmNoQuirks},
      {"<!DOCTYPE html PUBLIC \"-//IETF//DTD HTML 3.2//EN\">", qmQuirks},
      {"<!DOCTYPE html PUBLIC \"-//Netscape Comm. Corp.//DTD Strict HTML//EN\">", qmQuirks},
      {"<!DOCTYPE html PUBLIC \"HTML\">", qmQuirks},
      {"<!DOCTYPE html SYSTEM \"http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd\">", qmQuirks},
      {"<!DOCTYPE html bogus>", qmQuirks},
      {"<!-- c --><!DOCTYPE html>", qmNoQuirks},
      {"x<!DOCTYPE html>", qmQuirks},
  };
  for (const auto& C : Cases) EXPECT_EQ(BriselParseHtml(C.Html)->DocumentMode, C.Mode) << C.Html;
}

// Depth of the deepest element and the number of elements named Name.
void Measure(const TBriselHtmlNode& N, int Depth, int& MaxDepth, const char* Name, int& Count) {
  // Only elements count towards the depth, so a text node below the deepest element adds nothing.
  // With the document at 0, html is at 1, body at 2 and the first element in the body at 3.
  if (N.NodeType == ntElement) {
    MaxDepth = std::max(MaxDepth, Depth);
    // An empty Name matches no parsed element, which suits callers that want the depth alone.
    if (N.TagName == Name) ++Count;
  }
  // This recurses once per level, so it suits trees whose depth the parser has limited. MaxDepth
  // and Count only grow, and the caller has to set them to zero first.
  for (const auto& C : N.Children) Measure(*C, Depth + 1, MaxDepth, Name, Count);
}

std::string Repeat(const std::string& S, int N) {
  std::string Out;
  for (int I = 0; I < N; ++I) Out += S;
  return Out;
}

TEST(HtmlTreeLimits, DeepNestingStopsAtTheDepthLimit) {
  // html and body hold two entries: div start tags 1 to 510 nest, the rest are dropped, the first
  // 64 dropped names are remembered and their end tags dropped too; 510 end tags then close the
  // divs, and the text after them lands in the body.
  const auto Root = BriselParseHtml(Repeat("<div>", 600) + Repeat("</div>", 600) + "<p>after");
  int MaxDepth = 0, Divs = 0;
  Measure(*Root, 0, MaxDepth, "div", Divs);
  // The open element limit is 512 here, and html and body take two of the places: 512 - 2 = 510.
  // Of the 600 end tags 64 are dropped and 510 close a div, and the remaining 26 find no div open.
  EXPECT_EQ(Divs, 510);
  // The innermost div lies at 2 + 510, counted from the document at depth 0.
  EXPECT_EQ(MaxDepth, 512);
  const TBriselHtmlNode* Body = Root->Children[0]->Children[1];
  // The outermost div and the paragraph are the two children. A div left open would have taken the
  // paragraph in and left the body with one child.
  ASSERT_EQ(Body->Children.size(), 2u);
  EXPECT_EQ(Body->Children[1]->TagName, "p");
}

TEST(HtmlTreeLimits, VoidElementsStillWorkAtTheLimitButOthersAreDropped) {
  // The 510 divs fill the stack together with html and body. An img or br has no content and need
  // not stay open, so it can still be inserted, while the span would need a place of its own.
  const auto Root = BriselParseHtml(Repeat("<div>", 510) + "<img><span>x</span><br>");
  // The three calls below share MaxDepth, which ends up as the largest depth of all: 2 + 510 + 1 =
  // 513 for the void elements.
  int MaxDepth = 0, Images = 0, Spans = 0, Breaks = 0;
  Measure(*Root, 0, MaxDepth, "img", Images);
  Measure(*Root, 0, MaxDepth, "span", Spans);
  Measure(*Root, 0, MaxDepth, "br", Breaks);
  EXPECT_EQ(Images, 1);
  EXPECT_EQ(Breaks, 1);
  EXPECT_EQ(Spans, 0);
  EXPECT_EQ(MaxDepth, 513) << "the img sits inside the deepest div";
}

TEST(HtmlTreeLimits, HostileNestingStaysBounded) {
  // 100,000 open tags of every kind the parser treats specially: the stack never passes its hard
  // limit, and the tree stays about as deep.
  for (const char* Tag : {"<div>", "<b>", "<a>", "<table>", "<svg>", "<template>", "<select>", "<i><p>", "<td>"}) {
    SCOPED_TRACE(Tag);
    // The tree is measured by recursion afterwards, so a lost limit would show up as a stack
    // overflow as well as a failed comparison.
    const auto Root = BriselParseHtml(Repeat(Tag, 100000) + "x");
    int MaxDepth = 0, Unused = 0;
    Measure(*Root, 0, MaxDepth, "", Unused);
    EXPECT_LE(MaxDepth, int(BriselHtmlMaxOpenElementsHard) + 2);
  }
}

TEST(HtmlTreeLimits, SixHundredTemplatesNestInTheHead) {
  const auto Root = BriselParseHtml(Repeat("<template>", 600));
  const TBriselHtmlNode* Html = Root->Children[0];
  // Html must have exactly a head and a body: the templates that are still open at the end of the
  // text do not keep the body from being added.
  ASSERT_EQ(Html->Children.size(), 2u);
  EXPECT_EQ(Html->Children[1]->TagName, "body");
  EXPECT_TRUE(Html->Children[1]->Children.empty());
  int Depth = 0;
  // Follows the first children down from the head. In the node tree the content of a template is
  // simply its children, although the text form prints a content line above them.
  for (const TBriselHtmlNode* N = Html->Children[0]; !N->Children.empty(); N = N->Children[0]) {
    EXPECT_EQ(N->Children.size(), 1u);
    ++Depth;
    EXPECT_EQ(N->Children[0]->TagName, "template");
  }
  // The head itself is not counted. With html and head on the stack, 510 of the 600 templates fit
  // below the limit of 512.
  EXPECT_EQ(Depth, 510);
}

}  // namespace
