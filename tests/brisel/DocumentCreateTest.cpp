// Building a document from text: the element tree, the style sheets of the cascade, the page's
// collected sheets and their media lists, and restyling with Rebuild.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.ElMisc.h"
#include "brisel/source/htmlview/Brisel.ElText.h"
#include "brisel/source/htmlview/Brisel.HtmlTag.h"
#include "tests/brisel/RecordingContainer.h"

namespace {

// A screen whose width the test sets (ScreenWidth); media queries read it.
class TScreenContainer : public TFixedMetricsContainer {
 public:
  std::unique_ptr<TBriselElement> Own;  // handed out once for the tag OwnTag
  std::string OwnTag;

  std::unique_ptr<TBriselElement> CreateElement(std::string_view TagName, const TBriselAttributeMap*,
                                                TBriselDocument*) override {
    return TagName == OwnTag ? std::move(Own) : nullptr;
  }
};

std::unique_ptr<TBriselDocument> Build(std::string_view Html, TBriselContainer* Container,
                                       std::string_view UserCss = "") {
  return TBriselDocument::CreateFromString(Html, Container, "", UserCss);
}

TBriselElement* ById(const TBriselDocument& Doc, std::string_view Id) {
  TBriselElement* E = Doc.GetElementById(Id);
  EXPECT_NE(E, nullptr) << Id;
  return E;
}

std::vector<std::string> ChildNames(const TBriselElement* E) {
  std::vector<std::string> Names;
  for (const TBriselElement* Child : E->Children()) Names.push_back(Child->DumpGetName());
  return Names;
}

}  // namespace

TEST(BriselDocumentCreate, UserAgentSheet) {
  EXPECT_EQ(BriselDefaultMasterCss().size(), 5321u);
  EXPECT_TRUE(BriselDefaultMasterCss().starts_with("html {  display: block;  color: black;}head {  display: none}"));
  TScreenContainer Container;
  const auto Doc = Build("<!DOCTYPE html><p>x", &Container);
  // One declaration store per rule, one selector per entry of each rule's selector list.
  EXPECT_EQ(Doc->MasterSheet().Styles.size(), 89u);
  EXPECT_EQ(Doc->MasterSheet().Selectors.size(), 139u);
  EXPECT_TRUE(Doc->MasterSheet().IndexBuilt);
  EXPECT_EQ(Doc->Mode(), TBriselDocumentMode::dmNoQuirks);

  // Without a doctype the page is in quirks mode and the quirks rule follows the built-in ones.
  const auto Quirks = Build("<p>x", &Container);
  EXPECT_EQ(Quirks->Mode(), TBriselDocumentMode::dmQuirks);
  EXPECT_EQ(Quirks->MasterSheet().Styles.size(), 90u);
  EXPECT_EQ(Quirks->MasterSheet().Selectors.size(), 143u);

  // A master text of the caller's replaces the built-in one; the user sheet is parsed once.
  const auto Custom = TBriselDocument::CreateFromString("<!DOCTYPE html><p>x", &Container, "p { color: red }",
                                                        "div { color: blue } span { color: green }");
  EXPECT_EQ(Custom->MasterSheet().Styles.size(), 1u);
  EXPECT_EQ(Custom->UserSheet().Styles.size(), 2u);

  // The built-in sheet is parsed once per mode and shared; it outlives the documents that used it.
  const TBriselStylesheet* First = &Doc->MasterSheet();
  auto Again = Build("<!DOCTYPE html><p>y", &Container);
  EXPECT_EQ(&Again->MasterSheet(), First);
  EXPECT_EQ(&TBriselDocument::CreateFromString("<!DOCTYPE html><p>y", &Container, BriselDefaultMasterCss(), "")
                 ->MasterSheet(),
            First)
      << "the built-in text named by the caller, as the view does";
  EXPECT_NE(&Quirks->MasterSheet(), First);
  EXPECT_EQ(&Build("<p>y", &Container)->MasterSheet(), &Quirks->MasterSheet());
  EXPECT_NE(&Custom->MasterSheet(), First);
  const auto Custom2 = TBriselDocument::CreateFromString("<!DOCTYPE html><p>x", &Container, "p { color: red }", "");
  EXPECT_NE(&Custom2->MasterSheet(), &Custom->MasterSheet()) << "a caller's master text is the document's own";
  Again.reset();
  auto Third = Build("<!DOCTYPE html><p>z", &Container);
  EXPECT_EQ(&Third->MasterSheet(), First);
  EXPECT_EQ(Third->MasterSheet().Selectors.size(), 139u);
}

TEST(BriselDocumentCreate, ElementTree) {
  TScreenContainer Container;
  const auto Doc = Build(
      "<!DOCTYPE html><html lang=en-GB><head><title>One</title><title>Two</title>"
      "<style>p { color: red }</style></head>"
      "<body id=b><p id=p>Hello  world<!--note--></p><svg><title>In svg</title></svg></body></html>",
      &Container);
  ASSERT_NE(Doc->Root(), nullptr);
  EXPECT_EQ(Doc->Root()->GetTagName(), "html");
  EXPECT_TRUE(Doc->MatchLang("en"));
  EXPECT_TRUE(dynamic_cast<TBriselHtmlTag*>(Doc->Root())->HasPseudoClass(bsid_root));

  // Text is cut into words and spaces; the comment is kept.
  const TBriselElement* P = ById(*Doc, "p");
  ASSERT_EQ(P->Children().size(), 4u);
  EXPECT_EQ(ChildNames(P)[0], "text: \"Hello\"");
  EXPECT_EQ(ChildNames(P)[1], "space: \"  \"");
  EXPECT_EQ(ChildNames(P)[2], "text: \"world\"");
  EXPECT_TRUE(P->Children()[3]->IsComment());
  EXPECT_EQ(P->Children()[0]->Parent(), P);

  // Only the first title outside svg is the document's title; its text stays whole.
  ASSERT_NE(Doc->Title(), nullptr);
  ASSERT_EQ(Doc->Title()->Children().size(), 1u);
  EXPECT_EQ(Doc->Title()->Children()[0]->DumpGetName(), "text: \"One\"");
  const TBriselElement* Head = Doc->Root()->Children()[0];
  ASSERT_GE(Head->Children().size(), 3u);
  EXPECT_NE(Head->Children()[1], Doc->Title());
  EXPECT_EQ(Head->Children()[1]->GetTagName(), "title");

  // The style element keeps its text out of the tree and hands it to the document.
  const auto* Style = dynamic_cast<TBriselElStyle*>(Head->Children()[2]);
  ASSERT_NE(Style, nullptr);
  EXPECT_TRUE(Style->Children().empty());
  ASSERT_EQ(Style->TextChildren.size(), 1u);
  ASSERT_EQ(Doc->CssTexts().size(), 1u);
  EXPECT_EQ(Doc->CssTexts()[0].Text, "p { color: red }");
  EXPECT_EQ(Style->Css().Display, cdNone);

  // Without a container text is not split.
  const auto Plain = Build("<!DOCTYPE html><p id=p>two words</p>", nullptr);
  ASSERT_EQ(ById(*Plain, "p")->Children().size(), 1u);
  EXPECT_EQ(ById(*Plain, "p")->Children()[0]->DumpGetName(), "text: \"two words\"");
}

TEST(BriselDocumentCreate, FactoryAsksTheContainerFirst) {
  TScreenContainer Container;
  Container.OwnTag = "custom-el";
  Container.Own = std::make_unique<TBriselHtmlTag>(nullptr);
  TBriselElement* Own = Container.Own.get();
  TBriselDocument Doc(&Container);
  const TBriselAttributeMap Attributes{{"id", "x"}, {"data-a", "1"}};
  EXPECT_EQ(Doc.CreateElement("custom-el", &Attributes), Own);
  EXPECT_EQ(Own->GetTagName(), "custom-el");
  EXPECT_EQ(Own->GetAttr("data-a", ""), "1");
  EXPECT_EQ(Doc.GetElementById("x"), Own);
  TBriselElement* Plain = Doc.CreateElement("section", nullptr);
  EXPECT_NE(dynamic_cast<TBriselHtmlTag*>(Plain), nullptr);
  EXPECT_EQ(Doc.Elements().size(), 2u);
}

TEST(BriselDocumentCreate, PageSheetsInOrderWithMedia) {
  TScreenContainer Container;
  const auto Doc = Build(
      "<!DOCTYPE html><style>a { color: red }</style><style media='print'>b { color: blue }</style>"
      "<body><style media='(min-width: 600px)'>i { color: green }</style><style></style>"
      "<style media='not a valid query ((('>u { color: gray }</style>",
      &Container);
  ASSERT_EQ(Doc->CssTexts().size(), 4u);  // the empty style adds nothing
  EXPECT_EQ(Doc->CssTexts()[0].Text, "a { color: red }");
  EXPECT_EQ(Doc->CssTexts()[0].Media, "");
  EXPECT_EQ(Doc->CssTexts()[1].Media, "print");
  EXPECT_EQ(Doc->CssTexts()[2].Media, "(min-width: 600px)");
  const TBriselStylesheet& Author = Doc->AuthorSheet();
  ASSERT_EQ(Author.Selectors.size(), 4u);
  // Cascade order after sorting: equal specificity keeps source order.
  std::vector<bool> InForce;
  for (const auto& Sel : Author.Selectors) InForce.push_back(!Sel->Media || Sel->Media->IsUsed());
  EXPECT_EQ(InForce, (std::vector<bool>{true, false, true, false}));

  // Narrowing the screen switches the min-width sheet off after a media check and a rebuild.
  EXPECT_FALSE(Doc->CheckMediaChanged());
  Container.ScreenWidth = 400;
  EXPECT_TRUE(Doc->CheckMediaChanged());
  Doc->Rebuild();
  EXPECT_FALSE(Doc->CheckMediaChanged());
  ASSERT_EQ(Doc->AuthorSheet().Selectors.size(), 4u);
  EXPECT_FALSE(Doc->AuthorSheet().Selectors[2]->Media->IsUsed());
  EXPECT_EQ(Doc->MediaFeatures().Width, 400);

  TBriselDocument NoContainer(nullptr);
  EXPECT_FALSE(NoContainer.CheckMediaChanged());
}

TEST(BriselDocumentCreate, RebuildKeepsTheTree) {
  TScreenContainer Container;
  const auto Doc = Build("<!DOCTYPE html><style>p { margin: 0 }</style><p id=p>a b</p><p>c</p>", &Container);
  const size_t Count = Doc->Elements().size();
  const std::vector<TBriselCssText> Texts = Doc->CssTexts();
  int Changes = 0;
  Doc->OnChange = [&](TBriselDocument* Sender) {
    EXPECT_EQ(Sender, Doc.get());
    ++Changes;
  };
  for (int Round = 1; Round <= 2; ++Round) {
    Doc->Rebuild();
    EXPECT_EQ(Doc->Elements().size(), Count);
    ASSERT_EQ(Doc->CssTexts().size(), 1u);
    EXPECT_EQ(Doc->CssTexts()[0].Text, Texts[0].Text);
    EXPECT_EQ(Doc->AuthorSheet().Selectors.size(), 1u);
    EXPECT_EQ(Changes, Round);
    EXPECT_FALSE(Doc->InRebuild());
  }

  // Changed rebuilds unless a rebuild runs; marking the render tree dirty reports once.
  Doc->Changed();
  EXPECT_EQ(Changes, 3);
  Doc->MarkRenderTreeDirty();
  Doc->MarkRenderTreeDirty();
  EXPECT_TRUE(Doc->RenderTreeDirty());
  EXPECT_EQ(Changes, 4);

  // A document without a root does nothing.
  TBriselDocument Bare(&Container);
  Bare.Rebuild();
  EXPECT_EQ(Bare.Elements().size(), 0u);
}

namespace {

// A p element whose presentational hint sets the colour olive and margin-left 2px, as the
// element classes turn their attributes into declarations.
class THintedTag : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;
  void AddPresentationalHints() override {
    FStyle.Write().AddProperty(bsid_color, "olive", "", false);
    FStyle.Write().AddProperty(bsid_margin_left, "2px", "", false);
    FStyle.Write().AddProperty(bsid_margin_right, "2px", "", false);
  }
};

class THintContainer : public TScreenContainer {
 public:
  std::unique_ptr<TBriselElement> CreateElement(std::string_view TagName, const TBriselAttributeMap*,
                                                TBriselDocument* Document) override {
    return TagName == "p" ? std::make_unique<THintedTag>(Document) : nullptr;
  }
};

TBriselWebColor DeclaredColor(const TBriselElement* E, int32_t PropId) {
  return E->GetPropertyColor(PropId, false, TBriselWebColor::Create(1, 2, 3, 4),
                             [](const TBriselCssProperties& Css) { return Css.Color; });
}

float DeclaredLength(const TBriselElement* E, int32_t PropId) {
  return E->GetPropertyLength(PropId, false, TBriselCssLength::Create(-1, TBriselCssUnits::cssUnitsPx),
                              [](const TBriselCssProperties& Css) { return Css.Margins.Left; })
      .Val();
}

}  // namespace

// Every stage beats the one before whatever the specificities: user-agent rules, presentational
// hints, the page's rules, the user sheet, the style attribute.
TEST(BriselDocumentCreate, CascadeStagesInOrder) {
  THintContainer Container;
  const std::string Master = "#a, #b, #c, #d, #e { color: red; margin-left: 1px; margin-right: 1px;"
                             " margin-top: 1px; margin-bottom: 1px; padding-left: 1px }";
  const std::string User = "p { color: navy; margin-bottom: 4px; padding-left: 4px }";
  const auto Doc = TBriselDocument::CreateFromString(
      "<!DOCTYPE html><style>p { color: green; margin-right: 3px; margin-bottom: 3px; padding-left: 3px }</style>"
      "<p id=a>x<p id=b style='padding-left: 5px'>y",
      &Container, Master, User);
  const TBriselElement* A = Doc->GetElementById("a");
  const TBriselElement* B = Doc->GetElementById("b");
  ASSERT_NE(A, nullptr);
  EXPECT_EQ(DeclaredLength(A, bsid_margin_top), 1);      // user-agent only
  EXPECT_EQ(DeclaredLength(A, bsid_margin_left), 2);     // hint over user-agent
  EXPECT_EQ(DeclaredLength(A, bsid_margin_right), 3);    // page over hint
  EXPECT_EQ(DeclaredLength(A, bsid_margin_bottom), 4);   // user sheet over page
  EXPECT_EQ(DeclaredLength(A, bsid_padding_left), 4);
  EXPECT_EQ(DeclaredLength(B, bsid_padding_left), 5);    // style attribute over everything
  EXPECT_EQ(DeclaredColor(A, bsid_color), TBriselWebColor::Create(0, 0, 128, 255));
}

// A text replaced in place: the same pieces, styles and registry order as a page parsed with the
// new text, so that layout, painting and selection cannot tell the two apart.
TEST(BriselDocumentCreate, ReplaceTextMatchesAPageParsedWithTheNewText) {
  TScreenContainer Container;
  const char* Before = "<!DOCTYPE html><p style=\"font-size:20px\"><span id=a>Online: 3</span><b id=b>x</b></p>";
  const char* After = "<!DOCTYPE html><p style=\"font-size:20px\"><span id=a>Online now: 12</span><b id=b>x</b></p>";
  const auto Doc = Build(Before, &Container);
  const auto Fresh = Build(After, &Container);
  Doc->Render(400);
  TBriselElement* A = ById(*Doc, "a");
  const TBriselElement* Word = A->Children().front();
  Doc->FOverElement = A->Children().back();
  Doc->FSelStart = Doc->FSelEnd = A->Children().back();
  Doc->FSelEndOffset = 1;
  Doc->FSelected[A->Children().back()] = true;
  ASSERT_TRUE(Doc->HasSelection());

  ASSERT_TRUE(Doc->ReplaceText(A, "Online now: 12"));
  EXPECT_EQ(ChildNames(A), ChildNames(ById(*Fresh, "a")));
  std::vector<std::string> Order, FreshOrder;
  for (const auto& E : Doc->Elements()) Order.push_back(E->DumpGetName());
  for (const auto& E : Fresh->Elements()) FreshOrder.push_back(E->DumpGetName());
  EXPECT_EQ(Order, FreshOrder) << "the registry stays in document order";
  EXPECT_TRUE(std::none_of(Doc->Elements().begin(), Doc->Elements().end(),
                           [&](const auto& E) { return E.get() == Word; }))
      << "the old pieces are freed";
  EXPECT_TRUE(Doc->RenderTreeDirty());
  EXPECT_EQ(Doc->FOverElement, A) << "the pointer stays over the element, whose hover state it keeps";
  EXPECT_FALSE(Doc->HasSelection()) << "a selection in the old text is cleared";
  EXPECT_EQ(Doc->FSelStart, nullptr);

  // Styled from the parent and measured: the line lays out as the parsed page's does.
  Fresh->Render(400);
  Doc->Render(400);
  const TBriselElement* FreshA = ById(*Fresh, "a");
  ASSERT_EQ(A->Children().size(), FreshA->Children().size());
  for (size_t I = 0; I < A->Children().size(); ++I) {
    const auto* Piece = dynamic_cast<const TBriselElText*>(A->Children()[I]);
    const auto* Parsed = dynamic_cast<const TBriselElText*>(FreshA->Children()[I]);
    ASSERT_TRUE(Piece != nullptr && Parsed != nullptr);
    EXPECT_EQ(Piece->Width, Parsed->Width) << Piece->Text.View();
    EXPECT_GT(Piece->Width, 0) << Piece->Text.View();
    EXPECT_EQ(Piece->Css().FontMetrics.Size, 20);
  }
  EXPECT_EQ(Doc->Width(), Fresh->Width());
  EXPECT_EQ(Doc->Height(), Fresh->Height());
}

TEST(BriselDocumentCreate, ReplaceTextRefusesWhatIsNotPlainText) {
  TScreenContainer Container;
  const auto Doc = Build("<!DOCTYPE html><p><span id=empty></span><span id=mixed>1 <b>2</b></span>"
                         "<span id=before>3</span><span id=text>4</span></p>",
                         &Container);
  Doc->Render(400);
  struct {
    const char* Id;
    const char* Text;
    std::string Why;
  } Rows[] = {
      {"empty", "1", "an element without text"},
      {"mixed", "1", "an element beside its text"},
      {"text", "", "an empty text"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TBriselElement* E = ById(*Doc, Row.Id);
    const std::vector<std::string> Children = ChildNames(E);
    EXPECT_FALSE(Doc->ReplaceText(E, Row.Text));
    EXPECT_EQ(ChildNames(E), Children);
    EXPECT_FALSE(Doc->RenderTreeDirty()) << "nothing to lay out again";
  }
  EXPECT_FALSE(Doc->ReplaceText(nullptr, "1"));
}

TEST(BriselDocumentCreate, ReplacedTextsGiveTheirPiecesBack) {
  // A status line replaces its counts every second for as long as the program runs: the pieces
  // it drops must not count towards the page's limit.
  const size_t Saved = BriselMaxTextPieces;
  BriselMaxTextPieces = 12;
  TScreenContainer Container;
  const auto Doc = Build("<!DOCTYPE html><p>a b <span id=n>Online: 1</span></p>", &Container);
  TBriselElement* N = ById(*Doc, "n");
  for (int I = 0; I < 50; ++I) ASSERT_TRUE(Doc->ReplaceText(N, "Online: " + std::to_string(I)));
  EXPECT_EQ(Doc->LoadError(), "");
  EXPECT_EQ(ChildNames(N), (std::vector<std::string>{"text: \"Online:\"", "space: \" \"", "text: \"49\""}));
  // A text beyond the limit is cut, and the page says so.
  ASSERT_TRUE(Doc->ReplaceText(N, "1 2 3 4 5 6 7 8 9 10"));
  EXPECT_NE(Doc->LoadError(), "");
  EXPECT_LT(N->Children().size(), 19u);
  BriselMaxTextPieces = Saved;
}
