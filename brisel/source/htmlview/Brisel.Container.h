// TBriselContainer: the one interface between the HTML engine and its platform. The document,
// the elements, style computation and layout never touch fonts, images, a drawing surface, URLs
// or the host window themselves: they ask the document's container. Fonts and images are 64-bit
// handles the container issues (0 means none, and the engine then measures and draws nothing);
// a drawing surface is a 64-bit handle the engine passes on without reading it.
// The class is abstract: the operations without a body here must be implemented by the
// platform's container. The base class itself measures a text offset and splits text into words
// and white space. A container is made before any document and outlives every document over it.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "brisel/source/common/Brisel.AnimatedImage.h"
#include "brisel/source/common/Brisel.Borders.h"
#include "brisel/source/common/Brisel.FontDescription.h"
#include "brisel/source/common/Brisel.GradientLayer.h"
#include "brisel/source/common/Brisel.Types.h"
#include "brisel/source/common/Brisel.WebColor.h"

class TBriselAnimationCursor;
class TBriselBackgroundLayer;
class TBriselDocument;
class TBriselElement;

enum class TBriselTextPieceKind : uint8_t { tpkWord = 0, tpkWhiteSpace = 1 };

// Receives the pieces of SplitText in order; Data is the caller's.
using TBriselTextPieceCallback = void (*)(std::string_view Piece, TBriselTextPieceKind Kind, void* Data);

enum class TBriselMouseEvent : uint8_t { bmeEnter = 0, bmeLeave = 1 };

// The text-transform keywords in the order of their keyword list.
enum class TBriselTextTransform : uint8_t { ttNone, ttCapitalize, ttUppercase, ttLowercase };

// What DrawListMarker draws; filled by the list items.
struct TBriselListMarker {
  std::string Image;  // list-style-image URL, empty for none
  std::string BaseUrl;
  uint8_t MarkerType = 0;  // list-style-type index: 0 none, 1 circle, 2 disc, 3 square, 4.. counters
  TBriselWebColor Color;
  TBriselPosition Pos;  // the marker box
  int32_t Index = -1;   // the item's number, -1 for bullets
  uint64_t Font = 0;
};

using TBriselAttributeMap = std::unordered_map<std::string, std::string>;

class TBriselContainer {
 public:
  TBriselContainer() = default;
  virtual ~TBriselContainer() = default;
  TBriselContainer(const TBriselContainer&) = delete;
  TBriselContainer& operator=(const TBriselContainer&) = delete;

  // When an element receives a click: on release (the default) or on press.
  TBriselClickTrigger ClickTrigger = TBriselClickTrigger::bctMouseUp;

  // A font for the description with its metrics; 0 when none can be made. The document caches
  // the handle per description and passes itself for its @font-face registry.
  virtual uint64_t CreateFont(const TBriselFontDescription& Description, TBriselDocument* Document,
                              TBriselFontMetrics& Metrics) = 0;
  virtual void DeleteFont(uint64_t Font) = 0;
  // Removes a downloaded @font-face font.
  virtual void UninstallFont(uint64_t Font);
  // The advance width of a UTF-8 text in CSS pixels.
  virtual float TextWidth(std::string_view Text, uint64_t Font) = 0;
  // Draws the text at the top-left corner of Pos.
  virtual void DrawText(uint64_t Surface, std::string_view Text, uint64_t Font, TBriselWebColor Color,
                        const TBriselPosition& Pos) = 0;
  virtual float PtToPx(float Points) = 0;
  // The size of the medium font in CSS pixels.
  virtual float GetDefaultFontSize() = 0;
  // The family used when no family matches.
  virtual std::string GetDefaultFontName() = 0;
  virtual void DrawListMarker(uint64_t Surface, const TBriselListMarker& Marker) = 0;
  // Starts loading an image so that later size and draw requests find it.
  virtual void LoadImage(std::string_view Source, std::string_view BaseUrl, bool RedrawWhenReady) = 0;
  // The intrinsic size in CSS pixels; 0 by 0 while the image is not available.
  virtual void GetImageSize(std::string_view Source, std::string_view BaseUrl, TBriselSize& Size) = 0;
  // The size plus an intrinsic aspect ratio when the image has one (an SVG image may have a
  // ratio without a size). The base clears all three, then asks GetImageSize.
  virtual void GetImageInfo(std::string_view Source, std::string_view BaseUrl, TBriselSize& Size, bool& HasRatio,
                            float& Ratio);
  // Paints an image, or the frame of an animated one at AnimationTime, into a background layer.
  virtual void DrawImage(uint64_t Surface, const TBriselBackgroundLayer& Layer, std::string_view Source,
                         std::string_view BaseUrl, uint64_t Image, double AnimationTime) = 0;
  // The decoded animation of a loaded image, kept by the container; none for a still image.
  virtual TBriselAnimatedImage* GetAnimatedImage(std::string_view Source, std::string_view BaseUrl);
  // A playback cursor owned and driven by the platform side; none shows the first frame still.
  virtual TBriselAnimationCursor* AcquireAnimationCursor(void* Owner, TBriselAnimatedImage* Image);
  // After this the element must not use the cursor.
  virtual void ReleaseAnimationCursor(TBriselAnimationCursorBase* Cursor);
  // A cursor that plays the timeline; the timeline passes to the callee in every case (the
  // base frees it and returns none).
  virtual TBriselTimedAnimationCursor* AcquireTimedAnimationCursor(void* Owner,
                                                                   std::unique_ptr<TBriselSvgAnimTimeline> Timeline);
  // A new timeline for an SVG image that animates; none otherwise.
  virtual std::unique_ptr<TBriselSvgAnimTimeline> CreateSvgAnimationTimeline(std::string_view Source,
                                                                             std::string_view BaseUrl);
  virtual void DrawSolidFill(uint64_t Surface, const TBriselBackgroundLayer& Layer, TBriselWebColor Color) = 0;
  virtual void DrawLinearGradient(uint64_t Surface, const TBriselBackgroundLayer& Layer,
                                  const TBriselLinearGradientLayer& Gradient) = 0;
  virtual void DrawRadialGradient(uint64_t Surface, const TBriselBackgroundLayer& Layer,
                                  const TBriselRadialGradientLayer& Gradient) = 0;
  virtual void DrawConicGradient(uint64_t Surface, const TBriselBackgroundLayer& Layer,
                                 const TBriselConicGradientLayer& Gradient) = 0;
  virtual void DrawBorders(uint64_t Surface, const TBriselBorders& Borders, const TBriselPosition& Pos,
                           bool Root) = 0;
  // The document's title text.
  virtual void SetCaption(std::string_view Caption) = 0;
  virtual void SetBaseUrl(std::string_view Url) = 0;
  // A link element was taken in.
  virtual void Link(TBriselDocument* Document, TBriselElement* Element) = 0;
  // A link was clicked: the platform navigates or reports it.
  virtual void OnAnchorClick(std::string_view Url, TBriselElement* Element) = 0;
  // Asked first for every click an element receives: true consumes it, false lets the element
  // handle it and pass it to its parent. The base consumes nothing.
  virtual bool OnElementClick(TBriselElement* Element);
  // The pointer entered or left an element.
  virtual void OnMouseEvent(TBriselElement* Element, TBriselMouseEvent Event) = 0;
  // The CSS cursor name for the element under the pointer, "auto" over none.
  virtual void SetCursor(std::string_view Cursor) = 0;
  virtual void TransformText(std::string& Text, TBriselTextTransform Transform) = 0;
  // The text of the style sheet at Url (empty for none); BaseUrl becomes the sheet's location.
  virtual void ImportCss(std::string& Text, std::string_view Url, std::string& BaseUrl) = 0;
  // Cuts a text node's text into pieces, in order: a run of blanks and tabs is one white-space
  // piece, each line feed, carriage return and form feed one of its own; words end at white
  // space and where the line-break class changes (between Hangul syllables that do not join,
  // too); an ideograph or kana character is a word by itself.
  virtual void SplitText(std::string_view Text, TBriselTextPieceCallback Callback, void* Data);
  // Opacity groups nest; each PushOpacity is paired with a PopOpacity. The base ignores them.
  virtual void PushOpacity(float Alpha);
  virtual void PopOpacity();
  // Clips nest until the matching DelClip.
  virtual void SetClip(const TBriselPosition& Pos, const TBriselBorderRadiuses& Radii) = 0;
  virtual void DelClip() = 0;
  // Saves and restores the clip and the transform.
  virtual void SaveState() = 0;
  virtual void RestoreState() = 0;
  // Multiplies the transform of further painting by the affine matrix.
  virtual void ConcatMatrix(float A, float B, float C, float D, float E, float F) = 0;
  // Whether ConcatMatrix is honoured; painting skips transforms when it is not.
  virtual bool SupportsTransform() = 0;
  // The visible area in CSS pixels.
  virtual void GetViewport(TBriselPosition& Viewport) = 0;
  virtual void GetMediaFeatures(TBriselMediaFeatures& Features) = 0;
  virtual void GetLanguage(std::string& Language, std::string& Culture) = 0;
  // The platform's own element for a tag, registered by the caller; none leaves the choice to
  // the document's factory. Attributes may be none.
  virtual std::unique_ptr<TBriselElement> CreateElement(std::string_view TagName,
                                                        const TBriselAttributeMap* Attributes,
                                                        TBriselDocument* Document) = 0;
  // The selection background of a text piece. The base draws nothing.
  virtual void DrawHighlight(uint64_t Surface, const TBriselPosition& Pos, TBriselWebColor Color);
  // A straight line such as a text decoration. The base draws nothing.
  virtual void DrawLine(uint64_t Surface, float X1, float Y1, float X2, float Y2, TBriselWebColor Color,
                        float Width, TBriselTextDecorationStyle Style);

  // The byte offset of the character boundary nearest to X (measured from the start of the
  // text); a tie keeps the earlier offset. Measures about log2(characters) + 5 prefixes, so a
  // long word costs n log n, not the square of its length.
  int32_t TextOffsetAtX(std::string_view Text, uint64_t Font, float X);
};
