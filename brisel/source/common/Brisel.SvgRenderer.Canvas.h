// TBriselSvgCanvasRenderer: the drawing back end of the SVG engine on the abstract canvas. It
// passes geometry through and records it (so a second paint, or a paint server, can replay the
// path), tracks the path's bounding box for objectBoundingBox units, maps SVG paint onto canvas
// calls, paints gradients (repeat and reflect written out as periods) and patterns (one
// off-screen tile repeated, or per-tile drawing), caches one font and the document's images, and
// fits a document into a rectangle (RenderToRect).
//
// Images: data: URIs and resources the host registers (ResourceLookup) are always read. Other
// hrefs are files and are read only when the host gives a BaseFolder, and then only regular
// files inside it of at most MaxImageFileSize bytes. SVG images nest at most MaxImageNesting
// levels, so a document that shows itself ends.
//
// Not owned: the canvas, which must outlive the renderer. One thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brisel/source/common/Brisel.SvgRenderer.h"

class TBriselSvgCanvasRenderer : public TBriselSvgRendererBase {
 public:
  static constexpr int64_t MaxImageFileSize = 16 * 1024 * 1024;
  // SVG documents drawn inside SVG documents (through image elements), counting the outermost.
  static constexpr int32_t MaxImageNesting = 4;
  // Tiles drawn one by one at most; pattern content nests at most this deep.
  static constexpr int64_t MaxPatternTiles = 100000;
  static constexpr int32_t MaxPatternDepth = 3;
  // How far, in device pixels, the segments that draw curves and round joins and caps may stray
  // from the exact outline. A quarter pixel takes about half the segments of the canvas's
  // default (a tenth): the edge pixels of curves change by a part of their antialiasing that no
  // one sees at icon sizes, and an icon draws a tenth faster.
  static constexpr float CurveTolerance = 0.25f;
  // Elements stroked wider than WideStrokeWidth device pixels flatten to FineCurveTolerance: a
  // wide stroke's edges lie half its width off the flattened line, where an error in the
  // direction of a segment grows with the distance.
  static constexpr float WideStrokeWidth = 4;
  static constexpr float FineCurveTolerance = 0.1f;

  struct TPathEntry {
    uint8_t Kind = 0;  // 0 move, 1 line, 2 curve, 3 close
    float X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, X3 = 0, Y3 = 0;
  };

  explicit TBriselSvgCanvasRenderer(TBriselCanvas* ACanvas);
  ~TBriselSvgCanvasRenderer() override;

  // Draws the loaded document fitted into the rectangle: uniform scale, centred, clipped to the
  // view box when the root's overflow is hidden, curves drawn to CurveTolerance (finer under
  // wide strokes). The canvas state is restored also when an exception passes.
  void RenderToRect(float X, float Y, float W, float H);

  // Where relative image hrefs are looked up; empty (the default) reads no files.
  std::string BaseFolder;
  // The bytes of a resource the host registered under an href; an empty view for none.
  std::function<std::string_view(std::string_view Href)> ResourceLookup;

  // --- The drawing interface ---
  void DoMoveTo(float X, float Y) override;
  void DoLineTo(float X, float Y) override;
  void DoCurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) override;
  void DoClosePath() override;
  void DoSaveState() override;
  void DoRestoreState() override;
  void DoSetTransform(const TBriselMatrix& M) override;
  void DoFillAndStroke(const TBriselSvgState& State) override;
  void DoBeginOpacity(float Opacity) override;
  void DoEndOpacity() override;
  void DoClipPath(bool EvenOdd) override;
  void DoBeginMask(const std::string& Href, float X, float Y, float W, float H) override;
  void DoEndMask() override;
  void DoDrawText(const std::string& Text, float X, float Y, const TBriselSvgState& State) override;
  float DoMeasureTextRun(const std::string& Text, const TBriselSvgState& State) override;
  void DoDrawImage(const std::string& Href, float X, float Y, float W, float H) override;
  void DoClearImages() override;
  void ClearDocument() override;

  // --- Helpers of painting ---
  void UpdateBBox(float X, float Y);
  void ResetBBox();
  void ReplayPath();
  void RebuildAndFill(const TBriselSvgState& State);
  void RebuildAndStroke(const TBriselSvgState& State);
  void RebuildAndStrokeGradient(const TBriselSvgState& State);
  // The first stop's colour of a gradient; transparent without one.
  TBriselWebColor ResolveGradientFirstColor(std::string_view Id);
  void EnsureFont(const TBriselSvgState& State);
  // The canvas image for an href (0 = none), cached per document.
  uint64_t LoadImageFromHref(const std::string& Href);
  void FreeImageCache();

  // --- Paint servers ---
  void FillWithGradient(const TBriselSvgState& State, TBriselFillRule Rule);
  void StrokeWithGradient(const TBriselSvgState& State);
  void FillWithPattern(const TBriselSvgState& State, TBriselFillRule Rule);
  static void PopulateStops(TBriselGradientBase& Layer, const TBriselSvgGradient& G, float Opacity);
  // Writes the stops, as periods of repeat or reflect covering the box when asked for.
  static void SetupLinearGradientLayer(TBriselLinearGradientLayer& Layer, const TBriselSvgGradient& G,
                                       TBriselPointF P1, TBriselPointF P2, float BoxX, float BoxY, float BoxW,
                                       float BoxH, float Opacity);
  // The rectangle's bounding box in the coordinates before M; unchanged for a singular M.
  static void InvertPatternTransform(const TBriselMatrix& M, float& X, float& Y, float& W, float& H);
  void RenderPatternChildren(const TDOMElement* Node);

  TBriselCanvas* const Canvas;
  uint64_t FontHandle = 0;
  TBriselFontMetrics FontMetrics;
  std::string CachedFamily;
  float CachedSize = 0;
  int32_t CachedWeight = 0;
  bool CachedItalic = false;
  float BBoxMinX = 0, BBoxMinY = 0, BBoxMaxX = 0, BBoxMaxY = 0;
  bool BBoxValid = false;
  std::unique_ptr<std::unordered_map<std::string, uint64_t>> ImageCache;
  std::vector<bool> MaskStack;  // per open DoBeginMask: whether it pushed a canvas mask
  std::vector<TPathEntry> Path;

 protected:
  // Opens a canvas level for every DoSaveState still pending; everything that changes the canvas
  // state beyond one plain fill or stroke calls it first.
  void OpenPendingSaves();

 private:
  // The image in Bytes: an SVG document or a still image; 0 when neither loads.
  uint64_t LoadImageFromBytes(const uint8_t* Data, int64_t Size);
  // The bytes of a file inside BaseFolder; false for anything else.
  bool ReadFileInBaseFolder(const std::string& Href, std::string& Bytes) const;
  void FillPatternContent(const TBriselSvgPatternInfo& Info, float TX, float TY, float TW, float TH, float BX,
                          float BY, float BW, float BH);
  void FillPatternImage(const TBriselSvgPatternInfo& Info, uint64_t Image, float TX, float TY, float TW, float TH,
                        float BX, float BY, float BW, float BH);

  // DoSaveState levels open, and how many of them (always the outermost ones) opened a canvas
  // level. A level opens its canvas level only when something inside changes the state, so a
  // shape without transform, clip, mask or opacity costs no save and restore; a plain fill or
  // stroke sets every part of the state it uses, so it needs none.
  int32_t FSaveLevels = 0;
  int32_t FCanvasLevels = 0;
};
