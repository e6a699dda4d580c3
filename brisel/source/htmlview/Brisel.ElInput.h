// The click-driven form controls the engine draws itself: check boxes, radio buttons, buttons
// and the label that forwards its clicks. The check box, radio button and both buttons are
// replaced elements with a TBriselRenderInput box; they paint their content after the element's
// own background and border, through the canvas of the document's native container (without
// one they paint nothing). Their colours depend only on their state, never on the colour
// scheme. No control raises change or input events: the host learns of clicks only through the
// container's element-click event. None of them takes the focus or handles keys. Main thread
// only.
#pragma once

#include <memory>
#include <string>

#include "brisel/source/htmlview/Brisel.Container.h"
#include "brisel/source/htmlview/Brisel.HtmlTag.h"

class TBriselCanvas;

// The drawing canvas of the element's document container when that is the native container;
// none otherwise.
TBriselCanvas* BriselFormControlCanvas(const TBriselHtmlTag& Element);

// The form control class for a tag and its attributes ("input" by its lower-cased type:
// checkbox, radio, range, submit, button, reset; "label", "button", "progress", "meter"); none
// for every other element.
std::unique_ptr<TBriselElement> BriselCreateFormControl(std::string_view TagName,
                                                        const TBriselAttributeMap* Attributes,
                                                        TBriselDocument* Document);

// What check boxes and radio buttons share: a 16 × 16 replaced box with a checked state that a
// checked attribute (whatever its value) sets once, a click that toggles it before the
// ordinary click handling (element-click event, bubbling), and the drawing of the mark in the
// colours of its state.
class TBriselElCheckable : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;

  bool IsReplaced() const override { return true; }
  void OnClick() override;
  void TakeAttributes() override;
  void GetContentSize(TBriselSize& Size, float AvailableWidth) override;
  std::unique_ptr<TBriselRenderItem> CreateRenderItem(TBriselRenderItem* ParentItem) override;
  // The CSS box, then the mark over the painted content box.
  void Draw(uint64_t Surface, float X, float Y, const TBriselPosition* Clip, TBriselRenderItem* Item) override;
  virtual void Toggle() = 0;

  bool Checked() const { return FChecked; }

 protected:
  // Draws the mark into Box (on a grid of 24 units across it, U wide) with the face and ring
  // colours of the state.
  virtual void DrawMark(TBriselCanvas& Canvas, const TBriselPosition& Box, float U, const TBriselWebColor& Fill,
                        const TBriselWebColor& Ring) const = 0;

  bool FChecked = false;
};

// An input of type checkbox: its click flips it.
class TBriselElCheckbox : public TBriselElCheckable {
 public:
  using TBriselElCheckable::TBriselElCheckable;

  std::string DumpGetName() const override;
  // Flips the state, the checked pseudo-class with it; nothing while effectively disabled.
  void Toggle() override;

 protected:
  void DrawMark(TBriselCanvas& Canvas, const TBriselPosition& Box, float U, const TBriselWebColor& Fill,
                const TBriselWebColor& Ring) const override;
};

// An input of type radio. Checking one unchecks the others of its group: the radio buttons of
// the same (case-sensitive, non-empty) name inside the nearest enclosing form, or the whole
// document without one, but not those inside a nested form.
class TBriselElRadio : public TBriselElCheckable {
 public:
  using TBriselElCheckable::TBriselElCheckable;

  std::string DumpGetName() const override;
  // Unchecks the other radio buttons of the group.
  void UncheckSiblings();
  // Checks the button (never unchecks it); nothing while effectively disabled or checked.
  void Toggle() override;

 protected:
  void DrawMark(TBriselCanvas& Canvas, const TBriselPosition& Box, float U, const TBriselWebColor& Fill,
                const TBriselWebColor& Ring) const override;

 private:
  friend void BriselUncheckRadiosInTree(TBriselElement* Root, const TBriselElRadio* Except, const std::string& Name);
};

// UncheckSiblings' walk: every radio button named Name below Root other than Except is
// unchecked; nested forms are not entered.
void BriselUncheckRadiosInTree(TBriselElement* Root, const TBriselElRadio* Except, const std::string& Name);

// The label element: a click that did not start at a check box or radio button inside it
// toggles the control named by its for attribute, else its first check box or radio button.
class TBriselElLabel : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;

  void OnClick() override;
};

// The button element: a face over the padding box with the plain text of its children centred.
// An author-styled button (its own border style or background) shows its CSS face instead.
class TBriselElButton : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;

  bool IsReplaced() const override { return true; }
  // A disabled button swallows the click.
  void OnClick() override;
  // A disabled attribute sets the disabled pseudo-class.
  void TakeAttributes() override;
  // The caption's width and the intrinsic line height.
  void GetContentSize(TBriselSize& Size, float AvailableWidth) override;
  void Draw(uint64_t Surface, float X, float Y, const TBriselPosition* Clip, TBriselRenderItem* Item) override;
  std::unique_ptr<TBriselRenderItem> CreateRenderItem(TBriselRenderItem* ParentItem) override;
  std::string DumpGetName() const override { return "button"; }

  // The caption trimmed, text-transformed through the container; an empty one becomes "Button"
  // when DefaultWhenEmpty.
  std::string Caption(bool DefaultWhenEmpty);
  // Any corner radius declared for it; without one the face has 2 px corners.
  bool HasDeclaredRadius() const;
};

// An input of type submit, button or reset: its caption is the value attribute, else "Submit",
// "Reset" or nothing (type button).
class TBriselElInputButton : public TBriselElButton {
 public:
  using TBriselElButton::TBriselElButton;

  void GetText(std::string& Text) override;
};
