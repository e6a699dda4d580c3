// TBriselSvgRendererBase: the SVG engine without a drawing surface. It owns one parsed document
// and what is derived from it (id map, style rules, gradients, pattern geometry), reads attribute
// values and styles, walks the element tree (groups, use and symbol, switch, nested svg, images,
// text, markers) and turns it into calls of a fixed drawing interface (the pure virtual Do*
// operations) that a back end implements. ParseSVG loads a document; RenderDocument draws it.
//
// Calling order for one painted element: DoSaveState; DoSetTransform with the element's own
// transform when it is not the identity; the clip (path operations, DoClipPath); the mask
// (DoBeginMask, or path operations and DoClipPath); DoBeginOpacity when the opacity is below 1;
// the geometry; DoFillAndStroke; markers; DoEndOpacity / DoEndMask for what was opened;
// DoRestoreState. Coordinates are always in the element's user space; the back end applies the
// accumulated transform. A renderer is used by one thread at a time (rendering mutates scratch
// fields and counters).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/common/Brisel.Matrix.h"
#include "brisel/source/common/Brisel.SimpleXml.h"
#include "brisel/source/common/Brisel.SvgAnimation.h"
#include "brisel/source/common/Brisel.WebColor.h"

using TBriselSingleArray = std::vector<float>;

enum class TBriselSvgTextAnchor : uint8_t { taStart = 0, taEnd = 1, taMiddle = 2 };
enum class TBriselSvgDominantBaseline : uint8_t {
  dbAuto = 0, dbHanging = 1, dbMiddle = 2, dbCentral = 3, dbMathematical = 4, dbIdeographic = 5,
  dbTextBeforeEdge = 6, dbTextAfterEdge = 7
};
// Bits of TBriselSvgState::TextDecoration.
inline constexpr uint32_t SvgTextUnderline = 1;
inline constexpr uint32_t SvgTextOverline = 2;
inline constexpr uint32_t SvgTextLineThrough = 4;

// The distance of a cubic control point from a quarter ellipse's end, as a fraction of the
// radius: 4(√2 − 1)/3 to single precision.
inline constexpr float KAPPA = 0.5522847498f;
// Elements that nested use content (and clip geometry followed through use) may still draw in
// one render.
inline constexpr int32_t SvgElementBudget = 100000;
inline constexpr int32_t SvgMaxClipUseDepth = 10;

// Elements that nested use or marker content may still draw in one render.
inline constexpr int32_t SvgMaxUseDepth = 10;
inline constexpr int32_t SvgMaxMarkerDepth = 4;
// Steps along a gradient's or pattern's href chain.
inline constexpr int32_t SvgMaxTemplateChain = 10;

// The presentation state of one element: a copy of its parent's with the element's own
// properties applied (InheritState). Plain value, copied down the walk.
struct TBriselSvgState {
  TBriselWebColor FillColor;
  TBriselWebColor StrokeColor;
  TBriselWebColor Color;  // what currentColor stands for
  float StrokeWidth = 0;
  TBriselLineCap StrokeLineCap = TBriselLineCap::lcButt;
  TBriselLineJoin StrokeLineJoin = TBriselLineJoin::ljMiter;
  TBriselSingleArray DashArray;  // empty = solid; never of odd length
  float DashOffset = 0;
  float Opacity = 0;  // group opacity of this element, 0..1; not inherited
  bool Hidden = false;
  float FillOpacity = 0;
  float StrokeOpacity = 0;
  bool HasFill = false;
  bool HasStroke = false;
  bool EvenOddFill = false;
  std::string FontFamily;
  float FontSize = 0;
  int32_t FontWeight = 0;  // 1..1000; 400 normal, 700 bold
  bool Italic = false;
  float LetterSpacing = 0;
  TBriselSvgTextAnchor TextAnchor = TBriselSvgTextAnchor::taStart;
  uint32_t TextDecoration = 0;
  std::string FillRef;    // id of the paint server that fills; empty for a colour
  std::string StrokeRef;  // likewise for the stroke
  TBriselBlendMode BlendMode = TBriselBlendMode::bmNormal;  // not inherited
  bool PreserveSpace = false;
  bool PaintStrokeFirst = false;
  float BaselineShift = 0;  // user units, positive downwards
  TBriselSvgDominantBaseline DominantBaseline = TBriselSvgDominantBaseline::dbAuto;
  std::string MarkerStart, MarkerMid, MarkerEnd;  // as written, e.g. url(#m); empty = none
};

struct TBriselSvgGradientStop {
  float Offset = 0;       // 0..1, as written (not sorted)
  TBriselWebColor Color;  // stop-opacity already multiplied into the alpha
};

enum class TBriselSvgSpread : uint8_t { spPad = 0, spRepeat = 1, spReflect = 2 };

// A linearGradient or radialGradient as written; ResolveGradientStops merges its href chain into
// it. The Has* flags say which groups of attributes the element gave itself.
struct TBriselSvgGradient {
  std::string Id;
  bool IsRadial = false;
  float X1 = 0, Y1 = 0, X2 = 1, Y2 = 0;
  float Cx = 0.5f, Cy = 0.5f, R = 0.5f;
  float Fx = -1, Fy = -1;  // -1 when not given
  std::vector<TBriselSvgGradientStop> Stops;
  bool UserSpaceUnits = false;  // false: objectBoundingBox
  std::string Href;             // template id, without "#"
  std::string TransformText;    // gradientTransform as written
  bool HasUnits = false;
  bool HasCoords = false;
  bool HasTransform = false;
  TBriselSvgSpread Spread = TBriselSvgSpread::spPad;
  bool HasSpread = false;
};

// A pattern with its href chain resolved.
struct TBriselSvgPatternInfo {
  std::string ImageHref;  // first image in the content, for image-only patterns
  float X = 0, Y = 0, Width = 0, Height = 0;  // fractions in objectBoundingBox units
  bool HasViewBox = false;
  float ViewBoxX = 0, ViewBoxY = 0, ViewBoxWidth = 0, ViewBoxHeight = 0;
  float ImageX = 0, ImageY = 0, ImageWidth = 0, ImageHeight = 0;
  bool UserSpaceUnits = false;          // patternUnits userSpaceOnUse
  bool ContentBoundingBoxUnits = false; // patternContentUnits objectBoundingBox
  const TDOMElement* ContentNode = nullptr;  // the pattern whose children are the tile content
  bool HasContent = false;
  bool HasTransform = false;
  TBriselMatrix Transform;

  void Init() { *this = TBriselSvgPatternInfo(); }
};

// One path command: the letter as written (case kept) and the place of every number that
// followed it in its list's Numbers.
struct TBriselSvgPathCmd {
  char Command = 0;
  uint32_t First = 0, Count = 0;
};
// A parsed path: the commands in order and all their numbers in one array, so that a path of
// many commands costs two allocations, not one per command.
struct TBriselSvgPathList {
  std::vector<TBriselSvgPathCmd> Commands;
  TBriselSingleArray Numbers;

  std::span<const float> Args(const TBriselSvgPathCmd& Cmd) const { return {Numbers.data() + Cmd.First, Cmd.Count}; }
};

// Where a path starts and ends and in which directions, for markers.
struct TBriselSvgPathStats {
  float StartX = 0, StartY = 0;
  float EndX = 0, EndY = 0;
  float FirstDirX = 0, FirstDirY = 0;  // first point after the start that gives its direction
  float LastDirX = 0, LastDirY = 0;    // point the final segment comes from
  bool HasDirection = false;
};

// Guarded decimal conversion: NaN never comes out, magnitudes are clamped to 1e15, exponents
// that would overflow give ±1e15 (0 when every digit is 0), below 1e-60 give 0; text that is not
// one whole decimal number gives 0.
float SvgStrToFloat(std::string_view Text);

// The cache key of an image reference: the href itself, or for a data: URI longer than 256 bytes
// "data:<length>:" followed by its FNV-1a and DJB2 hashes (8 upper-case hex digits each).
std::string BriselImageCacheKey(std::string_view Href);

class TBriselSvgRendererBase {
 public:
  TBriselSvgRendererBase() = default;
  virtual ~TBriselSvgRendererBase();
  TBriselSvgRendererBase(const TBriselSvgRendererBase&) = delete;
  TBriselSvgRendererBase& operator=(const TBriselSvgRendererBase&) = delete;

  // --- The drawing interface ---------------------------------------------------------------
  // Path building, in the current user space. A line or curve before any move is the back
  // end's to handle (a path may start with L).
  virtual void DoMoveTo(float X, float Y) = 0;
  virtual void DoLineTo(float X, float Y) = 0;
  virtual void DoCurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) = 0;
  virtual void DoClosePath() = 0;
  // Push and pop the drawing state (transform and clip).
  virtual void DoSaveState() = 0;
  virtual void DoRestoreState() = 0;
  // Concatenates M onto the current transform (M applies to coordinates first).
  virtual void DoSetTransform(const TBriselMatrix& M) = 0;
  // Paints the path built since the last paint or clip with the state's fill and stroke
  // (colours, paint servers, opacities, width, caps, joins, dashes, fill rule, paint order,
  // blend mode), then discards the path.
  virtual void DoFillAndStroke(const TBriselSvgState& State) = 0;
  // A group composited with Opacity when closed; always paired.
  virtual void DoBeginOpacity(float Opacity) = 0;
  virtual void DoEndOpacity() = 0;
  // Intersects the clip with the current path (even-odd or nonzero) and discards the path.
  virtual void DoClipPath(bool EvenOdd) = 0;
  // Masks what follows with the image Href names, placed in (X, Y, W, H); always paired.
  virtual void DoBeginMask(const std::string& Href, float X, float Y, float W, float H) = 0;
  virtual void DoEndMask() = 0;
  // One run of text starting at (X, Y) on its baseline. The base draws nothing.
  virtual void DoDrawText(const std::string& Text, float X, float Y, const TBriselSvgState& State);
  // The text layout draws every run through this; the base calls DoDrawText.
  virtual void DoRenderTextRun(const std::string& Text, float X, float Y, const TBriselSvgState& State);
  // Advance width of Text in the state's font, letter spacing included.
  virtual float DoMeasureTextRun(const std::string& Text, const TBriselSvgState& State) = 0;
  // Draws the image Href names into the rectangle. The base draws nothing.
  virtual void DoDrawImage(const std::string& Href, float X, float Y, float W, float H);
  // Drops every image the back end cached for the document. The base has none.
  virtual void DoClearImages();
  // Renders a text element: white space, chunks, anchors and positions; every run goes
  // through DoRenderTextRun and DoMeasureTextRun.
  virtual void RenderText(const TDOMElement* Node, const TBriselSvgState& State);
  // Draws the start and end markers of a line, polyline or path at the given points and angles
  // (degrees). Mid markers are not drawn.
  virtual void RenderMarkers(const TDOMElement* Node, const TBriselSvgState& State, float StartX, float StartY,
                             float EndX, float EndY, float StartAngle, float EndAngle);
  // Drops the document and everything derived from it; back ends extend it and call this.
  virtual void ClearDocument();

  // --- Loading and rendering -----------------------------------------------------------------
  // Loads Text as the document and gives its intrinsic size. An empty text changes nothing;
  // anything else first drops the current document, so a failure leaves the renderer empty.
  bool ParseSVG(std::string_view Text, float& Width, float& Height);
  bool ParseSVG(const void* Data, int32_t Length, float& Width, float& Height);
  // Width / height of the view box; 0 when none is usable.
  float GetAspectRatio() const;
  // The colour currentColor resolves to at the root. Loading resets it to black.
  void SetCurrentColor(const TBriselWebColor& Color);
  // Walks the loaded document through the drawing interface; the back end has set up the
  // surface and the fitting transform.
  void RenderDocument();
  void RenderElement(const TDOMElement* Node, const TBriselSvgState& State);
  void RenderGroup(const TDOMElement* Node, const TBriselSvgState& State);
  void RenderUse(const TDOMElement* Node, const TBriselSvgState& State);
  void RenderSwitch(const TDOMElement* Node, const TBriselSvgState& State);
  bool LanguageMatches(std::string_view List) const;
  void RenderNestedSvg(const TDOMElement* Node, const TBriselSvgState& State);
  void RenderImage(const TDOMElement* Node, const TBriselSvgState& State);
  void RenderMarkerAt(std::string_view Id, const TBriselSvgState& State, bool IsStart, float X, float Y, float Angle,
                      float StrokeWidth);

  // --- Text ----------------------------------------------------------------------------------
  void RenderTextChunk(const TDOMElement* Node, const TBriselSvgState& State, float& X, float& Y);
  void RenderTextChunkContents(const TDOMElement* Node, const TBriselSvgState& State, float& X, float& Y);
  float MeasureTextChunkWidth(const TDOMElement* Node, const TBriselSvgState& State);
  void RenderTextPositioned(const TDOMElement* Node, const TBriselSvgState& State, const TBriselSingleArray& Xs,
                            const TBriselSingleArray& Ys, float& X, float Dx, float Dy, float& Y);
  static std::string TextNodeContent(const TDOMNode* TextNode, bool Preserve);
  static std::string NormalizeTextNode(std::string_view Text, bool Preserve);

  // --- Paint servers -------------------------------------------------------------------------
  void CollectDefs(const TDOMElement* Defs);
  // Parses one gradient element into Gradients; the first one parsed under an id keeps it.
  void ParseGradient(const TDOMElement* Node, bool Radial);
  // The gradient stored under Id, parsing its element on first use; null when there is none.
  TBriselSvgGradient* GradientById(std::string_view Id);
  // The gradient with its href chain merged in; null without one or when it ends with no stops.
  TBriselSvgGradient* ResolveGradientStops(std::string_view Id);
  bool IsPatternFill(std::string_view Id) const;
  // True when the resolved pattern has a positive tile size and something to draw.
  bool GetPatternInfo(std::string_view Id, TBriselSvgPatternInfo& Info);
  const TDOMElement* FindImageElement(const TDOMElement* Node, int32_t Depth);

  // --- Document ------------------------------------------------------------------------------
  std::unique_ptr<TXMLDocument> Document;
  TDOMElement* Root = nullptr;
  TBriselSvgState RootState;
  TBriselSvgState DefaultState;
  float ViewBoxX = 0, ViewBoxY = 0, ViewBoxWidth = 0, ViewBoxHeight = 0;
  bool HasExplicitSize = false;
  bool OverflowVisible = false;
  // Every element with an id (not owned); null until BuildIdMap runs.
  std::unique_ptr<std::unordered_map<std::string, TDOMElement*>> IdMap;
  std::unique_ptr<std::unordered_map<std::string, std::unique_ptr<TBriselSvgGradient>>> Gradients;
  std::unique_ptr<std::unordered_map<std::string, TBriselSvgPatternInfo>> Patterns;
  // Style-element rules by selector key ("@rect", "@rect.warn", "warn", "#logo"); null when the
  // document has none.
  std::unique_ptr<std::unordered_map<std::string, std::string>> StyleSheet;
  // The declarations, in cascade order, of the element InheritState resolves when the document
  // has a style sheet; its views into them stay valid while it runs.
  std::string NodeStyleText;
  int32_t UseDepth = 0;
  int32_t ElementBudget = SvgElementBudget;
  int32_t MarkerDepth = 0;
  // Nesting of pattern tiles being rendered (the canvas back end raises it); their content
  // spends ElementBudget.
  int32_t PatternDepth = 0;
  int32_t ClipUseDepth = 0;
  bool ClipGeometryEmitted = false;
  float ViewportWidth = 0, ViewportHeight = 0;
  std::string Language;
  TBriselWebColor ContextFill, ContextStroke;
  bool HasContextFill = false, HasContextStroke = false;
  int32_t ImageSearchBudget = 0;

  // --- Attributes ----------------------------------------------------------------------------
  // The attribute's value, or Default when Node is null or the attribute is absent or empty.
  std::string GetAttr(const TDOMElement* Node, std::string_view Name, std::string_view Default = {}) const {
    return std::string(AttrView(Node, Name, Default));
  }
  // The same as a view of the document's text (or of Default), valid while the document is; an
  // animated value is a view of the animation set's result, valid until its next evaluation.
  std::string_view AttrView(const TDOMElement* Node, std::string_view Name, std::string_view Default = {}) const;
  std::string GetHref(const TDOMElement* Node) const { return GetAttr(Node, "href"); }
  static const std::string& TagOf(const TDOMElement* Node) { return Node->TagName; }

  // --- Values --------------------------------------------------------------------------------
  // A number with an optional unit (px cm mm in pt pc em rem; em and rem are only removed) or
  // a trailing "%" (divided by 100). Anything else reads as 0.
  static float ParseSvgFloat(std::string_view Text);
  // A length whose percentage is taken of Reference.
  static float ParseSvgLength(std::string_view Text, float Reference);
  // The reference for percentages that are neither horizontal nor vertical.
  float PctDiagonal() const;
  // ParseSvgFloat when the text starts like a number ("+", "-", "." or a digit after blanks);
  // false (Value 0) for keywords.
  static bool TryParseSvgFloat(std::string_view Text, float& Value);
  static bool IsFontRelativeLength(std::string_view Text);
  static float ParseSvgLengthEm(std::string_view Text, float FontSize);
  static void ParseViewBox(std::string_view Text, float& X, float& Y, float& Width, float& Height);
  // Numbers separated by blanks, commas or signs; anything unreadable is skipped.
  static TBriselSingleArray ParseSvgFloatList(std::string_view Text);
  // Empty (solid) for a negative entry or no positive one; odd lists are repeated once.
  static TBriselSingleArray ParseDashArray(std::string_view Text);
  // rgb()/rgba(), var() fallbacks, hex forms, named colours, currentColor; false otherwise.
  static bool ParseSvgColor(std::string_view Text, TBriselWebColor& Color);

  // --- Styles --------------------------------------------------------------------------------
  // Adds the rules of one style element (a small subset: type, class, type.class and id
  // selectors; the last compound of a descendant selector; at-rules are skipped).
  void ParseStyleElement(std::string_view CssText);
  // The element's declarations in cascade order: type, classes, type.class, id rules, then the
  // style attribute.
  std::string ResolveNodeStyle(const TDOMElement* Node) const;
  // The last value of the property Name in the element's resolved style; empty if none.
  std::string StyleProperty(const TDOMElement* Node, std::string_view Name) const;
  static void PopulateStyleMap(std::unordered_map<std::string, std::string>& Map, std::string_view Declarations);
  static std::string StyleVal(const std::unordered_map<std::string, std::string>& Map, std::string_view Name);
  // The last value of the property Name (any letter case) in declaration text; empty if none.
  static std::string ParseStyleAttribute(std::string_view Declarations, std::string_view Name);
  TBriselSvgState InheritState(const TDOMElement* Node, const TBriselSvgState& Parent);
  static void ParseFontShorthand(std::string_view Value, TBriselSvgState& State);
  static std::string NormalizeFontFamily(std::string_view Value);

  // --- Transforms and clip geometry ----------------------------------------------------------
  static TBriselMatrix ParseTransform(std::string_view Text);
  // The element's transform; false when it is the identity within 0.0001.
  bool NodeTransform(const TDOMElement* Node, TBriselMatrix& M) const;
  void ApplyNodeTransform(const TDOMElement* Node);
  // Sends the outline of a shape, a group or a use target through M to the path operations,
  // without painting. Elements reached through use spend ElementBudget.
  void EmitShapeGeometry(const TDOMElement* Node, const TBriselMatrix& M);
  // An ellipse as four cubic segments starting at the top; not closed, nothing checked.
  void EmitBezierEllipse(float Cx, float Cy, float Rx, float Ry);

  // --- Id map, references and effects ----------------------------------------------------------
  // Indexes Node's subtree: ids (a later duplicate wins) and style elements.
  void BuildIdMap(TDOMElement* Node);
  // The id of url(#id), url('#id'), url("#id"), url(#'id') or a bare #id; empty without "#".
  static std::string ExtractUrlId(std::string_view Text);
  TDOMElement* FindById(std::string_view Id) const;
  void ApplyClipPath(const TDOMElement* Node);
  // Pushed: the caller must call DoEndMask after drawing.
  void ApplyMask(const TDOMElement* Node, bool& Pushed);
  // Pushed: the caller must call DoEndOpacity after drawing.
  void ApplyOpacity(const TBriselSvgState& State, bool& Pushed);
  // The text of every descendant text node in document order, leaving out blank-only nodes
  // and desc, title and metadata subtrees.
  static std::string CollectAllText(const TDOMNode* Node);

  // --- Animation ------------------------------------------------------------------------------
  // Animated values reach the drawing through two doors only: GetAttr asks the set first, and
  // InheritState lays the element's animated values over its declarations.
  // Records an animate, animateTransform or set element; its target is Parent, or the element
  // that an href "#id" names (resolved by FinishAnimations). Other hrefs are ignored.
  void CollectAnimationElement(TDOMElement* Node, TDOMElement* Parent, TBriselSvgAnimKind Kind);
  // Resolves targets and parses the set; a set that accepted nothing is dropped.
  void FinishAnimations();
  // The un-animated value of an attribute as text: style, then the attribute, then the parent's
  // for inherited properties, then the property's initial value; empty for unknown names.
  std::string AnimationUnderlying(TDOMElement* Node, const std::string& AttrName);
  // Evaluates the animations at AnimationTime once after every change of it (from RenderDocument).
  void ApplyAnimationTime();
  // Clamped to 0 .. 10,000,000 s (NaN gives 0); evaluated at the next render.
  void SetAnimationTime(double Seconds);
  bool HasAnimations() const { return Animations != nullptr; }
  // A new timeline of the document's animations (the caller owns it); null without any.
  std::unique_ptr<TBriselSvgAnimTimeline> CreateAnimationTimeline() const;

  std::unique_ptr<TBriselSvgAnimationSet> Animations;
  double AnimationTime = 0;
  bool AnimationTimePending = false;
  // A gradient, stop or pattern is animated: paint servers are rebuilt after each evaluation.
  bool PaintServersAnimated = false;

  // --- Shapes and paths ------------------------------------------------------------------------
  static TBriselSvgPathList ParsePathData(std::string_view Text);
  // Emits the path in user space (through the geometry matrix while clip geometry is emitted).
  void EmitPathCommands(const TBriselSvgPathList& List);
  static void ComputePathStats(const TBriselSvgPathList& List, TBriselSvgPathStats& Stats);
  // The arc from (X1, Y1) to (X2, Y2) as at most four curves, one line, or nothing.
  void ArcToBezier(float X1, float Y1, float Rx, float Ry, float XAxisRotation, bool LargeArc, bool Sweep,
                   float X2, float Y2);
  void RenderRect(const TDOMElement* Node, const TBriselSvgState& State);
  void RenderCircle(const TDOMElement* Node, const TBriselSvgState& State);
  void RenderEllipse(const TDOMElement* Node, const TBriselSvgState& State);
  void RenderLine(const TDOMElement* Node, const TBriselSvgState& State);
  void RenderPolyline(const TDOMElement* Node, const TBriselSvgState& State, bool Closed);
  void RenderPath(const TDOMElement* Node, const TBriselSvgState& State);

 private:
  // Path operations of the geometry emitters: they map every point through FGeometryMatrix
  // while FMapGeometry is set (clip and mask outlines), so that absolute and relative commands,
  // arcs and shapes all go through one mapping.
  void EmitMoveTo(float X, float Y);
  void EmitLineTo(float X, float Y);
  void EmitCurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3);
  void EmitClose();
  void MapPoint(float& X, float& Y) const;
  // The outlines shared by painting and clip geometry, read from the attributes once: the
  // readers give false when the shape is not drawn; painting emits the outline only after the
  // element's transform is in place.
  struct TShapeOutline {
    bool Ellipse = false;
    float X = 0, Y = 0;    // a rectangle's corner or an ellipse's centre
    float W = 0, H = 0;    // a rectangle's size
    float Rx = 0, Ry = 0;  // corner or ellipse radii
  };
  bool ReadRectOutline(const TDOMElement* Node, TShapeOutline& Outline);
  bool ReadCircleOutline(const TDOMElement* Node, TShapeOutline& Outline);
  bool ReadEllipseOutline(const TDOMElement* Node, TShapeOutline& Outline);
  void EmitOutline(const TShapeOutline& Outline);
  using TOutlineReader = bool (TBriselSvgRendererBase::*)(const TDOMElement*, TShapeOutline&);
  void PaintOutline(const TDOMElement* Node, const TBriselSvgState& State, TOutlineReader Read);
  void EmitPointsOutline(const TBriselSingleArray& Points, bool Closed);
  void EmitChildrenGeometry(const TDOMElement* Parent, const TBriselMatrix& Outer = TBriselMatrix::Identity());
  // Whether a clip path's outline is filled with the even-odd rule.
  bool ClipRuleIsEvenOdd(const TDOMElement* Clip) const;
  void ReadPatternAttrs(const TDOMElement* Node, TBriselSvgPatternInfo& Info);
  // Scale and translation that map a view box onto a W x H viewport (use of a symbol, nested svg).
  void ApplyViewBoxScale(std::string_view ViewBox, float W, float H);
  // The painting frame: save, transform, clip, mask, opacity ... and its closing half.
  struct TPaintFrame {
    bool MaskOpened = false;
    bool OpacityOpened = false;
  };
  TPaintFrame BeginPaintFrame(const TDOMElement* Node, const TBriselSvgState& State);
  void EndPaintFrame(const TPaintFrame& Frame);

  // The animated values of the element being resolved, viewed by InheritState's declared values.
  std::unordered_map<std::string, std::string> FAnimatedDeclarations;
  TBriselMatrix FGeometryMatrix;
  bool FMapGeometry = false;
};
