/*
 * Creates and runs the form controls. A factory picks the class from the tag name and input type;
 * check boxes and radio buttons keep their checked flag and the checked pseudo-class in step, and
 * labels forward clicks to them. A control's click also travels to its ancestors, so a file-wide
 * flag tells an enclosing label that the toggle has already happened. The controls paint over the
 * ordinary element drawing on a canvas that only the native container supplies.
 */
#include "brisel/source/htmlview/Brisel.ElInput.h"

#include <algorithm>
#include <array>

#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.Background.h"
#include "brisel/source/htmlview/Brisel.CssProperties.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.ElProgress.h"
#include "brisel/source/htmlview/Brisel.ElRange.h"
#include "brisel/source/htmlview/Brisel.NativeContainer.h"
#include "brisel/source/htmlview/Brisel.RenderInput.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"
#include "brisel/source/htmlview/Brisel.Style.h"

namespace {

// Set while a check box or radio button passes its click on to its ancestors, so that an
// enclosing label does not toggle the control a second time.
bool InInputClick = false;

constexpr TBriselWebColor Rgb(uint8_t R, uint8_t G, uint8_t B) { return TBriselWebColor::Create(R, G, B, 255); }

constexpr TBriselWebColor White = Rgb(255, 255, 255);

// Fill and ring colours of check boxes and radio buttons by state.
void MarkColors(bool Checked, bool Disabled, TBriselWebColor& Fill, TBriselWebColor& Ring) {
  // In each state the ring is a darker shade than the fill, so the outline stays visible.
  if (Checked) {
    Fill = Disabled ? Rgb(140, 140, 140) : Rgb(0, 112, 201);
    Ring = Disabled ? Rgb(120, 120, 120) : Rgb(0, 97, 169);
  } else {
    Fill = Disabled ? Rgb(160, 160, 160) : Rgb(192, 192, 192);
    Ring = Disabled ? Rgb(140, 140, 140) : Rgb(160, 160, 160);
  }
}

// The first check box or radio button below Element, depth first in document order.
TBriselHtmlTag* FindFirstInput(TBriselElement* Element) {
  for (TBriselElement* Child : Element->Children()) {
    // The child is tested before its own subtree is searched, which gives document order.
    if (auto* Box = dynamic_cast<TBriselElCheckbox*>(Child)) return Box;
    if (auto* Radio = dynamic_cast<TBriselElRadio*>(Child)) return Radio;
    if (TBriselHtmlTag* Found = FindFirstInput(Child)) return Found;
  }
  return nullptr;
}

// Runs the ordinary click handling of a check box or radio button with InInputClick set.
template <typename T>
void PassInputClick(T& Control) {
  // The destructor clears the flag even if a click handler throws; left set, it would keep labels
  // from toggling their controls.
  struct TGuard {
    TGuard() { InInputClick = true; }
    ~TGuard() { InInputClick = false; }
  } Guard;
  // The qualified name bypasses virtual dispatch. A plain call would enter the control's own
  // OnClick again, toggle again and never end.
  Control.TBriselHtmlTag::OnClick();
}

}  // namespace

// Null under any container other than the native one; callers then skip their own painting or
// estimate text widths.
TBriselCanvas* BriselFormControlCanvas(const TBriselHtmlTag& Element) {
  auto* Native = dynamic_cast<TBriselNativeContainer*>(Element.GetDocContainer());
  return Native ? Native->Canvas : nullptr;
}

// Null means that the element is not one of these controls, as for an input without a type or with
// a type not listed. Tag names are compared as given, while the type is accepted in any case.
std::unique_ptr<TBriselElement> BriselCreateFormControl(std::string_view TagName,
                                                        const TBriselAttributeMap* Attributes,
                                                        TBriselDocument* Document) {
  if (TagName == "label") return std::make_unique<TBriselElLabel>(Document);
  if (TagName == "button") return std::make_unique<TBriselElButton>(Document);
  if (TagName == "progress") return std::make_unique<TBriselElProgress>(Document);
  if (TagName == "meter") return std::make_unique<TBriselElMeter>(Document);
  if (TagName != "input" || !Attributes) return nullptr;
  const auto Type = Attributes->find("type");
  if (Type == Attributes->end()) return nullptr;
  const std::string Lower = BriselLowerCase(Type->second);
  if (Lower == "checkbox") return std::make_unique<TBriselElCheckbox>(Document);
  if (Lower == "radio") return std::make_unique<TBriselElRadio>(Document);
  if (Lower == "range") return std::make_unique<TBriselElRange>(Document);
  if (Lower == "submit" || Lower == "button" || Lower == "reset")
    return std::make_unique<TBriselElInputButton>(Document);
  return nullptr;
}

// --- check boxes and radio buttons ---

void TBriselElCheckable::OnClick() {
  // The state changes before the click is passed on, so ancestors see the new one. A disabled
  // control ignores the toggle, yet its click still travels.
  Toggle();
  PassInputClick(*this);
}

void TBriselElCheckable::TakeAttributes() {
  // Sets the flag directly and not through Toggle, which refuses disabled controls: a disabled box
  // can still start out checked.
  FChecked = HasAttr("checked");
  if (FChecked) SetPseudoClass(bsid_checked, true);
  if (HasAttr("disabled")) SetPseudoClass(bsid_disabled, true);
}

void TBriselElCheckable::GetContentSize(TBriselSize& Size, float) { Size = TBriselSize::Create(16, 16); }

std::unique_ptr<TBriselRenderItem> TBriselElCheckable::CreateRenderItem(TBriselRenderItem* ParentItem) {
  return TBriselRenderInput::Create(this, ParentItem);
}

void TBriselElCheckable::Draw(uint64_t Surface, float X, float Y, const TBriselPosition* Clip,
                              TBriselRenderItem* Item) {
  TBriselHtmlTag::Draw(Surface, X, Y, Clip, Item);
  TBriselCanvas* Canvas = BriselFormControlCanvas(*this);
  TBriselPosition Box;
  if (!Canvas || !Item || !PaintedContentBox(*Item, X, Y, Clip, Box)) return;
  TBriselWebColor Fill, Ring;
  MarkColors(FChecked, IsEffectivelyDisabled(), Fill, Ring);
  // Marks are drawn on a grid 24 units wide; at a content width of 16 pixels one unit is two
  // thirds of a pixel.
  DrawMark(*Canvas, Box, Box.Width / 24, Fill, Ring);
}

// --- check box ---

void TBriselElCheckbox::Toggle() {
  if (IsEffectivelyDisabled()) return;
  FChecked = !FChecked;
  SetPseudoClass(bsid_checked, FChecked);
}

void TBriselElCheckbox::DrawMark(TBriselCanvas& Canvas, const TBriselPosition& Box, float U,
                                 const TBriselWebColor& Fill, const TBriselWebColor& Ring) const {
  // The ring is a filled square inset by 2.5 units, and the fill covers it from 3.5 units inwards,
  // leaving a rim one unit wide. The order matters, since the ring would otherwise hide the fill.
  Canvas.FillRoundedRect(Box.X + 2.5f * U, Box.Y + 2.5f * U, Box.Width - 5 * U, Box.Height - 5 * U, 4 * U, Ring);
  Canvas.FillRoundedRect(Box.X + 3.5f * U, Box.Y + 3.5f * U, Box.Width - 7 * U, Box.Height - 7 * U, 4 * U, Fill);
  if (!FChecked) return;
  // Three points, (7,12), (10,15) and (17,8) in grid units: a short stroke down and a longer one
  // up.
  const std::array<float, 6> Tick = {Box.X + 7 * U,  Box.Y + 12 * U, Box.X + 10 * U,
                                     Box.Y + 15 * U, Box.X + 17 * U, Box.Y + 8 * U};
  Canvas.StrokePolyline(Tick, White, 2 * U);
}

std::string TBriselElCheckbox::DumpGetName() const {
  return FChecked ? "input type=\"checkbox\" checked" : "input type=\"checkbox\"";
}

// --- radio button ---

void BriselUncheckRadiosInTree(TBriselElement* Root, const TBriselElRadio* Except, const std::string& Name) {
  for (TBriselElement* Child : Root->Children()) {
    auto* Radio = dynamic_cast<TBriselElRadio*>(Child);
    // Changes the flag directly, so disabled radio buttons of the group lose their mark too. Names
    // must match exactly, case included.
    if (Radio && Radio != Except && Radio->GetAttr("name", "") == Name) {
      Radio->FChecked = false;
      Radio->SetPseudoClass(bsid_checked, false);
    }
    // A nested form holds groups of its own, so the walk does not enter it.
    if (Child->GetTag() != bsid_form) BriselUncheckRadiosInTree(Child, Except, Name);
  }
}

void TBriselElRadio::UncheckSiblings() {
  const std::string Name = GetAttr("name", "");
  // A radio button without a name belongs to no group and unchecks nothing.
  if (Name.empty()) return;
  TBriselElement* Scope = this;
  // Climbs to the nearest form, or to the root of the tree when there is none; the group is
  // searched from there.
  while (Scope->Parent()) {
    Scope = Scope->Parent();
    if (Scope->GetTag() == bsid_form) break;
  }
  BriselUncheckRadiosInTree(Scope, this, Name);
}

void TBriselElRadio::Toggle() {
  // A checked radio button stays checked when clicked again; only choosing another one of its
  // group clears it.
  if (IsEffectivelyDisabled() || FChecked) return;
  UncheckSiblings();
  FChecked = true;
  SetPseudoClass(bsid_checked, true);
}

void TBriselElRadio::DrawMark(TBriselCanvas& Canvas, const TBriselPosition& Box, float U, const TBriselWebColor& Fill,
                              const TBriselWebColor& Ring) const {
  const float Cx = Box.X + Box.Width / 2;
  const float Cy = Box.Y + Box.Height / 2;
  const auto Circle = [&](float R, const TBriselWebColor& Color) {
    Canvas.FillEllipse(Cx - R, Cy - R, 2 * R, 2 * R, Color);
  };
  // Painted from the largest circle to the smallest, each over the one before. In a box 16 pixels
  // wide the radii are about 6.3, 5.7 and 2.7 pixels.
  Circle(9.5f * U, Ring);
  Circle(8.5f * U, Fill);
  if (FChecked) Circle(4 * U, White);
}

std::string TBriselElRadio::DumpGetName() const {
  return FChecked ? "input type=\"radio\" checked" : "input type=\"radio\"";
}

// --- label ---

void TBriselElLabel::OnClick() {
  // With the flag set, the click came up from a check box or radio button that has already
  // toggled; toggling here would undo a check box's change.
  if (!InInputClick) {
    TBriselElement* Target = nullptr;
    if (const std::string For = GetAttr("for", ""); !For.empty() && FDocument) Target = FDocument->GetElementById(For);
    // Also the fallback when the for attribute names an id that is not found. A target found by id
    // that is neither a check box nor a radio button is left alone.
    if (!Target) Target = FindFirstInput(this);
    if (auto* Box = dynamic_cast<TBriselElCheckbox*>(Target))
      Box->Toggle();
    else if (auto* Radio = dynamic_cast<TBriselElRadio*>(Target))
      Radio->Toggle();
  }
  TBriselHtmlTag::OnClick();
}

// --- buttons ---

void TBriselElButton::OnClick() {
  // A disabled button drops the click before the ordinary handling runs.
  if (IsEffectivelyDisabled()) return;
  TBriselHtmlTag::OnClick();
}

void TBriselElButton::TakeAttributes() {
  if (HasAttr("disabled")) SetPseudoClass(bsid_disabled, true);
}

// Collects the element's text, strips bytes up to 32 from both ends and applies text-transform, to
// the default caption as well. Layout and painting both take their text from here.
std::string TBriselElButton::Caption(bool DefaultWhenEmpty) {
  std::string Raw;
  GetText(Raw);
  // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be negative
  // there and count as blanks.
  const auto First = std::find_if(Raw.begin(), Raw.end(), [](char C) { return static_cast<uint8_t>(C) > 32; });
  const auto Last = std::find_if(Raw.rbegin(), Raw.rend(), [](char C) { return static_cast<uint8_t>(C) > 32; });
  // The reverse iterator's base points just past the last kept byte. All-blank text is handled
  // apart, because First would then lie beyond that point.
  std::string Text = First == Raw.end() ? std::string() : std::string(First, Last.base());
  if (Text.empty() && DefaultWhenEmpty) Text = "Button";
  if (!Text.empty() && FCss->TextTransform != 0)
    if (TBriselContainer* Container = GetDocContainer())
      Container->TransformText(Text, static_cast<TBriselTextTransform>(FCss->TextTransform));
  return Text;
}

// True as soon as one of the eight corner radii is declared in the element's style; Draw uses it
// to choose between its own rounding and the declared one.
bool TBriselElButton::HasDeclaredRadius() const {
  for (int32_t Id : {bsid_border_top_left_radius_x, bsid_border_top_left_radius_y, bsid_border_top_right_radius_x,
                     bsid_border_top_right_radius_y, bsid_border_bottom_right_radius_x,
                     bsid_border_bottom_right_radius_y, bsid_border_bottom_left_radius_x,
                     bsid_border_bottom_left_radius_y})
    if (FStyle->GetProperty(Id).Kind != TBriselPropertyValueKind::pvkInvalid) return true;
  return false;
}

void TBriselElButton::GetContentSize(TBriselSize& Size, float) {
  const std::string Text = Caption(true);
  if (TBriselCanvas* Canvas = BriselFormControlCanvas(*this)) {
    // Font handle 0 is no font: it measures nothing.
    Size.Width = FCss->Font ? Canvas->MeasureText(Text, FCss->Font) : 0;
  } else {
    // Without a canvas the width is estimated per byte, from the font's character width or else
    // 0.6 of the font size: "Submit" at size 10 gives 6 times 6, or 36.
    const float Average = FCss->FontMetrics.ChWidth > 0 ? FCss->FontMetrics.ChWidth : 0.6f * FCss->GetFontSize();
    Size.Width = static_cast<float>(Text.size()) * Average;
  }
  Size.Height = FCss->IntrinsicLineHeight();
}

void TBriselElButton::Draw(uint64_t Surface, float X, float Y, const TBriselPosition* Clip, TBriselRenderItem* Item) {
  TBriselHtmlTag::Draw(Surface, X, Y, Clip, Item);
  TBriselCanvas* Canvas = BriselFormControlCanvas(*this);
  TBriselPosition Box;
  if (!Canvas || !Item || !PaintedContentBox(*Item, X, Y, Clip, Box)) return;
  // The face covers the padding box, that is, the content box widened by the padding on each side.
  const TBriselPosition Face = TBriselPosition::Create(
      Box.X - Item->Padding.Left, Box.Y - Item->Padding.Top, Box.Width + Item->Padding.Left + Item->Padding.Right,
      Box.Height + Item->Padding.Top + Item->Padding.Bottom);
  const bool CustomBorder = HasCustomBorder();
  const bool CustomBackground = HasCustomBackground();
  // A custom border or background counts as the page's own styling; an enabled button then keeps
  // what the base drew and gets only its caption here.
  const bool Styled = CustomBorder || CustomBackground;
  const bool Disabled = IsEffectivelyDisabled();
  TBriselWebColor FaceColor, BorderColor, TextColor = FCss->Color;
  if (Disabled) {
    FaceColor = CustomBackground && FCss->Background ? FCss->Background->Color : Rgb(239, 239, 239);
    BorderColor = CustomBorder ? FCss->Borders.Left.Color : Rgb(206, 206, 206);
    TextColor = Rgb(169, 169, 169);
  } else if (HasPseudoClass(bsid_active)) {
    FaceColor = Rgb(200, 200, 200);
    BorderColor = Rgb(150, 150, 150);
  } else if (HasPseudoClass(bsid_hover)) {
    FaceColor = Rgb(228, 228, 228);
    BorderColor = Rgb(170, 170, 170);
  } else {
    FaceColor = Rgb(239, 239, 239);
    BorderColor = Rgb(185, 185, 185);
  }
  // The hover and active colours chosen above therefore show only on unstyled buttons, while a
  // disabled button gets a face in either case.
  if (Disabled || !Styled) {
    TBriselBorderRadiuses Radii;
    const TBriselCssBorderRadius& Css = FCss->Borders.Radius;
    // Without a declared radius, the corners are rounded by 2 pixels.
    if (Css.TopLeftX.IsPredefined() || !HasDeclaredRadius()) {
      Radii = {2, 2, 2, 2, 2, 2, 2, 2};
    } else {
      Radii = Css.CalcPercents(Face.Width, Face.Height);
    }
    const float BorderWidth = CustomBorder ? std::max(1.0f, FCss->Borders.Left.Width.Val()) : 1.0f;
    // The border is the whole face filled in the border colour, with the inner face painted over
    // it, inset by the border width on each side.
    Canvas->FillRoundedRect(Face.X, Face.Y, Face.Width, Face.Height, Radii, BorderColor);
    Canvas->FillRoundedRect(Face.X + BorderWidth, Face.Y + BorderWidth, Face.Width - 2 * BorderWidth,
                            Face.Height - 2 * BorderWidth, Radii, FaceColor);
  }
  // The default caption appears only on an unstyled button; a styled one without text stays blank.
  const std::string Text = Caption(!Styled);
  if (Text.empty() || !FCss->Font) return;
  const float TextWidth = Canvas->MeasureText(Text, FCss->Font);
  // Centred unless text-align is declared: a text 40 wide on a face 100 wide at X 10 starts at 40.
  float TextX = Face.X + (Face.Width - TextWidth) / 2;
  if (FStyle->GetProperty(bsid_text_align).Kind != TBriselPropertyValueKind::pvkInvalid) {
    // left;right;center;justify;-webkit-center;-webkit-left;-webkit-right
    switch (FCss->TextAlign) {
      // The numbers are positions in the keyword list above: left, justify and -webkit-left start
      // at the content box. Both centre keywords, 2 and 4, keep the position computed before.
      case 0: case 3: case 5: TextX = Box.X; break;
      case 1: case 6: TextX = Box.Right() - TextWidth; break;
      default: break;
    }
  }
  TextX += FCss->TextIndent.CalcPercent(Face.Width);
  const float TextY = Face.Y + (Face.Height - FCss->FontMetrics.Height) / 2;
  Canvas->DrawText(Text, FCss->Font, TextColor, TextX, TextY, Face.Width, Face.Height);
}

std::unique_ptr<TBriselRenderItem> TBriselElButton::CreateRenderItem(TBriselRenderItem* ParentItem) {
  return TBriselRenderInput::Create(this, ParentItem);
}

void TBriselElInputButton::GetText(std::string& Text) {
  // A value attribute wins even when empty, in which case no text is added.
  if (HasAttr("value")) {
    Text += GetAttr("value", "");
    return;
  }
  const std::string Type = BriselLowerCase(GetAttr("type", ""));
  if (Type == "reset")
    Text += "Reset";
  else if (Type != "button")
    Text += "Submit";
}
