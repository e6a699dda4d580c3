/*
 * Turns pen, brush and font settings into calls on the bound canvas, and lays out text in lines.
 * Shapes read the settings at the moment of the call and do nothing without a canvas. Text first
 * goes through EnsureFont, which picks the font handle and metrics that measuring, decoration and
 * drawing then share. For a layout, text is split into paragraphs, paragraphs into lines by the
 * platform's breaker or by the piece-wise one here, and surplus or overlong lines are shortened
 * with an ellipsis. Drawing a layout repeats that work and then places each line.
 */
#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"

#include <algorithm>
#include <cmath>

#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/common/Brisel.CssLength.h"
#include "brisel/source/common/Brisel.FontDescription.h"
#include "brisel/source/common/Brisel.Utf8.h"

namespace {

constexpr std::string_view EllipsisText = "\xE2\x80\xA6";  // U+2026
// Bounds the work on a long run without break points: NextPiece stops after this many clusters,
// and FitClusters considers no more than this many.
constexpr int32_t MaxClustersPerPiece = 4096;
constexpr int32_t MaxLayoutLines = 10000;
// Measured widths are compared with this slack: the platform's line breaker and our own
// measurement may disagree in the last bits.
constexpr float WidthSlack = 0.01f;

// Underline and strike-out are left out because DrawDecoration draws them as lines; switching them
// on or off keeps the same font handle.
constexpr uint8_t FontSelectBits = 0x03;  // bold and italic

bool IsSpaceOrTab(char C) { return C == ' ' || C == '\t'; }

std::string_view TrimTrailingSpaceTab(std::string_view S) {
  while (!S.empty() && IsSpaceOrTab(S.back())) S.remove_suffix(1);
  return S;
}

// Bytes below 33 count as white space here, as they do for an ellipsized end.
std::string_view TrimTrailingWhite(std::string_view S) {
  while (!S.empty() && static_cast<uint8_t>(S.back()) < 33) S.remove_suffix(1);
  return S;
}

TBriselBorderStyle LineStyleOf(TBriselPenStyle Style) {
  switch (Style) {
    case TBriselPenStyle::bpsDash: return TBriselBorderStyle::bsDashed;
    case TBriselPenStyle::bpsDot: return TBriselBorderStyle::bsDotted;
    default: return TBriselBorderStyle::bsSolid;
  }
}

// Restores the canvas state it saved, also when drawing raises.
class [[nodiscard]] TCanvasStateGuard {
 public:
  explicit TCanvasStateGuard(TBriselCanvas* Canvas) : FCanvas(Canvas) {
    if (FCanvas) FCanvas->SaveState();
  }
  ~TCanvasStateGuard() {
    if (FCanvas) FCanvas->RestoreState();
  }
  TCanvasStateGuard(const TCanvasStateGuard&) = delete;
  TCanvasStateGuard& operator=(const TCanvasStateGuard&) = delete;

 private:
  TBriselCanvas* FCanvas;
};

}  // namespace

// Returns the byte offset where the piece starting at Pos ends, a piece being the smallest part
// the fallback breaker keeps together. It ends before the first non-blank after a blank, so blanks
// stay with the word before them: "ab cd" from 0 gives 3. It also ends on either side of an
// ideographic character. At the end of the text it returns the length.
int32_t NextPiece(std::string_view S, int32_t Pos) {
  const int32_t Length = static_cast<int32_t>(S.size());
  if (Pos < 0) Pos = 0;
  int32_t P = Pos;
  bool SeenBlank = false;
  bool HavePrev = false;
  uint32_t Prev = 0;
  for (int32_t Count = 0; P < Length && Count < MaxClustersPerPiece; ++Count) {
    int32_t Q = P;
    // The first code point of a cluster stands for the whole cluster when break classes are
    // compared.
    const uint32_t CP = ReadUtf8Char(S, Q);
    const bool Blank = CP == ' ' || CP == '\t';
    if (HavePrev && !Blank) {
      if (SeenBlank) break;
      if (BriselEdgeBreakClass(Prev) == TBriselBreakClass::Ideographic ||
          BriselEdgeBreakClass(CP) == TBriselBreakClass::Ideographic)
        break;
    }
    SeenBlank = SeenBlank || Blank;
    Prev = CP;
    HavePrev = true;
    const int32_t Next = BriselNextCluster(S, P);
    // The fallback of one byte guarantees progress, so the loop ends even if no next cluster is
    // found.
    P = Next > P ? Next : P + 1;
  }
  return std::min(P, Length);
}

// ---- binding ----

void TBriselDrawingCanvas::Bind(TBriselCanvas* ACanvas, float AWidth, float AHeight, float AScale) {
  // Font handles belong to a canvas, so binding to one with another Id forgets the current handle
  // and the ring of recent fonts. Binding to the same canvas again, as a bitmap does for each
  // paint, keeps them.
  FWidth = AWidth;
  FHeight = AHeight;
  FScale = AScale;
  if (ACanvas && ACanvas->Id() != FBoundCanvasId) {
    FFontHandle = 0;
    FUsedCount = 0;
    FUsedNext = 0;
    FBoundCanvasId = ACanvas->Id();
  }
  FCanvas = ACanvas;
}

TRect TBriselDrawingCanvas::AreaRect() const {
  auto Edge = [](float V) {
    // The slack keeps a rounding error from adding a pixel: 100.005 gives 100, not 101. The clamp
    // limit is the largest float below 2^31, so the conversion to int32_t cannot overflow.
    const float E = std::ceil(SanitizePixels(V) - WidthSlack);
    return static_cast<int32_t>(std::clamp(E, -2147483520.0f, 2147483520.0f));
  };
  return TRect{0, 0, Edge(FWidth), Edge(FHeight)};
}

// ---- pen, brush and font ----

void TBriselDrawingCanvas::SetFill(const TBriselWebColor& Color) {
  // Fill and stroke exclude each other: SetFill clears the pen and SetStroke clears the brush, so
  // the later call decides. For a shape with both, Brush and Pen are set directly.
  Brush.Style = TBriselBrushStyle::bbsSolid;
  Brush.Color = Color;
  Pen.Style = TBriselPenStyle::bpsClear;
}

void TBriselDrawingCanvas::SetStroke(const TBriselWebColor& Color, float AWidth, TBriselPenStyle Style) {
  Brush.Style = TBriselBrushStyle::bbsClear;
  Pen.Style = Style;
  Pen.Color = Color;
  Pen.Width = AWidth;
}

void TBriselDrawingCanvas::SetFont(std::string_view Name, float Size, const TBriselWebColor& Color, bool Bold) {
  Font.Name = Name.empty() ? std::string("sans-serif") : std::string(Name);
  Font.Size = Size;
  Font.Style = Bold ? TBriselFontStyles{TBriselFontStyle::bfsBold} : TBriselFontStyles{};
  Font.Color = Color;
}

// ---- shapes ----

void TBriselDrawingCanvas::Line(float X1, float Y1, float X2, float Y2) {
  if (!FCanvas || Pen.Style == TBriselPenStyle::bpsClear) return;
  FCanvas->DrawLine(X1, Y1, X2, Y2, Pen.Color, Pen.Width, LineStyleOf(Pen.Style));
}

void TBriselDrawingCanvas::Rectangle(float X, float Y, float W, float H) {
  if (!FCanvas) return;
  if (Brush.Style == TBriselBrushStyle::bbsSolid) FCanvas->FillRect(X, Y, W, H, Brush.Color);
  switch (Pen.Style) {
    case TBriselPenStyle::bpsClear: break;
    case TBriselPenStyle::bpsSolid: FCanvas->DrawRect(X, Y, W, H, Pen.Color, Pen.Width); break;
    // DrawRect takes no line style, so a dashed or dotted outline is drawn as four separate lines,
    // clockwise from the top left.
    default:
      Line(X, Y, X + W, Y);
      Line(X + W, Y, X + W, Y + H);
      Line(X + W, Y + H, X, Y + H);
      Line(X, Y + H, X, Y);
      break;
  }
}

void TBriselDrawingCanvas::FillRect(float X, float Y, float W, float H) {
  if (!FCanvas || Brush.Style == TBriselBrushStyle::bbsClear) return;
  FCanvas->FillRect(X, Y, W, H, Brush.Color);
}

void TBriselDrawingCanvas::FillRectF(float X, float Y, float W, float H) {
  if (!FCanvas || Brush.Style == TBriselBrushStyle::bbsClear) return;
  FCanvas->BeginPath();
  FCanvas->MoveTo(X, Y);
  FCanvas->LineTo(X + W, Y);
  FCanvas->LineTo(X + W, Y + H);
  FCanvas->LineTo(X, Y + H);
  FCanvas->ClosePath();
  FCanvas->FillPath(Brush.Color, TBriselFillRule::frNonZero);
}

void TBriselDrawingCanvas::RoundedRectPath(float X, float Y, float W, float H, const TBriselBorderRadiuses& R) {
  // 1 − 0.55228475: the usual cubic approximation of a quarter ellipse.
  constexpr float U = 0.44771525f;
  // Runs clockwise from the right end of the top-left corner. Each curve's control points lie U
  // times the radius away from the corner point, about 4.48 for a radius of 10. A corner with
  // radius 0 gets no curve; the two straight edges meet there. FCanvas must be set, which
  // RoundRect has checked.
  FCanvas->BeginPath();
  FCanvas->MoveTo(X + R.TopLeftX, Y);
  FCanvas->LineTo(X + W - R.TopRightX, Y);
  if (R.TopRightX > 0)
    FCanvas->CurveTo(X + W - U * R.TopRightX, Y, X + W, Y + U * R.TopRightY, X + W, Y + R.TopRightY);
  FCanvas->LineTo(X + W, Y + H - R.BottomRightY);
  if (R.BottomRightX > 0)
    FCanvas->CurveTo(X + W, Y + H - U * R.BottomRightY, X + W - U * R.BottomRightX, Y + H, X + W - R.BottomRightX,
                     Y + H);
  FCanvas->LineTo(X + R.BottomLeftX, Y + H);
  if (R.BottomLeftX > 0)
    FCanvas->CurveTo(X + U * R.BottomLeftX, Y + H, X, Y + H - U * R.BottomLeftY, X, Y + H - R.BottomLeftY);
  FCanvas->LineTo(X, Y + R.TopLeftY);
  if (R.TopLeftX > 0) FCanvas->CurveTo(X, Y + U * R.TopLeftY, X + U * R.TopLeftX, Y, X + R.TopLeftX, Y);
  FCanvas->ClosePath();
}

void TBriselDrawingCanvas::RoundRect(TBriselCorners Corners, float X, float Y, float W, float H, float Radius) {
  if (!FCanvas) return;
  // Half the shorter side is the limit, so that two corners on one side cannot overlap: a radius
  // of 15 on a 40 × 20 box becomes 10.
  const float R = std::min(Radius, std::min(W, H) / 2);
  // Zero, negative and NaN radii all fail the comparison and give a plain rectangle.
  if (!(R > 0) || (Corners * BriselAllCorners).Empty()) {
    Rectangle(X, Y, W, H);
    return;
  }
  TBriselBorderRadiuses Radii;
  if (Corners.Contains(TBriselCorner::bcTopLeft)) Radii.TopLeftX = Radii.TopLeftY = R;
  if (Corners.Contains(TBriselCorner::bcTopRight)) Radii.TopRightX = Radii.TopRightY = R;
  if (Corners.Contains(TBriselCorner::bcBottomRight)) Radii.BottomRightX = Radii.BottomRightY = R;
  if (Corners.Contains(TBriselCorner::bcBottomLeft)) Radii.BottomLeftX = Radii.BottomLeftY = R;
  if (Brush.Style == TBriselBrushStyle::bbsSolid) FCanvas->FillRoundedRect(X, Y, W, H, Radii, Brush.Color);
  if (Pen.Style != TBriselPenStyle::bpsClear) {
    RoundedRectPath(X, Y, W, H, Radii);
    FCanvas->StrokePath(Pen.Color, Pen.Width);
  }
}

void TBriselDrawingCanvas::Ellipse(float X, float Y, float W, float H) {
  if (!FCanvas) return;
  if (Brush.Style == TBriselBrushStyle::bbsSolid) FCanvas->FillEllipse(X, Y, W, H, Brush.Color);
  if (Pen.Style != TBriselPenStyle::bpsClear) FCanvas->DrawEllipse(X, Y, W, H, Pen.Color, Pen.Width);
}

void TBriselDrawingCanvas::Polygon(std::span<const TBriselPointF> Points) {
  if (!FCanvas || Points.size() < 2) return;
  FCanvas->BeginPath();
  FCanvas->MoveTo(Points[0].X, Points[0].Y);
  for (size_t I = 1; I < Points.size(); ++I) FCanvas->LineTo(Points[I].X, Points[I].Y);
  FCanvas->ClosePath();
  const bool Fill = Brush.Style == TBriselBrushStyle::bbsSolid;
  const bool Outline = Pen.Style != TBriselPenStyle::bpsClear;
  if (Fill && Outline)
    FCanvas->FillAndStrokePath(Brush.Color, Pen.Color, TBriselFillRule::frNonZero, Pen.Width);
  else if (Outline)
    FCanvas->StrokePath(Pen.Color, Pen.Width);
  else if (Fill)
    FCanvas->FillPath(Brush.Color, TBriselFillRule::frNonZero);
}

void TBriselDrawingCanvas::Polyline(std::span<const TBriselPointF> Points) {
  if (!FCanvas || Points.size() < 2 || Pen.Style == TBriselPenStyle::bpsClear) return;
  // A solid line goes to the canvas as one flat list of coordinates, x before y. Other styles need
  // the style argument of DrawLine and are drawn segment by segment below.
  if (Pen.Style == TBriselPenStyle::bpsSolid) {
    std::vector<float> Flat;
    Flat.reserve(Points.size() * 2);
    for (const TBriselPointF& P : Points) {
      Flat.push_back(P.X);
      Flat.push_back(P.Y);
    }
    FCanvas->StrokePolyline(Flat, Pen.Color, Pen.Width);
    return;
  }
  for (size_t I = 1; I < Points.size(); ++I) Line(Points[I - 1].X, Points[I - 1].Y, Points[I].X, Points[I].Y);
}

void TBriselDrawingCanvas::DrawImage(uint64_t Image, float X, float Y, float W, float H) {
  if (FCanvas) FCanvas->DrawImage(Image, X, Y, W, H);
}

void TBriselDrawingCanvas::SaveState() {
  if (FCanvas) FCanvas->SaveState();
}

void TBriselDrawingCanvas::RestoreState() {
  if (FCanvas) FCanvas->RestoreState();
}

void TBriselDrawingCanvas::ClipRect(float X, float Y, float W, float H) {
  if (FCanvas) FCanvas->SetClipRect(TBriselPosition{X, Y, W, H}, TBriselBorderRadiuses{});
}

// ---- fonts ----

bool TBriselDrawingCanvas::EnsureFont() {
  if (!FCanvas) return false;
  const uint8_t Style = static_cast<uint8_t>(Font.Style.Bits() & FontSelectBits);
  // Three steps, cheapest first: the font used last, then the ring of recent fonts, then a request
  // to the canvas. The text functions call this before measuring, since Font may have been changed
  // directly at any time.
  if (FFontHandle != 0 && Font.Name == FUsedName && Font.Size == FUsedSize && Style == FUsedStyle) return true;
  FUsedName = Font.Name;
  FUsedSize = Font.Size;
  FUsedStyle = Style;
  for (int32_t I = 0; I < FUsedCount; ++I) {
    const TBriselUsedFont& U = FUsedFonts[static_cast<size_t>(I)];
    if (U.Size == Font.Size && U.Style == Style && U.Name == Font.Name) {
      FFontHandle = U.Handle;
      FFontMetrics = U.Metrics;
      return true;
    }
  }
  TBriselFontDescription Desc;
  Desc.Init();
  Desc.Family = Font.Name;
  Desc.Size = Font.Size;
  Desc.Weight = Font.Style.Contains(TBriselFontStyle::bfsBold) ? 700 : 400;
  Desc.Style = Font.Style.Contains(TBriselFontStyle::bfsItalic) ? 1 : 0;
  TBriselFontMetrics Metrics;
  FFontHandle = FCanvas->SharedFont(Desc, Metrics);
  // The zero handle makes the shortcut at the top fail, so the next call tries again instead of
  // taking the remembered name, size and style as loaded.
  if (FFontHandle == 0) return false;
  FFontMetrics = Metrics;
  // Once the ring is full, the new font overwrites the oldest entry, while FUsedCount stays at
  // FontRingSize.
  FUsedFonts[static_cast<size_t>(FUsedNext)] = TBriselUsedFont{Font.Name, Font.Size, Style, FFontHandle, Metrics};
  FUsedNext = (FUsedNext + 1) % FontRingSize;
  FUsedCount = std::min(FUsedCount + 1, FontRingSize);
  return true;
}

// Checks neither canvas nor font: callers must have had true from EnsureFont first.
float TBriselDrawingCanvas::Measure(std::string_view Text) { return FCanvas->MeasureText(Text, FFontHandle); }

// Y is the top of the text line, and the baseline lies Ascent below it. With Y 10, ascent 12 and
// x-height 8, the underline is at 24 and the strike-out at 18.
void TBriselDrawingCanvas::DrawDecoration(float X, float Y, float W) {
  if (!(W > 0)) return;
  if (Font.Style.Contains(TBriselFontStyle::bfsUnderline)) {
    const float LineY = Y + FFontMetrics.Ascent + 2;
    FCanvas->DrawLine(X, LineY, X + W, LineY, Font.Color, 1, TBriselBorderStyle::bsSolid);
  }
  if (Font.Style.Contains(TBriselFontStyle::bfsStrikeOut)) {
    const float LineY = Y + FFontMetrics.Ascent - FFontMetrics.XHeight * 0.5f;
    FCanvas->DrawLine(X, LineY, X + W, LineY, Font.Color, 1, TBriselBorderStyle::bsSolid);
  }
}

// ---- single lines ----

void TBriselDrawingCanvas::TextOut(float X, float Y, std::string_view Text) {
  if (!EnsureFont()) return;
  FCanvas->DrawSimpleText(Text, FFontHandle, Font.Color, X, Y);
  // The text is measured just when a decoration needs its width.
  if (Font.Style.Contains(TBriselFontStyle::bfsUnderline) || Font.Style.Contains(TBriselFontStyle::bfsStrikeOut))
    DrawDecoration(X, Y, Measure(Text));
}

void TBriselDrawingCanvas::TextRect(std::string_view Text, uint8_t HorzAlign, uint8_t VertAlign, float X, float Y,
                                    float W, float H) {
  if (!EnsureFont()) return;
  const float TextW = Measure(Text);
  const float LineHeight = FFontMetrics.Height;
  // HorzAlign 1 is right and 2 is centred, VertAlign 5 is middle and 6 is bottom; other values
  // mean left and top. Text larger than the box then starts outside it, as the offsets are not
  // limited.
  float Left = X;
  if (HorzAlign == 1)
    Left = X + W - TextW;
  else if (HorzAlign == 2)
    Left = X + (W - TextW) / 2;
  float Top = Y;
  if (VertAlign == 5)
    Top = Y + (H - LineHeight) / 2;
  else if (VertAlign == 6)
    Top = Y + H - LineHeight;
  // The rectangle passed on runs from the aligned start to the far edges of the box: 40 wide text
  // centred in 100 starts at 30 and gets 70.
  FCanvas->DrawText(Text, FFontHandle, Font.Color, Left, Top, X + W - Left, Y + H - Top);
  DrawDecoration(Left, Top, TextW);
}

float TBriselDrawingCanvas::TextWidth(std::string_view Text) { return EnsureFont() ? Measure(Text) : 0; }

float TBriselDrawingCanvas::TextHeight() { return EnsureFont() ? FFontMetrics.Height : 0; }

TBriselPointF TBriselDrawingCanvas::TextExtent(std::string_view Text) {
  return TBriselPointF{TextWidth(Text), TextHeight()};
}

// Returns the byte offset up to which the text from Start, followed by Suffix, fits MaxWidth, or
// Start when not even one cluster does. It collects the cluster ends and searches them by halving,
// taking a longer prefix to be no narrower. Cutting at cluster ends keeps a character and its
// combining marks together.
int32_t TBriselDrawingCanvas::FitClusters(std::string_view S, int32_t Start, int32_t Stop, std::string_view Suffix,
                                          float MaxWidth) {
  std::vector<int32_t> Ends;
  const int32_t Limit = std::min(Stop - Start, MaxClustersPerPiece);
  for (int32_t P = Start; P < Stop && static_cast<int32_t>(Ends.size()) < Limit;) {
    const int32_t Next = BriselNextCluster(S, P);
    // A cluster that reaches past Stop is left out rather than cut.
    if (Next <= P || Next > Stop) break;
    Ends.push_back(Next);
    P = Next;
  }
  std::string Candidate;
  auto Fits = [&](int32_t K) {
    Candidate.assign(S.substr(static_cast<size_t>(Start), static_cast<size_t>(Ends[static_cast<size_t>(K - 1)] - Start)));
    Candidate += Suffix;
    return Measure(Candidate) <= MaxWidth;
  };
  int32_t Low = 0, High = static_cast<int32_t>(Ends.size());
  while (Low < High) {
    // Rounding up is needed for the loop to end: with Low 3 and High 4, rounding down would test 3
    // again and again.
    const int32_t Mid = (Low + High + 1) / 2;
    if (Fits(Mid))
      Low = Mid;
    else
      High = Mid - 1;
  }
  return Low == 0 ? Start : Ends[static_cast<size_t>(Low - 1)];
}

// Always is for text that continues beyond what is given: the ellipsis is then added even if the
// text itself fits. Otherwise fitting text comes back unchanged. When nothing fits beside it, the
// result is the ellipsis alone, which may be wider than MaxWidth. Without a usable font the text
// is returned as it is.
std::string TBriselDrawingCanvas::Ellipsize(std::string_view Text, float MaxWidth, bool Always) {
  if (!EnsureFont()) return std::string(Text);
  std::string Candidate(Always ? TrimTrailingWhite(Text) : Text);
  if (Always) Candidate += EllipsisText;
  if (Measure(Candidate) <= MaxWidth) return Candidate;
  const int32_t P = FitClusters(Text, 0, static_cast<int32_t>(Text.size()), EllipsisText, MaxWidth);
  std::string Result(TrimTrailingWhite(Text.substr(0, static_cast<size_t>(P))));
  Result += EllipsisText;
  return Result;
}

std::string TBriselDrawingCanvas::FitTextMiddle(std::string_view Text, float MaxWidth) {
  if (!EnsureFont() || Measure(Text) <= MaxWidth) return std::string(Text);
  const std::vector<int32_t> Ends = BriselClusterEnds(Text);
  // The most clusters that fit; none ("…" alone) when not even one does.
  int32_t Lo = 0, Hi = static_cast<int32_t>(Ends.size()) - 1;
  // The full text has already proved too wide, hence the upper bound of one cluster fewer than
  // there are. Mid is rounded up here too, so that Lo advances.
  while (Lo < Hi) {
    const int32_t Mid = Lo + (Hi - Lo + 1) / 2;
    if (Measure(BriselElideMiddle(Text, Ends, Mid)) <= MaxWidth)
      Lo = Mid;
    else
      Hi = Mid - 1;
  }
  return BriselElideMiddle(Text, Ends, Lo);
}

// ---- layout ----

void TBriselDrawingCanvas::AddLine(TBriselTextLayoutLines& Lines, std::string_view S) {
  // Blanks at the end of a line are dropped from both the text and its width, so that they do not
  // shift right-aligned or centred lines.
  const std::string_view Trimmed = TrimTrailingSpaceTab(S);
  Lines.push_back(TBriselTextLayoutLine{std::string(Trimmed), Measure(Trimmed)});
}

void TBriselDrawingCanvas::BreakByPieces(std::string_view S, int32_t Start, TBriselTextLayoutLines& Lines,
                                         size_t MaxLines, float MaxWidth) {
  const int32_t Length = static_cast<int32_t>(S.size());
  // The loop may produce one line more than MaxLines; LayoutText takes that surplus line as the
  // sign that text was cut.
  while (Start < Length && Lines.size() <= MaxLines) {
    int32_t End = Start;
    while (End < Length) {
      const int32_t P = NextPiece(S, End);
      if (P <= End) break;
      // The blanks that end a piece do not count: "ab " is accepted wherever "ab" fits.
      const std::string_view Candidate =
          TrimTrailingSpaceTab(S.substr(static_cast<size_t>(Start), static_cast<size_t>(P - Start)));
      if (Measure(Candidate) > MaxWidth) break;
      End = P;
    }
    if (End == Start) {
      // Not even the first piece fits: as many of its clusters as fit, and at least one.
      const int32_t PieceEnd = NextPiece(S, Start);
      End = FitClusters(S, Start, PieceEnd, "", MaxWidth);
      // Taking at least one cluster keeps the loop moving when MaxWidth is narrower than a single
      // character.
      if (End == Start) End = std::max(BriselNextCluster(S, Start), Start + 1);
    }
    AddLine(Lines, S.substr(static_cast<size_t>(Start), static_cast<size_t>(End - Start)));
    // Blanks at the break are swallowed, so the next line does not begin with them.
    Start = End;
    while (Start < Length && IsSpaceOrTab(S[static_cast<size_t>(Start)])) ++Start;
  }
}

void TBriselDrawingCanvas::BreakParagraph(std::string_view S, bool RightToLeft, TBriselTextLayoutLines& Lines,
                                          size_t MaxLines, float MaxWidth) {
  // Most direct case first: a paragraph that fits needs no breaker. Otherwise the platform's line
  // ends are used, and BreakByPieces takes over where they are missing or do not hold.
  if (Measure(TrimTrailingSpaceTab(S)) <= MaxWidth) {
    AddLine(Lines, S);
    return;
  }
  const int32_t Length = static_cast<int32_t>(S.size());
  TBriselTextEnds Ends;
  // Line ends that stop short of the paragraph's end would lose text, so they are rejected as a
  // whole.
  if (!FCanvas->BreakTextLines(S, FFontHandle, MaxWidth, RightToLeft, Ends) || Ends.empty() || Ends.back() < Length) {
    BreakByPieces(S, 0, Lines, MaxLines, MaxWidth);
    return;
  }
  int32_t Start = 0;
  for (const int32_t End : Ends) {
    if (Lines.size() > MaxLines || Start >= Length) break;
    // Walks by clusters to the first boundary at or after End, so an end inside a cluster moves
    // behind it. A following end that this has already passed yields no line.
    int32_t P = Start;
    while (P < std::min(End, Length)) {
      const int32_t Next = BriselNextCluster(S, P);
      P = Next > P ? Next : P + 1;
    }
    if (P <= Start) continue;
    const std::string_view Line = S.substr(static_cast<size_t>(Start), static_cast<size_t>(P - Start));
    if (Measure(TrimTrailingSpaceTab(Line)) > MaxWidth + WidthSlack) {
      // The platform's breaker and our measurement disagree: break the rest ourselves.
      BreakByPieces(S, Start, Lines, MaxLines, MaxWidth);
      return;
    }
    AddLine(Lines, Line);
    Start = P;
  }
}

void TBriselDrawingCanvas::LayoutText(TBriselTextLayout& Layout, std::string_view Text,
                                      const TBriselTextLayoutOptions& Options, TBriselTextLayoutLines& Lines,
                                      float MaxWidth, float MaxHeight) {
  // The result is reset first, so empty text or a missing font leaves a layout with no lines,
  // which DrawTextLayout checks for.
  Layout.Init();
  Lines.clear();
  if (!EnsureFont() || Text.empty()) return;
  Layout.LineHeight = FFontMetrics.Height;
  Layout.Ascent = FFontMetrics.Ascent;
  MaxWidth = SanitizePixels(MaxWidth);
  MaxHeight = SanitizePixels(MaxHeight);
  // A limit of zero or less means no limit in that direction.
  const bool WidthLimit = MaxWidth > 0;
  const bool HeightLimit = MaxHeight > 0;
  int32_t MaxLinesCount = MaxLayoutLines;
  if (HeightLimit && Layout.LineHeight > 0) {
    // Counts whole lines: a height of 50 with lines of 20 allows 2, and a height of 10 still
    // allows 1. Fit is capped before the conversion, because a huge float does not fit an int32_t.
    const float Fit = std::trunc((MaxHeight + WidthSlack) / Layout.LineHeight);
    MaxLinesCount = std::min(MaxLayoutLines, std::max(1, static_cast<int32_t>(std::min(Fit, float(MaxLayoutLines)))));
  }
  const size_t MaxLines = static_cast<size_t>(MaxLinesCount);

  // Paragraphs end at CR, LF or CR LF; a break at the very end starts no empty paragraph.
  const size_t Length = Text.size();
  size_t Start = 0;
  while (Start < Length && Lines.size() <= MaxLines) {
    size_t End = Start;
    while (End < Length && Text[End] != '\r' && Text[End] != '\n') ++End;
    const std::string_view Paragraph = Text.substr(Start, End - Start);
    // An empty paragraph skips the breaker and still takes a line, so "a", two line feeds and "b"
    // make three lines.
    if (Options.WordWrap && WidthLimit && !Paragraph.empty())
      BreakParagraph(Paragraph, Options.RightToLeft == 1, Lines, MaxLines, MaxWidth);
    else
      AddLine(Lines, Paragraph);
    if (End < Length && Text[End] == '\r' && End + 1 < Length && Text[End + 1] == '\n') ++End;
    Start = End + 1;
  }
  if (Lines.size() > MaxLines) {
    Lines.resize(MaxLines);
    Layout.Truncated = true;
  }
  if (Options.Ellipsis) {
    const bool LinesDropped = Layout.Truncated;
    for (size_t I = 0; I < Lines.size(); ++I) {
      TBriselTextLayoutLine& L = Lines[I];
      // When lines were dropped, the last one kept gets an ellipsis even if it fits, to show that
      // text follows. Other lines get one just when wrapping is off and they are too wide.
      const bool TruncatedLast = LinesDropped && I + 1 == Lines.size();
      const bool TooWide = WidthLimit && !Options.WordWrap && L.Width > MaxWidth + WidthSlack;
      if (!TruncatedLast && !TooWide) continue;
      if (WidthLimit)
        L.Text = Ellipsize(L.Text, MaxWidth, TruncatedLast);
      else
        L.Text += EllipsisText;
      // Shortening changed the text, and both the layout's width and the later alignment use this
      // value.
      L.Width = Measure(L.Text);
      Layout.Truncated = true;
    }
  }
  for (const TBriselTextLayoutLine& L : Lines) Layout.Width = std::max(Layout.Width, L.Width);
  Layout.LineCount = static_cast<int32_t>(Lines.size());
  Layout.Height = static_cast<float>(Layout.LineCount) * Layout.LineHeight;
  // Overflows is false just when both limits are given and both hold; a layout without a height
  // limit reports true.
  Layout.Overflows = !(WidthLimit && HeightLimit && !(Layout.Width > MaxWidth + WidthSlack) &&
                       !(Layout.Height > MaxHeight + WidthSlack));
}

TBriselTextLayout TBriselDrawingCanvas::TextLayout(std::string_view Text, const TBriselTextLayoutOptions& Options,
                                                   float MaxWidth, float MaxHeight) {
  TBriselTextLayout Layout;
  TBriselTextLayoutLines Lines;
  // The lines are needed for the measurements alone and are discarded here.
  LayoutText(Layout, Text, Options, Lines, MaxWidth, MaxHeight);
  return Layout;
}

void TBriselDrawingCanvas::DrawTextLayout(TBriselTextLayout& Layout, std::string_view Text,
                                          const TBriselTextLayoutOptions& Options, float X, float Y, float W,
                                          float H) {
  TBriselTextLayoutLines Lines;
  LayoutText(Layout, Text, Options, Lines, W, H);
  if (Layout.LineCount == 0) return;
  // Clamped after the layout, which has to see the original values to tell a missing limit. Layout
  // is already filled in when an empty clip box ends the call below.
  W = std::max(0.0f, SanitizePixels(W));
  H = std::max(0.0f, SanitizePixels(H));
  if (Options.Clip && (W == 0 || H == 0)) return;
  const bool RightToLeft = Options.RightToLeft == 1;
  // Given null, the guard does nothing; with Clip it removes the clip again on leaving.
  TCanvasStateGuard Guard(Options.Clip ? FCanvas : nullptr);
  if (Options.Clip) FCanvas->SetClipRect(TBriselPosition{X, Y, W, H}, TBriselBorderRadiuses{});
  float Top = Y;
  // Without a height there is nothing to align to, and the text starts at Y. A block taller than
  // the box may start above it: 40 centred in 20 starts at Y - 10.
  if (H > 0) {
    if (Options.VertAlign == 5)
      Top = Y + (H - Layout.Height) / 2;
    else if (Options.VertAlign == 6)
      Top = Y + H - Layout.Height;
  }
  for (size_t I = 0; I < Lines.size(); ++I) {
    const TBriselTextLayoutLine& L = Lines[I];
    const float LineY = Top + static_cast<float>(I) * Layout.LineHeight;
    float LineX = X;
    // A line wider than W keeps its start at X whatever HorzAlign says, which includes every
    // visible line when W is 0.
    if (L.Width <= W) {
      if (Options.HorzAlign == 1)
        LineX = X + W - L.Width;
      else if (Options.HorzAlign == 2)
        LineX = X + (W - L.Width) / 2;
    } else if (RightToLeft && W > 0) {
      LineX = X + W - L.Width;  // so the end of an overlong right-to-left line stays visible
    }
    FCanvas->DrawTextLine(L.Text, FFontHandle, Font.Color, LineX, LineY, RightToLeft);
    DrawDecoration(LineX, LineY, L.Width);
  }
}
