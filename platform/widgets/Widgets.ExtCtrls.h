// TPanel, a plain container painted in its colour (the parent's, or the form colour, when it
// has none of its own), TSplitter, the bar between two aligned controls that the user drags
// to resize the one beyond it, TBevel, a divider line, TUpDown, the step buttons of an edit,
// and TColorButton, a button that shows and picks a colour. Both are drawn by the core in the theme's colours: the splitter
// looks like the separator of GTK's paned widget (a one-pixel line in the border colour on the
// window colour). Main thread only.
#pragma once

#include <cstdint>

#include "platform/widgets/Widgets.Controls.h"

class TButton;
class TEdit;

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

// A horizontal divider line across the middle of its bounds, in the theme's border colour.
class TBevel : public TCustomControl {
 public:
  explicit TBevel(TComponent* AOwner);

 protected:
  void Paint() override;
};

// TUpDown: the two step arrows of an edit that holds a whole number, drawn one above the other
// in a narrow strip at the edit's right edge. A press on the upper half moves Position up by
// Increment, on the lower half down, kept within Min..Max, and writes it into the edit
// (Associate); the step starts from the edit's number when it holds one. Position is what the
// arrows last wrote or what was set; reading the edit's typed text is the caller's. Min, Max,
// Increment and Position are set in that order; a new range clamps Position.
class TUpDown : public TCustomControl {
 public:
  explicit TUpDown(TComponent* AOwner);
  TEdit* Associate() const { return FAssociate; }
  void SetAssociate(TEdit* Value);
  int32_t Min() const { return FMin; }
  void SetMin(int32_t Value);
  int32_t Max() const { return FMax; }
  void SetMax(int32_t Value);
  int32_t Increment() const { return FIncrement; }
  void SetIncrement(int32_t Value);
  int32_t Position() const { return FPosition; }
  // Clamps to Min..Max and writes the number into the edit.
  void SetPosition(int32_t Value);
  // One step up (Steps > 0) or down, as the arrows do.
  void Step(int32_t Steps);
  // Moves the control to the edit's right edge, as tall as the edit.
  void FollowAssociate();

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;

 private:
  TEdit* FAssociate = nullptr;
  int32_t FMin = 0, FMax = 100, FIncrement = 1, FPosition = 0;
};

// TColorButton: a swatch of ButtonColor (SwatchSize square inside a frame BorderWidth wide) and
// a push button with the caption beside it; clicking either opens the desktop's colour chooser,
// and a chosen colour becomes ButtonColor and fires OnColorChanged.
class TColorButton : public TPanel {
 public:
  explicit TColorButton(TComponent* AOwner);
  TColor ButtonColor() const { return FColor; }
  // Setting it in code fires no OnColorChanged.
  void SetButtonColor(TColor Value);
  void SetSwatch(int32_t SwatchSize, int32_t BorderWidth);
  TNotifyEvent OnColorChanged;
  // Runs the colour chooser, as a click does.
  void Click() override;
  TButton& Button() const { return *FButton; }

 protected:
  void TextChanged() override;

 private:
  // Centres the framed swatch in the column left of the button.
  void PlaceSwatch();
  TPanel* FFrame = nullptr;   // the column left of the button
  TPanel* FBorder = nullptr;  // the frame around the swatch
  TPanel* FSwatch = nullptr;
  TButton* FButton = nullptr;
  TColor FColor = clBlack;
  int32_t FSwatchSize = 16, FBorderWidth = 2;
};
