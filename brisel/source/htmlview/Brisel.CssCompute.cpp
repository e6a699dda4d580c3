// The compute pass of TBriselCssProperties: filled by the compute pass; until then computing a
// record leaves it as it is.
#include "brisel/source/htmlview/Brisel.CssProperties.h"

void TBriselCssProperties::Compute(TBriselElement&, TBriselDocument*) {}
