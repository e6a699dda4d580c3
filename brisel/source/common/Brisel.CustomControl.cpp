/*
 * Makes the control a tab stop, maps cursor kinds to widget cursors by table position, and calls
 * DoMouseLeave after the inherited mouse-leave handling.
 */
#include "brisel/source/common/Brisel.CustomControl.h"

TBriselCustomControl::TBriselCustomControl(TComponent* AOwner) : TBriselControlBase(AOwner) { TabStop = true; }

void TBriselCustomControl::SetBriselCursor(TBriselCursorKind Kind) {
  static constexpr TCursor Cursors[] = {crDefault, crHandPoint, crIBeam, crCross, crSizeAll};
  SetCursor(Kind < std::size(Cursors) ? Cursors[Kind] : crDefault);
}

void TBriselCustomControl::CMMouseLeave() {
  TBriselControlBase::CMMouseLeave();
  DoMouseLeave();
}
