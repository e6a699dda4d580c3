// ::before and ::after elements: CSS strings and their escapes, content values turned into nodes
// (strings, attr(), counters, url() images), keeping unchanged nodes, retiring replaced ones until
// the render tree is rebuilt, and rebuilds that never duplicate generated elements.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.ElBeforeAfter.h"
#include "brisel/source/htmlview/Brisel.ElImage.h"
#include "brisel/source/htmlview/Brisel.HtmlTag.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"
#include "brisel/source/htmlview/Brisel.Style.h"
#include "tests/brisel/RecordingContainer.h"

namespace {

// Only a raw pointer to the container goes in, so each test declares its container before the
// document; destruction in reverse order then ends the document first.
std::unique_ptr<TBriselDocument> Build(const std::string& Body, TBriselContainer* Container) {
  return TBriselDocument::CreateFromString("<!DOCTYPE html><html><body>" + Body + "</body></html>", Container, "",
                                           "");
}

// A missing id, or one that isn't an HTML tag, is reported here but the test carries on with null.
// Callers that dereference the result directly depend on the id being in their markup.
TBriselHtmlTag* TagById(TBriselDocument& Doc, std::string_view Id) {
  auto* E = dynamic_cast<TBriselHtmlTag*>(Doc.GetElementById(Id));
  EXPECT_NE(E, nullptr) << Id;
  return E;
}

// Null comes back both for a missing tag and for a tag without a ::before. Nodes turns that null
// into a marker, so a comparison fails with readable text instead of crashing.
TBriselElBeforeAfterBase* BeforeOf(TBriselDocument& Doc, std::string_view Id) {
  TBriselHtmlTag* E = TagById(Doc, Id);
  return E ? dynamic_cast<TBriselElBeforeAfterBase*>(E->GetElementBefore(false)) : nullptr;
}

TBriselElBeforeAfterBase* AfterOf(TBriselDocument& Doc, std::string_view Id) {
  TBriselHtmlTag* E = TagById(Doc, Id);
  return E ? dynamic_cast<TBriselElBeforeAfterBase*>(E->GetElementAfter(false)) : nullptr;
}

// The generated children: text as it is, a space node as "_" (a tab as "\t"), an image as
// "img:" and its address.
std::vector<std::string> Nodes(const TBriselElement* Generated) {
  std::vector<std::string> Out;
  // The marker keeps "no generated element" apart from "a generated element without children",
  // which gives an empty list. Rows that expect {} therefore also prove that the element exists.
  if (!Generated) return {"(no generated element)"};
  for (TBriselElement* Child : Generated->Children()) {
    std::string Text;
    Child->GetText(Text);
    // Space is asked about first, so a blank is shown by its mark even where the node would also
    // count as text. Unexpected nodes become "space?" or "?", which match no expected row.
    if (Child->IsSpace())
      Out.push_back(Text == " " ? "_" : Text == "\t" ? "\\t" : "space?");
    else if (Child->IsText())
      Out.push_back(Text);
    else if (auto* Image = dynamic_cast<TBriselElImage*>(Child))
      Out.push_back("img:" + Image->Src());
    else
      Out.push_back("?");
  }
  return Out;
}

// Makes a style from bare declaration text, so a test can apply a rule to one generated element
// after the document was built, without going through a style sheet.
TBriselStyle StyleOf(std::string_view Declarations) {
  TBriselStyle Style;
  Style.Add(Declarations, "");
  return Style;
}

using TNodes = std::vector<std::string>;

}  // namespace

TEST(ElBeforeAfterTest, ConvertEscapeGivesTheCodePointOrTheReplacement) {
  struct TRow {
    std::string Digits, Text;
  };
  // Good input comes out as UTF-8: 25B8 splits into the bits 0010, 010110 and 111000, giving E2 96
  // B8. EF BF BD is U+FFFD, the replacement character, expected for zero, for both ends of the
  // surrogate range D800 to DFFF, for 110000 (one past the last code point), for no digits and for
  // digits that aren't hexadecimal.
  const TRow Rows[] = {
      {"41", "A"},           {"25B8", "\xE2\x96\xB8"}, {"1F600", "\xF0\x9F\x98\x80"},
      {"0", "\xEF\xBF\xBD"}, {"D800", "\xEF\xBF\xBD"}, {"DFFF", "\xEF\xBF\xBD"},
      {"110000", "\xEF\xBF\xBD"}, {"", "\xEF\xBF\xBD"}, {"xyz", "\xEF\xBF\xBD"},
  };
  for (const TRow& Row : Rows) EXPECT_EQ(ConvertEscape(Row.Digits), Row.Text) << Row.Digits;
}

TEST(ElBeforeAfterTest, ReadCssStringResolvesEscapes) {
  struct TRow {
    std::string Text;  // starts just after the opening quote
    char Quote;
    std::string Value;
    size_t End;
    const char* Why;
  };
  // End is a byte offset just past the closing quote. In the 25B8 row the backslash is byte 0, the
  // digits 1 to 4, the swallowed blank 5, x 6 and the quote 7, so End is 8. In the six-digit row
  // 000041 gives A and the seventh digit is plain text. Without a closing quote End is the length
  // of the text.
  const TRow Rows[] = {
      {"abc\" tail", '"', "abc", 4, "ends at the quote"},
      {"it's' x", '\'', "it", 3, "the other quote ends nothing but its own"},
      {"a\"b'", '\'', "a\"b", 4, "a double quote inside apostrophes"},
      {"\\25B8 x\"", '"', "\xE2\x96\xB8x", 8, "one blank after an escape belongs to it"},
      {"\\41\r\nB\"", '"', "AB", 7, "CR LF after an escape counts as one"},
      {"\\0000411\"", '"', "A1", 9, "six digits at most"},
      {"a\\\nb\"", '"', "ab", 5, "an escaped line break vanishes"},
      {"a\\\r\nb\"", '"', "ab", 6, "an escaped CR LF vanishes"},
      {"a\\\"b\\\\\"", '"', "a\"b\\", 7, "escaped quote and backslash stand for themselves"},
      {"open", '"', "open", 4, "an unclosed string ends with the text"},
      {"ab\\", '"', "ab", 3, "a final backslash is dropped"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // Pos goes in as the reading position and comes out as the place to go on from, so both the
    // value and the new position are compared.
    size_t Pos = 0;
    EXPECT_EQ(ReadCssString(Row.Text, Pos, Row.Quote), Row.Value);
    EXPECT_EQ(Pos, Row.End);
  }
}

TEST(ElBeforeAfterTest, TheFactoryIsInstalledAndRegisters) {
  // Nothing in this test sets the hook, so it must already point at the factory when the test body
  // starts.
  EXPECT_EQ(BriselCreateBeforeAfterFunc, &CreateBeforeAfter);
  EXPECT_EQ(CreateBeforeAfter(nullptr, true), nullptr);
  // Registration needs no container, so a bare document is enough here.
  TBriselDocument Doc(nullptr);
  TBriselElement* Before = CreateBeforeAfter(&Doc, true);
  TBriselElement* After = CreateBeforeAfter(&Doc, false);
  // The returned pointers are plain, while the document's list holds the elements through smart
  // pointers. The document is the owner and the caller must not delete them. The size is asserted
  // first because the next line indexes the list.
  ASSERT_EQ(Doc.Elements().size(), 2u);
  EXPECT_EQ(Doc.Elements()[0].get(), Before);
  EXPECT_EQ(Before->GetTag(), bsid__tag_before);
  EXPECT_EQ(After->GetTag(), bsid__tag_after);
  // The flag has to choose the tag and the class together, so both are checked for each of the two
  // elements.
  EXPECT_NE(dynamic_cast<TBriselElBefore*>(Before), nullptr);
  EXPECT_NE(dynamic_cast<TBriselElAfter*>(After), nullptr);
}

// The content value of a ::before rule on <p id=p title=T> becomes these nodes.
TEST(ElBeforeAfterTest, ContentBecomesNodes) {
  struct TRow {
    std::string Content;
    TNodes Nodes;
    const char* Why;
  };
  // A blank after an escape is used up by it, so "\25B8 " gives one node and no "_", and in "a\9
  // b" the only space node is the tab. The parentheses row needs the raw-string delimiter c
  // because its text contains a parenthesis followed by a double quote, which would end a plain
  // raw string. Rows expecting {} still require the generated element to exist, only without
  // children.
  const TRow Rows[] = {
      {R"("\25B8 ")", {"\xE2\x96\xB8"}, "the blank belongs to the escape"},
      {R"("\201C")", {"\xE2\x80\x9C"}, "a quotation mark"},
      {R"("a b")", {"a", "_", "b"}, "word, space, word"},
      {R"("a\9 b")", {"a", "\\t", "b"}, "each white-space byte is a node of its own"},
      {R"("a" "b")", {"a", "b"}, "two strings"},
      {R"("x" attr(missing))", {"x"}, "a missing attribute adds nothing"},
      {"attr(title)", {"T"}, "an attribute of the originating element"},
      {"attr( TITLE )", {"T"}, "the attribute name is trimmed and lower-cased"},
      {R"c("(" attr(title) ")")c", {"(", "T", ")"}, "parentheses inside strings"},
      {"url(u.png)", {"img:u.png"}, "url() makes an image"},
      {"url('u.png')", {"img:u.png"}, "quoted with apostrophes"},
      {R"(url("u.png"))", {"img:u.png"}, "quoted with double quotes"},
      {"url('')", {}, "url() with only quotes"},
      {R"(counter(nothing))", {"0"}, "a counter nobody started"},
      {R"(counter(nothing) "x")", {"0", "x"}, "a counter then a string"},
      {"open-quote", {}, "quote keywords generate nothing"},
      {"normal", {}, "normal generates nothing"},
      {R"(open-quote "q")", {"q"}, "a keyword before a string is dropped"},
      {R"(lost("x"))", {}, "unknown functions generate nothing"},
  };
  TFixedMetricsContainer Container;
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // Each row gets a document of its own, so no nodes from an earlier row can be kept. The title
    // attribute is the T that the attr() rows expect.
    auto Doc = Build("<style>p::before{content:" + Row.Content + "}</style><p id=p title=T>body</p>", &Container);
    EXPECT_EQ(Nodes(BeforeOf(*Doc, "p")), Row.Nodes);
  }
}

TEST(ElBeforeAfterTest, ContentNoneRemovesTheGeneratedElement) {
  TFixedMetricsContainer Container;
  // The class makes the second rule more specific, so its none beats the 'a' of the first one.
  auto Doc = Build("<style>p::before{content:'a'} p.n::before{content:none}</style><p id=p class=n>x</p>", &Container);
  EXPECT_EQ(TagById(*Doc, "p")->GetElementBefore(false), nullptr);
  // The one child left is the paragraph's own text, so no empty generated element stays in the
  // child list.
  EXPECT_EQ(TagById(*Doc, "p")->Children().size(), 1u);
}

// counters() joins the counters of every enclosing list; counter() takes a list style.
TEST(ElBeforeAfterTest, CountersInNestedLists) {
  TFixedMetricsContainer Container;
  // The outer list starts item at 0 and a raises it to 1. The inner list starts a second item, so
  // b sees 1 and 1, and c sees 1 and 2, joined with its own comma. Back in the outer list, d
  // raises the first item to 2.
  auto Doc = Build(
      "<style>ol{counter-reset:item;list-style:none} li{counter-increment:item}"
      "li::before{content:counters(item, \".\") \" \"} li::after{content:counter(item, upper-roman)}"
      "li.c::before{content:counters(item, \",\")}</style>"
      "<ol><li id=a>A<ol><li id=b>B</li><li id=c class=c>C</li></ol></li><li id=d>D</li></ol>",
      &Container);
  EXPECT_EQ(Nodes(BeforeOf(*Doc, "a")), (TNodes{"1", "_"}));
  EXPECT_EQ(Nodes(BeforeOf(*Doc, "b")), (TNodes{"1.1", "_"}));
  EXPECT_EQ(Nodes(BeforeOf(*Doc, "c")), (TNodes{"1,2"}));
  EXPECT_EQ(Nodes(BeforeOf(*Doc, "d")), (TNodes{"2", "_"}));
  EXPECT_EQ(Nodes(AfterOf(*Doc, "d")), (TNodes{"II"}));
  EXPECT_EQ(Nodes(AfterOf(*Doc, "b")), (TNodes{"I"}));

  // The counters have to start afresh on a rebuild; if they ran on from their old values, d would
  // no longer show 2.
  Doc->Rebuild();
  EXPECT_EQ(Nodes(BeforeOf(*Doc, "c")), (TNodes{"1,2"}));
  EXPECT_EQ(Nodes(BeforeOf(*Doc, "d")), (TNodes{"2", "_"}));
}

TEST(ElBeforeAfterTest, UrlImagesLoadThroughTheContainerAndAreLaidOut) {
  TFixedMetricsContainer Container;
  // The image comes first in the value, so it is the front child looked at below; the blank after
  // it makes a separate node.
  auto Doc = Build("<style>p::before{content:url(pic.png) ' '}</style><p id=p>x</p>", &Container);
  Doc->Render(800);
  TBriselElBeforeAfterBase* Before = BeforeOf(*Doc, "p");
  ASSERT_NE(Before, nullptr);
  ASSERT_FALSE(Before->Children().empty());
  const TBriselElement* Image = Before->Children().front();
  EXPECT_EQ(Image->GetTagName(), "img");
  // The generated image has no tag in the markup, yet it must have computed styles like a parsed
  // one, or the layout couldn't give it a box.
  EXPECT_EQ(Image->Css().Display, cdInlineBlock);
  ASSERT_NE(Image->GetRenderItem(), nullptr);
  EXPECT_FLOAT_EQ(Image->GetRenderItem()->Pos.Width, 40);  // the container's picture size
  EXPECT_NE(std::find(Container.Calls.begin(), Container.Calls.end(), "LoadImage pic.png"), Container.Calls.end());
}

TEST(ElBeforeAfterTest, GeneratedNodesAreLaidOutAroundTheContent) {
  TFixedMetricsContainer Container;
  auto Doc = Build("<style>p::before{content:'['} p::after{content:']'}</style><p id=p>x</p>", &Container);
  Doc->Render(800);
  const TBriselElementList& Children = TagById(*Doc, "p")->Children();
  ASSERT_EQ(Children.size(), 3u);
  std::vector<std::string> Boxes;
  for (TBriselElement* Child : Children) {
    // Generated text sits one level deeper than the paragraph's own text: '[' is a child of the
    // ::before element, while x is a direct child. Taking the first grandchild where there is one
    // reaches the text node in all three cases.
    TBriselElement* Leaf = Child->Children().empty() ? Child : Child->Children().front();
    ASSERT_NE(Leaf->GetRenderItem(), nullptr);
    std::string Text;
    Leaf->GetText(Text);
    // The left edges run 8, 18, 28 because each one-byte text is 10 px wide, and the equal tops
    // show that all three share a line.
    Boxes.push_back(Text + " " + TRecordingContainer::Rect(Leaf->GetRenderItem()->AbsolutePos()));
  }
  // 10 px per byte, one after the other on the paragraph's first line
  EXPECT_EQ(Boxes, (std::vector<std::string>{"[ 8,16,10,18.624", "x 18,16,10,18.624", "] 28,16,10,18.624"}));
}

// Applying a rule again keeps nodes whose result did not change, and keeps the render tree.
TEST(ElBeforeAfterTest, UnchangedContentKeepsItsNodes) {
  TFixedMetricsContainer Container;
  auto Doc = Build("<style>p::before{content:'k'} p::after{content:attr(title)}</style><p id=p title=A>x</p>",
                   &Container);
  Doc->Render(800);
  TBriselElBeforeAfterBase* Before = BeforeOf(*Doc, "p");
  TBriselElBeforeAfterBase* After = AfterOf(*Doc, "p");
  ASSERT_TRUE(Before && After);
  // These are copies of the pointer lists, so the later comparisons test that the very same nodes
  // are still there, not just nodes with equal text.
  const TBriselElementList BeforeNodes = Before->Children();
  const TBriselElementList AfterNodes = After->Children();

  Before->AddStyle(StyleOf("content:'k'"));
  After->AddStyle(StyleOf("content:attr(title)"));
  // On an element that already has nodes, normal, a lone quote keyword and a style without content
  // all leave them in place, though normal generates nothing on a first build.
  for (const char* Kept : {"content:normal", "content:no-close-quote", "color:red"}) {
    Before->AddStyle(StyleOf(Kept));
    EXPECT_EQ(Before->Children(), BeforeNodes) << Kept;
  }
  EXPECT_EQ(Before->Children(), BeforeNodes);
  EXPECT_EQ(After->Children(), AfterNodes);
  EXPECT_EQ(Before->RetiredCount(), 0u);
  EXPECT_EQ(After->RetiredCount(), 0u);
  // A dirty tree here would mean a needless rebuild for a restyle that changed no node.
  EXPECT_FALSE(Doc->RenderTreeDirty());
  // The stored value is still the first one, with its quotes, so the ignored values did not
  // overwrite it.
  EXPECT_EQ(Before->ContentText(), "'k'");
}

// New content retires the old nodes, which live until the render tree is rebuilt.
TEST(ElBeforeAfterTest, ReplacedNodesWaitForTheRenderTreeRebuild) {
  TFixedMetricsContainer Container;
  auto Doc = Build("<style>p::after{content:attr(title)}</style><p id=p title=A>x</p>", &Container);
  Doc->Render(800);
  TBriselElBeforeAfterBase* After = AfterOf(*Doc, "p");
  ASSERT_NE(After, nullptr);
  const TBriselElement* OldNode = After->Children().front();
  // The old node must have a box before it is replaced, since that box is why the node can't go at
  // once.
  ASSERT_NE(OldNode->GetRenderItem(), nullptr);

  // The declaration stays the same and only the attribute changes from A to B. The new node thus
  // proves that the resolved result is compared, not the text of the content value.
  TagById(*Doc, "p")->SetAttr("title", "B");
  After->AddStyle(StyleOf("content:attr(title)"));
  EXPECT_EQ(Nodes(After), TNodes{"B"});
  // The old node is out of the child list but still held, because the render tree built from it is
  // in use until the next rebuild.
  EXPECT_EQ(After->RetiredCount(), 1u);
  EXPECT_TRUE(Doc->RenderTreeDirty());

  Doc->Render(800);  // rebuilds the render tree
  EXPECT_FALSE(Doc->RenderTreeDirty());
  EXPECT_EQ(After->RetiredCount(), 0u);
  EXPECT_NE(After->Children().front()->GetRenderItem(), nullptr);
}

// Content on a generated element that had none before gets boxes at the next layout.
TEST(ElBeforeAfterTest, FirstContentOnARestyleRebuildsTheRenderTree) {
  TFixedMetricsContainer Container;
  // A rule without content still makes a ::before element, only an empty one; content:none, by
  // contrast, leaves none at all.
  auto Doc = Build("<style>p::before{color:red}</style><p id=p>x</p>", &Container);
  Doc->Render(800);
  TBriselElBeforeAfterBase* Before = BeforeOf(*Doc, "p");
  ASSERT_NE(Before, nullptr);
  EXPECT_TRUE(Before->Children().empty());
  Before->AddStyle(StyleOf("content:'new'"));
  // The style was added straight to the element and not through a document rebuild, so computing
  // the styles is a step of its own here, done before the next layout.
  Before->ComputeStyles(true);
  EXPECT_TRUE(Doc->RenderTreeDirty());
  Doc->Render(800);
  ASSERT_FALSE(Before->Children().empty());
  EXPECT_NE(Before->Children().front()->GetRenderItem(), nullptr);
}

// A restyle and a render-tree rebuild make generated content again without duplicating it.
TEST(ElBeforeAfterTest, RebuildsKeepTheElementCountStable) {
  TFixedMetricsContainer Container;
  // No rule here covers q or summary, so their generated elements come from the built-in style
  // sheet.
  auto Doc = Build(
      "<style>p::before{content:'a ' attr(title)} p::after{content:url(i.png)}</style>"
      "<p id=p title=T>x</p><q id=q>quoted</q><details open><summary id=s>more</summary>body</details>",
      &Container);
  Doc->Render(800);
  // The count takes in everything the document owns, so an element that was replaced but not
  // dropped shows up even when it is no longer a child of anything.
  const size_t Count = Doc->Elements().size();
  const auto Generated = [&] {
    size_t N = 0;
    for (const auto& E : Doc->Elements())
      if (dynamic_cast<TBriselElBeforeAfterBase*>(E.get())) ++N;
    return N;
  };
  const size_t GeneratedCount = Generated();
  EXPECT_EQ(GeneratedCount, 5u);  // p before and after, q before and after, summary before
  // A second round catches growth that starts only once the elements have been through a rebuild.
  for (int32_t Round = 0; Round < 2; ++Round) {
    SCOPED_TRACE(Round);
    Doc->Rebuild();
    EXPECT_EQ(Doc->Elements().size(), Count);
    EXPECT_EQ(Generated(), GeneratedCount);
    // The restyle and the render-tree rebuild are run one after the other, with the count checked
    // after each, so a failure tells which step added or lost elements.
    Doc->RebuildRenderTree();
    Doc->Render(800);
    EXPECT_EQ(Doc->Elements().size(), Count);
    EXPECT_EQ(Nodes(BeforeOf(*Doc, "p")), (TNodes{"a", "_", "T"}));
    EXPECT_EQ(Nodes(AfterOf(*Doc, "p")), (TNodes{"img:i.png"}));
    EXPECT_EQ(Nodes(BeforeOf(*Doc, "q")), (TNodes{"\xE2\x80\x9C"}));
    EXPECT_EQ(Nodes(BeforeOf(*Doc, "s")), (TNodes{"\xE2\x96\xBE"}));
  }
}
