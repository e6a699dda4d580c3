// The page control (a notebook of tab sheets, with or without tabs; GtkNotebook under GTK) and
// the tool bar with its tool buttons (GtkToolbar). Tab sheets are containers for controls
// built in code; only the active one is visible. Tool buttons are window-less children of the
// tool bar that it lays out left to right and shows as native tool items: plain buttons,
// check buttons (alone, or grouped with their neighbours so that one of the run is down) and
// separators, with images from the tool bar's image list at ImagesWidth pixels and captions
// below them. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "base/Base.Set.h"
#include "platform/widgets/Widgets.ActnList.h"
#include "platform/widgets/Widgets.Controls.h"

class TPageControl;
class TCustomImageList;

class TTabSheet : public TWinControl {
 public:
  explicit TTabSheet(TComponent* AOwner);
  TPageControl* PageControl() const;
  void SetPageControl(TPageControl* Value);
  // The position among the page control's pages, or -1.
  int32_t PageIndex() const;

 protected:
  // The caption is the tab's text.
  void TextChanged() override;
};

class TPageControl : public TWinControl {
 public:
  explicit TPageControl(TComponent* AOwner);
  int32_t PageCount() const { return static_cast<int32_t>(FPages.size()); }
  TTabSheet* Pages(int32_t Index) const { return FPages.at(static_cast<size_t>(Index)); }
  // -1 when there are no pages; the first page added becomes active. Setting it in code fires
  // no OnChange; an index out of range is ignored.
  int32_t ActivePageIndex() const { return FActivePageIndex; }
  void SetActivePageIndex(int32_t Value);
  TTabSheet* ActivePage() const { return FActivePageIndex >= 0 ? Pages(FActivePageIndex) : nullptr; }
  void SetActivePage(TTabSheet* Page);
  bool ShowTabs() const { return FShowTabs; }
  // Hiding the tabs also takes the control out of the Tab order (its pages' controls stay in).
  void SetShowTabs(bool Value);
  // After the user chose another tab.
  TNotifyEvent OnChange;

  // The pages' area: the whole control without tabs, else what the native notebook leaves
  // for them (the tab strip's usual height without a display).
  TRect ClientRect() const override;
  void NativeItemSelected(int32_t Index) override;
  // The back end reports the size the native notebook gives its pages.
  void SetNativePageSize(int32_t Width, int32_t Height);

 protected:
  TNativeKind NativeKind() const override { return TNativeKind::nkPageControl; }
  void InitializeWnd() override;
  void InsertControl(TControl* AControl) override;
  void RemoveControl(TControl* AControl) override;

 private:
  friend class TTabSheet;
  void PagesChanged();
  void ShowActive();
  std::vector<TTabSheet*> FPages;
  int32_t FActivePageIndex = -1;
  bool FShowTabs = true;
  int32_t FNativeWidth = -1, FNativeHeight = -1;
};

enum class TToolButtonStyle : uint8_t { tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider };
enum class TEdgeBorder : uint8_t { ebLeft, ebTop, ebRight, ebBottom };
using TEdgeBorders = TSet<TEdgeBorder>;

class TToolBar;

class TToolButton : public TGraphicControl {
 public:
  explicit TToolButton(TComponent* AOwner);
  TToolButtonStyle Style() const { return FStyle; }
  void SetStyle(TToolButtonStyle Value);
  // A check button is down while checked; a grouped one is the one down of its run.
  bool Down() const { return FDown; }
  void SetDown(bool Value);
  bool Grouped() const { return FGrouped; }
  void SetGrouped(bool Value);
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t Value);
  void SetHint(const std::string& Value);
  TToolBar* ToolBar() const;
  // Check buttons go down (or toggle), then OnClick or the action runs.
  void Click() override;

 protected:
  std::unique_ptr<TActionLink> CreateActionLink() override;
  void TextChanged() override;
  void VisibleChanged() override;
  void EnabledChanged() override;

 private:
  void Changed();
  TToolButtonStyle FStyle = TToolButtonStyle::tbsButton;
  bool FDown = false, FGrouped = false;
  int32_t FImageIndex = -1;
};

class TToolBar : public TWinControl {
 public:
  // Aligned to the top of its parent.
  explicit TToolBar(TComponent* AOwner);
  ~TToolBar() override;
  int32_t ButtonWidth() const { return FButtonWidth; }
  int32_t ButtonHeight() const { return FButtonHeight; }
  void SetButtonSize(int32_t Width, int32_t Height);
  int32_t ButtonCount() const { return static_cast<int32_t>(FButtons.size()); }
  TToolButton* Buttons(int32_t Index) const { return FButtons.at(static_cast<size_t>(Index)); }
  // Images of the buttons (not owned; forgotten when freed), drawn ImagesWidth pixels wide.
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* Value);
  int32_t ImagesWidth() const { return FImagesWidth; }
  void SetImagesWidth(int32_t Value);
  bool ShowCaptions() const { return FShowCaptions; }
  void SetShowCaptions(bool Value);
  // Lines drawn along those edges (the bottom one under the buttons).
  TEdgeBorders EdgeBorders{TEdgeBorder::ebTop};

  void NativeItemSelected(int32_t Index) override;
  // The buttons changed: lays them out and refreshes the native tool items.
  void ButtonsChanged();

 protected:
  TNativeKind NativeKind() const override { return TNativeKind::nkToolBar; }
  void InitializeWnd() override;
  void InsertControl(TControl* AControl) override;
  void RemoveControl(TControl* AControl) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void PushItems(bool Force);
  std::vector<TToolButton*> FButtons;
  TCustomImageList* FImages = nullptr;
  int32_t FButtonWidth = 23, FButtonHeight = 22, FImagesWidth = 0;
  bool FShowCaptions = false;
  std::vector<TNativeToolItem> FPushed;
};
