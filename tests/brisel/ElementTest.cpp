// The element base and the document's element registry: tree links, display predicates,
// generated elements, CSS counters, the restyle check after a pseudo-class change, and the
// registry's ownership, lookups and removal (freed elements are caught by ASan).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.HtmlTag.h"
#include "brisel/source/htmlview/Brisel.MediaQuery.h"
#include "tests/brisel/ElementFixtures.h"

namespace {

// Keeps the order of the list, so one vector comparison checks both which elements are there and
// where, and a failure prints names instead of pointers.
std::vector<std::string> TagNames(const TBriselElementList& List) {
  std::vector<std::string> Names;
  for (const TBriselElement* E : List) Names.push_back(E->GetTagName());
  return Names;
}

// The elements live on the stack and are not registered. The document is declared first, so it is
// destroyed after the elements that point to it.
TEST(BriselElement, BaseBodiesAreNeutral) {
  TBriselDocument Doc(nullptr);
  TBriselElement E(&Doc);
  TBriselElement Child(&Doc);
  EXPECT_EQ(E.GetDocument(), &Doc);
  EXPECT_TRUE(E.IsRoot());
  // The base class refuses children: both calls return false and the child list stays empty.
  // Linking works from TBriselHtmlTag on, as TreeEditing shows.
  EXPECT_FALSE(E.AppendChild(&Child));
  EXPECT_FALSE(E.InsertBefore(&Child, nullptr));
  EXPECT_TRUE(E.Children().empty());
  EXPECT_EQ(E.GetId(), -1);
  EXPECT_EQ(E.GetTag(), -1);
  EXPECT_EQ(E.GetAttr("title", "dflt"), "dflt");
  EXPECT_EQ(E.DumpGetName(), "element");
  EXPECT_EQ(E.GetTextContent(), "");
  E.CssW().Cursor = "pointer";
  EXPECT_EQ(E.CursorForPoint(1, 2), "pointer") << "the computed cursor";
  EXPECT_EQ(E.Css().Display, cdInline) << "the record is created with the element";
  // Starts from values other than zero, so a size that was left alone can be told from one that
  // was cleared.
  TBriselSize Size{7, 8};
  E.GetContentSize(Size, 100);
  EXPECT_EQ(Size.Width, 7.0f) << "no intrinsic size: left alone";
  EXPECT_EQ(E.GetRenderItem(), nullptr);

  // The run overrides only GetText, which appends to its argument; the base GetTextContent reaches
  // it through the virtual call.
  TTestTextRun Run(&Doc, "abc");
  EXPECT_EQ(Run.GetTextContent(), "abc") << "GetTextContent collects through GetText";
}

// All five elements are made without a parent, so the calls tested here are the only thing that
// links them.
TEST(BriselElement, TreeEditing) {
  TTestTree T;
  TBriselHtmlTag* Ul = T.Tag(nullptr, "ul");
  TBriselHtmlTag* A = T.Tag(nullptr, "a");
  TBriselHtmlTag* B = T.Tag(nullptr, "b");
  TBriselHtmlTag* I = T.Tag(nullptr, "i");
  TBriselHtmlTag* Stray = T.Tag(nullptr, "s");

  EXPECT_FALSE(Ul->AppendChild(nullptr));
  EXPECT_TRUE(Ul->AppendChild(B));
  EXPECT_TRUE(Ul->InsertBefore(A, B));
  EXPECT_TRUE(Ul->InsertBefore(I, nullptr)) << "no 'before': appended";
  // A refused insert must leave no half-made link: Stray's parent is checked to be null below.
  EXPECT_FALSE(Ul->InsertBefore(Stray, Stray)) << "'before' is not a child";
  EXPECT_FALSE(Ul->InsertBefore(nullptr, A));
  EXPECT_EQ(TagNames(Ul->Children()), (std::vector<std::string>{"a", "b", "i"}));
  EXPECT_EQ(B->Parent(), Ul);
  EXPECT_EQ(Stray->Parent(), nullptr);

  EXPECT_FALSE(Ul->RemoveChild(Stray)) << "not its parent";
  // B is in the tree at this point, but its parent is Ul. Only the direct parent can remove a
  // child.
  EXPECT_FALSE(A->RemoveChild(B));
  EXPECT_TRUE(Ul->RemoveChild(B));
  EXPECT_EQ(B->Parent(), nullptr);
  EXPECT_EQ(TagNames(Ul->Children()), (std::vector<std::string>{"a", "i"}));

  // The argument is the supposed ancestor: this asks whether Ul is above I. An element is not its
  // own ancestor, and B lost its link when it was removed.
  EXPECT_TRUE(I->IsAncestor(Ul));
  EXPECT_FALSE(Ul->IsAncestor(Ul));
  EXPECT_FALSE(B->IsAncestor(Ul));
}

TEST(BriselElement, DisplayPredicates) {
  // Flags: N InNormalFlow, I IsInline, X IsInlineBox, K IsBlockBox, P IsPositioned, F IsFloat,
  // C IsBlockFormattingContext (for a child of a block), S IsTableSkip.
  struct TRow {
    uint8_t Display;
    uint8_t Position;
    uint8_t Float;
    uint8_t Overflow;
    // The letters stand in the order in which the loop appends them, and the whole string is
    // compared, so a letter left out states that its predicate is false. An absolute block, for
    // example, wants "KPC": it loses N and gains P and C.
    const char* Want;
  } Rows[] = {
      {cdInline, cpStatic, 0, 0, "NI"},
      {cdInlineText, cpStatic, 0, 0, "NI"},
      {cdInlineBlock, cpStatic, 0, 0, "NIXC"},
      {cdInlineTable, cpStatic, 0, 0, "NIX"},
      {cdInlineFlex, cpStatic, 0, 0, "NIXC"},
      {cdInlineGrid, cpStatic, 0, 0, "NIXC"},
      {cdBlock, cpStatic, 0, 0, "NK"},
      {cdListItem, cpStatic, 0, 0, "NK"},
      {cdTable, cpStatic, 0, 0, "NK"},
      {cdFlex, cpStatic, 0, 0, "NKC"},
      {cdGrid, cpStatic, 0, 0, "NKC"},
      {cdFlowRoot, cpStatic, 0, 0, "NKC"},
      {cdTableCell, cpStatic, 0, 0, "NC"},
      {cdTableCaption, cpStatic, 0, 0, "NC"},
      {cdTableRow, cpStatic, 0, 0, "N"},
      {cdNone, cpStatic, 0, 0, "S"},
      {cdBlock, cpRelative, 0, 0, "NKP"},
      {cdBlock, cpSticky, 0, 0, "NKP"},
      {cdBlock, cpAbsolute, 0, 0, "KPC"},
      {cdBlock, cpFixed, 0, 0, "KPC"},
      {cdBlock, cpStatic, 1, 0, "NKFC"},
      {cdBlock, cpStatic, 0, 1, "NKC"},
  };
  TTestTree T;
  TBriselHtmlTag* Parent = T.Tag(nullptr, "div");
  // The parent has to be a plain block while the rows run, because a flex or grid parent would add
  // C to block rows such as the first cdBlock one.
  Parent->CssW().Display = cdBlock;
  TBriselHtmlTag* E = T.Tag(Parent, "span");
  for (const TRow& Row : Rows) {
    // Each row writes all four fields, so nothing carries over from the row before: the float set
    // in the last row but one is cleared again by the last.
    TBriselCssProperties& Css = E->CssW();
    Css.Display = Row.Display;
    Css.Position = Row.Position;
    Css.Float = Row.Float;
    Css.Overflow = Row.Overflow;
    std::string Got;
    if (E->InNormalFlow()) Got += 'N';
    if (E->IsInline()) Got += 'I';
    if (E->IsInlineBox()) Got += 'X';
    if (E->IsBlockBox()) Got += 'K';
    if (E->IsPositioned()) Got += 'P';
    if (E->IsFloat()) Got += 'F';
    if (E->IsBlockFormattingContext()) Got += 'C';
    if (E->IsTableSkip()) Got += 'S';
    EXPECT_EQ(Got, Row.Want) << "display " << int(Row.Display) << " position " << int(Row.Position);
  }

  // A block child of a flex or grid container starts a formatting context; the same element under
  // a block does not. The root always does.
  E->CssW().Display = cdBlock;
  // The last row left Overflow at 1, which by itself starts a formatting context. Without this
  // reset the checks below would pass whatever the parent's display is.
  E->CssW().Position = cpStatic;
  E->CssW().Float = 0;
  E->CssW().Overflow = 0;
  for (uint8_t Outer : {cdFlex, cdInlineFlex, cdGrid, cdInlineGrid}) {
    // Only the parent changes in this loop; the child stays a static block, so the answer must
    // come from looking at the parent.
    Parent->CssW().Display = Outer;
    EXPECT_TRUE(E->IsBlockFormattingContext()) << int(Outer);
  }
  Parent->CssW().Display = cdBlock;
  EXPECT_FALSE(E->IsBlockFormattingContext());
  EXPECT_TRUE(Parent->IsBlockFormattingContext()) << "the root";
  // Nothing sets this element's display to none, so being a comment is what makes tables skip it.
  TTestComment* Comment = T.Comment(Parent);
  EXPECT_TRUE(Comment->IsTableSkip());
}

TEST(BriselElement, GeneratedElements) {
  TTestTree T;
  TBriselHtmlTag* P = T.Tag(nullptr, "p");
  TBriselHtmlTag* B = T.Tag(P, "b");
  {
    // The braces end this guard, and so put the saved factory back, before the next guard saves
    // and replaces it.
    TFactoryGuard NoFactory(nullptr);
    EXPECT_EQ(P->AddPseudoBefore(), nullptr);
    EXPECT_EQ(P->AddPseudoAfter(), nullptr);
    EXPECT_EQ(P->Children().size(), 1u) << "the tree is unchanged";
  }
  TFactoryGuard Factory(&MakeGenerated);
  // The ::after element is added first on purpose: each call finds its own end of the child list,
  // so the order of the two calls does not matter.
  TBriselElement* After = P->AddPseudoAfter();
  TBriselElement* Before = P->AddPseudoBefore();
  // Stops the test on null, since both pointers are dereferenced below.
  ASSERT_TRUE(After && Before);
  EXPECT_EQ(P->Children(), (TBriselElementList{Before, B, After}));
  EXPECT_TRUE(Before->IsGeneratedElement());
  EXPECT_FALSE(B->IsGeneratedElement());
  EXPECT_EQ(Before->Parent(), P);

  TBriselHtmlTag* Empty = T.Tag(nullptr, "div");
  TBriselElement* Lone = Empty->AddPseudoBefore();
  EXPECT_EQ(Empty->Children(), TBriselElementList{Lone}) << "::before of an empty element is appended";
}

TEST(BriselElement, CounterScopes) {
  // Resetting and incrementing take the interned id, while reading takes the name as text.
  const int32_t Item = BriselId("item");
  TTestTree T;
  TBriselHtmlTag* Root = T.Tag(nullptr, "html");
  TBriselHtmlTag* Body = T.Tag(Root, "body");
  TBriselHtmlTag* Early = T.Tag(Body, "p");
  TBriselHtmlTag* Resetter = T.Tag(Body, "div");
  TBriselHtmlTag* Later = T.Tag(Body, "p");
  TBriselHtmlTag* LaterChild = T.Tag(Later, "span");

  // The value is stored on Resetter itself. Later finds it on a preceding sibling, and LaterChild
  // finds it by way of its parent.
  Resetter->ResetCounter(Item, 5);
  EXPECT_EQ(Later->GetCounterValue("item", ""), "5") << "a later sibling sees the reset";
  EXPECT_EQ(LaterChild->GetCounterValue("item", ""), "5") << "and so do its descendants";
  EXPECT_EQ(Early->GetCounterValue("item", ""), "0") << "an earlier sibling does not";
  // The counter in scope is changed where it lives: 5 + 2 = 7 on Resetter, and LaterChild starts
  // no counter of its own.
  LaterChild->IncrementCounter(Item, 2);
  EXPECT_EQ(Resetter->CounterValues()->at(Item), 7) << "the increment goes to the counter's owner";

  // No counter in scope: it is started on the parent, where all its children find it.
  const int32_t Fresh = BriselId("fresh");
  // Early comes before Resetter but shares its parent Body. The new counter starts at 0 there and
  // becomes 3, which LaterChild then reads through its ancestors.
  Early->IncrementCounter(Fresh, 3);
  EXPECT_TRUE(Body->CounterValues()->contains(Fresh));
  EXPECT_EQ(LaterChild->GetCounterValue("fresh", ""), "3");
  const int32_t AtRoot = BriselId("at-root");
  Root->IncrementCounter(AtRoot, 1);
  EXPECT_EQ(Root->CounterValues()->at(AtRoot), 1) << "the root keeps its own";

  // A generated element counts for its element: the counter starts on that element's parent.
  TBriselHtmlTag* Generated = T.Generated(Later, true);
  const int32_t Gen = BriselId("gen");
  // The generated element's parent is Later, so the counter starts one level further up, on Body.
  // A null CounterValues means that Later never got a map at all.
  Generated->IncrementCounter(Gen, 4);
  EXPECT_TRUE(Body->CounterValues()->contains(Gen));
  EXPECT_EQ(Later->CounterValues(), nullptr);

  // Saturation instead of wrap-around.
  Resetter->ResetCounter(Item, 2147483647);
  // The increment again reaches the counter on Resetter, which is at the top of the 32-bit range:
  // adding 1 leaves it at 2147483647.
  Later->IncrementCounter(Item, 1);
  EXPECT_EQ(Later->GetCounterValue("item", ""), "2147483647");
  // Written as a subtraction because 2147483648 does not fit in an int, so negating that literal
  // would not give an int constant.
  Resetter->ResetCounter(Item, -2147483647 - 1);
  Later->IncrementCounter(Item, -1);
  EXPECT_EQ(Later->GetCounterValue("item", ""), "-2147483648");

  // With Resetter's values gone no "item" is in scope. Body still holds "fresh" and "gen", but
  // those are other counters.
  Resetter->ClearCounterValues();
  EXPECT_EQ(Later->GetCounterValue("item", ""), "0");

  // The size is taken just before the reads. The two names below must be used nowhere else in the
  // test program, or they could be interned already and the comparison would prove nothing.
  const int32_t TableSize = BriselInternTableSize();
  EXPECT_EQ(Later->GetCounterValue("never-reset-4711", "lower-roman"), "0");
  EXPECT_EQ(Later->GetCountersValue({"never-reset-4712", "."}), "0");
  EXPECT_EQ(BriselInternTableSize(), TableSize) << "reading a counter interns no name";
}

// Three nested lists each hold a counter of the same name, so that counters() has several levels
// to join and counter() has to choose one.
TEST(BriselElement, CounterFormatting) {
  const int32_t Item = BriselId("item");
  TTestTree T;
  TBriselHtmlTag* Ol1 = T.Tag(nullptr, "ol");
  TBriselHtmlTag* Ol2 = T.Tag(Ol1, "ol");
  TBriselHtmlTag* Ol3 = T.Tag(Ol2, "ol");
  TBriselHtmlTag* Li = T.Tag(Ol3, "li");
  EXPECT_EQ(Li->GetCountersValue({"item", "\".\""}), "0") << "nothing in scope";
  EXPECT_EQ(Li->GetCountersValue({"item", "'.'", " upper-roman\t"}), "0") << "0 has no roman numeral";
  // A name and a separator are the least it takes; with fewer the result is empty, not "0".
  EXPECT_EQ(Li->GetCountersValue({"item"}), "") << "too few arguments";
  Ol1->ResetCounter(Item, 1);
  Ol2->ResetCounter(Item, 2);
  Ol3->ResetCounter(Item, 3);
  // Values are joined from the outermost list inwards, and the quotes around the separator are
  // removed. The next call passes a bare "-", which is used as it is.
  EXPECT_EQ(Li->GetCountersValue({"item", "\".\""}), "1.2.3");
  EXPECT_EQ(Li->GetCountersValue({"item", "-", "lower-roman"}), "i-ii-iii");
  EXPECT_EQ(Li->GetCounterValue("item", "upper-roman"), "III") << "counter() takes the innermost";

  struct TRow {
    int32_t Value;
    const char* Style;
    const char* Want;
  } Rows[] = {
      {5, "", "5"},
      {5, "no-such-style", "5"},
      {5, "Decimal-Leading-Zero", "5"},  // keyword names are case-sensitive
      {5, "decimal-leading-zero", "05"},
      {-3, "decimal", "-3"},
      {4, "upper-roman", "IV"},
      {2, "lower-alpha", "b"},
  };
  // A style that is not known falls back to plain decimal. The capitalised "Decimal-Leading-Zero"
  // therefore gives "5", where the lower-case name gives "05".
  for (const TRow& Row : Rows) EXPECT_EQ(FormatCounterValue(Row.Value, Row.Style), Row.Want) << Row.Style;
}

// Records the restyle calls FindStylesChanges makes.
class TRestyleTag : public TBriselHtmlTag {
 public:
  TRestyleTag(TBriselDocument* Document, std::vector<std::string>* ALog) : TBriselHtmlTag(Document), Log(ALog) {}
  // Neither override calls the base class, so no cascade runs and the selectors put in by Record
  // stay as they are through every pass.
  void RefreshStyles() override { Log->push_back("refresh " + GetTagName()); }
  void ComputeStyles(bool Recursive) override {
    Log->push_back("compute " + GetTagName() + (Recursive ? " recursive" : ""));
  }
  // Gives the same answer for each child, which lets the test switch a whole parent to hiding.
  bool HidesChild(const TBriselElement*) const override { return HideChildren; }
  // Stands in for the cascade: it notes a selector along with whether its rule was applied. The
  // vector is made at the first call, so an element without one counts as never cascaded.
  void Record(TBriselCssSelector* Selector, bool Applied) {
    if (!FUsedStyles) FUsedStyles = std::make_unique<std::vector<TBriselUsedSelector>>();
    FUsedStyles->emplace_back(Selector, Applied);
  }
  // Not owned, and shared by all tags of a test so that the order of calls across elements shows.
  // It has to outlive them; the test declares its log before the document.
  std::vector<std::string>* Log;
  bool HideChildren = false;
};

TEST(BriselElement, RestyleCheck) {
  std::vector<std::string> Log;
  TBriselDocument Doc(nullptr);
  const auto Make = [&](TBriselElement* Parent, const char* Tag) {
    auto* E = static_cast<TRestyleTag*>(Doc.RegisterElement(std::make_unique<TRestyleTag>(&Doc, &Log)));
    E->SetTagName(Tag);
    if (Parent) Parent->AppendChild(E);
    return E;
  };
  TRestyleTag* Div = Make(nullptr, "div");
  TRestyleTag* A = Make(Div, "a");
  // Puts a child that has no recorded selectors into the walk that FindStylesChanges makes.
  TTestTextRun* Run = static_cast<TTestTextRun*>(Doc.RegisterElement(std::make_unique<TTestTextRun>(&Doc, "x")));
  Div->AppendChild(Run);

  auto Hover = ParseSelectors("a:hover");
  auto Plain = ParseSelectors("a");
  auto Before = ParseSelectors("a::before");
  auto Hidden = ParseSelectors("a:focus");
  TBriselMediaQueryListList NeverUsed;  // never evaluated: not in force
  // Ties the a:focus rule to a media list that is not in force, so that it must be ignored even
  // when the element has focus.
  Hidden[0]->Media = &NeverUsed;

  EXPECT_FALSE(A->RequiresStylesUpdate()) << "no cascade yet";
  // A restyle is due when a recorded flag no longer agrees with what the selector matches now.
  // Here "a" matches and was applied and a:hover does neither, so nothing is due.
  A->Record(Plain[0].get(), true);
  A->Record(Before[0].get(), false);
  A->Record(Hidden[0].get(), false);
  A->Record(Hover[0].get(), false);
  EXPECT_FALSE(A->RequiresStylesUpdate());
  // The focus stays set from here on. a:focus now matches but is recorded as not applied, so only
  // the media check keeps the answer false.
  A->SetPseudoClass(bsid_focus, true);
  EXPECT_FALSE(A->RequiresStylesUpdate()) << "a selector under media not in force is skipped";

  std::vector<TBriselPosition> Positions;
  EXPECT_FALSE(Div->FindStylesChanges(Positions));
  EXPECT_TRUE(Log.empty());

  A->OnMouseOver();
  EXPECT_TRUE(A->RequiresStylesUpdate()) << "hover now matches a rule that was not applied";
  // The walk starts at Div and reaches A below it. The refresh has to come before the compute,
  // which is recursive so that descendants follow.
  EXPECT_TRUE(Div->FindStylesChanges(Positions));
  EXPECT_EQ(Log, (std::vector<std::string>{"refresh a", "compute a recursive"}));

  Log.clear();
  // The stubbed refresh recorded nothing new, so A still disagrees with its hover rule and is
  // found again. Only the parent's answer differs from the pass before.
  Div->HideChildren = true;
  EXPECT_TRUE(Div->FindStylesChanges(Positions));
  EXPECT_EQ(Log, (std::vector<std::string>{"refresh a"}));
  EXPECT_EQ(A->Css().Display, cdNone) << "a hidden child gets display none without a compute";

  // An applied rule that stops matching needs a restyle too.
  Log.clear();
  TRestyleTag* B = Make(Div, "b");
  auto BHover = ParseSelectors("b:hover");
  // Nothing hovers over B, so a rule recorded as applied does not match: the disagreement in the
  // other direction.
  B->Record(BHover[0].get(), true);
  EXPECT_TRUE(B->RequiresStylesUpdate());
  // Puts B back in the state before any cascade, in which there is nothing to compare.
  B->ClearUsedStyles();
  EXPECT_FALSE(B->RequiresStylesUpdate());
}

TEST(BriselDocument, RegistryOwnsAndFrees) {
  TTestTree T;
  TBriselDocument& Doc = T.Doc;
  TBriselHtmlTag* Html = T.Tag(nullptr, "html");
  TBriselHtmlTag* Body = T.Tag(Html, "body");
  TBriselHtmlTag* Section = T.Tag(Body, "section");
  TBriselHtmlTag* Para = T.Tag(Section, "p");
  TTestTextRun* Words = T.Text(Para, "words");
  TBriselHtmlTag* Footer = T.Tag(Body, "footer");
  // The tree is built by hand, so the root has to be set here; registering an element does not do
  // it.
  Doc.FRoot = Html;
  EXPECT_EQ(Doc.Elements().size(), 6u);
  EXPECT_EQ(Doc.Elements()[2].get(), Section) << "registration order";

  // Every reference the document keeps to the subtree is dropped when it goes.
  Doc.FOverElement = Para;
  // The references point at Section itself, at its child and at its grandchild, so clearing them
  // has to cover every depth of the subtree.
  Doc.FDownElement = Section;
  Doc.FFocusedElement = Words;
  Doc.FSelStart = Words;
  Doc.FSelEnd = Words;
  Doc.FWordAnchor = Words;
  Doc.FTitle = Para;
  Doc.FSelected[Words] = true;
  // Footer lies outside the subtree, so its entry in the selection must survive.
  Doc.FSelected[Footer] = true;
  // Section takes Para and Words with it: 6 - 3 leaves html, body and footer.
  Doc.UnregisterElement(Section);
  EXPECT_EQ(Doc.Elements().size(), 3u);
  EXPECT_EQ(Body->Children(), TBriselElementList{Footer}) << "the parent no longer lists it";
  for (TBriselElement* Ref : {Doc.FOverElement, Doc.FDownElement, Doc.FFocusedElement, Doc.FSelStart, Doc.FSelEnd,
                              Doc.FWordAnchor, Doc.FTitle})
    EXPECT_EQ(Ref, nullptr);
  EXPECT_EQ(Doc.FSelected.size(), 1u);
  EXPECT_TRUE(Doc.FSelected.contains(Footer));
  EXPECT_EQ(Doc.Root(), Html);

  // An element the registry does not own: its registered children go, it stays the caller's.
  TBriselHtmlTag Outsider(&Doc);
  // Inner is registered although its parent is not, which brings the registry to 4 elements.
  TBriselHtmlTag* Inner = T.Tag(&Outsider, "em");
  Doc.FFocusedElement = &Outsider;
  Doc.FOverElement = Inner;
  // Outsider is on the stack and must not be freed. Inner is, which brings the count back to 3,
  // and references to either of them are cleared.
  Doc.UnregisterElement(&Outsider);
  EXPECT_TRUE(Outsider.Children().empty()) << "no pointer to the freed child is left";
  EXPECT_EQ(Doc.FFocusedElement, nullptr);
  EXPECT_EQ(Doc.FOverElement, nullptr);
  EXPECT_EQ(Doc.Elements().size(), 3u);

  // Body and Footer go along with their root, so the registry ends up empty.
  Doc.UnregisterElement(Html);
  EXPECT_TRUE(Doc.Elements().empty());
  EXPECT_EQ(Doc.Root(), nullptr) << "the root reference does not dangle either";
  Doc.UnregisterElement(nullptr);
}

TEST(BriselDocument, ClearRecursiveFreesTheSubtree) {
  TTestTree T;
  TBriselHtmlTag* Ul = T.Tag(nullptr, "ul");
  // One ul, three li and three text runs make 7 elements, and the p below is the eighth.
  for (int I = 0; I < 3; ++I) T.Text(T.Tag(Ul, "li"), "item");
  TBriselHtmlTag* Stays = T.Tag(nullptr, "p");
  EXPECT_EQ(T.Doc.Elements().size(), 8u);
  // Frees everything under the list but not the list itself, so the p moves up from index 7 to
  // index 1.
  Ul->ClearRecursive();
  EXPECT_TRUE(Ul->Children().empty());
  ASSERT_EQ(T.Doc.Elements().size(), 2u);
  EXPECT_EQ(T.Doc.Elements()[1].get(), Stays);

  TBriselHtmlTag Detached(nullptr);
  TBriselHtmlTag Child(nullptr);
  // The child is on the stack as well, so an attempt to free it here would be an error that ASan
  // reports.
  Detached.AppendChild(&Child);
  Detached.ClearRecursive();
  EXPECT_TRUE(Detached.Children().empty()) << "without a document nothing is freed, the list is emptied";
}

TEST(BriselDocument, LookupById) {
  for (const auto Mode : {TBriselDocumentMode::dmNoQuirks, TBriselDocumentMode::dmQuirks}) {
    const bool Quirks = Mode == TBriselDocumentMode::dmQuirks;
    SCOPED_TRACE(Quirks ? "quirks" : "no-quirks");
    TTestTree T;
    T.Doc.FMode = Mode;
    TBriselHtmlTag* Root = T.Tag(nullptr, "div");
    TBriselHtmlTag* Main = T.Tag(Root, "section", {{"id", "Main"}});
    T.Tag(Root, "p", {{"id", "Main"}});  // a second element with the id: the first one wins
    TBriselHtmlTag* Named = T.Tag(Root, "a", {{"name", "target"}});
    TBriselHtmlTag* Generated = T.Generated(Root, false);
    // The generated element carries both an id and a name, so that each kind of lookup has
    // something to skip.
    Generated->SetAttr("id", "only-generated");
    Generated->SetAttr("name", "gen");
    // Its name equals the generated element's id: the anchor lookup finds no usable id and goes on
    // to the name attributes.
    TBriselHtmlTag* NamedToo = T.Tag(Root, "a", {{"name", "only-generated"}});

    EXPECT_EQ(T.Doc.GetElementById("Main"), Main);
    EXPECT_EQ(T.Doc.GetElementById("MAIN"), Quirks ? Main : nullptr);
    EXPECT_EQ(T.Doc.GetElementById("main"), Quirks ? Main : nullptr);
    EXPECT_EQ(T.Doc.GetElementById("only-generated"), nullptr) << "generated elements are skipped";
    EXPECT_EQ(T.Doc.FindAnchorTarget("Main"), Main);
    EXPECT_EQ(T.Doc.FindAnchorTarget("target"), Named);
    EXPECT_EQ(T.Doc.FindAnchorTarget("TARGET"), nullptr) << "name attributes compare exactly";
    EXPECT_EQ(T.Doc.FindAnchorTarget("only-generated"), NamedToo);
    EXPECT_EQ(T.Doc.FindAnchorTarget("gen"), nullptr);
    EXPECT_EQ(T.Doc.FindAnchorTarget("\x01"), nullptr) << "the absent-attribute marker is no name";
  }

  // Looking up an id nobody has does not grow the vocabulary.
  TTestTree T;
  // The vocabulary is shared by the whole program, so the id looked up next must not occur
  // anywhere else.
  const int32_t Before = BriselInternTableSize();
  EXPECT_EQ(T.Doc.GetElementById("never-interned-id-4711"), nullptr);
  EXPECT_EQ(BriselInternTableSize(), Before);
}

TEST(BriselDocument, LookupByTagAndLanguage) {
  TTestTree T;
  TBriselHtmlTag* Html = T.Tag(nullptr, "html", {{"lang", "EN-gb"}});
  TBriselHtmlTag* Ul = T.Tag(Html, "ul");
  TBriselHtmlTag* First = T.Tag(Ul, "li");
  T.Text(First, "one");
  // The inner call puts a ul into First and the outer one puts an li into that. A walk level by
  // level would list Second before Nested, so the result below shows that the search goes depth
  // first.
  TBriselHtmlTag* Nested = T.Tag(T.Tag(First, "ul"), "li");
  TBriselHtmlTag* Second = T.Tag(Ul, "li");
  auto Li = ParseSelectors("li");
  TBriselElementList Found;
  Html->SelectAll(*Li[0], Found);
  EXPECT_EQ(Found, (TBriselElementList{First, Nested, Second})) << "document order";

  // The tree already has an html element with a language, but the lookup goes through the
  // document's root, which is still null.
  EXPECT_FALSE(T.Doc.MatchLang("en")) << "no root yet";
  T.Doc.FRoot = Html;
  // A range matches the whole language or a part of it that ends at a hyphen, regardless of case.
  // Against "EN-gb", "en" matches, "e" and "eng" do not, and "en-gb-x" is longer than the language
  // itself.
  struct TRow {
    const char* Range;
    bool Want;
  } Rows[] = {{"en", true}, {"EN-GB", true}, {"en-gb", true}, {"en-us", false}, {"e", false},
              {"eng", false}, {"en-gb-x", false}, {"", false}};
  for (const TRow& Row : Rows) EXPECT_EQ(T.Doc.MatchLang(Row.Range), Row.Want) << Row.Range;
  Html->SetAttr("lang", "");
  EXPECT_FALSE(T.Doc.MatchLang("en"));
}

}  // namespace
