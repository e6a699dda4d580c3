/*
 * Keeps tab pages and tool buttons as core objects and mirrors them into one native widget per
 * container. Changes flow down: a page or button alters its own state and tells its parent, which
 * sends the whole list to its handle, or does nothing while no handle exists; InitializeWnd then
 * sends what was set before. User actions come back through NativeItemSelected with an index, so
 * the native items must stay in the order of FPages and FButtons.
 */
#include "platform/widgets/Widgets.ComCtrls.h"

#include <algorithm>

#include "platform/widgets/Widgets.ImgList.h"

namespace {

// The tab strip's height when no native notebook says otherwise.
constexpr int32_t DefaultTabHeight = 30;
// The width of a separator between tool buttons.
constexpr int32_t SeparatorWidth = 8;

// A tool button follows its action's caption, hint, enabled, visible, image and checked state
// (checked as Down).
class TToolButtonActionLink : public TControlActionLink {
 public:
  explicit TToolButtonActionLink(TToolButton* Button) : TControlActionLink(Button), FButton(Button) {}
  // The inherited link writes Hint directly, which the bar would not notice; the button's SetHint
  // also has the bar send its items again.
  void SetHint(const std::string& Value) override { FButton->SetHint(Value); }
  void SetChecked(bool Value) override { FButton->SetDown(Value); }
  void SetImageIndex(int32_t Value) override { FButton->SetImageIndex(Value); }

 private:
  TToolButton* FButton;
};

}  // namespace

// ---- TTabSheet ----

TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner) { SetVisible(false); }

TPageControl* TTabSheet::PageControl() const { return dynamic_cast<TPageControl*>(Parent()); }

void TTabSheet::SetPageControl(TPageControl* Value) { SetParent(Value); }

// The position among the pages, or -1 without a page control; SetActivePageIndex ignores -1.
int32_t TTabSheet::PageIndex() const {
  const TPageControl* P = PageControl();
  if (P == nullptr) return -1;
  const auto It = std::find(P->FPages.begin(), P->FPages.end(), this);
  return It == P->FPages.end() ? -1 : static_cast<int32_t>(It - P->FPages.begin());
}

void TTabSheet::TextChanged() {
  if (TPageControl* P = PageControl(); P != nullptr) P->PagesChanged();
}

// ---- TPageControl ----

TPageControl::TPageControl(TComponent* AOwner) : TWinControl(AOwner) {
  TabStop = true;
  SetBounds(0, 0, 200, 150);
}

TRect TPageControl::ClientRect() const {
  // A size reported by the native notebook wins; a negative width means none is known. Then the
  // strip is estimated: a 200 by 150 control with tabs leaves 200 by 120.
  if (FNativeWidth >= 0) return TRect{0, 0, FNativeWidth, FNativeHeight};
  return TRect{0, 0, Width(), std::max(0, Height() - (FShowTabs ? DefaultTabHeight : 0))};
}

void TPageControl::SetNativePageSize(int32_t AWidth, int32_t AHeight) {
  if (AWidth == FNativeWidth && AHeight == FNativeHeight) return;
  FNativeWidth = AWidth;
  FNativeHeight = AHeight;
  AlignControls();
}

// A page is listed and set to fill the client area before the base inserts it. The first page
// becomes active; later ones are hidden by ShowActive and leave the active page as it was.
// Controls that are not pages get no tab.
void TPageControl::InsertControl(TControl* AControl) {
  auto* Page = dynamic_cast<TTabSheet*>(AControl);
  if (Page != nullptr) {
    FPages.push_back(Page);
    Page->SetAlign(TAlign::alClient);
  }
  TWinControl::InsertControl(AControl);
  if (Page == nullptr) return;
  if (FActivePageIndex < 0) FActivePageIndex = 0;
  ShowActive();
  PagesChanged();
}

// With three pages and page 2 active, removing page 0 moves the index to 1, still the same page;
// removing page 2 itself also gives 1, the new last one. Removing the only page gives -1.
void TPageControl::RemoveControl(TControl* AControl) {
  const auto It = std::find(FPages.begin(), FPages.end(), AControl);
  if (It == FPages.end()) {
    TWinControl::RemoveControl(AControl);
    return;
  }
  const auto Index = static_cast<int32_t>(It - FPages.begin());
  TWinControl::RemoveControl(AControl);
  FPages.erase(It);
  // A control being destroyed neither picks a new active page nor updates its tabs.
  if (Destroying()) return;
  // The page after the removed one (or the new last one) becomes active.
  if (Index < FActivePageIndex || FActivePageIndex >= PageCount()) --FActivePageIndex;
  if (FActivePageIndex < 0 && !FPages.empty()) FActivePageIndex = 0;
  ShowActive();
  PagesChanged();
}

// Ignores an index out of range or already active. OnChange does not run here; NativeItemSelected
// runs it for the user's own choice.
void TPageControl::SetActivePageIndex(int32_t Value) {
  if (Value < 0 || Value >= PageCount() || Value == FActivePageIndex) return;
  FActivePageIndex = Value;
  ShowActive();
  if (HandleAllocated()) Handle()->SetItemIndex(Value);
}

void TPageControl::SetActivePage(TTabSheet* Page) {
  if (Page != nullptr) SetActivePageIndex(Page->PageIndex());
}

void TPageControl::SetShowTabs(bool Value) {
  if (Value == FShowTabs) return;
  FShowTabs = Value;
  // Without its tab strip the control has nothing of its own to focus: Tab passes through it
  // to the controls on its page.
  TabStop = Value;
  // The old size was measured with the other strip setting. It is dropped before the handle is
  // told, so a size reported during that call is kept.
  FNativeWidth = FNativeHeight = -1;
  if (HandleAllocated()) Handle()->SetShowTabs(Value);
  AlignControls();
}

void TPageControl::ShowActive() {
  for (int32_t I = 0; I < PageCount(); ++I) FPages[static_cast<size_t>(I)]->SetVisible(I == FActivePageIndex);
}

void TPageControl::PagesChanged() {
  if (!HandleAllocated()) return;
  std::vector<std::string> Tabs;
  for (const TTabSheet* P : FPages) Tabs.push_back(P->Caption());
  // Items go first, because the index refers to the new list.
  Handle()->SetItems(Tabs);
  Handle()->SetItemIndex(FActivePageIndex);
}

void TPageControl::InitializeWnd() {
  Handle()->SetShowTabs(FShowTabs);
  PagesChanged();
}

// The index is sent back to the handle on the way, which by the handle's contract reports no user
// change, so this does not loop. The new page is already showing when OnChange runs.
void TPageControl::NativeItemSelected(int32_t Index) {
  if (Index < 0 || Index >= PageCount() || Index == FActivePageIndex) return;
  SetActivePageIndex(Index);
  if (OnChange) OnChange(this);
}

// ---- TToolButton ----

TToolButton::TToolButton(TComponent* AOwner) : TGraphicControl(AOwner) { SetBounds(0, 0, 23, 22); }

TToolBar* TToolButton::ToolBar() const { return dynamic_cast<TToolBar*>(Parent()); }

void TToolButton::Changed() {
  if (TToolBar* Bar = ToolBar(); Bar != nullptr) Bar->ButtonsChanged();
}

void TToolButton::SetStyle(TToolButtonStyle Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  Changed();
}

void TToolButton::SetDown(bool Value) {
  if (Value == FDown) return;
  FDown = Value;
  // The other buttons of a grouped run come up: the run is the neighbours that are grouped
  // check buttons too.
  TToolBar* Bar = ToolBar();
  // Only pressing lifts others, so the SetDown(false) calls below do not recurse further. With
  // grouped check buttons A, B, C, a separator, then D, pressing B lifts A and C and leaves D
  // alone.
  if (Value && FGrouped && FStyle == TToolButtonStyle::tbsCheck && Bar != nullptr) {
    int32_t Me = 0;
    while (Bar->Buttons(Me) != this) ++Me;
    const auto InRun = [Bar](int32_t I) {
      // The range test must come first: it ends the scan at either end of the bar before Buttons
      // is asked.
      return I >= 0 && I < Bar->ButtonCount() && Bar->Buttons(I)->FGrouped &&
             Bar->Buttons(I)->FStyle == TToolButtonStyle::tbsCheck;
    };
    for (int32_t I = Me - 1; InRun(I); --I) Bar->Buttons(I)->SetDown(false);
    for (int32_t I = Me + 1; InRun(I); ++I) Bar->Buttons(I)->SetDown(false);
  }
  Changed();
}

// Grouping lifts no button by itself; the run is sorted out at the next SetDown(true).
void TToolButton::SetGrouped(bool Value) {
  if (Value == FGrouped) return;
  FGrouped = Value;
  Changed();
}

void TToolButton::SetImageIndex(int32_t Value) {
  if (Value == FImageIndex) return;
  FImageIndex = Value;
  Changed();
}

void TToolButton::SetHint(const std::string& Value) {
  if (Value == Hint) return;
  Hint = Value;
  Changed();
}

void TToolButton::Click() {
  if (!IsEnabled() || FStyle == TToolButtonStyle::tbsSeparator || FStyle == TToolButtonStyle::tbsDivider) return;
  // A grouped button stays down when clicked again, while a lone one toggles. This comes before
  // the inherited Click, so handlers see the new state.
  if (FStyle == TToolButtonStyle::tbsCheck) SetDown(FGrouped ? true : !FDown);
  TGraphicControl::Click();
  // The action may have decided otherwise (a disabled action, a handler that undoes the
  // check): the native item shows the button's state again.
  Changed();
}

std::unique_ptr<TActionLink> TToolButton::CreateActionLink() { return std::make_unique<TToolButtonActionLink>(this); }

void TToolButton::TextChanged() { Changed(); }

// A hidden button gives up its place, so the bar must lay out the others again.
void TToolButton::VisibleChanged() {
  TGraphicControl::VisibleChanged();
  Changed();
}

void TToolButton::EnabledChanged() {
  TGraphicControl::EnabledChanged();
  Changed();
}

// ---- TToolBar ----

TToolBar::TToolBar(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 150, 26);
  SetAlign(TAlign::alTop);
}

TToolBar::~TToolBar() {
  // Marked first so that PushItems, reached through SetImages, sends nothing. SetImages must still
  // run, since the image list holds a callback to this bar.
  MarkDestroying();
  SetImages(nullptr);
}

void TToolBar::SetButtonSize(int32_t AWidth, int32_t AHeight) {
  if (AWidth == FButtonWidth && AHeight == FButtonHeight) return;
  FButtonWidth = AWidth;
  FButtonHeight = AHeight;
  // The bar grows by one pixel for each of the top and bottom borders: a button height of 22 with
  // both gives 24.
  SetHeight(AHeight + (EdgeBorders.Contains(TEdgeBorder::ebTop) ? 1 : 0) +
            (EdgeBorders.Contains(TEdgeBorder::ebBottom) ? 1 : 0));
  ButtonsChanged();
}

void TToolBar::SetImages(TCustomImageList* Value) {
  if (Value == FImages) return;
  if (FImages != nullptr) {
    FImages->UnRegisterChanges(this);
    RemoveFreeNotification(FImages);
  }
  FImages = Value;
  if (FImages != nullptr) {
    FreeNotification(FImages);
    // The callback captures this bar, so it is unregistered above before another list takes its
    // place.
    FImages->RegisterChanges(this, [this] { PushItems(true); });
  }
  PushItems(true);
}

void TToolBar::SetImagesWidth(int32_t Value) {
  if (Value == FImagesWidth) return;
  FImagesWidth = Value;
  PushItems(true);
}

void TToolBar::SetShowCaptions(bool Value) {
  if (Value == FShowCaptions) return;
  FShowCaptions = Value;
  PushItems(true);
}

void TToolBar::Notification(TComponent* AComponent, TOperation Operation) {
  TWinControl::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == FImages) {
    // The list is being freed, so the pointer is only forgotten, without unregistering from it.
    FImages = nullptr;
    if (!Destroying()) PushItems(true);
  }
}

void TToolBar::InsertControl(TControl* AControl) {
  TWinControl::InsertControl(AControl);
  if (auto* B = dynamic_cast<TToolButton*>(AControl); B != nullptr) {
    FButtons.push_back(B);
    ButtonsChanged();
  }
}

void TToolBar::RemoveControl(TControl* AControl) {
  TWinControl::RemoveControl(AControl);
  const auto It = std::find(FButtons.begin(), FButtons.end(), AControl);
  if (It == FButtons.end()) return;
  FButtons.erase(It);
  if (!Destroying()) ButtonsChanged();
}

// Places visible buttons from left to right in the order they were inserted. With a button width
// of 23, a button, a separator and a button start at 0, 23 and 31. Hidden buttons keep their old
// bounds.
void TToolBar::ButtonsChanged() {
  int32_t X = 0;
  const int32_t Y = EdgeBorders.Contains(TEdgeBorder::ebTop) ? 1 : 0;
  for (TToolButton* B : FButtons) {
    if (!B->Visible()) continue;
    const bool Separator = B->Style() == TToolButtonStyle::tbsSeparator || B->Style() == TToolButtonStyle::tbsDivider;
    const int32_t W = Separator ? SeparatorWidth : FButtonWidth;
    B->SetBounds(X, Y, W, FButtonHeight);
    X += W;
  }
  PushItems(false);
}

// Sends one item per button, hidden ones included, so that a native index is also an index into
// the buttons. Without Force, a list equal to the last one sent is skipped.
void TToolBar::PushItems(bool Force) {
  if (!HandleAllocated() || Destroying()) return;
  std::vector<TNativeToolItem> Items;
  // A width of 0 or less means the image list's own width.
  const int32_t ImageWidth = FImagesWidth > 0 ? FImagesWidth : (FImages != nullptr ? FImages->Width() : 0);
  for (TToolButton* B : FButtons) {
    TNativeToolItem I;
    switch (B->Style()) {
      case TToolButtonStyle::tbsCheck: I.Kind = TNativeToolKind::ntCheck; break;
      case TToolButtonStyle::tbsSeparator:
      case TToolButtonStyle::tbsDivider: I.Kind = TNativeToolKind::ntSeparator; break;
      default: I.Kind = TNativeToolKind::ntButton; break;
    }
    I.Caption = FShowCaptions ? B->Caption() : std::string();
    I.Hint = B->Hint;
    I.Image = FImages != nullptr ? FImages->Resolution(B->ImageIndex(), ImageWidth) : nullptr;
    // The stamp makes items differ after the list changed even if the image pointer is the same.
    I.ImageStamp = FImages != nullptr ? FImages->ChangeCount() : 0;
    I.Down = B->Down();
    I.Enabled = B->IsEnabled();
    I.Visible = B->Visible();
    I.Width = B->Width();
    I.Height = B->Height();
    Items.push_back(std::move(I));
  }
  if (!Force && Items == FPushed) return;
  // The stored image pointers serve only the comparison above; the images may be gone after the
  // call.
  FPushed = Items;
  Handle()->SetToolItems(Items);
}

// A new handle holds no items yet, so they are sent even if they equal what an earlier handle got.
void TToolBar::InitializeWnd() { PushItems(true); }

void TToolBar::NativeItemSelected(int32_t Index) {
  if (Index < 0 || Index >= ButtonCount()) return;
  // Goes through Click, so separators and disabled buttons are refused there and check buttons
  // change state.
  Buttons(Index)->Click();
}
