// Element classes that give particular tags their own behaviour: presentational attributes that
// become declared values (body, div, p, font, ol, ul, hr), document-level elements that talk to
// the document or the container (link, title, base, style, script), the line break and comments.
// Links (a) are in Brisel.ElAnchor, the disclosure widget in Brisel.ElDetails; tags without a
// class of their own are plain TBriselHtmlTag elements. Every hint is a normal declaration of the
// element's hint stage, added again at every restyle; what an element hands to the document or
// the container (a style sheet, the caption, the base address) it hands over once in its life.
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.HtmlTag.h"

// The element of a structural or presentational tag (br, p, link, title, a, base, body, hr,
// div, script, font, ol, ul, details, summary; names compared exactly, as the parser lowers
// them), or none for any other tag. A title is made only while InNestedTitle is false: a second
// title, or one inside svg, is an ordinary element.
std::unique_ptr<TBriselElement> BriselCreateStructuralElement(std::string_view TagName, bool InNestedTitle,
                                                              TBriselDocument* Document);

// body: bgcolor and text as colours; an overflow of its own goes to the viewport, not the body.
class TBriselElBody : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;

  // When the root's overflow is visible the body's overflow belongs to the viewport, so the
  // body itself computes visible in both directions.
  void ComputeStyles(bool Recursive) override;
  bool IsBody() const override { return true; }
  void AddPresentationalHints() override;
};

// br: the line layout ends the line here.
class TBriselElBreak : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;

  bool IsBreak() const override { return true; }
};

// div and p: align as text-align.
class TBriselElDiv : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;

  void AddPresentationalHints() override;
};

class TBriselElPara : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;

  void AddPresentationalHints() override;
};

// font: color, face and the legacy size 1 to 7 (or relative to 3 with a sign).
class TBriselElFont : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;

  void AddPresentationalHints() override;
};

// The font-size keyword of a font element's size attribute: x-small for 1 and less, xx-large for
// 6 and more; "+N" and "-N" count from 3; text that is no integer counts as 3 (0 after a sign).
std::string_view BriselFontSizeKeyword(std::string_view Size);

// link: a style sheet link imports its sheet through the container; any other link is reported
// to the container.
class TBriselElLink : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;

  void TakeAttributes() override;
};

// The document's title: its text becomes the container's caption. Only the first title outside
// an svg subtree gets this class.
class TBriselElTitle : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;

  void TakeAttributes() override;
};

// ol: type as the list style (exact letter case) and align. The start attribute is read by the
// block layout when it numbers the items.
class TBriselElOl : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;

  void AddPresentationalHints() override;
};

// ul: type as the list style (disc, circle, square in any letter case) and align.
class TBriselElUl : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;

  void AddPresentationalHints() override;
};

// hr: color, noshade, size and width.
class TBriselElHr : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;

  void AddPresentationalHints() override;
};

// base: href becomes the container's base address.
class TBriselElBase : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;

  void TakeAttributes() override;
};

// A script is never run: it collects its source text, keeps no children and makes no box.
class TBriselElScript : public TBriselElement {
 public:
  using TBriselElement::TBriselElement;

  // Appends the child's text to Text; the child is accepted but not kept.
  bool AppendChild(TBriselElement* Child) override;
  int32_t GetTag() const override;
  std::string GetTagName() const override { return "script"; }
  std::unique_ptr<TBriselRenderItem> CreateRenderItem(TBriselRenderItem* ParentItem) override;

  std::string Text;
};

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

// A comment keeps its text for GetText and makes no box.
class TBriselElComment : public TBriselElement {
 public:
  using TBriselElement::TBriselElement;

  // Repeated calls accumulate.
  void SetData(std::string_view AText) override { Text += AText; }
  void GetText(std::string& S) override { S += Text; }
  bool IsComment() const override { return true; }
  std::unique_ptr<TBriselRenderItem> CreateRenderItem(TBriselRenderItem* ParentItem) override;

  std::string Text;
};
