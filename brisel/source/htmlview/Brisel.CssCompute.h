// The compute pass of TBriselCssProperties: what one pass shares between its steps (the
// container, the root font size and the media features) and the conversion of CSS lengths to
// pixels against an element's own font and the viewport. The pass itself (Compute and its font,
// flex and grid steps) is a member of the record; its body lives in Brisel.CssCompute.cpp.
// Main thread only, like the elements it reads.
#pragma once

#include "brisel/source/common/Brisel.CssLength.h"
#include "brisel/source/common/Brisel.Types.h"

class TBriselContainer;
class TBriselElement;

// Built once per pass and reached through the record's ActiveContext while the pass runs.
struct TComputeContext {
  TBriselContainer* Container = nullptr;  // none without a document or container
  float RootFontSize = 16;                // px, the base of rem
  // Its viewport width and height are the bases of vw, vh, vmin, vmax and the container-query
  // units; all zero without a container, so those units compute to 0.
  TBriselMediaFeatures Media;
};

// The px sizes of the seven absolute font-size keywords (xx-small .. xx-large) for base sizes
// of 9 to 16 px, one row per base size from 9.
extern const float FONTSIZETABLE[8][7];

// Fills Context for Element: its document's container and that container's media features and
// default font size (16 px without one); the root element's computed font size, when the root
// is another element and has one, becomes the base of rem.
void InitComputeContext(const TBriselElement& Element, TComputeContext& Context);
// The length in px. Keywords give 0; unitless numbers, px, fr, calc and percentages give their
// number unchanged; em, ex and ch use Metrics (size, x-height, advance of "0"), rem the root
// font size, the viewport units the context's media. Never NaN, never beyond +-10,000,000.
float CtxToPixels(const TBriselCssLength& Length, const TBriselFontMetrics& Metrics, const TComputeContext& Context);
// Replaces the length by its px value, except keywords, unitless numbers, percentages, fr and
// calc, which layout resolves later; an out-of-range or NaN px length is sanitised in place.
void CtxCvtUnits(TBriselCssLength& Length, const TBriselFontMetrics& Metrics, const TComputeContext& Context);
