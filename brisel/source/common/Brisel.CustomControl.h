// TBriselCustomControl: the control base plus what interactive controls need: it is a tab
// stop, hears the mouse leave through DoMouseLeave, and shows the cursor kinds that CSS cursor
// keywords produce. The HTML view and the tag bar derive from it.
#pragma once

#include <cstdint>

#include "brisel/source/common/Brisel.ControlBase.h"

// 0 default, 1 "pointer", 2 "text", 3 "crosshair", 4 "move".
using TBriselCursorKind = uint8_t;

class TBriselCustomControl : public TBriselControlBase {
 public:
  explicit TBriselCustomControl(TComponent* AOwner);
  // Kinds beyond 4 show the default cursor.
  void SetBriselCursor(TBriselCursorKind Kind);

 protected:
  // The pointer left the control (after OnMouseLeave); for hover effects.
  virtual void DoMouseLeave() {}
  void CMMouseLeave() override;
};
