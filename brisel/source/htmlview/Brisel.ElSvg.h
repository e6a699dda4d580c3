// TBriselElSvg: an svg element written inside an HTML page. The HTML parser builds its subtree as
// ordinary elements; at the first measurement or paint (after the cascade) the element writes the
// subtree back out as SVG text, once, and hands it to the SVG renderer over the native
// container's canvas. From then on it is a replaced element: it reports the drawing's intrinsic
// size and renders the drawing into its content box with the CSS colour as currentColor and, for
// an animated drawing, at the time of its cursor (owned by the container). Later changes to the
// subtree do not reach the drawing. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "brisel/source/htmlview/Brisel.HtmlTag.h"

class TBriselSvgCanvasRenderer;
class TBriselTimedAnimationCursor;

// The text with &, <, > and " written as entities; every other byte is copied.
std::string XmlEscape(std::string_view Text);

class TBriselElSvg : public TBriselHtmlTag {
 public:
  explicit TBriselElSvg(TBriselDocument* Document);
  ~TBriselElSvg() override;

  bool IsReplaced() const override { return true; }
  // The drawing's intrinsic size; 0 by 0 when nothing was parsed. The layout applies CSS sizes.
  void GetContentSize(TBriselSize& Size, float AvailableWidth) override;
  // Background and borders, then the drawing fitted into the content box.
  void Draw(uint64_t Surface, float X, float Y, const TBriselPosition* Clip, TBriselRenderItem* Item) override;
  std::unique_ptr<TBriselRenderItem> CreateRenderItem(TBriselRenderItem* ParentItem) override;

  // Appends the SVG text of Element and its subtree: HTML elements as tags with their attributes
  // (var() references resolved) and the SVG presentation properties the cascade declared for
  // them; other nodes as their shown text (comments and style elements show none).
  static void SerializeElement(TBriselElement* Element, std::string& Output);
  static void SerializeChildren(TBriselElement* Element, std::string& Output);
  // The SVG text of the svg element Svg: its serialization, with the SVG namespace declared on
  // the first "<svg " tag when the text names no namespace at all.
  static std::string SvgText(TBriselElement* Svg);
  // Builds the renderer on the first call; one attempt in the element's life.
  void EnsureParsed();

  const TBriselSvgCanvasRenderer* Renderer() const { return FRenderer.get(); }
  float IntrinsicWidth() const { return FIntrinsicWidth; }
  float IntrinsicHeight() const { return FIntrinsicHeight; }
  bool Parsed() const { return FParsed; }
  TBriselTimedAnimationCursor* AnimationCursor() const { return FAnimationCursor; }

 private:
  std::unique_ptr<TBriselSvgCanvasRenderer> FRenderer;  // none before the parse and after a failed one
  float FIntrinsicWidth = 0;
  float FIntrinsicHeight = 0;
  bool FParsed = false;
  TBriselTimedAnimationCursor* FAnimationCursor = nullptr;  // the container's
};
