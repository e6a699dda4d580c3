/*
 * Walks render boxes depth first by recursion, and supplies two predicates that sort inline
 * content into boxes to enter and boxes to report whole.
 */
#include "brisel/source/htmlview/Brisel.Iterators.h"

#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"

void BriselIterateElements(TBriselRenderItem* Root, bool ReportStartEnd, TBriselIteratorPredicate GoInside,
                           TBriselIteratorPredicate Select, const TBriselIteratorCallback& Callback) {
  // Callback must not add or remove children here: the loop holds iterators into this list.
  for (const auto& Owned : Root->Children) {
    TBriselRenderItem* Child = Owned.get();
    if (GoInside && GoInside(Child)) {
      if (ReportStartEnd) Callback(Child, TBriselIteratorKind::ikStart);
      BriselIterateElements(Child, ReportStartEnd, GoInside, Select, Callback);
      if (ReportStartEnd) Callback(Child, TBriselIteratorKind::ikEnd);
    } else if (!Select || Select(Child)) {
      Callback(Child, TBriselIteratorKind::ikItem);
    }
  }
}

bool BriselGoInsideInline(const TBriselRenderItem* Box) {
  return Box->Element && Box->Element->Css().Display == cdInline && !Box->Element->IsFloat();
}

bool BriselSelectInline(const TBriselRenderItem* Box) {
  const TBriselElement* E = Box->Element;
  // BriselGoInsideInline refuses such a box too, so the pair skips its whole subtree.
  if (!E) return false;
  switch (E->Css().Display) {
    case cdInlineBlock: case cdInlineTable: case cdInlineText: case cdInlineFlex: case cdInlineGrid:
      return true;
    default:
      // A floated cdInline element lands here after BriselGoInsideInline refuses it, and is
      // reported as one ikItem.
      return E->IsFloat();
  }
}
