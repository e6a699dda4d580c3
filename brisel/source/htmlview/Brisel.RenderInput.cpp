/*
 * Sizes a form control's box from its style or, where the style leaves an axis open, from the
 * natural size its element reports, and places the content box inside the control's edges.
 */
#include "brisel/source/htmlview/Brisel.RenderInput.h"

#include "brisel/source/htmlview/Brisel.Element.h"

std::unique_ptr<TBriselRenderItem> TBriselRenderInput::Create(TBriselElement* Element, TBriselRenderItem* Parent) {
  if (Element->Css().Display == cdNone) return nullptr;
  auto Item = std::make_unique<TBriselRenderInput>(Element);
  Item->Parent = Parent;
  return Item;
}

float TBriselRenderInput::_Render(float X, float Y, const TBriselContainingBlockContext& Cb,
                                  TBriselFormattingContext*, bool) {
  CalcOutlines(Cb.Width.Value);
  TBriselContainingBlockContext C;
  CalculateContainingBlockContext(Cb, C);
  // RenderNow has already moved Pos to the content corner; going back to the margin corner keeps
  // the edges added below from counting twice.
  Pos.MoveTo(X, Y);
  TBriselSize Natural;
  if (Element) Element->GetContentSize(Natural, Cb.Width.Value);
  // RenderWidth comes with the border-box inset taken out, C.Height does not.
  Pos.Width = C.RenderWidth.ValueType == cbcAuto ? Natural.Width : C.RenderWidth.Value;
  // A zero or negative height means the control's own height, as for check boxes.
  Pos.Height = C.Height.ValueType == cbcAuto || C.Height.Value <= 0 ? Natural.Height
                                                                     : C.Height.Value - BorderBoxHeightInset();
  Pos.X += LeftEdges();
  Pos.Y += TopEdges();
  return LeftEdges() + Pos.Width + RightEdges();
}
