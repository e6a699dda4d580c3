// Walkers over the render tree: visit the boxes of a subtree in document order, with predicates
// that decide which boxes to descend into and which to report, and a callback that is also told
// when the walk enters and leaves a box it descends into. Inline formatting uses them to collect
// the atomic inline boxes, text runs and floats of a context, bracketed by their inline elements.
#pragma once

#include <cstdint>
#include <functional>

class TBriselRenderItem;

enum class TBriselIteratorKind : uint8_t { ikItem = 0, ikStart = 1, ikEnd = 2 };

using TBriselIteratorCallback = std::function<void(TBriselRenderItem* Box, TBriselIteratorKind Kind)>;
using TBriselIteratorPredicate = bool (*)(const TBriselRenderItem* Box);

// Walks the children of Root (Root itself is not reported). A child that GoInside accepts is
// descended into, bracketed by ikStart and ikEnd when ReportStartEnd; otherwise it is reported as
// ikItem when Select is absent or accepts it, and its subtree is passed over either way.
void BriselIterateElements(TBriselRenderItem* Root, bool ReportStartEnd, TBriselIteratorPredicate GoInside,
                           TBriselIteratorPredicate Select, const TBriselIteratorCallback& Callback);
// An inline element that does not float: its content belongs to the surrounding lines.
bool BriselGoInsideInline(const TBriselRenderItem* Box);
// An atomic inline-level box, a text run or a float.
bool BriselSelectInline(const TBriselRenderItem* Box);
