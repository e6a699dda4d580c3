// TfmLegend: the small modeless window that explains the symbols of the views: the status icons,
// the five-bar quality meter and the colours of the 24-hour bar. Its only content is an HTML
// view filled at creation with the latency limits in force then. Escape or the close button
// closes and frees it. Main thread only.
#pragma once

#include <string>

#include "platform/widgets/Widgets.Forms.h"

class TImageList;
namespace FormHtmlView {
class TBriselHtmlView;
}

// The legend's body and style sheet for the status image list's icons (as PNG data URIs) and
// the latency thresholds Good, Degraded and Critical (ms).
std::string LegendBody(TImageList* StatusImages, int32_t Good, int32_t Degraded, int32_t Critical);
const std::string& LegendCss();
// "data:image/png;base64,..." of image Index at Size pixels of List (its nearest resolution);
// empty when there is no such image.
std::string ImageDataUri(TImageList& List, int32_t Index, int32_t Size);

class TfmLegend : public TForm {
 public:
  // Builds the content from the threshold settings; the caller shows the form.
  TfmLegend(TComponent* AOwner, TImageList* StatusImages);
  FormHtmlView::TBriselHtmlView& LegendView() const { return *hvLegend; }

 private:
  FormHtmlView::TBriselHtmlView* hvLegend = nullptr;
};
