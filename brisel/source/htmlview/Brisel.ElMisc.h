// Element classes that give particular tags their own behaviour: the style element, which hands
// its CSS text to the document, and comments, which keep their text and make no box.
// Tags without a class of their own here are plain TBriselHtmlTag elements. Main thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "brisel/source/htmlview/Brisel.Element.h"

// A style element: its text children are kept apart (it has no children in the tree and never
// makes a box); taking its attributes (once in its life) adds its CSS text to the document's
// page sheets.
class TBriselElStyle : public TBriselElement {
 public:
  using TBriselElement::TBriselElement;

  // Takes text nodes only.
  bool AppendChild(TBriselElement* Child) override;
  int32_t GetTag() const override;
  std::string GetTagName() const override { return "style"; }
  // Keeps the media attribute (any letter case of its name).
  void SetAttr(std::string_view Name, std::string_view Value) override;
  void ComputeStyles(bool Recursive) override;
  void TakeAttributes() override;

  TBriselElementList TextChildren;  // not owned
  std::string Media;
};

class TBriselElComment : public TBriselElement {
 public:
  using TBriselElement::TBriselElement;

  // Repeated calls accumulate.
  void SetData(std::string_view AText) override { Text += AText; }
  void GetText(std::string& S) override { S += Text; }
  bool IsComment() const override { return true; }

  std::string Text;
};
