// TPanel, a plain container painted in its colour (the parent's, or the form colour, when it
// has none of its own), and TSplitter, the bar between two aligned controls that the user drags
// to resize the one beyond it. Both are drawn by the core in the theme's colours: the splitter
// looks like the separator of GTK's paned widget (a one-pixel line in the border colour on the
// window colour). Main thread only.
#pragma once

#include <cstdint>

#include "platform/widgets/Widgets.Controls.h"

enum class TPanelBevel : uint8_t { bvNone, bvLowered, bvRaised, bvSpace };

class TPanel : public TCustomControl {
 public:
  explicit TPanel(TComponent* AOwner);
  // The outer edge: none, or a one-pixel frame (lowered or raised look).
  TPanelBevel BevelOuter = TPanelBevel::bvRaised;

 protected:
  void Paint() override;
};

class TLabel;

// TGroupBox: a panel under a heading, as GNOME groups a dialog's settings: the caption in bold
// at the top, no frame. Children placed by the caller keep clear of the heading (HeadingHeight).
// The caption may change at any time.
class TGroupBox : public TPanel {
 public:
  explicit TGroupBox(TComponent* AOwner);
  int32_t HeadingHeight() const;
  TLabel& Heading() const { return *FHeading; }

 protected:
  void TextChanged() override;

 private:
  TLabel* FHeading = nullptr;  // owned as a component of the group box
};

// The colour a control shows: its own, else its parents', else the form colour.
TColor ResolvedColor(const TControl& Control);

class TSplitter : public TCustomControl {
 public:
  // Aligned left with a width of 5 (a vertical bar); align it top or bottom for a horizontal
  // one. It resizes the control aligned to the same side directly beyond it.
  explicit TSplitter(TComponent* AOwner);
  // The smallest size the resized control and the space left for the others keep.
  int32_t MinSize = 30;
  // After each move.
  TNotifyEvent OnMoved;
  // The control the splitter resizes now, or null.
  TControl* FindResizeControl() const;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  // The cursor follows the bar's direction.
  void CMMouseEnter() override;

 private:
  bool Horizontal() const { return Align() == TAlign::alTop || Align() == TAlign::alBottom; }
  TControl* FDragged = nullptr;
  int32_t FDownPos = 0;    // pointer position at the press, on the screen
  int32_t FStartSize = 0;  // the resized control's size at the press
};
