// Pointer, key and focus dispatch of the document, and its text selection.
// Placeholder bodies: every operation does nothing and reports no change until the dispatch
// and selection are written.
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Element.h"

bool TBriselDocument::OnMouseOver(std::vector<TBriselPosition>&, float, float, float, float) { return false; }
bool TBriselDocument::OnMouseLeave(std::vector<TBriselPosition>&) { return false; }
bool TBriselDocument::OnLButtonDown(std::vector<TBriselPosition>&, bool, float, float, float, float) {
  return false;
}
bool TBriselDocument::OnLButtonUp(std::vector<TBriselPosition>&, float, float, float, float) { return false; }
bool TBriselDocument::DispatchDblClick() { return false; }
bool TBriselDocument::DispatchMouseDrag(float, float) { return false; }
bool TBriselDocument::DispatchMouseWheel(float, float, int32_t) { return false; }
bool TBriselDocument::DispatchKeyDown(uint16_t, TShiftState) { return false; }
bool TBriselDocument::DispatchUtf8KeyPress(std::string_view) { return false; }
void TBriselDocument::SetFocus(TBriselElement*) {}
bool TBriselDocument::FocusNext(bool) { return false; }
bool TBriselDocument::FocusPrev(bool) { return false; }
bool TBriselDocument::GetFocusedCaretPos(float&, float&, float&) { return false; }

void TBriselDocument::SelectionStart(float, float, float, float) {}
bool TBriselDocument::SelectionMove(float, float, float, float) { return false; }
bool TBriselDocument::SelectWord(float, float) { return false; }
bool TBriselDocument::SelectionMoveWord(float, float, float, float) { return false; }
void TBriselDocument::SelectionEnd() {}
void TBriselDocument::SelectAll() {}
void TBriselDocument::ClearSelection() {}
bool TBriselDocument::HasSelection() const { return false; }
bool TBriselDocument::IsSelectedPartial(const TBriselElement*, int32_t&, int32_t&) const { return false; }
std::string TBriselDocument::GetSelectedText() { return {}; }
