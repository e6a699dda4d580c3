// Small element trees for the element, registry and selector tests: HTML elements built by tag,
// text runs and comments as the concrete element classes will make them, all registered with a
// document that owns them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.CssParser.h"
#include "brisel/source/htmlview/Brisel.CssSelector.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.HtmlTag.h"

// A run of text: display inline-text, no tag.
class TTestTextRun : public TBriselElement {
 public:
  TTestTextRun(TBriselDocument* Document, std::string AText) : TBriselElement(Document), Text(std::move(AText)) {
    CssW().Display = cdInlineText;
  }
  void GetText(std::string& Out) override { Out += Text; }
  bool IsText() const override { return true; }
  std::string Text;
};

class TTestComment : public TBriselElement {
 public:
  using TBriselElement::TBriselElement;
  bool IsComment() const override { return true; }
};

// A document whose elements are made and registered in one call.
class TTestTree {
 public:
  explicit TTestTree(TBriselContainer* Container = nullptr) : Doc(Container) {}

  // Attributes are name/value pairs; the element is appended to Parent when given.
  TBriselHtmlTag* Tag(TBriselElement* Parent, std::string_view Name,
                      std::vector<std::pair<std::string, std::string>> Attributes = {}) {
    auto* E = static_cast<TBriselHtmlTag*>(Doc.RegisterElement(std::make_unique<TBriselHtmlTag>(&Doc)));
    E->SetTagName(Name);
    for (const auto& [Key, Value] : Attributes) E->SetAttr(Key, Value);
    if (Parent) Parent->AppendChild(E);
    return E;
  }
  TTestTextRun* Text(TBriselElement* Parent, std::string Content) {
    auto* E = static_cast<TTestTextRun*>(Doc.RegisterElement(std::make_unique<TTestTextRun>(&Doc, Content)));
    Parent->AppendChild(E);
    return E;
  }
  TTestComment* Comment(TBriselElement* Parent) {
    auto* E = static_cast<TTestComment*>(Doc.RegisterElement(std::make_unique<TTestComment>(&Doc)));
    Parent->AppendChild(E);
    return E;
  }
  // A generated ::before (Before) or ::after element, linked as the cascade links it.
  TBriselHtmlTag* Generated(TBriselElement* Parent, bool Before) {
    TBriselHtmlTag* E = Tag(nullptr, BriselStr(Before ? bsid__tag_before : bsid__tag_after));
    if (Before && !Parent->Children().empty())
      Parent->InsertBefore(E, Parent->Children().front());
    else
      Parent->AppendChild(E);
    return E;
  }

  TBriselDocument Doc;
};

// One complex selector parsed from text (the first of a list), kept alive by the caller.
inline TBriselCssSelectorList ParseSelectors(std::string_view Text,
                                             TBriselDocumentMode Mode = TBriselDocumentMode::dmNoQuirks) {
  const auto Tokens = BriselCssNormalizeStr(std::string(Text), cssNormComponentize);
  auto List = BriselParseSelectorList(Tokens, 0, Mode);
  for (auto& S : List) S->CalcSpecificity();
  return List;
}

// A factory for generated elements, as the generated-content unit installs one; the previous
// factory is back when the guard goes.
class TFactoryGuard {
 public:
  explicit TFactoryGuard(TBriselCreateBeforeAfterFunc Func) : FSaved(BriselCreateBeforeAfterFunc) {
    BriselCreateBeforeAfterFunc = Func;
  }
  ~TFactoryGuard() { BriselCreateBeforeAfterFunc = FSaved; }
  TFactoryGuard(const TFactoryGuard&) = delete;
  TFactoryGuard& operator=(const TFactoryGuard&) = delete;

 private:
  TBriselCreateBeforeAfterFunc FSaved;
};

// Generated elements as plain HTML elements carrying the ::before / ::after tag.
inline TBriselElement* MakeGenerated(TBriselDocument* Doc, bool Before) {
  auto E = std::make_unique<TBriselHtmlTag>(Doc);
  E->SetTagName(BriselStr(Before ? bsid__tag_before : bsid__tag_after));
  return Doc->RegisterElement(std::move(E));
}
