/*
 * Turns the drawing hooks of the SVG renderer base into canvas calls. RenderToRect fits the view
 * box into a rectangle and starts the document walk. The path hooks then send each outline to the
 * canvas and keep a copy in Path with a running box, because a second paint or a box-relative
 * gradient needs the shape again after the first paint. DoFillAndStroke chooses between plain
 * paint, gradients and patterns, and empties both records when the shape is done. State saves are
 * counted and reach the canvas late, so hooks that change the transform, opacity, clip or mask
 * open the pending ones first. Image handles stay in a cache until the images are cleared, while
 * only one font is held at a time.
 */
#include "brisel/source/common/Brisel.SvgRenderer.Canvas.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "brisel/source/common/Brisel.DataUri.h"
#include "brisel/source/common/Brisel.Html.h"
#include "brisel/source/common/Brisel.Utf8.h"

namespace {

// Both decoration constants are fractions of the font size: at size 20 a line is 1 unit thick and
// an underline lies 3 units below the baseline.
inline constexpr float SVGDECORATIONTHICKNESS = 0.05f;
inline constexpr float SVGDECORATIONUNDERLINEOFFSET = 0.15f;

// Rounds to the nearest step and clamps before narrowing, so an opacity above 1 cannot wrap
// around: 255 at 0.5 gives 127.5 and becomes 128, and 200 at 2.0 stays at 255.
uint8_t ScaleAlpha(uint8_t A, float Opacity) {
  return static_cast<uint8_t>(std::clamp(std::nearbyint(A * Opacity), 0.0f, 255.0f));
}

TBriselWebColor WithOpacity(TBriselWebColor C, float Opacity) {
  C.A = ScaleAlpha(C.A, Opacity);
  return C;
}

TBriselFillRule FillRuleOf(const TBriselSvgState& S) {
  return S.EvenOddFill ? TBriselFillRule::frEvenOdd : TBriselFillRule::frNonZero;
}

// SVG documents being drawn on this thread, outermost included.
thread_local int32_t GImageNesting = 0;

// Pairs one canvas save with one restore, also when an exception passes. It works on the canvas
// directly and does not touch FSaveLevels or FCanvasLevels, so pending saves have to be opened
// before a guard is made; opened inside it, they would be closed in the wrong order. Copying is
// disabled because a copy would restore twice.
class [[nodiscard]] TCanvasStateGuard {
 public:
  explicit TCanvasStateGuard(TBriselCanvas& C) : FCanvas(C) { FCanvas.SaveState(); }
  ~TCanvasStateGuard() { FCanvas.RestoreState(); }
  TCanvasStateGuard(const TCanvasStateGuard&) = delete;
  TCanvasStateGuard& operator=(const TCanvasStateGuard&) = delete;

 private:
  TBriselCanvas& FCanvas;
};

// A whole number of periods or tiles from a ratio that may be huge or not finite: clamped far
// beyond every limit that uses it, so the conversion cannot overflow.
int64_t ClampedFloor(double V) { return static_cast<int64_t>(std::floor(std::clamp(V, -1e12, 1e12))); }
int64_t ClampedCeil(double V) { return static_cast<int64_t>(std::ceil(std::clamp(V, -1e12, 1e12))); }

}  // namespace

TBriselSvgCanvasRenderer::TBriselSvgCanvasRenderer(TBriselCanvas* ACanvas) : Canvas(ACanvas) {
  // Room for the outline of a typical shape, so that the first paths do not grow it step by step.
  Path.reserve(64);
}

TBriselSvgCanvasRenderer::~TBriselSvgCanvasRenderer() {
  // Deletes the font through the canvas, and the image cache is freed through it too, so a canvas
  // that is not null must still be alive when the renderer is destroyed.
  if (FontHandle != 0 && Canvas) Canvas->DeleteFont(FontHandle);
  // The base destructor cannot reach this override: release the images here.
  ClearDocument();
}

void TBriselSvgCanvasRenderer::ClearDocument() {
  TBriselSvgRendererBase::ClearDocument();
  Path.clear();
  ResetBBox();
}

// ---------------------------------------------------------------------------------------------
// Path and box

void TBriselSvgCanvasRenderer::UpdateBBox(float X, float Y) {
  // The first point sets all four edges. Without this case the zeros left by ResetBBox would count
  // as a point and stretch every box to the origin.
  if (!BBoxValid) {
    BBoxMinX = BBoxMaxX = X;
    BBoxMinY = BBoxMaxY = Y;
    BBoxValid = true;
    return;
  }
  BBoxMinX = std::min(BBoxMinX, X);
  BBoxMinY = std::min(BBoxMinY, Y);
  BBoxMaxX = std::max(BBoxMaxX, X);
  BBoxMaxY = std::max(BBoxMaxY, Y);
}

void TBriselSvgCanvasRenderer::ResetBBox() {
  BBoxValid = false;
  BBoxMinX = BBoxMinY = BBoxMaxX = BBoxMaxY = 0;
}

// Like the line, curve and close hooks, this keeps the canvas path and Path in step. A segment
// sent to the canvas alone would be missing from the second paint after ReplayPath.
void TBriselSvgCanvasRenderer::DoMoveTo(float X, float Y) {
  Canvas->MoveTo(X, Y);
  UpdateBBox(X, Y);
  Path.push_back({0, X, Y});
}

void TBriselSvgCanvasRenderer::DoLineTo(float X, float Y) {
  Canvas->LineTo(X, Y);
  UpdateBBox(X, Y);
  Path.push_back({1, X, Y});
}

void TBriselSvgCanvasRenderer::DoCurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) {
  Canvas->CurveTo(X1, Y1, X2, Y2, X3, Y3);
  // The control points are counted as well as the end point. A Bezier curve stays within the hull
  // of its points, so the box surely contains the curve, though it may be larger than the curve
  // itself.
  UpdateBBox(X1, Y1);
  UpdateBBox(X2, Y2);
  UpdateBBox(X3, Y3);
  Path.push_back({2, X1, Y1, X2, Y2, X3, Y3});
}

void TBriselSvgCanvasRenderer::DoClosePath() {
  Canvas->ClosePath();
  // The closing segment returns to a point that is already in the box, so the box needs no update.
  Path.push_back({3});
}

// Sends the recorded outline to the canvas again without touching Path or the box, so it can be
// repeated for the same shape. The kinds are those pushed by the hooks above: 0 move, 1 line, 2
// curve, and otherwise close.
void TBriselSvgCanvasRenderer::ReplayPath() {
  for (const TPathEntry& E : Path) switch (E.Kind) {
      case 0: Canvas->MoveTo(E.X1, E.Y1); break;
      case 1: Canvas->LineTo(E.X1, E.Y1); break;
      case 2: Canvas->CurveTo(E.X1, E.Y1, E.X2, E.Y2, E.X3, E.Y3); break;
      default: Canvas->ClosePath(); break;
    }
}

// Brings the canvas up to the number of saves the document has asked for. FCanvasLevels never
// passes FSaveLevels here, and calling this with nothing pending does nothing.
void TBriselSvgCanvasRenderer::OpenPendingSaves() {
  for (; FCanvasLevels < FSaveLevels; ++FCanvasLevels) Canvas->SaveState();
}

// Only counts. A group that is saved and restored without changing canvas state in between costs
// no canvas call at all.
void TBriselSvgCanvasRenderer::DoSaveState() { ++FSaveLevels; }

void TBriselSvgCanvasRenderer::DoRestoreState() {
  // With no counted save left, the restore is passed straight on to the canvas and both counters
  // stay at 0.
  if (FSaveLevels == 0) {
    Canvas->RestoreState();
    return;
  }
  // The canvas is restored only if the innermost save was really opened there. With two saves
  // counted and one opened, the first restore just lowers FSaveLevels from 2 to 1; the second
  // finds both counters at 1 and restores the canvas.
  if (FCanvasLevels == FSaveLevels) {
    Canvas->RestoreState();
    --FCanvasLevels;
  }
  --FSaveLevels;
}

void TBriselSvgCanvasRenderer::DoSetTransform(const TBriselMatrix& M) {
  // The saves must be on the canvas before the matrix changes, or the matching restore would have
  // nothing to go back to and the transform would leak into later elements.
  OpenPendingSaves();
  Canvas->ConcatMatrix(M.A, M.B, M.C, M.D, M.E, M.F);
}

void TBriselSvgCanvasRenderer::DoBeginOpacity(float Opacity) {
  OpenPendingSaves();
  Canvas->PushOpacity(Opacity);
}

void TBriselSvgCanvasRenderer::DoEndOpacity() { Canvas->PopOpacity(); }

void TBriselSvgCanvasRenderer::DoClipPath(bool EvenOdd) {
  OpenPendingSaves();
  Canvas->ClipPath(EvenOdd ? TBriselFillRule::frEvenOdd : TBriselFillRule::frNonZero);
  // The outline has become the clip and is not painted, so the records are emptied here. Otherwise
  // the next shape would replay the clip outline and take its box into its own.
  Path.clear();
  ResetBBox();
}

// ---------------------------------------------------------------------------------------------
// Paint

void TBriselSvgCanvasRenderer::RebuildAndFill(const TBriselSvgState& State) {
  ReplayPath();
  Canvas->FillPath(WithOpacity(State.FillColor, State.FillOpacity), FillRuleOf(State));
}

void TBriselSvgCanvasRenderer::RebuildAndStroke(const TBriselSvgState& State) {
  ReplayPath();
  Canvas->StrokePath(WithOpacity(State.StrokeColor, State.StrokeOpacity), State.StrokeWidth);
}

void TBriselSvgCanvasRenderer::RebuildAndStrokeGradient(const TBriselSvgState& State) {
  ReplayPath();
  StrokeWithGradient(State);
}

void TBriselSvgCanvasRenderer::DoFillAndStroke(const TBriselSvgState& State) {
  // Paint servers and blend modes reach further into the canvas than one fill or stroke.
  if (!State.FillRef.empty() || !State.StrokeRef.empty() || State.BlendMode != TBriselBlendMode::bmNormal)
    OpenPendingSaves();
  // Curves are flattened more finely when the stroke is wide on the canvas, after scaling. The
  // larger of the two axis scales decides, so a stroke of width 3 under a scale of 1 by 4 is
  // compared as 12.
  float Tolerance = CurveTolerance;
  if (State.HasStroke) {
    float Sx = 1, Sy = 1;
    Canvas->GetTransformScale(Sx, Sy);
    if (State.StrokeWidth * std::max(Sx, Sy) > WideStrokeWidth) Tolerance = FineCurveTolerance;
  }
  Canvas->SetPathCurveTolerance(Tolerance);
  if (State.HasStroke) {
    Canvas->SetPathStrokeStyle(State.StrokeLineCap, State.StrokeLineJoin);
    // Set only when there are dashes, which relies on the previous shape having cleared its own
    // dash style at the end of this method.
    if (!State.DashArray.empty()) Canvas->SetPathDashStyle(State.DashArray, State.DashOffset);
  }
  bool BlendSet = false, BlendRefused = false;
  if (State.BlendMode != TBriselBlendMode::bmNormal) {
    // When the canvas refuses the blend mode, the fill is left out altogether, both plain and by
    // reference, rather than painted in normal mode. The stroke is still drawn, and a shape
    // without one ends in DiscardPath.
    BlendSet = Canvas->SetBlendMode(State.BlendMode);
    BlendRefused = !BlendSet;
  }
  const bool UseRef = !State.FillRef.empty() && !BlendRefused;
  const bool StrokeGradient = State.HasStroke && !State.StrokeRef.empty();
  const TBriselFillRule Rule = FillRuleOf(State);
  const TBriselWebColor Fill = WithOpacity(State.FillColor, State.FillOpacity);
  const TBriselWebColor Stroke = WithOpacity(State.StrokeColor, State.StrokeOpacity);
  // Each branch below must use up the canvas path exactly once before anything replays it. The
  // first paint takes the path the hooks have already built; only a second paint goes through a
  // Rebuild method. A paint added without a replay would find no outline.
  if (UseRef) {
    if (IsPatternFill(State.FillRef))
      FillWithPattern(State, Rule);
    else
      FillWithGradient(State, Rule);
    if (State.HasStroke) {
      if (StrokeGradient)
        RebuildAndStrokeGradient(State);
      else
        RebuildAndStroke(State);
    }
  } else if (State.HasFill && !BlendRefused) {
    if (State.HasStroke && !StrokeGradient) {
      // Stroke first needs two separate paints, with the outline replayed for the fill; the usual
      // order can be done in one canvas call.
      if (State.PaintStrokeFirst) {
        Canvas->StrokePath(Stroke, State.StrokeWidth);
        RebuildAndFill(State);
      } else {
        Canvas->FillAndStrokePath(Fill, Stroke, Rule, State.StrokeWidth);
      }
    } else {
      Canvas->FillPath(Fill, Rule);
      if (StrokeGradient) RebuildAndStrokeGradient(State);
    }
  } else if (StrokeGradient) {
    StrokeWithGradient(State);
  } else if (State.HasStroke) {
    Canvas->StrokePath(Stroke, State.StrokeWidth);
  } else {
    // Nothing is painted, but the outline is still on the canvas and would join the next shape if
    // it were not dropped.
    Canvas->DiscardPath();
  }
  // Stroke style, dashes and blend mode are canvas settings that outlast one shape, so they go
  // back to their defaults for whatever is painted next. The records are emptied last because the
  // gradient and rebuild calls above read them.
  if (BlendSet) Canvas->ResetBlendMode();
  Canvas->SetPathStrokeStyle(TBriselLineCap::lcButt, TBriselLineJoin::ljMiter);
  Canvas->ClearPathDashStyle();
  ResetBBox();
  Path.clear();
}

// ---------------------------------------------------------------------------------------------
// Masks and images

void TBriselSvgCanvasRenderer::DoBeginMask(const std::string& Href, float X, float Y, float W, float H) {
  OpenPendingSaves();
  const uint64_t Handle = LoadImageFromHref(Href);
  // An entry is pushed even when the image could not be loaded, so that DoEndMask can match each
  // end to its begin and pop only masks that reached the canvas.
  MaskStack.push_back(Handle != 0);
  if (Handle != 0) Canvas->PushMask(Handle, X, Y, W, H);
}

void TBriselSvgCanvasRenderer::DoEndMask() {
  if (MaskStack.empty()) return;
  const bool Pushed = MaskStack.back();
  MaskStack.pop_back();
  if (Pushed) Canvas->PopMask();
}

void TBriselSvgCanvasRenderer::DoDrawImage(const std::string& Href, float X, float Y, float W, float H) {
  OpenPendingSaves();
  if (const uint64_t Handle = LoadImageFromHref(Href)) Canvas->DrawImage(Handle, X, Y, W, H);
}

void TBriselSvgCanvasRenderer::DoClearImages() { FreeImageCache(); }

void TBriselSvgCanvasRenderer::FreeImageCache() {
  // Entries of 0 stand for images known to be unusable and have no handle to free. Dropping the
  // whole map also forgets those failures, so the next use tries them again.
  if (!ImageCache) return;
  if (Canvas)
    for (const auto& [Key, Handle] : *ImageCache)
      if (Handle != 0) Canvas->FreeImage(Handle);
  ImageCache.reset();
}

uint64_t TBriselSvgCanvasRenderer::LoadImageFromBytes(const uint8_t* Data, int64_t Size) {
  // The limit is checked before the size is narrowed to 32 bits below. Data that looks like SVG is
  // loaded as a document of its own; everything else goes to the image decoder.
  if (Size <= 0 || Size > MaxImageFileSize) return 0;
  if (BriselDataLooksLikeSvg(Data, static_cast<int32_t>(Size)))
    return Canvas->LoadSVGFromData(Data, static_cast<int32_t>(Size));
  TReadOnlyStream Stream(Data, static_cast<int32_t>(Size));
  return Canvas->LoadImageFromStream(Stream);
}

bool TBriselSvgCanvasRenderer::ReadFileInBaseFolder(const std::string& Href, std::string& Bytes) const {
  namespace fs = std::filesystem;
  // A plain relative path: no scheme, no absolute path, nothing that could name another place.
  if (BaseFolder.empty() || Href.empty() || Href.find(':') != std::string::npos || Href.front() == '/' ||
      Href.find('\0') != std::string::npos)
    return false;
  // The error-code overloads report a missing or unreadable folder as a plain failure. Converting
  // and joining paths can still throw, which is why LoadImageFromHref wraps the call.
  std::error_code Ec;
  const fs::path Base = fs::canonical(BaseFolder, Ec);
  if (Ec) return false;
  const fs::path Full = fs::weakly_canonical(Base / fs::path(Href), Ec);
  if (Ec) return false;
  // Symbolic links are resolved first, so a link pointing out of the folder is refused too.
  const auto [BaseEnd, FullIt] = std::mismatch(Base.begin(), Base.end(), Full.begin(), Full.end());
  // The paths are compared component by component, not as text, so a base of /data/img does not
  // accept /data/img2/a.png. The base must be used up entirely and something must follow it, which
  // also refuses the folder itself.
  if (BaseEnd != Base.end() || FullIt == Full.end()) return false;
  if (!fs::is_regular_file(Full, Ec)) return false;
  const uintmax_t Size = fs::file_size(Full, Ec);
  if (Ec || Size == 0 || Size > static_cast<uintmax_t>(MaxImageFileSize)) return false;
  std::ifstream File(Full, std::ios::binary);
  if (!File) return false;
  Bytes.resize(static_cast<size_t>(Size));
  File.read(Bytes.data(), static_cast<std::streamsize>(Size));
  // A file that became shorter after its size was taken gives fewer bytes and counts as a failure,
  // so the zero-filled rest of the buffer is never decoded.
  return File.gcount() == static_cast<std::streamsize>(Size);
}

// Tries three sources in order: a data URI, the resource lookup if one is set, and a file below
// the base folder. Returns 0 on failure. The handle belongs to the cache, so callers must not free
// it.
uint64_t TBriselSvgCanvasRenderer::LoadImageFromHref(const std::string& Href) {
  if (!Canvas) return 0;
  const std::string Key = BriselImageCacheKey(Href);
  if (!ImageCache) ImageCache = std::make_unique<std::unordered_map<std::string, uint64_t>>();
  // A remembered 0 is returned here too, which is how a data URI or resource that failed once is
  // skipped from then on.
  if (const auto It = ImageCache->find(Key); It != ImageCache->end()) return It->second;
  uint64_t Handle = 0;
  if (Href.starts_with("data:")) {
    // Remembered as unusable first, so a URI that fails is not decoded again.
    (*ImageCache)[Key] = 0;
    std::unique_ptr<TMemoryStream> Stream;
    if (!DecodeDataURI(Href, Stream)) return 0;
    Handle = LoadImageFromBytes(Stream->Memory(), Stream->Size());
  } else if (const std::string_view Resource = ResourceLookup ? ResourceLookup(Href) : std::string_view();
             !Resource.empty()) {
    (*ImageCache)[Key] = 0;
    Handle = LoadImageFromBytes(reinterpret_cast<const uint8_t*>(Resource.data()),
                                static_cast<int64_t>(Resource.size()));
  } else {
    // A file that is missing now may appear later: not remembered.
    std::string Bytes;
    try {
      if (!ReadFileInBaseFolder(Href, Bytes)) return 0;
    } catch (const std::exception&) {
      return 0;
    }
    Handle = LoadImageFromBytes(reinterpret_cast<const uint8_t*>(Bytes.data()), static_cast<int64_t>(Bytes.size()));
  }
  // Replaces the 0 stored earlier, or adds the entry for a file. It looks the key up again instead
  // of keeping an iterator across the loading, and a file that failed to load leaves no entry.
  if (Handle != 0) (*ImageCache)[Key] = Handle;
  return Handle;
}

// ---------------------------------------------------------------------------------------------
// Text

void TBriselSvgCanvasRenderer::EnsureFont(const TBriselSvgState& State) {
  // Sizes within 0.01 of each other share the font, so rounding in inherited sizes does not create
  // new ones. A handle of 0 never matches, so a font that could not be created is tried again at
  // the next use.
  if (FontHandle != 0 && CachedFamily == State.FontFamily && std::fabs(CachedSize - State.FontSize) <= 0.01f &&
      CachedWeight == State.FontWeight && CachedItalic == State.Italic)
    return;
  if (FontHandle != 0) Canvas->DeleteFont(FontHandle);
  TBriselFontDescription Desc;
  Desc.Init();
  Desc.Family = State.FontFamily;
  Desc.Size = State.FontSize;
  Desc.Weight = State.FontWeight;
  if (State.Italic) Desc.Style = 1;
  // The metrics are cleared first, so values of the previous font cannot remain if the canvas does
  // not fill them in.
  FontMetrics = TBriselFontMetrics();
  FontHandle = Canvas->CreateFont(Desc, FontMetrics);
  CachedFamily = State.FontFamily;
  CachedSize = State.FontSize;
  CachedWeight = State.FontWeight;
  CachedItalic = State.Italic;
}

float TBriselSvgCanvasRenderer::DoMeasureTextRun(const std::string& Text, const TBriselSvgState& State) {
  EnsureFont(State);
  if (FontHandle == 0) return 0;
  float W = Canvas->MeasureText(Text, FontHandle);
  // Spacing lies between characters, not after the last one, and is counted per UTF-8 character
  // rather than per byte: five characters with a spacing of 2 add 8.
  if (State.LetterSpacing != 0) {
    int32_t N = 0, Pos = 0;
    while (Pos < static_cast<int32_t>(Text.size())) {
      ReadUtf8Char(Text, Pos);
      ++N;
    }
    if (N >= 2) W += static_cast<float>(N - 1) * State.LetterSpacing;
  }
  return W;
}

// Gives text one flat colour in place of a gradient. Transparent tells the caller that there is no
// usable stop, and it then keeps the fill colour it has.
TBriselWebColor TBriselSvgCanvasRenderer::ResolveGradientFirstColor(std::string_view Id) {
  const TBriselSvgGradient* G = ResolveGradientStops(Id);
  if (!G || G->Stops.empty()) return TBriselWebColor::Transparent();
  return G->Stops.front().Color;
}

void TBriselSvgCanvasRenderer::DoDrawText(const std::string& Text, float X, float Y, const TBriselSvgState& State) {
  OpenPendingSaves();
  EnsureFont(State);
  if (FontHandle == 0) return;
  const TBriselFontMetrics& M = FontMetrics;
  // Moves Y from the requested baseline to the alphabetic one the canvas draws at. Y grows
  // downwards, so adding the ascent puts the top of the text at the given position: with Y 100 and
  // an ascent of 16, dbTextBeforeEdge draws at 116.
  switch (State.DominantBaseline) {
    case TBriselSvgDominantBaseline::dbAuto: break;
    case TBriselSvgDominantBaseline::dbHanging: Y += 0.8f * M.Ascent; break;
    case TBriselSvgDominantBaseline::dbMiddle: Y += 0.5f * M.XHeight; break;
    case TBriselSvgDominantBaseline::dbCentral: Y += M.Ascent - 0.5f * M.Height; break;
    case TBriselSvgDominantBaseline::dbMathematical: Y += 0.5f * M.Ascent; break;
    case TBriselSvgDominantBaseline::dbIdeographic: Y -= M.Descent; break;
    case TBriselSvgDominantBaseline::dbTextBeforeEdge: Y += M.Ascent; break;
    case TBriselSvgDominantBaseline::dbTextAfterEdge: Y -= M.Descent; break;
  }
  const bool DoFill = State.HasFill;
  const bool DoStroke = State.HasStroke && State.StrokeWidth > 0;
  if (!DoFill && !DoStroke) return;
  TBriselWebColor FillColor = State.FillColor;
  // A first stop that is fully transparent counts as no colour at all here, and State.FillColor is
  // used instead.
  if (!State.FillRef.empty())
    if (const TBriselWebColor C = ResolveGradientFirstColor(State.FillRef); C.A != 0) FillColor = C;
  FillColor = WithOpacity(FillColor, State.FillOpacity);
  const TBriselWebColor StrokeColor = WithOpacity(State.StrokeColor, State.StrokeOpacity);
  auto DrawRun = [&](std::string_view T, float RX) {
    auto FillRun = [&] { Canvas->DrawTextAtBaseline(T, FontHandle, M, FillColor, RX, Y); };
    auto StrokeRun = [&] { Canvas->StrokeTextAtBaseline(T, FontHandle, M, StrokeColor, State.StrokeWidth, RX, Y); };
    // The stroke is drawn exactly once: before the fill when both are wanted and the stroke comes
    // first, otherwise after it. Text with a stroke alone is drawn by the last line even if
    // PaintStrokeFirst is set.
    if (DoFill && DoStroke && State.PaintStrokeFirst) StrokeRun();
    if (DoFill) FillRun();
    if (DoStroke && !(DoFill && State.PaintStrokeFirst)) StrokeRun();
  };
  float Width = 0;
  if (State.LetterSpacing == 0) {
    DrawRun(Text, X);
    Width = Canvas->MeasureText(Text, FontHandle);
  } else {
    float Adv = 0;
    int32_t Pos = 0;
    // With letter spacing each character is drawn as a run of its own. ReadUtf8Char moves Pos past
    // the character, and the bytes between Start and Pos are that character.
    while (Pos < static_cast<int32_t>(Text.size())) {
      const int32_t Start = Pos;
      ReadUtf8Char(Text, Pos);
      const std::string_view C(Text.data() + Start, static_cast<size_t>(Pos - Start));
      DrawRun(C, X + Adv);
      Adv += Canvas->MeasureText(C, FontHandle) + State.LetterSpacing;
    }
    // The loop adds the spacing after the last character too; it is taken off here so that
    // decoration lines end with the text.
    Width = Adv > 0 ? Adv - State.LetterSpacing : 0;
  }
  if (State.TextDecoration == 0) return;
  const TBriselWebColor LineColor = DoFill ? FillColor : StrokeColor;
  const float T = SVGDECORATIONTHICKNESS * State.FontSize;
  auto Line = [&](float Yd) { Canvas->DrawLine(X, Yd, X + Width, Yd, LineColor, T, TBriselBorderStyle::bsSolid); };
  if (State.TextDecoration & SvgTextUnderline) Line(Y + SVGDECORATIONUNDERLINEOFFSET * State.FontSize);
  if (State.TextDecoration & SvgTextOverline) Line(Y - M.Ascent);
  if (State.TextDecoration & SvgTextLineThrough) Line(Y - 0.5f * M.XHeight);
}

// ---------------------------------------------------------------------------------------------
// Fitting a document

void TBriselSvgCanvasRenderer::RenderToRect(float X, float Y, float W, float H) {
  // An SVG image may contain further SVG images that arrive here again on the same thread. The
  // count stops documents that include each other without end.
  if (!Canvas || GImageNesting >= MaxImageNesting) return;
  struct TNesting {
    TNesting() { ++GImageNesting; }
    ~TNesting() { --GImageNesting; }
  } Nesting;
  const TCanvasStateGuard Guard(*Canvas);
  // When an exception passes, the guard closes the canvas levels left open: the count of
  // levels goes back with it.
  struct TLevels {
    TBriselSvgCanvasRenderer& R;
    // R has to stay the first member: these two read the counters through it when the object is
    // initialised.
    const int32_t Save = R.FSaveLevels, Canvas = R.FCanvasLevels;
    ~TLevels() {
      R.FSaveLevels = Save;
      R.FCanvasLevels = Canvas;
    }
  } Levels{*this};
  Canvas->SetPathCurveTolerance(CurveTolerance);
  Canvas->ConcatMatrix(1, 0, 0, 1, X, Y);
  if (ViewBoxWidth > 0.01f && ViewBoxHeight > 0.01f) {
    // Scales evenly by the tighter side and centres the rest. A view box of 100 by 50 in a
    // rectangle of 200 by 200 gives min(2, 4) = 2, no shift in x and (200 - 100) / 2 = 50 in y.
    const float S = std::min(W / ViewBoxWidth, H / ViewBoxHeight);
    const float Dx = (W - S * ViewBoxWidth) * 0.5f, Dy = (H - S * ViewBoxHeight) * 0.5f;
    if (std::fabs(Dx) > 0.01f || std::fabs(Dy) > 0.01f) Canvas->ConcatMatrix(1, 0, 0, 1, Dx, Dy);
    Canvas->ConcatMatrix(S, 0, 0, S, 0, 0);
    // The clip is set before the view box origin is shifted away, so it starts at 0,0 and still
    // covers exactly the visible part of the view box.
    if (!OverflowVisible) {
      TBriselBorderRadiuses Radii;
      Radii.Init();
      Canvas->SetClipRect(TBriselPosition{0, 0, ViewBoxWidth, ViewBoxHeight}, Radii);
    }
  }
  if (std::fabs(ViewBoxX) > 0.01f || std::fabs(ViewBoxY) > 0.01f)
    Canvas->ConcatMatrix(1, 0, 0, 1, -ViewBoxX, -ViewBoxY);
  RenderDocument();
}

// ---------------------------------------------------------------------------------------------
// Gradients

void TBriselSvgCanvasRenderer::PopulateStops(TBriselGradientBase& Layer, const TBriselSvgGradient& G, float Opacity) {
  for (const TBriselSvgGradientStop& S : G.Stops)
    Layer.ColorPoints.push_back(TBriselColorPoint::Create(S.Offset, WithOpacity(S.Color, Opacity)));
}

void TBriselSvgCanvasRenderer::SetupLinearGradientLayer(TBriselLinearGradientLayer& Layer,
                                                        const TBriselSvgGradient& G, TBriselPointF P1,
                                                        TBriselPointF P2, float BoxX, float BoxY, float BoxW,
                                                        float BoxH, float Opacity) {
  const double DX = static_cast<double>(P2.X) - P1.X, DY = static_cast<double>(P2.Y) - P1.Y;
  const double L = DX * DX + DY * DY;
  // One plain period is enough for padding or a single stop. The negated comparison also catches a
  // length that is not a number, along with an axis too short to divide by.
  if (!G.HasSpread || G.Spread == TBriselSvgSpread::spPad || G.Stops.size() < 2 || !(L >= 1e-9)) {
    Layer.X1 = P1.X, Layer.Y1 = P1.Y, Layer.X2 = P2.X, Layer.Y2 = P2.Y;
    PopulateStops(Layer, G, Opacity);
    return;
  }
  double TMin = 0, TMax = 1;
  for (auto [CX, CY] : {std::pair{BoxX, BoxY}, std::pair{BoxX + BoxW, BoxY}, std::pair{BoxX, BoxY + BoxH},
                        std::pair{BoxX + BoxW, BoxY + BoxH}}) {
    // Projects each corner of the box onto the gradient axis, where 0 is P1 and 1 is P2. The
    // lowest and highest results tell how many periods are needed to cover the box.
    const double T = ((CX - P1.X) * DX + (CY - P1.Y) * DY) / L;
    TMin = std::min(TMin, T);
    TMax = std::max(TMax, T);
  }
  int64_t First = ClampedFloor(TMin), Last = ClampedCeil(TMax);
  if (Last <= First) Last = First + 1;
  int64_t N = Last - First;
  // Caps the stop list for a very short axis in a large box: at most 256 periods are kept, centred
  // on the covered range.
  if (N > 256) {
    const int64_t Mid = ClampedFloor((TMin + TMax) * 0.5);
    First = Mid - 128;
    Last = Mid + 128;
    N = 256;
  }
  // The axis is stretched over whole periods, and each period gets a copy of the stops. With P1 at
  // 0, P2 at 10 and a box from 0 to 35, the highest projection is 3.5, so the axis runs from 0 to
  // 40 in 4 periods of 0.25 each.
  Layer.X1 = static_cast<float>(P1.X + First * DX);
  Layer.Y1 = static_cast<float>(P1.Y + First * DY);
  Layer.X2 = static_cast<float>(P1.X + Last * DX);
  Layer.Y2 = static_cast<float>(P1.Y + Last * DY);
  Layer.ColorPoints.reserve(Layer.ColorPoints.size() + static_cast<size_t>(N) * G.Stops.size());
  const double Period = 1.0 / static_cast<double>(N);
  for (int64_t K = 0; K < N; ++K) {
    const double Base = static_cast<double>(K) * Period;
    // Parity is taken from the period's place on the original axis, not from K, so the period
    // between P1 and P2 always runs forwards. The test against 0 also holds for negative periods,
    // where the remainder is -1.
    const bool Reverse = G.Spread == TBriselSvgSpread::spReflect && (First + K) % 2 != 0;
    for (size_t I = 0; I < G.Stops.size(); ++I) {
      // Mirrored periods walk the stops backwards so that offsets keep rising. In the second of 4
      // periods a stop at 0.2 lands at (1 - 0.2) * 0.25 + 0.25 = 0.45.
      const TBriselSvgGradientStop& S = Reverse ? G.Stops[G.Stops.size() - 1 - I] : G.Stops[I];
      const double Offset = (Reverse ? 1 - S.Offset : S.Offset) * Period + Base;
      Layer.ColorPoints.push_back(TBriselColorPoint::Create(static_cast<float>(Offset), WithOpacity(S.Color, Opacity)));
    }
  }
}

namespace {

// Returns false and leaves M as it was when the gradient has no transform, so M may be used only
// after a true result.
bool GradientTransform(const TBriselSvgGradient& G, TBriselMatrix& M) {
  if (G.TransformText.empty()) return false;
  M = TBriselSvgRendererBase::ParseTransform(G.TransformText);
  return true;
}

TBriselPointF Mapped(const TBriselMatrix& M, TBriselPointF P) {
  M.Apply(P.X, P.Y);
  return P;
}

}  // namespace

void TBriselSvgCanvasRenderer::FillWithGradient(const TBriselSvgState& State, TBriselFillRule Rule) {
  const TBriselSvgGradient* G = ResolveGradientStops(State.FillRef);
  if (!G) {
    Canvas->DiscardPath();
    return;
  }
  if (G->Stops.size() == 1) {
    Canvas->FillPath(WithOpacity(G->Stops[0].Color, State.FillOpacity), Rule);
    return;
  }
  const float BX = BBoxMinX, BY = BBoxMinY, BW = BBoxMaxX - BBoxMinX, BH = BBoxMaxY - BBoxMinY;
  const bool BoxUnits = !G->UserSpaceUnits;
  // Fractions of the box mean nothing for a shape without width or height, such as a horizontal
  // line, so it gets no gradient paint. Gradients in user space do not need the box for this and
  // go on.
  if (BoxUnits && (!BBoxValid || BW < 0.001f || BH < 0.001f)) {
    Canvas->DiscardPath();
    return;
  }
  TBriselMatrix M;
  const bool HasTransform = GradientTransform(*G, M);
  // For box units the layer carries a matrix from the unit square to the shape's box, and its
  // coordinates stay fractions. That is why the spread below is measured against 0,0,1,1 instead
  // of the real box.
  auto SetBox = [&](TBriselGradientBase& Layer) {
    if (!BoxUnits) return;
    Layer.HasMatrix = true;
    const float Box[6] = {BW, 0, 0, BH, BX, BY};
    std::copy(Box, Box + 6, Layer.Matrix);
  };
  if (!G->IsRadial) {
    TBriselLinearGradientLayer Layer;
    SetBox(Layer);
    TBriselPointF P1{G->X1, G->Y1}, P2{G->X2, G->Y2};
    if (HasTransform) P1 = Mapped(M, P1), P2 = Mapped(M, P2);
    if (BoxUnits)
      SetupLinearGradientLayer(Layer, *G, P1, P2, 0, 0, 1, 1, State.FillOpacity);
    else
      SetupLinearGradientLayer(Layer, *G, P1, P2, BX, BY, BW, BH, State.FillOpacity);
    Canvas->FillPathLinearGradient(&Layer, Rule);
    return;
  }
  TBriselRadialGradientLayer Layer;
  SetBox(Layer);
  TBriselPointF C{G->Cx, G->Cy};
  float Rx = G->R, Ry = G->R;
  if (HasTransform) {
    C = Mapped(M, C);
    // Each radius grows by the length of the matrix column for its axis. A rotation leaves both as
    // they are, and a scale of 2 doubles them.
    Rx *= std::sqrt(M.A * M.A + M.B * M.B);
    Ry *= std::sqrt(M.C * M.C + M.D * M.D);
  }
  Layer.CenterX = C.X, Layer.CenterY = C.Y, Layer.RadiusX = Rx, Layer.RadiusY = Ry;
  PopulateStops(Layer, *G, State.FillOpacity);
  Canvas->FillPathRadialGradient(&Layer, Rule);
}

void TBriselSvgCanvasRenderer::StrokeWithGradient(const TBriselSvgState& State) {
  const TBriselSvgGradient* G = ResolveGradientStops(State.StrokeRef);
  if (!G) {
    Canvas->DiscardPath();
    return;
  }
  if (G->Stops.size() == 1) {
    Canvas->StrokePath(WithOpacity(G->Stops[0].Color, State.StrokeOpacity), State.StrokeWidth);
    return;
  }
  const float BX = BBoxMinX, BY = BBoxMinY, BW = BBoxMaxX - BBoxMinX, BH = BBoxMaxY - BBoxMinY;
  const bool BoxUnits = !G->UserSpaceUnits;
  if (BoxUnits && (!BBoxValid || BW < 0.001f || BH < 0.001f)) {
    Canvas->DiscardPath();
    return;
  }
  TBriselMatrix M;
  const bool HasTransform = GradientTransform(*G, M);
  if (!G->IsRadial) {
    TBriselLinearGradientLayer Layer;
    TBriselPointF P1{G->X1, G->Y1}, P2{G->X2, G->Y2};
    // Here the fractions are turned into user coordinates directly and the layer gets no matrix,
    // so the real box is passed on for the spread. With a box starting at 10 and 40 wide, 0.5
    // becomes 30.
    if (BoxUnits) P1 = {BX + BW * P1.X, BY + BH * P1.Y}, P2 = {BX + BW * P2.X, BY + BH * P2.Y};
    if (HasTransform) P1 = Mapped(M, P1), P2 = Mapped(M, P2);
    SetupLinearGradientLayer(Layer, *G, P1, P2, BX, BY, BW, BH, State.StrokeOpacity);
    Canvas->StrokePathLinearGradient(&Layer, State.StrokeWidth);
    return;
  }
  TBriselRadialGradientLayer Layer;
  TBriselPointF C{G->Cx, G->Cy};
  float Rx = G->R, Ry = G->R;
  if (BoxUnits) C = {BX + BW * C.X, BY + BH * C.Y}, Rx = BW * G->R, Ry = BH * G->R;
  if (HasTransform) {
    C = Mapped(M, C);
    Rx *= std::sqrt(M.A * M.A + M.B * M.B);
    Ry *= std::sqrt(M.C * M.C + M.D * M.D);
  }
  Layer.CenterX = C.X, Layer.CenterY = C.Y, Layer.RadiusX = Rx, Layer.RadiusY = Ry;
  PopulateStops(Layer, *G, State.StrokeOpacity);
  Canvas->StrokePathRadialGradient(&Layer, State.StrokeWidth);
}

// ---------------------------------------------------------------------------------------------
// Patterns

void TBriselSvgCanvasRenderer::InvertPatternTransform(const TBriselMatrix& M, float& X, float& Y, float& W,
                                                      float& H) {
  const double Det = static_cast<double>(M.D) * M.A - static_cast<double>(M.C) * M.B;
  // A transform that flattens the plane has no inverse; the box is then left unchanged.
  if (std::fabs(Det) < 1e-10) return;
  const double IA = M.D / Det, IB = -M.B / Det, IC = -M.C / Det, ID = M.A / Det;
  const double IE = -(IA * M.E + IC * M.F), IF = -(IB * M.E + ID * M.F);
  double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
  bool First = true;
  // Maps all four corners back and takes the box around them, since a rotation or skew can make
  // any corner the outermost. Under a scale of 2, a box from 0 to 40 becomes 0 to 20 in pattern
  // units.
  for (auto [PX, PY] : {std::pair{X, Y}, std::pair{X + W, Y}, std::pair{X, Y + H}, std::pair{X + W, Y + H}}) {
    const double TX = IA * PX + IC * PY + IE, TY = IB * PX + ID * PY + IF;
    if (First) {
      MinX = MaxX = TX, MinY = MaxY = TY;
      First = false;
    }
    MinX = std::min(MinX, TX), MaxX = std::max(MaxX, TX);
    MinY = std::min(MinY, TY), MaxY = std::max(MaxY, TY);
  }
  X = static_cast<float>(MinX), Y = static_cast<float>(MinY);
  W = static_cast<float>(MaxX - MinX), H = static_cast<float>(MaxY - MinY);
}

void TBriselSvgCanvasRenderer::RenderPatternChildren(const TDOMElement* Node) {
  for (const TDOMNode* C = Node->FirstChild; C; C = C->NextSibling) {
    if (!C->IsElement()) continue;
    const auto* Child = static_cast<const TDOMElement*>(C);
    // Pattern children start from the root state, not from the state of the shape being filled, so
    // that shape's paint does not carry over into its own pattern.
    RenderElement(Child, InheritState(Child, RootState));
  }
}

namespace {

struct TTileRange {
  int64_t I0 = 0, I1 = -1, J0 = 0, J1 = -1;
  // Saturates instead of overflowing for absurd ranges.
  int64_t Count() const {
    // Multiplied as doubles because two clamped ranges of up to about 2e12 tiles each would
    // overflow 64 bits. The default range, with its ends at -1, counts as 0.
    const double C = static_cast<double>(I1 - I0 + 1) * static_cast<double>(J1 - J0 + 1);
    return C > 1e15 ? INT64_MAX : static_cast<int64_t>(C);
  }
};

// Finds the tiles that touch the box, with both ends inclusive. For tiles 10 wide starting at 5
// and a box from 0 to 40, I0 is floor(-0.5) = -1 and I1 is ceil(3.5) - 1 = 3: five tiles from -5
// to 45.
TTileRange TilesOver(float TX, float TY, float TW, float TH, float BX, float BY, float BW, float BH) {
  TTileRange R;
  R.I0 = ClampedFloor((static_cast<double>(BX) - TX) / TW);
  R.I1 = ClampedCeil((static_cast<double>(BX) + BW - TX) / TW) - 1;
  R.J0 = ClampedFloor((static_cast<double>(BY) - TY) / TH);
  R.J1 = ClampedCeil((static_cast<double>(BY) + BH - TY) / TH) - 1;
  if (R.I1 < R.I0) R.I1 = R.I0;
  if (R.J1 < R.J0) R.J1 = R.J0;
  return R;
}

}  // namespace

void TBriselSvgCanvasRenderer::FillWithPattern(const TBriselSvgState& State, TBriselFillRule Rule) {
  TBriselSvgPatternInfo Info;
  if (!GetPatternInfo(State.FillRef, Info) || !BBoxValid) {
    Canvas->DiscardPath();
    return;
  }
  // The depth limit ends patterns whose content is filled with the same pattern again. Beyond it
  // the pattern's image is used if there is one; otherwise nothing is painted.
  const bool RenderContent = Info.HasContent && Info.ContentNode && PatternDepth < MaxPatternDepth;
  uint64_t Image = 0;
  if (!RenderContent && !Info.ImageHref.empty()) Image = LoadImageFromHref(Info.ImageHref);
  float BX = BBoxMinX, BY = BBoxMinY, BW = BBoxMaxX - BBoxMinX, BH = BBoxMaxY - BBoxMinY;
  // Written as negated comparisons so that a box size that is not a number is refused as well.
  if ((Image == 0 && !RenderContent) || !(BW > 0) || !(BH > 0)) {
    Canvas->DiscardPath();
    return;
  }
  float TX = Info.X, TY = Info.Y, TW = Info.Width, TH = Info.Height;
  if (!Info.UserSpaceUnits) TX = BX + BW * Info.X, TY = BY + BH * Info.Y, TW = BW * Info.Width, TH = BH * Info.Height;
  const bool UseOpacity = State.FillOpacity < 1;
  // DoFillAndStroke has opened the pending saves before a paint server is used, so this guard sits
  // on top of them. Clip and pattern transform end with it, and the outline is replayed afterwards
  // for the stroke in the shape's own coordinates.
  const TCanvasStateGuard Guard(*Canvas);
  Canvas->ClipPath(Rule);
  if (UseOpacity) Canvas->PushOpacity(State.FillOpacity);
  if (Info.HasTransform) {
    const TBriselMatrix& M = Info.Transform;
    Canvas->ConcatMatrix(M.A, M.B, M.C, M.D, M.E, M.F);
    // The box has to move into pattern space with the transform, because tiles are counted there.
    InvertPatternTransform(M, BX, BY, BW, BH);
  }
  if (TW > 0 && TH > 0 && std::isfinite(TW) && std::isfinite(TH)) {
    if (RenderContent)
      FillPatternContent(Info, TX, TY, TW, TH, BX, BY, BW, BH);
    else
      FillPatternImage(Info, Image, TX, TY, TW, TH, BX, BY, BW, BH);
  }
  if (UseOpacity) Canvas->PopOpacity();
}

void TBriselSvgCanvasRenderer::FillPatternContent(const TBriselSvgPatternInfo& Info, float TX, float TY, float TW,
                                                  float TH, float BX, float BY, float BW, float BH) {
  // The content renders on a path list and box of its own; the outer ones come back after.
  struct TSaved {
    TBriselSvgCanvasRenderer& R;
    std::vector<TPathEntry> Path;
    float MinX, MinY, MaxX, MaxY;
    bool Valid;
    explicit TSaved(TBriselSvgCanvasRenderer& AR)
        : R(AR), Path(std::move(AR.Path)), MinX(AR.BBoxMinX), MinY(AR.BBoxMinY), MaxX(AR.BBoxMaxX),
          MaxY(AR.BBoxMaxY), Valid(AR.BBoxValid) {
      // A moved-from vector may hold anything, so it is cleared explicitly. The destructor puts
      // the outer outline and box back even on an exception; the stroke that follows the pattern
      // fill still needs both.
      R.Path.clear();
      ++R.PatternDepth;
    }
    ~TSaved() {
      --R.PatternDepth;
      R.Path = std::move(Path);
      R.BBoxMinX = MinX, R.BBoxMinY = MinY, R.BBoxMaxX = MaxX, R.BBoxMaxY = MaxY;
      R.BBoxValid = Valid;
    }
  } Saved(*this);
  const TTileRange T = TilesOver(TX, TY, TW, TH, BX, BY, BW, BH);
  auto ContentTransform = [&] {
    if (Info.HasViewBox)
      Canvas->ConcatMatrix(TW / Info.ViewBoxWidth, 0, 0, TH / Info.ViewBoxHeight,
                           -Info.ViewBoxX * TW / Info.ViewBoxWidth, -Info.ViewBoxY * TH / Info.ViewBoxHeight);
    else if (Info.ContentBoundingBoxUnits)
      Canvas->ConcatMatrix(BW, 0, 0, BH, 0, 0);
  };
  float Sx = 1, Sy = 1;
  Canvas->GetTransformScale(Sx, Sy);
  // Sizes the tile bitmap by its size on the canvas, rounded up and held between 1 and 4096: a
  // tile 10.5 wide at scale 2 gets 21 pixels. A result that is not finite gives 1.
  const auto Pixels = [](double V) {
    return static_cast<int32_t>(std::clamp(std::ceil(std::isfinite(V) ? V : 1), 1.0, 4096.0));
  };
  const int32_t Pw = Pixels(static_cast<double>(Sx) * TW), Ph = Pixels(static_cast<double>(Sy) * TH);
  uint64_t Tile = 0;
  // Up to four tiles are drawn directly. Beyond that the content is rendered once into a bitmap
  // and repeated, and if the canvas cannot start a tile the loop at the end does the work.
  if (T.Count() > 4 && Canvas->BeginTileRender(Pw, Ph)) {
    Canvas->ConcatMatrix(Pw / TW, 0, 0, Ph / TH, 0, 0);
    ContentTransform();
    try {
      RenderPatternChildren(Info.ContentNode);
    } catch (...) {
      // The tile render must be ended before the exception goes on, or the canvas would stay
      // directed at the tile. The half-drawn bitmap is freed here because nobody else holds its
      // handle.
      if (const uint64_t Partial = Canvas->EndTileRender()) Canvas->FreeImage(Partial);
      throw;
    }
    Tile = Canvas->EndTileRender();
    // A tile nested in a tile the canvas could not stack: the content is drawn tile by tile.
  }
  if (Tile != 0) {
    Canvas->FillTiledImage(Tile, TX, TY, TW, TH, TX + static_cast<float>(T.I0) * TW,
                           TY + static_cast<float>(T.J0) * TH, static_cast<float>(T.I1 - T.I0 + 1) * TW,
                           static_cast<float>(T.J1 - T.J0 + 1) * TH);
    // The bitmap belongs to this one fill. It is not put into the image cache, so it is freed as
    // soon as it has been painted.
    Canvas->FreeImage(Tile);
    return;
  }
  // Drawing the content this many times would take too long, so beyond the limit the shape is left
  // without a pattern.
  if (T.Count() > MaxPatternTiles) return;
  for (int64_t J = T.J0; J <= T.J1; ++J)
    for (int64_t I = T.I0; I <= T.I1; ++I) {
      // Each tile starts from the same matrix and clip. Without the guard per tile the shifts
      // would add up and the cell clips would cut each other down to nothing.
      const TCanvasStateGuard TileGuard(*Canvas);
      Canvas->ConcatMatrix(1, 0, 0, 1, TX + static_cast<float>(I) * TW, TY + static_cast<float>(J) * TH);
      Canvas->BeginPath();
      Canvas->MoveTo(0, 0);
      Canvas->LineTo(TW, 0);
      Canvas->LineTo(TW, TH);
      Canvas->LineTo(0, TH);
      Canvas->ClosePath();
      Canvas->ClipPath(TBriselFillRule::frNonZero);
      ContentTransform();
      RenderPatternChildren(Info.ContentNode);
    }
}

void TBriselSvgCanvasRenderer::FillPatternImage(const TBriselSvgPatternInfo& Info, uint64_t Image, float TX,
                                                float TY, float TW, float TH, float BX, float BY, float BW,
                                                float BH) {
  float IX = Info.ImageX, IY = Info.ImageY, IW = Info.ImageWidth, IH = Info.ImageHeight;
  if (Info.HasViewBox) {
    const float Sx = TW / Info.ViewBoxWidth, Sy = TH / Info.ViewBoxHeight;
    IX = (Info.ImageX - Info.ViewBoxX) * Sx, IY = (Info.ImageY - Info.ViewBoxY) * Sy;
    IW = Info.ImageWidth * Sx, IH = Info.ImageHeight * Sy;
  } else if (Info.ContentBoundingBoxUnits) {
    // Sizes up to 1, with a little room for rounding, are read as fractions of the tile: 0.5 in a
    // tile 40 wide gives 20. Larger values are set to 0 and so fall through to the whole tile
    // below.
    if (Info.ImageWidth <= 1.01f && Info.ImageHeight <= 1.01f)
      IX = TW * Info.ImageX, IY = TH * Info.ImageY, IW = TW * Info.ImageWidth, IH = TH * Info.ImageHeight;
    else
      IX = IY = IW = IH = 0;
  }
  if (!(IW > 0) || !(IH > 0)) IX = 0, IY = 0, IW = TW, IH = TH;
  // An image that covers its tile exactly can be repeated by the canvas in one call, which has no
  // tile limit. Any offset or gap needs the image placed tile by tile instead.
  if (std::fabs(IX) < 0.001f && std::fabs(IY) < 0.001f && std::fabs(IW - TW) < 0.001f && std::fabs(IH - TH) < 0.001f) {
    Canvas->FillTiledImage(Image, TX, TY, TW, TH, BX, BY, BW, BH);
    return;
  }
  const TTileRange T = TilesOver(TX, TY, TW, TH, BX, BY, BW, BH);
  if (T.Count() > MaxPatternTiles) return;
  for (int64_t J = T.J0; J <= T.J1; ++J)
    for (int64_t I = T.I0; I <= T.I1; ++I)
      Canvas->DrawImage(Image, TX + static_cast<float>(I) * TW + IX, TY + static_cast<float>(J) * TH + IY, IW, IH);
}
