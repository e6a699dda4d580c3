// The element classes of particular tags: which class the factory makes, the presentational
// attributes each turns into declared values (checked on the computed style they lead to), the
// elements that talk to the document or the container (link, style, title, base, script), links,
// the disclosure widget, and the text and size services every HTML element offers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.Background.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.ElAnchor.h"
#include "brisel/source/htmlview/Brisel.ElDetails.h"
#include "brisel/source/htmlview/Brisel.ElMisc.h"
#include "brisel/source/htmlview/Brisel.ElText.h"
#include "brisel/source/htmlview/Brisel.HtmlTag.h"
#include "brisel/source/htmlview/Brisel.NativeContainer.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"
#include "brisel/source/htmlview/Brisel.Style.h"
#include "tests/brisel/ElementFixtures.h"
#include "tests/brisel/RecordingContainer.h"

namespace {

// Records what the document-level elements hand to the container: captions, base addresses,
// links, anchor clicks with their URL, and style sheets asked for (Sheets answers them).
class TPageContainer : public TFixedMetricsContainer {
 public:
  // The answer to one import: both fields are copied into the out parameters of ImportCss.
  struct TSheet {
    std::string Text;
    std::string BaseUrl;
  };
  std::map<std::string, TSheet> Sheets;  // by href
  // One string per call, in call order: a word for the kind of call, a space and the argument.
  // Tests compare whole strings or filter by the leading word, so a changed prefix breaks both.
  std::vector<std::string> Events;

  void SetCaption(std::string_view Caption) override { Events.push_back("caption " + std::string(Caption)); }
  void SetBaseUrl(std::string_view Url) override { Events.push_back("base " + std::string(Url)); }
  // An element without href is logged as "link " with the space kept, which is what the row for a
  // bare stylesheet link expects.
  void Link(TBriselDocument*, TBriselElement* Element) override {
    Events.push_back("link " + Element->GetAttr("href", ""));
  }
  // An unknown href yields empty text and an empty base address. The link element takes empty text
  // as a failed import and then reports itself through Link, so such a page logs two events.
  void ImportCss(std::string& Text, std::string_view Url, std::string& BaseUrl) override {
    Events.push_back("import " + std::string(Url));
    const auto It = Sheets.find(std::string(Url));
    Text = It == Sheets.end() ? "" : It->second.Text;
    BaseUrl = It == Sheets.end() ? "" : It->second.BaseUrl;
  }
  void OnAnchorClick(std::string_view Url, TBriselElement* Element) override {
    Events.push_back("anchor " + std::string(Url) + " " + Element->GetAttr("id", ""));
  }
};

// Container is handed over as a plain pointer and may be null. The tests declare it before the
// document, so it is destroyed after the document that points to it.
std::unique_ptr<TBriselDocument> Build(std::string_view Html, TBriselContainer* Container) {
  return TBriselDocument::CreateFromString(Html, Container, "", "");
}

// A missing id is recorded as a failure, but null is still returned, because gtest's ASSERT macros
// work only in functions returning void. A caller that must not go on has to check the result
// itself.
TBriselElement* ById(const TBriselDocument& Doc, std::string_view Id) {
  TBriselElement* E = Doc.GetElementById(Id);
  EXPECT_NE(E, nullptr) << Id;
  return E;
}

// Zero alpha reads as transparent whatever the colour channels hold. Any other alpha is dropped
// from the result, so a half-transparent red would print the same as a solid one.
std::string Hex(TBriselWebColor C) {
  if (C.A == 0) return "transparent";
  char Text[16];
  std::snprintf(Text, sizeof Text, "#%02x%02x%02x", C.R, C.G, C.B);
  return Text;
}

// A predefined value prints as auto. Apart from percent, units are not told apart: whatever else
// the length carries is printed as px.
std::string Length(const TBriselCssLength& L) {
  if (L.IsPredefined()) return "auto";
  return TRecordingContainer::Num(L.Val()) + (L.Units() == TBriselCssUnits::cssUnitsPercentage ? "%" : "px");
}

// Turns a stored keyword index back into its name by walking the property's list, which is
// separated by semicolons. With "a;b;c" and index 2, Start goes from 0 to 2 to 4 and the result is
// c. An index past the end gives "?". For the last keyword the second find returns npos, and
// substr cuts the huge count to what is left.
std::string Keyword(int32_t PropId, int32_t Index) {
  const std::string_view List = BriselGetValidValues(PropId);
  size_t Start = 0;
  for (int32_t I = 0; I < Index && Start != std::string_view::npos; ++I) {
    Start = List.find(';', Start);
    if (Start != std::string_view::npos) ++Start;
  }
  if (Start == std::string_view::npos) return "?";
  return std::string(List.substr(Start, List.find(';', Start) - Start));
}

// Names just the styles the hr rows expect. Another style reads as "other", so it fails the
// comparison instead of passing for one of these.
std::string BorderStyle(TBriselBorderStyle S) {
  switch (S) {
    case TBriselBorderStyle::bsNone: return "none";
    case TBriselBorderStyle::bsSolid: return "solid";
    case TBriselBorderStyle::bsInset: return "inset";
    default: return "other";
  }
}

}  // namespace

TEST(BriselStructuralElements, FactoryPicksTheClassByTag) {
  struct TRow {
    const char* Tag;
    // A predicate rather than a type, because rows ask different things: a dynamic_cast accepts
    // the class and its descendants, while typeid demands exactly TBriselHtmlTag. Some rows also
    // ask the element a question such as IsBreak.
    std::function<bool(TBriselElement*)> IsExpected;
  } Rows[] = {
      {"br", [](TBriselElement* E) { return dynamic_cast<TBriselElBreak*>(E) && E->IsBreak(); }},
      {"p", [](TBriselElement* E) { return dynamic_cast<TBriselElPara*>(E) != nullptr; }},
      {"link", [](TBriselElement* E) { return dynamic_cast<TBriselElLink*>(E) != nullptr; }},
      {"title", [](TBriselElement* E) { return dynamic_cast<TBriselElTitle*>(E) != nullptr; }},
      {"a", [](TBriselElement* E) { return dynamic_cast<TBriselElAnchor*>(E) != nullptr; }},
      {"base", [](TBriselElement* E) { return dynamic_cast<TBriselElBase*>(E) != nullptr; }},
      {"body", [](TBriselElement* E) { return dynamic_cast<TBriselElBody*>(E) && E->IsBody(); }},
      {"hr", [](TBriselElement* E) { return dynamic_cast<TBriselElHr*>(E) != nullptr; }},
      {"div", [](TBriselElement* E) { return dynamic_cast<TBriselElDiv*>(E) != nullptr; }},
      {"script", [](TBriselElement* E) { return dynamic_cast<TBriselElScript*>(E) != nullptr; }},
      {"style", [](TBriselElement* E) { return dynamic_cast<TBriselElStyle*>(E) != nullptr; }},
      {"font", [](TBriselElement* E) { return dynamic_cast<TBriselElFont*>(E) != nullptr; }},
      {"ol", [](TBriselElement* E) { return dynamic_cast<TBriselElOl*>(E) != nullptr; }},
      {"ul", [](TBriselElement* E) { return dynamic_cast<TBriselElUl*>(E) != nullptr; }},
      {"details", [](TBriselElement* E) { return dynamic_cast<TBriselElDetails*>(E) != nullptr; }},
      {"summary", [](TBriselElement* E) { return dynamic_cast<TBriselElSummary*>(E) != nullptr; }},
      // Names are compared exactly; others stay plain HTML elements.
      {"BR", [](TBriselElement* E) { return typeid(*E) == typeid(TBriselHtmlTag); }},
      {"span", [](TBriselElement* E) { return typeid(*E) == typeid(TBriselHtmlTag); }},
      {"section", [](TBriselElement* E) { return typeid(*E) == typeid(TBriselHtmlTag); }},
  };
  TPageContainer Container;
  TBriselDocument Doc(&Container);
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Tag);
    TBriselElement* E = Doc.CreateElement(Row.Tag, nullptr);
    EXPECT_TRUE(Row.IsExpected(E));
    // BR is looked up as written and gets no special class. Its stored name is left unchecked
    // here, since the comparison runs only for tags that are already in lower case.
    if (BriselLowerCase(Row.Tag) == Row.Tag) {
      EXPECT_EQ(E->GetTagName(), Row.Tag);
    }
  }

  // Only the first title outside svg is the document's title element.
  const auto Page = Build(
      "<!DOCTYPE html><svg><title>Drawing</title></svg><title>Page</title><title>Second</title><p>x</p>", &Container);
  const TBriselElement* Title = Page->Title();
  ASSERT_NE(Title, nullptr);
  EXPECT_NE(dynamic_cast<const TBriselElTitle*>(Title), nullptr);
  int TitleElements = 0, PlainTitles = 0;
  for (const auto& E : Page->Elements()) {
    if (E->GetTagName() != "title") continue;
    ++TitleElements;
    // The exact type separates the plain title elements from a TBriselElTitle, which a
    // dynamic_cast to TBriselHtmlTag could not do if that class derives from it.
    if (typeid(*E) == typeid(TBriselHtmlTag)) ++PlainTitles;
  }
  EXPECT_EQ(TitleElements, 3);
  // Of the three title elements the one inside svg and the second page title are plain, which
  // leaves a single TBriselElTitle for the document to hold.
  EXPECT_EQ(PlainTitles, 2);
  // Two counts are needed: this one proves that the right caption was sent, the next that no other
  // caption went out besides it.
  EXPECT_EQ(std::count(Container.Events.begin(), Container.Events.end(), "caption Page"), 1);
  EXPECT_EQ(std::count_if(Container.Events.begin(), Container.Events.end(),
                          [](const std::string& S) { return S.starts_with("caption"); }),
            1);
}

TEST(BriselStructuralElements, FontSizeKeywords) {
  // A signed size counts from 3, which is medium: "+2" gives 5, x-large, and "-1" gives 2, small.
  // Results are clamped, so "-5" ends at x-small and "+9" at xx-large, and the largest signed
  // offsets must clamp too instead of wrapping round. Sizes 6 and 7 share xx-large. Text that is
  // not a whole number, or an unsigned one too large to read, falls back to medium; spaces around
  // the number are accepted.
  struct TRow {
    const char* Size;
    const char* Keyword;
  } Rows[] = {
      {"+2", "x-large"}, {"-1", "small"},     {"7", "xx-large"}, {"0", "x-small"},   {"big", "medium"},
      {"+x", "medium"},  {"1", "x-small"},    {"2", "small"},    {"3", "medium"},    {"4", "large"},
      {"5", "x-large"},  {"6", "xx-large"},   {"-5", "x-small"}, {"+9", "xx-large"}, {" 4 ", "large"},
      {"5px", "medium"}, {"+-1", "medium"},   {"-+1", "medium"}, {"", "medium"},     {"+", "medium"},
      {"99999999999", "medium"}, {"+2147483647", "xx-large"}, {"-2147483648", "x-small"},
  };
  for (const TRow& Row : Rows) {
    // The quotes make the empty string and the surrounding spaces visible in a failure message.
    SCOPED_TRACE(std::string("'") + Row.Size + "'");
    EXPECT_EQ(BriselFontSizeKeyword(Row.Size), Row.Keyword);
  }
}

// Each attribute is checked on the computed value it leads to, so that the hint is seen to be
// declared where the cascade puts hints: over the user-agent sheet, under the page's rules.
TEST(BriselStructuralElements, PresentationalHints) {
  // Selects the computed value that a row compares. One row checks one value, in the text form
  // built by the switch below.
  enum TWhat { wColor, wBackground, wFontSize, wFontFamily, wListStyle, wTextAlign, wHr, wHeight, wWidth };
  struct TRow {
    const char* Html;  // the element has id e
    TWhat What;
    const char* Expected;
  } Rows[] = {
      {"<body id=e bgcolor=ff0000>", wBackground, "#ff0000"},
      {"<body id=e bgcolor=fff>", wBackground, "#0f0f0f"},
      {"<body id=e bgcolor='#fff'>", wBackground, "#ffffff"},
      {"<body id=e bgcolor=red>", wBackground, "#ff0000"},
      {"<body id=e bgcolor=' abc '>", wBackground, "#0a0b0c"},
      {"<body id=e bgcolor=''>", wBackground, "transparent"},
      {"<body id=e bgcolor=nonsense>", wBackground, "transparent"},
      {"<body id=e text=00ff00>", wColor, "#00ff00"},
      {"<body id=e text=blue bgcolor=yellow>", wColor, "#0000ff"},
      {"<body><font id=e color=f00>x</font>", wColor, "#0f0000"},
      {"<body><font id=e color=green>x</font>", wColor, "#008000"},
      {"<body><font id=e face='DejaVu Serif'>x</font>", wFontFamily, "DejaVu Serif"},
      {"<body><font id=e size=+2>x</font>", wFontSize, "24"},
      {"<body><font id=e size=-1>x</font>", wFontSize, "13"},
      {"<body><font id=e size=7>x</font>", wFontSize, "32"},
      {"<body><font id=e size=0>x</font>", wFontSize, "10"},
      {"<body><font id=e size=big>x</font>", wFontSize, "16"},
      {"<body><font id=e size=4>x</font>", wFontSize, "18"},
      {"<body><font id=e>x</font>", wFontSize, "16"},
      {"<body><ol id=e type=i><li>x</ol>", wListStyle, "lower-roman"},
      {"<body><ol id=e type=I><li>x</ol>", wListStyle, "upper-roman"},
      {"<body><ol id=e type=a><li>x</ol>", wListStyle, "lower-alpha"},
      {"<body><ol id=e type=A><li>x</ol>", wListStyle, "upper-alpha"},
      {"<body><ul id=e type=1><li>x</ul>", wListStyle, "disc"},
      {"<body><ol id=e type=disc><li>x</ol>", wListStyle, "decimal"},
      {"<body><ul id=e type=SQUARE><li>x</ul>", wListStyle, "square"},
      {"<body><ul id=e type=Circle><li>x</ul>", wListStyle, "circle"},
      {"<body><ul id=e type=i><li>x</ul>", wListStyle, "disc"},
      {"<body><ol><li><ul id=e type=disc><li>x</ul></ol>", wListStyle, "disc"},  // over ol ul's circle
      {"<body><p id=e align=center>x", wTextAlign, "-webkit-center"},
      {"<body><p id=e align=RIGHT>x", wTextAlign, "-webkit-right"},
      {"<body><div id=e align=left>x</div>", wTextAlign, "-webkit-left"},
      {"<body><div id=e align=justify>x</div>", wTextAlign, "justify"},
      {"<body><ol id=e align=center><li>x</ol>", wTextAlign, "-webkit-center"},
      {"<body><ul id=e align=right><li>x</ul>", wTextAlign, "-webkit-right"},
      {"<body><span id=e align=center>x</span>", wTextAlign, "left"},
      {"<body><hr id=e>", wHr, "inset inset 1/1 auto"},
      {"<body><hr id=e noshade>", wHr, "solid solid 1/1 auto"},
      {"<body><hr id=e color=red>", wHr, "solid solid 1/1 auto #ff0000 #ff0000"},
      {"<body><hr id=e color=''>", wHr, "inset inset 1/1 auto"},
      {"<body><hr id=e size=5>", wHr, "inset inset 1/1 3px"},
      {"<body><hr id=e size=1>", wHr, "inset inset 1/1 0px"},
      {"<body><hr id=e size=1 noshade>", wHr, "solid solid 1/0 0px"},
      {"<body><hr id=e size=1 color=00f>", wHr, "solid solid 1/0 0px #00000f #00000f"},
      {"<body><hr id=e size=2 noshade>", wHr, "solid solid 1/1 0px"},
      {"<body><hr id=e size=0>", wHr, "inset inset 1/1 auto"},
      {"<body><hr id=e size=x>", wHr, "inset inset 1/1 auto"},
      {"<body><hr id=e size=-3>", wHr, "inset inset 1/1 auto"},
      {"<body><hr id=e width=50%>", wWidth, "50%"},
      {"<body><hr id=e width=120>", wWidth, "120px"},
      {"<body><hr id=e width=abc>", wWidth, "auto"},
      {"<body><hr id=e size=20><style>hr { height: 7px }</style>", wHeight, "7px"},  // the page beats hints
  };
  // Two groups of rows need explaining. Three hex digits without # give one digit per channel, so
  // fff becomes #0f0f0f, while #fff doubles them to #ffffff. The size of an hr includes its two
  // 1px borders: size 5 leaves a height of 3px and size 2 leaves 0px. At size 1 with noshade or a
  // colour the bottom border goes to 0, so one line of 1px remains.
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Html);
    TPageContainer Container;
    // The row's markup is left unclosed and the parser completes it. A fresh container and
    // document per row keep styles from one row out of the next.
    const auto Doc = Build(std::string("<!DOCTYPE html><html>") + Row.Html, &Container);
    const TBriselElement* E = ById(*Doc, "e");
    ASSERT_NE(E, nullptr);
    const TBriselCssProperties& Css = E->Css();
    std::string Got;
    switch (Row.What) {
      case wColor: Got = Hex(Css.Color); break;
      case wBackground: Got = Hex(Css.Background->Color); break;
      case wFontSize: Got = TRecordingContainer::Num(Css.GetFontSize()); break;
      case wFontFamily: Got = Css.FontFamily; break;
      // List style and alignment are stored as indexes into the property's keyword list, so they
      // are compared by name and not by number.
      case wListStyle: Got = Keyword(bsid_list_style_type, Css.ListStyleType); break;
      case wTextAlign: Got = Keyword(bsid_text_align, Css.TextAlign); break;
      case wHeight: Got = Length(Css.Height); break;
      case wWidth: Got = Length(Css.Width); break;
      // Builds "top-style bottom-style top/bottom height": a plain rule reads "inset inset 1/1
      // auto", with both borders 1px wide and no height set.
      case wHr: {
        const TBriselCssBorders& B = Css.Borders;
        Got = BorderStyle(B.Top.Style) + " " + BorderStyle(B.Bottom.Style) + " " +
              TRecordingContainer::Num(B.Top.Width.Val()) + "/" + TRecordingContainer::Num(B.Bottom.Width.Val()) +
              " " + Length(Css.Height);
        // The two colours are added only when the background is visible. The color attribute fills
        // border and background alike, and an empty one counts as absent, so that row has no
        // colours at the end.
        if (Css.Background->Color.A != 0) Got += " " + Hex(B.Top.Color) + " " + Hex(Css.Background->Color);
        break;
      }
    }
    EXPECT_EQ(Got, Row.Expected);
  }
}

// The hints are declared again at every restyle, at their place in the cascade.
TEST(BriselStructuralElements, HintsSurviveRebuilds) {
  TPageContainer Container;
  const auto Doc = Build(
      "<!DOCTYPE html><body bgcolor=00ff00><font id=f size=5 color=red>x</font>"
      "<hr id=h size=1 noshade><style>font { color: blue }</style>",
      &Container);
  // The first round sees the freshly built page, the second and third see it after one and two
  // rebuilds, with the same expectations each time.
  for (int Round = 0; Round < 3; ++Round) {
    SCOPED_TRACE(Round);
    const TBriselElement* F = ById(*Doc, "f");
    EXPECT_EQ(Hex(F->Css().Color), "#0000ff");  // the page's rule beats the hint
    // The page's rule sets only the colour, so the size hint beside it still applies: size 5 is
    // x-large, 24px.
    EXPECT_EQ(F->Css().GetFontSize(), 24);
    // The body is reached as the root's last child, since it has no id in this page.
    EXPECT_EQ(Hex(Doc->Root()->Children().back()->Css().Background->Color), "#00ff00");
    // At size 1 with noshade the bottom border is taken away, so a width of 0 shows that the hint
    // was applied again.
    EXPECT_EQ(ById(*Doc, "h")->Css().Borders.Bottom.Width.Val(), 0);
    Doc->Rebuild();
  }
}

TEST(BriselStructuralElements, BodyOverflowGoesToTheViewport) {
  struct TRow {
    const char* Html;
    const char* Body;  // body's Overflow / OverflowX as keyword indexes
    const char* Why;
  } Rows[] = {
      {"<html><body style='overflow: hidden'>", "0/0", "under a visible root the body shows its overflow"},
      {"<html><body style='overflow: scroll'>", "0/0", "a scrolling body would scroll inside the view"},
      {"<html><body style='overflow-x: hidden'>", "0/0", "one direction is enough"},
      {"<html style='overflow: hidden'><body style='overflow: auto'>", "3/3", "the root keeps its own"},
      {"<html><body>", "0/0", "nothing declared"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TPageContainer Container;
    const auto Doc = Build(std::string("<!DOCTYPE html>") + Row.Html + "<p>x", &Container);
    // The body comes after the head and is therefore the root's last child. The assertion that
    // follows guards this assumption.
    const TBriselElement* Body = Doc->Root()->Children().back();
    ASSERT_TRUE(Body->IsBody());
    // Index 0 is visible: the body has given its own overflow away. In the row where the root
    // declares hidden, the body keeps auto, index 3, in both directions.
    EXPECT_EQ(std::to_string(Body->Css().Overflow) + "/" + std::to_string(Body->Css().OverflowX), Row.Body);
  }
  // Without a parent nothing is propagated.
  TPageContainer Container;
  TBriselDocument Doc(&Container);
  TBriselElement* Body = Doc.CreateElement("body", nullptr);
  Body->SetAttr("style", "overflow: hidden");
  // The element was made by hand and belongs to no tree, so its styles have to be computed
  // explicitly before they can be read.
  Body->ComputeStyles(true);
  // Nonzero means that the declared hidden stayed on the body, as there is no root to take it
  // over.
  EXPECT_NE(Body->Css().Overflow, 0);
}

TEST(BriselStructuralElements, ListsNumberFromStart) {
  struct TRow {
    const char* Html;
    const char* Markers;  // the items' list_index attributes
  } Rows[] = {
      {"<ol><li>a<li>b<li>c</ol>", "1 2 3"},
      {"<ol start=5><li>a<li>b</ol>", "5 6"},
      {"<ol start=-2><li>a<li>b<li>c</ol>", "-2 -1 0"},
      {"<ol start=x><li>a<li>b</ol>", "1 2"},
      // reversed is not read: items count up from start.
      {"<ol reversed start=3><li>a<li>b</ol>", "3 4"},
      {"<ol type=i start=4><li>a</ol>", "4"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Html);
    TPageContainer Container;
    const auto Doc = Build(std::string("<!DOCTYPE html><body>") + Row.Html, &Container);
    Doc->Render(800);
    std::string Markers;
    // The markers are read back from the list_index attribute of the items. An item without one
    // shows as "?", so a missed item is not overlooked.
    for (const auto& E : Doc->Elements())
      if (E->GetTagName() == "li") Markers += (Markers.empty() ? "" : " ") + E->GetAttr("list_index", "?");
    EXPECT_EQ(Markers, Row.Markers);
  }
  // Roman markers are drawn with the type the attribute gave.
  TPageContainer Container;
  const auto Doc = Build("<!DOCTYPE html><body><ol type=I start=4><li id=i>a</ol>", &Container);
  auto* Item = static_cast<TBriselHtmlTag*>(ById(*Doc, "i"));
  EXPECT_EQ(Item->GetListMarkerText(4), "IV");
}

TEST(BriselStructuralElements, LinkedStyleSheets) {
  struct TRow {
    const char* Link;
    const char* Events;  // what the container saw
    const char* Sheet;   // the page's sheet from the link: base url and media; "" for none
  } Rows[] = {
      {"<link rel=stylesheet href=good.css media=print>", "import good.css", "http://h.test/css/ print"},
      {"<link rel=Stylesheet href=good.css>", "import good.css", "http://h.test/css/ "},
      {"<link rel=STYLESHEET href=good.css media='(min-width: 10px)'>", "import good.css",
       "http://h.test/css/ (min-width: 10px)"},
      {"<link rel=icon href=good.css>", "link good.css", ""},
      {"<link rel='stylesheet alternate' href=good.css>", "link good.css", ""},
      {"<link rel=stylesheet href=missing.css>", "import missing.css,link missing.css", ""},
      {"<link rel=stylesheet href=empty.css>", "import empty.css,link empty.css", ""},
      {"<link rel=stylesheet>", "link ", ""},
      {"<link href=good.css>", "link good.css", ""},
  };
  // Only a rel that equals stylesheet, in any letter case, leads to an import; "stylesheet
  // alternate" as a whole does not match. A link that yields no sheet is passed to the container's
  // Link instead, and without an href no import is even asked for.
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Link);
    TPageContainer Container;
    Container.Sheets["good.css"] = {"p { color: red }", "http://h.test/css/"};
    // Has a base address but no text. It must end like the missing sheet: imported, then reported
    // as a link, with nothing added to the page.
    Container.Sheets["empty.css"] = {"", "http://h.test/css/"};
    const auto Doc = Build(std::string("<!DOCTYPE html><head>") + Row.Link + "</head><body><p id=p>x", &Container);
    std::string Events;
    // Captions are left out, so the expected column lists only imports and links, joined by
    // commas.
    for (const std::string& E : Container.Events)
      if (!E.starts_with("caption")) Events += (Events.empty() ? "" : ",") + E;
    EXPECT_EQ(Events, Row.Events);
    std::string Sheet;
    for (const TBriselCssText& Css : Doc->CssTexts()) {
      EXPECT_EQ(Css.Text, "p { color: red }");
      // Without a media attribute the text ends in the separating space, which is why one expected
      // value has a space at its end.
      Sheet = Css.BaseUrl + " " + Css.Media;
    }
    EXPECT_EQ(Sheet, Row.Sheet);
    // The loop above keeps only the last sheet it saw, so a second one with the same content would
    // go unnoticed without this count.
    EXPECT_LE(Doc->CssTexts().size(), 1u);
  }
}

// Style and link sheets join the page's sheets in document order, each once: a rebuild neither
// imports again nor adds a sheet twice.
TEST(BriselStructuralElements, PageSheetsInDocumentOrderOnce) {
  TPageContainer Container;
  // The three sheets overlap on purpose: each sets a colour, but only the first two set a margin.
  // The values on the paragraph then tell which sheet came last for each property.
  Container.Sheets["one.css"] = {"p { color: red; margin-left: 1px }", ""};
  Container.Sheets["two.css"] = {"p { color: green }", ""};
  const auto Doc = Build(
      "<!DOCTYPE html><head><link rel=stylesheet href=one.css><style>p { color: blue; margin-left: 2px }</style>"
      "<link rel=stylesheet href=two.css></head><body><p id=p>x</p><script>p { color: black }</script>",
      &Container);
  // Three, not four: the script holds text that looks like a rule, but it does not become a sheet.
  // The assertion also protects the indexing below.
  ASSERT_EQ(Doc->CssTexts().size(), 3u);
  EXPECT_EQ(Doc->CssTexts()[0].Text, "p { color: red; margin-left: 1px }");
  EXPECT_EQ(Doc->CssTexts()[1].Text, "p { color: blue; margin-left: 2px }");
  EXPECT_EQ(Doc->CssTexts()[2].Text, "p { color: green }");
  for (int Round = 0; Round < 2; ++Round) {
    const TBriselElement* P = ById(*Doc, "p");
    // Green can only come from the last link, and the margin of 2 only from the style element,
    // which has to sit between the two links to win over the first and lose to the second.
    EXPECT_EQ(Hex(P->Css().Color), "#008000");
    EXPECT_EQ(P->Css().Margins.Left.Val(), 2);
    Doc->Rebuild();
  }
  EXPECT_EQ(Doc->CssTexts().size(), 3u);
  // The count is taken after two rebuilds and is still one import for each of the two links.
  EXPECT_EQ(std::count_if(Container.Events.begin(), Container.Events.end(),
                          [](const std::string& S) { return S.starts_with("import"); }),
            2);
}

TEST(BriselStructuralElements, StyleScriptAndCommentMakeNoBox) {
  TPageContainer Container;
  const auto Doc = Build(
      "<!DOCTYPE html><body><p id=p>a<!-- note -->b<script id=s>if (a < b) x();</script>"
      "<style media=PRINT>p { color: red }</style><style></style></p>",
      &Container);
  const TBriselElement* P = ById(*Doc, "p");
  // The six children are the text a, the comment, the text b, the script and the two style
  // elements, so the comment is at index 1 and the script at index 3.
  ASSERT_EQ(P->Children().size(), 6u);
  const auto* Comment = dynamic_cast<const TBriselElComment*>(P->Children()[1]);
  const auto* Script = dynamic_cast<const TBriselElScript*>(P->Children()[3]);
  ASSERT_NE(Comment, nullptr);
  ASSERT_NE(Script, nullptr);
  EXPECT_EQ(Comment->Text, " note ");
  // The content of a script is taken raw: the < does not start a tag, and the text is kept in the
  // element itself instead of in child nodes.
  EXPECT_EQ(Script->Text, "if (a < b) x();");
  EXPECT_TRUE(Script->Children().empty());
  EXPECT_EQ(Script->GetTag(), bsid_script);
  // The media list is kept as written; an empty style adds nothing.
  ASSERT_EQ(Doc->CssTexts().size(), 1u);
  EXPECT_EQ(Doc->CssTexts()[0].Media, "PRINT");
  // Only the two words have boxes inside the paragraph.
  Doc->Render(800);
  const TBriselRenderItem* Box = P->GetRenderItem();
  ASSERT_NE(Box, nullptr);
  int Boxes = 0;
  // Counts boxes whose element is a direct child of the paragraph. Boxes without an element are
  // not counted but are still entered, since a word's box may lie below one. A std::function is
  // used because the lambda calls itself.
  std::function<void(const TBriselRenderItem*)> Count = [&](const TBriselRenderItem* Item) {
    for (const auto& Child : Item->Children) {
      if (Child->Element && Child->Element->Parent() == P) ++Boxes;
      Count(Child.get());
    }
  };
  Count(Box);
  EXPECT_EQ(Boxes, 2);
  EXPECT_EQ(Comment->GetRenderItem(), nullptr);
  EXPECT_EQ(Script->GetRenderItem(), nullptr);

  // A script accepts any child and keeps only its text.
  TBriselDocument Bare(nullptr);
  auto* S = static_cast<TBriselElScript*>(Bare.CreateElement("script", nullptr));
  // The document takes ownership of the new element and hands back a plain pointer, which the test
  // goes on using after the append.
  TBriselElement* Text = Bare.RegisterElement(std::make_unique<TBriselElText>("one", &Bare));
  EXPECT_TRUE(S->AppendChild(Text));
  // A null child is accepted with the same answer as a real one and leaves the text unchanged.
  EXPECT_TRUE(S->AppendChild(nullptr));
  EXPECT_EQ(S->Text, "one");
  // The script copied the text and did not adopt the node, so the node still has no parent.
  EXPECT_EQ(Text->Parent(), nullptr);

  // The style element reads its media attribute in any letter case of the name, and nothing else.
  auto* Style = static_cast<TBriselElStyle*>(Bare.CreateElement("style", nullptr));
  Style->SetAttr("MEDIA", "screen");
  Style->SetAttr("type", "text/css");
  EXPECT_EQ(Style->Media, "screen");
  // The default comes back, so the type attribute was not stored by the style element.
  EXPECT_EQ(Style->GetAttr("type", "none"), "none");
}

TEST(BriselStructuralElements, TitleAndBaseTellTheContainer) {
  struct TRow {
    const char* Head;
    const char* Events;
  } Rows[] = {
      {"<title>Status <b>page</b></title>", "caption Status <b>page</b>"},  // title text is not markup
      {"<title></title>", "caption "},
      {"<base href='http://h.test/dir/'>", "base http://h.test/dir/"},
      {"<base href=''><base>", ""},
      {"<base href=a/><base href=b/>", "base a/,base b/"},
  };
  // An empty title is still announced, as "caption " with nothing after it, whereas a base without
  // an address is not. With two base elements both are told, in document order.
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Head);
    TPageContainer Container;
    const auto Doc = Build(std::string("<!DOCTYPE html><head>") + Row.Head + "</head><body>x", &Container);
    std::string Events;
    for (const std::string& E : Container.Events) Events += (Events.empty() ? "" : ",") + E;
    EXPECT_EQ(Events, Row.Events);
    // Told once in the document's life.
    const size_t Told = Container.Events.size();
    Doc->Rebuild();
    // The rebuild must not announce titles or base addresses again, so the number of events stays
    // where it was after the build.
    EXPECT_EQ(Container.Events.size(), Told);
  }
  // Without a container nothing is told and nothing breaks.
  const auto Doc = Build("<!DOCTYPE html><title>t</title><base href=x/><link rel=stylesheet href=s.css>", nullptr);
  // With a null container the title element still exists in the document, while the linked sheet
  // cannot be fetched and the list of sheets stays empty.
  EXPECT_NE(Doc->Title(), nullptr);
  EXPECT_TRUE(Doc->CssTexts().empty());
}

// The view's own container only reads style sheets from inside its base folder, whatever a base
// element says; without a folder it reads none.
TEST(BriselStructuralElements, LinkedSheetsStayInsideTheBaseFolder) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test runs that overlap from sharing, or removing, each
  // other's folder.
  const fs::path Root = fs::temp_directory_path() / ("brisel_link_" + std::to_string(::getpid()));
  fs::create_directories(Root / "site");
  fs::create_directories(Root / "outside");
  // The stream is a temporary that closes at the end of the statement, so the content is on disk
  // before a container reads it.
  std::ofstream(Root / "site" / "s.css") << "p { color: red }";
  std::ofstream(Root / "outside" / "x.css") << "p { color: green }";

  struct TRow {
    bool WithFolder;
    std::string Head;
    // The colour tells what was read: red for the sheet inside the folder and black for none. A
    // sheet taken from the outside folder would show as #008000.
    const char* Color;
  } Rows[] = {
      {true, "<link rel=stylesheet href=s.css>", "#ff0000"},
      {false, "<link rel=stylesheet href=s.css>", "#000000"},
      {true, "<link rel=stylesheet href=../outside/x.css>", "#000000"},
      {true, "<base href='" + (Root / "outside").string() + "'><link rel=stylesheet href=x.css>", "#000000"},
      {true, "<link rel=stylesheet href='" + (Root / "outside" / "x.css").string() + "'>", "#000000"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Head);
    TBriselNativeContainer Container(nullptr);
    // Without this call the container has no folder to read from, and even the plain s.css must
    // not load.
    if (Row.WithFolder) Container.SetBaseFolder((Root / "site").string());
    const auto Doc = Build("<!DOCTYPE html><head>" + Row.Head + "</head><body><p id=p>x", &Container);
    EXPECT_EQ(Hex(ById(*Doc, "p")->Css().Color), Row.Color);
  }
  // The checks in the loop are EXPECTs, which do not leave the function, so a wrong colour still
  // lets the folder be removed.
  fs::remove_all(Root);
}

TEST(BriselStructuralElements, AnchorsAreLinksAndReportClicks) {
  TPageContainer Container;
  const auto Doc = Build(
      "<!DOCTYPE html><body id=b><p id=p><a id=a href='next.html#top'><span id=s>go</span></a>"
      "<a id=n name=here>plain</a></p>",
      &Container);
  auto* A = static_cast<TBriselHtmlTag*>(ById(*Doc, "a"));
  auto* N = static_cast<TBriselHtmlTag*>(ById(*Doc, "n"));
  // A link matches :link and so takes the user-agent link colour; an anchor without href does not.
  EXPECT_TRUE(A->HasPseudoClass(bsid_link));
  EXPECT_EQ(Hex(A->Css().Color), "#0000ff");
  EXPECT_EQ(A->Css().TextDecorationLine, 1);
  // The second anchor has a name but no href, so it is no link and its text keeps the ordinary
  // black.
  EXPECT_FALSE(N->HasPseudoClass(bsid_link));
  EXPECT_EQ(Hex(N->Css().Color), "#000000");
  Doc->Rebuild();
  EXPECT_TRUE(A->HasPseudoClass(bsid_link));
  // Exactly one entry after the rebuild: the element survives it, and adding the class again at
  // each restyle would make the list grow.
  EXPECT_EQ(std::count(A->PseudoClasses().begin(), A->PseudoClasses().end(), bsid_link), 1);

  struct TRow {
    const char* Clicked;
    const char* Consumes;  // the element whose click the container consumes, "" for none
    const char* Anchors;
    const char* Reached;  // elements whose click the container was asked about, in order
  } Rows[] = {
      {"s", "", "anchor next.html#top a", "s a p b"},
      {"a", "", "anchor next.html#top a", "a p b"},
      {"s", "s", "", "s"},
      {"s", "a", "anchor next.html#top a", "s a"},  // reported before the container is asked
      {"n", "", "", "n p b"},
  };
  // A click climbs from the clicked element towards the body until the container consumes it. For
  // s, the span is asked first, then the anchor reports its address and is asked, then p and b. If
  // the span consumes the click, the anchor does not see it and nothing is reported. The anchor
  // without href takes part in the climb but reports nothing.
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(std::string(Row.Clicked) + " consumes " + Row.Consumes);
    // One container and one document serve all the rows, so these three lists have to be emptied
    // before each click.
    Container.Events.clear();
    Container.Clicked.clear();
    Container.ConsumeClicksOf.clear();
    if (*Row.Consumes) Container.ConsumeClicksOf.push_back(ById(*Doc, Row.Consumes));
    ById(*Doc, Row.Clicked)->OnClick();
    std::string Anchors, Reached;
    for (const std::string& E : Container.Events) Anchors += (Anchors.empty() ? "" : ",") + E;
    // An element without an id would add a bare space, so the expected text also proves that the
    // climb ends at the body.
    for (const TBriselElement* E : Container.Clicked) Reached += (Reached.empty() ? "" : " ") + E->GetAttr("id", "");
    EXPECT_EQ(Anchors, Row.Anchors);
    EXPECT_EQ(Reached, Row.Reached);
  }
}

namespace {

// The display of every child of the details element with id d: tag or "text", and "-" for none.
std::string ShownChildren(const TBriselDocument& Doc) {
  std::string Out;
  for (const TBriselElement* Child : Doc.GetElementById("d")->Children()) {
    // White space between the tags forms children of its own, which would only clutter the
    // expected text.
    if (Child->IsSpace()) continue;
    const std::string Name = Child->IsText() ? "text" : Child->GetTagName();
    Out += (Out.empty() ? "" : " ") + Name + (Child->Css().Display == cdNone ? "-" : "+");
  }
  return Out;
}

}  // namespace

TEST(BriselStructuralElements, DetailsOpenAndCloseThroughTheirSummary) {
  TPageContainer Container;
  const auto Doc = Build(
      "<!DOCTYPE html><style>p { margin: 0 }</style><body><details id=d><summary id=s>Sum</summary>Body "
      "<p id=p>para</p><summary id=s2>Second</summary></details><p id=after>after</p>",
      &Container);
  // The dynamic_cast checks the class as well as fetching the element; the cast gives null for
  // another type and the assertion stops the test.
  auto* D = dynamic_cast<TBriselElDetails*>(ById(*Doc, "d"));
  ASSERT_NE(D, nullptr);
  int Changes = 0;
  Doc->OnChange = [&](TBriselDocument*) { ++Changes; };
  Doc->Render(800);
  // The position of the paragraph below while the widget is closed, kept as the baseline for the
  // layouts after each click.
  const float ClosedTop = ById(*Doc, "after")->GetRenderItem()->Pos.Y;
  EXPECT_FALSE(D->Open);
  // Both summaries stay visible while closed, also the one that is not the first child; the loose
  // text and the paragraph are hidden.
  EXPECT_EQ(ShownChildren(*Doc), "summary+ text- p- summary+");
  EXPECT_EQ(ById(*Doc, "p")->GetRenderItem(), nullptr);

  // Each click on a summary toggles, keeps the attribute in step and rebuilds the document.
  const char* States[] = {"summary+ text+ p+ summary+", "summary+ text- p- summary+", "summary+ text+ p+ summary+"};
  for (int Click = 0; Click < 3; ++Click) {
    SCOPED_TRACE(Click);
    Container.Clicked.clear();
    // The third click goes to the second summary, which toggles the widget just like the first.
    ById(*Doc, Click == 2 ? "s2" : "s")->OnClick();
    // The widget starts closed, so the clicks leave it open, closed and open again.
    const bool Open = Click != 1;
    EXPECT_EQ(D->Open, Open);
    EXPECT_EQ(D->HasAttr("open"), Open);
    // When open, the attribute is there with an empty value; when closed, it is removed and not
    // merely emptied. Hence the default text, which tells the two apart.
    EXPECT_EQ(D->GetAttr("open", "absent"), Open ? "" : "absent");
    EXPECT_EQ(Changes, Click + 1);
    EXPECT_EQ(ShownChildren(*Doc), States[Click]);
    EXPECT_TRUE(Container.Clicked.empty()) << "a toggle goes no further";
    // The toggle rebuilt the document, so the position is read only after a new layout, through an
    // item looked up again.
    Doc->Render(800);
    const float AfterTop = ById(*Doc, "after")->GetRenderItem()->Pos.Y;
    if (Open) {
      EXPECT_GT(AfterTop, ClosedTop);
    } else {
      // Exact equality is meant: closing has to restore the very layout measured before the first
      // click.
      EXPECT_EQ(AfterTop, ClosedTop);
    }
  }

  // Opened from the start by the attribute; a summary elsewhere is an ordinary element.
  const auto OpenDoc = Build(
      "<!DOCTYPE html><body id=b><details id=d open=no>text<div id=v><summary id=s>in div</summary></div>"
      "</details><summary id=t>alone</summary>",
      &Container);
  // The presence of the attribute decides, not its value, so open=no opens the widget too.
  EXPECT_TRUE(dynamic_cast<TBriselElDetails*>(ById(*OpenDoc, "d"))->Open);
  EXPECT_EQ(ShownChildren(*OpenDoc), "text+ div+");
  for (const char* Id : {"s", "t"}) {
    SCOPED_TRACE(Id);
    Container.Clicked.clear();
    // One summary sits in a div inside the widget, the other outside it. Neither is a direct child
    // of the details element, so the click changes nothing there.
    ById(*OpenDoc, Id)->OnClick();
    EXPECT_TRUE(dynamic_cast<TBriselElDetails*>(ById(*OpenDoc, "d"))->Open);
    // At least two, because an ordinary click is offered to the element itself and then passed on
    // to its ancestors.
    EXPECT_GE(Container.Clicked.size(), 2u);
    EXPECT_EQ(Container.Clicked.front(), ById(*OpenDoc, Id));
  }
}

// A click on the summary's marker reaches the summary through the marker, a generated element
// that the rebuild after the toggle frees and makes again: the click must not touch it afterwards.
TEST(BriselStructuralElements, ClickOnTheSummaryMarkerSurvivesTheRebuild) {
  const TFactoryGuard Guard(&MakeGenerated);
  TPageContainer Container;
  const auto Doc =
      Build("<!DOCTYPE html><body><details id=d><summary id=s>Sum</summary>text</details>", &Container);
  auto* Summary = static_cast<TBriselHtmlTag*>(ById(*Doc, "s"));
  auto* Details = static_cast<TBriselElDetails*>(ById(*Doc, "d"));
  for (int Click = 0; Click < 2; ++Click) {
    SCOPED_TRACE(Click);
    // Fetched anew in each round, since the toggle of the round before replaced the marker.
    TBriselElement* Marker = Summary->GetElementBefore(false);
    ASSERT_NE(Marker, nullptr);
    Marker->OnLButtonDown();
    // After this call Marker points to an element that the rebuild has freed, so the lines below
    // ask the summary for its marker again and leave the old pointer alone.
    Marker->OnLButtonUp(true);
    // The first click opens the widget and the second closes it, so one press and release toggles
    // it exactly once.
    EXPECT_EQ(Details->Open, Click == 0);
    EXPECT_NE(Summary->GetElementBefore(false), nullptr) << "the rebuild made a new marker";
    // Pressing the button marks the elements as active. The release has to clear that on the
    // summary even though the marker it started from is gone.
    EXPECT_FALSE(Summary->HasPseudoClass(bsid_active));
  }
}

TEST(BriselStructuralElements, ClosedDetailsHideChildrenAddedByRestyle) {
  // The hiding also holds for a child that a pseudo-class change restyles.
  TPageContainer Container;
  const auto Doc = Build(
      "<!DOCTYPE html><style>p:hover { color: red }</style><body><details id=d><summary>s</summary>"
      "<p id=p>x</p></details>",
      &Container);
  TBriselElement* P = ById(*Doc, "p");
  EXPECT_EQ(P->Css().Display, cdNone);
  // Hovering changes which rules match the paragraph, and FindStylesChanges then restyles it. Its
  // ordinary display would return here if the hiding were applied only when the details element
  // itself is styled.
  P->OnMouseOver();
  // Receives the areas to repaint. The call needs it, but its content does not matter here.
  std::vector<TBriselPosition> Redraw;
  Doc->Root()->FindStylesChanges(Redraw);
  EXPECT_EQ(P->Css().Display, cdNone);
}

TEST(BriselHtmlTagText, GetTextSetTextContentAndContentSize) {
  TPageContainer Container;
  const auto Doc = Build("<!DOCTYPE html><body><div id=d>one <b>two<!--c--></b> <i>three</i></div>", &Container);
  auto* D = static_cast<TBriselHtmlTag*>(ById(*Doc, "d"));
  // The text of the comment counts as well, hence the c directly after two.
  EXPECT_EQ(D->GetTextContent(), "one twoc three");
  std::string Appended = ">";
  D->GetText(Appended);
  // GetText appends to what the string already holds, so the > in front has to survive.
  EXPECT_EQ(Appended, ">one twoc three");

  // Replacing the text frees the old subtree and leaves one text node; the boxes of the laid
  // out page go with it and the next layout makes them again.
  const size_t Before = Doc->Elements().size();
  Doc->Render(400);
  ASSERT_NE(Doc->RootRender(), nullptr);
  D->SetTextContent("new text");
  ASSERT_EQ(D->Children().size(), 1u);
  EXPECT_TRUE(D->Children()[0]->IsText());
  EXPECT_EQ(D->Children()[0]->Parent(), D);
  EXPECT_EQ(D->GetTextContent(), "new text");
  // The eight freed nodes are the word one, a space, b, two, the comment, another space, i and
  // three. Words and spaces are separate nodes when parsed, but SetTextContent makes a single one
  // of "new text".
  EXPECT_EQ(Doc->Elements().size(), Before - 8 + 1);
  Doc->Render(400);
  ASSERT_NE(Doc->RootRender(), nullptr);
  ASSERT_NE(D->GetRenderItem(), nullptr);
  EXPECT_GT(D->GetRenderItem()->Pos.Height, 0) << "the new text is laid out";
  // Nothing is checked on the output; the call has to get through the new boxes without reading an
  // element that was freed.
  Doc->Draw(0, 0, 0, nullptr);
  D->SetTextContent("");
  EXPECT_TRUE(D->Children().empty());
  // Empty text creates no node at all, so one element fewer remains than after the first
  // replacement.
  EXPECT_EQ(Doc->Elements().size(), Before - 8);

  // Children dropped from a laid-out page take the page's boxes with them: the next layout and
  // paint build new ones instead of reading the freed elements.
  auto* Body = static_cast<TBriselHtmlTag*>(D->Parent());
  Doc->Render(400);
  ASSERT_NE(Doc->RootRender(), nullptr);
  // Frees the div along with the rest of the body's content, so D must not be used from here on.
  Body->ClearRecursive();
  // The boxes are dropped at once and not at the next layout, because they point to elements that
  // no longer exist.
  EXPECT_EQ(Doc->RootRender(), nullptr);
  Doc->Render(400);
  ASSERT_NE(Doc->RootRender(), nullptr);
  Doc->Draw(0, 0, 0, nullptr);

  struct TRow {
    const char* Display;
    float Width;
  } Rows[] = {{"block", 300}, {"inline", 0}, {"inline-block", 0}, {"list-item", 0}, {"flex", 0}};
  // Only a block takes the whole width it is offered, here 300. The other display values report 0,
  // and so do list-item and flex, although they too fill a line in normal layout.
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Display);
    const auto Page = Build(std::string("<!DOCTYPE html><body><span id=e style='display: ") + Row.Display +
                                "'>x</span>",
                            &Container);
    // The odd starting values make sure that both fields are really written: a height left alone
    // would still read 88.
    TBriselSize Size{77, 88};
    ById(*Page, "e")->GetContentSize(Size, 300);
    EXPECT_EQ(Size.Width, Row.Width);
    EXPECT_EQ(Size.Height, 0);
  }
}
