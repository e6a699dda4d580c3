// Fixtures for scripted pointer, key and selection input on real documents: a container with
// fixed font metrics (text measures 10 px per byte) that records cursors, enter/leave events and
// selection highlights, transforms ASCII text, and makes two test elements: x-field, a focusable
// element that logs what it receives, and br, a line break.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.ElText.h"
#include "brisel/source/htmlview/Brisel.HtmlTag.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"
#include "tests/brisel/RecordingContainer.h"

// A focusable element that takes the focus when pressed and logs every event it is given.
class TFocusProbe : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;
  std::vector<std::string> Log;
  bool WheelHandled = false;  // OnMouseWheel answers this

  bool IsFocusable() const override { return true; }
  bool OnLButtonDown() override {
    GetDocument()->SetFocus(this);
    return TBriselHtmlTag::OnLButtonDown();
  }
  void OnFocus() override { Log.push_back("focus"); }
  void OnBlur() override { Log.push_back("blur"); }
  bool OnKeyDown(uint16_t Key, TShiftState) override {
    Log.push_back("key " + std::to_string(Key));
    return true;
  }
  bool OnUtf8KeyPress(std::string_view Text) override {
    Log.push_back("text " + std::string(Text));
    return true;
  }
  bool OnLButtonDblClick() override {
    Log.push_back("dblclick");
    return true;
  }
  bool OnMouseDrag(float X, float Y) override {
    Log.push_back("drag " + TRecordingContainer::Num(X) + "," + TRecordingContainer::Num(Y));
    return true;
  }
  bool OnMouseWheel(int32_t Delta) override {
    Log.push_back("wheel " + std::to_string(Delta));
    return WheelHandled;
  }
};

// A line break for the selected text: an empty inline element that is a break.
class TBreakProbe : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;
  bool IsBreak() const override { return true; }
};

class TInputContainer : public TFixedMetricsContainer {
 public:
  std::string Cursor = "unset";
  std::vector<std::pair<TBriselElement*, TBriselMouseEvent>> MouseEvents;

  void SetCursor(std::string_view Value) override { Cursor = Value; }
  void OnMouseEvent(TBriselElement* Element, TBriselMouseEvent Event) override {
    MouseEvents.emplace_back(Element, Event);
  }
  void DrawHighlight(uint64_t, const TBriselPosition& Pos, TBriselWebColor Color) override {
    Paint("Highlight " + Rect(Pos) + " " + std::to_string(Color.R) + "/" + std::to_string(Color.G) + "/" +
          std::to_string(Color.B) + "/" + std::to_string(Color.A));
  }
  void TransformText(std::string& Text, TBriselTextTransform Transform) override {
    for (char& C : Text) {
      if (Transform == TBriselTextTransform::ttUppercase && C >= 'a' && C <= 'z') C = static_cast<char>(C - 32);
      if (Transform == TBriselTextTransform::ttLowercase && C >= 'A' && C <= 'Z') C = static_cast<char>(C + 32);
    }
  }
  std::unique_ptr<TBriselElement> CreateElement(std::string_view TagName, const TBriselAttributeMap*,
                                                TBriselDocument* Document) override {
    if (TagName == "x-field") return std::make_unique<TFocusProbe>(Document);
    if (TagName == "br") return std::make_unique<TBreakProbe>(Document);
    return nullptr;
  }
};

class TDocumentInputTest : public ::testing::Test {
 protected:
  TInputContainer Container;
  std::unique_ptr<TBriselDocument> Doc;
  std::vector<TBriselPosition> Redraw;

  // A standards-mode page of Body under the style sheet Css, laid out Width wide.
  void Load(std::string_view Body, std::string_view Css = {}, float Width = 800) {
    const std::string Html = "<!DOCTYPE html><html><head><style>" + std::string(Css) + "</style></head><body>" +
                             std::string(Body) + "</body></html>";
    Doc = TBriselDocument::CreateFromString(Html, &Container, "", "");
    ASSERT_TRUE(Doc);
    Doc->Render(Width);
    ASSERT_TRUE(Doc->RootRender());
  }
  TBriselElement* ById(std::string_view Id) const {
    TBriselElement* E = Doc->GetElementById(Id);
    EXPECT_TRUE(E) << Id;
    return E;
  }
  TFocusProbe* Field(std::string_view Id) const {
    auto* F = dynamic_cast<TFocusProbe*>(ById(Id));
    EXPECT_TRUE(F) << Id;
    return F;
  }
  // The Nth text element (words and spaces) whose text is Text.
  TBriselElText* Word(std::string_view Text, int Nth = 0) const {
    for (const auto& E : Doc->Elements())
      if (auto* T = dynamic_cast<TBriselElText*>(E.get()); T && T->Text == Text && Nth-- == 0) return T;
    ADD_FAILURE() << "no text " << Text;
    return nullptr;
  }
  // A point Dx right of the border box's left edge and Dy below its top, in document
  // coordinates; Dy < 0 means the middle.
  static TBriselPointF BoxPoint(const TBriselElement* E, float Dx, float Dy = -1) {
    const TBriselRenderItem* Item = E ? E->GetRenderItem() : nullptr;
    if (!Item) {
      ADD_FAILURE() << "no box";
      return {};
    }
    const TBriselPosition P = Item->AbsolutePos();
    TBriselPosition Border = P;
    Border.AddMargins(Item->Padding);
    Border.AddMargins(Item->Borders);
    // An inline box is where its line fragments are (in the space of its own position); the first
    // one stands for it.
    std::vector<TBriselPosition> Fragments;
    Item->GetInlineBoxes(Fragments);
    if (!Fragments.empty()) {
      Border = Fragments[0];
      Border.X += P.X - Item->Pos.X;
      Border.Y += P.Y - Item->Pos.Y;
    }
    return TBriselPointF::Create(Border.X + Dx, Dy < 0 ? Border.Y + Border.Height / 2 : Border.Y + Dy);
  }
  // The point just right of the character boundary before byte Offset of a text element.
  static TBriselPointF TextPoint(const TBriselElement* E, int Offset) { return BoxPoint(E, 10.0f * Offset + 1); }

  bool Over(TBriselPointF P) { return Doc->OnMouseOver(Redraw, P.X, P.Y, P.X, P.Y); }
  bool Down(TBriselPointF P, bool Double = false) { return Doc->OnLButtonDown(Redraw, Double, P.X, P.Y, P.X, P.Y); }
  bool Up(TBriselPointF P) { return Doc->OnLButtonUp(Redraw, P.X, P.Y, P.X, P.Y); }
  static bool Has(const TBriselElement* E, int32_t PseudoClass) {
    const auto* Tag = dynamic_cast<const TBriselHtmlTag*>(E);
    return Tag && Tag->HasPseudoClass(PseudoClass);
  }
};
