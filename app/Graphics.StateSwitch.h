// TStateSwitch: a row of equal text segments inside a frame, exactly one highlighted, like a
// segmented button. A click on another segment selects it and fires OnClick; so do the keys
// while it has the focus (arrows, Home, End, Space), as on any native control. Setting
// ItemIndex in code or following a checkable action selects without OnClick. It paints the
// parent's colour around and behind its bands and a focus ring inside the selected band.
// Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Base.Exception.h"
#include "base/Base.StringList.h"
#include "platform/widgets/Widgets.Controls.h"

class TBriselDrawingCanvas;

class TStateSwitch : public TCustomControl {
 public:
  explicit TStateSwitch(TComponent* AOwner);
  ~TStateSwitch() override;

  int32_t ItemIndex() const { return FItemIndex; }
  // Nothing for the current index; otherwise an index inside the items is selected and the
  // switch repainted (no OnClick); any other raises ERangeError "Invalid item index" and
  // changes nothing.
  void SetItemIndex(int32_t Index);
  TColor BorderColor() const { return FBorderColor; }
  void SetBorderColor(TColor Value);
  int32_t BorderWidth() const { return FBorderWidth; }
  void SetBorderWidth(int32_t Value);
  // The segment texts; changing them repaints the switch.
  TStringList& Items() { return FItems; }
  // The segment rectangles of the last paint, in client coordinates.
  const std::vector<TRect>& BandRects() const { return FBandRects; }
  // Item Index's segment at the current size (empty for no such item or no room).
  TRect BandRect(int32_t Index) const;
  // The width of item Index's text in the switch's font, rounded up (0 for no such item).
  int32_t ItemTextWidth(int32_t Index) const;
  // The narrowest width at which every item's text fits its segment with room on both sides.
  int32_t FittingWidth() const;
  // Fired after the items changed (a language switch renames them): the owner sizes the
  // switch to them again.
  TNotifyEvent OnItemsChange;

  // A linked checkable action's state: checked selects item 1, unchecked item 0 (no OnClick).
  void ActionCheckedChanged(bool Checked);

 protected:
  void Paint() override;
  // The left button on another segment of the last paint selects it and fires OnClick;
  // ignored while disabled.
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  // Left/Up and Right/Down select the neighbour, Home and End the ends, Space the next one
  // (round to the first); each change fires OnClick. Ignored while disabled.
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void DoEnter() override;
  void DoExit() override;
  void EnabledChanged() override;

 private:
  // Selects Index as the user's choice: repaints and fires OnClick.
  void SelectByUser(int32_t Index);
  void PaintFocusRing();
  // The switch's colour, else the nearest parent's, else the form colour.
  TColor BackColor() const;
  void PaintFrame();
  void PaintBands();
  void SetTextFont(TBriselDrawingCanvas& Text, TColor Color) const;
  void StringListChange();

  TColor FBorderColor = clWindowText;
  int32_t FBorderWidth = 2;
  int32_t FItemIndex = 0;
  TStringList FItems;
  std::vector<TRect> FBandRects;
};
