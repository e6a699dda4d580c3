/*
 * Shows an SVG document fitted into a control and keeps its animation moving. A text change only
 * clears a flag; the next paint parses the text, loads the player with the new timeline, then
 * places and renders the drawing at the player's time. The timer ticks the player and invalidates
 * the control when a tick asks for it, and its interval and enabled state are taken from the
 * player again after each such step.
 */
#include "brisel/source/svgview/Brisel.SvgView.h"

#include <algorithm>
#include <cmath>

#include "base/Base.Streams.h"
#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/common/Brisel.SvgRenderer.Canvas.h"
#include "platform/widgets/Widgets.Resources.h"
#include "platform/widgets/Widgets.Timers.h"

TBriselSvgView::TBriselSvgView(TComponent* AOwner)
    : TBriselControlBase(AOwner),
      FLines(std::make_unique<TStringList>()),
      FRenderer(std::make_unique<TBriselSvgCanvasRenderer>(BriselCanvas())),
      FTimer(std::make_unique<TTimer>(nullptr)) {
  SetBounds(Left(), Top(), 100, 100);
  FLines->OnChange = [this](TStringList&) { LinesChanged(); };
  FTimer->SetEnabled(false);
  FTimer->SetInterval(16);
  FTimer->SetOnTimer([this](TComponent*) { DoAnimTimer(); });
}

// The timer goes first so that no tick reaches a player being emptied. The player then drops the
// timeline before the renderer that created it is destroyed.
TBriselSvgView::~TBriselSvgView() {
  FTimer.reset();
  FPlayer.Load(nullptr);
  FRenderer.reset();
  FLines.reset();
}

void TBriselSvgView::LoadFromStream(TStream& Stream) { FLines->LoadFromStream(Stream); }

void TBriselSvgView::LoadFromResource(std::string_view Name) {
  std::unique_ptr<TStream> Stream = CreateResourceStream(Name, RT_RCDATA);
  if (Stream == nullptr) throw EResNotFound("resource '" + std::string(Name) + "' not found");
  LoadFromStream(*Stream);
}

void TBriselSvgView::SetAlignment(TBriselSvgAlign Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  Invalidate();
}

void TBriselSvgView::SetColorInner(TColor Value) {
  if (Value == FColorInner) return;
  FColorInner = Value;
  Invalidate();
}

void TBriselSvgView::SetColorInnerBorder(TColor Value) {
  if (Value == FColorInnerBorder) return;
  FColorInnerBorder = Value;
  Invalidate();
}

void TBriselSvgView::SetColorCheckers(TColor Value) {
  if (Value == FColorCheckers) return;
  FColorCheckers = Value;
  Invalidate();
}

void TBriselSvgView::SetCheckersSize(int32_t Value) {
  // Sizes below 1 are raised to 1, since DrawCheckerboard divides by this value and draws no
  // squares for less.
  Value = std::max(Value, 1);
  if (Value == FCheckersSize) return;
  FCheckersSize = Value;
  Invalidate();
}

void TBriselSvgView::SetZoom(double Value) {
  // NaN is caught first because clamp would let it through, and as NaN never equals itself the
  // check below would repaint on every call. Zoom multiplies the fitted size, so 1 means an exact
  // fit.
  Value = std::isnan(Value) ? 1.0 : std::clamp(Value, double{MinZoom}, double{MaxZoom});
  if (Value == FZoom) return;
  FZoom = Value;
  Invalidate();
}

void TBriselSvgView::SetPaused(bool Value) {
  FPlayer.SetPaused(Value);
  UpdateAnimTimer();
}

void TBriselSvgView::SetCurrentColor(TColor Value) {
  if (Value == FCurrentColor) return;
  FCurrentColor = Value;
  Invalidate();
}

// The first colour that is not clDefault wins: the view's own, then the font's, then the window
// text colour.
TColor TBriselSvgView::EffectiveCurrentColor() const {
  if (FCurrentColor != clDefault) return FCurrentColor;
  if (Font().Color != clDefault) return Font().Color;
  return clWindowText;
}

void TBriselSvgView::Resize() {
  TBriselControlBase::Resize();
  Invalidate();
}

void TBriselSvgView::LinesChanged() {
  // Parsing waits for the next paint, so several changes in a row cost one parse.
  FParsed = false;
  Invalidate();
}

void TBriselSvgView::ParseSVG() {
  // Set before parsing, so text that does not load is not tried again on each paint, only after
  // the next change.
  FParsed = true;
  FDocWidth = FDocHeight = 0;
  FRenderer->ClearDocument();
  const std::string Text = FLines->Text();
  // A document that does not load leaves the renderer empty and the size 0: only the
  // background shows.
  if (!Text.empty()) FRenderer->ParseSVG(Text, FDocWidth, FDocHeight);
  // Runs for empty text too, so the player never keeps the previous document's timeline.
  FPlayer.Load(FRenderer->CreateAnimationTimeline());
  UpdateAnimTimer();
}

void TBriselSvgView::DrawCheckerboard(TBriselCanvas& Canvas, float X, float Y, float W, float H,
                                      const TBriselWebColor& A, const TBriselWebColor& B, int32_t Size) {
  // A covers the whole area and B is laid over every other square, starting at column 1 in even
  // rows and column 0 in odd ones, so the top left square shows A. Squares at the right and bottom
  // are cut to the area: 20 × 10 with Size 8 gives 3 columns and 2 rows, the last column 4 wide
  // and the last row 2 high.
  Canvas.FillRect(X, Y, W, H, A);
  if (Size < 1 || !(W > 0) || !(H > 0)) return;
  const float S = static_cast<float>(Size);
  const auto Cols = static_cast<int64_t>(std::ceil(W / S));
  const auto Rows = static_cast<int64_t>(std::ceil(H / S));
  for (int64_t R = 0; R < Rows; ++R)
    for (int64_t C = (R & 1) ? 0 : 1; C < Cols; C += 2) {
      const float Cx = X + static_cast<float>(C) * S, Cy = Y + static_cast<float>(R) * S;
      const float Cw = std::min(S, X + W - Cx), Ch = std::min(S, Y + H - Cy);
      if (Cw > 0 && Ch > 0) Canvas.FillRect(Cx, Cy, Cw, Ch, B);
    }
}

void TBriselSvgView::DoPaint() {
  TBriselCanvas& C = *BriselCanvas();
  const auto Cw = static_cast<float>(ClientWidth()), Ch = static_cast<float>(ClientHeight());
  C.SetViewSize(static_cast<int32_t>(std::nearbyint(Cw)), static_cast<int32_t>(std::nearbyint(Ch)),
                GetCanvasScaleFactor());
  TBriselPaintScope Paint(C, GetPaintHandle());
  C.FillRect(0, 0, Cw, Ch, GetBackgroundFill());
  if (!FParsed) ParseSVG();
  // Also keeps the divisions below away from a zero document size.
  if (FDocWidth < 0.01f || FDocHeight < 0.01f) return;
  // The tighter axis decides: a 50 × 50 document in a 200 × 100 client area gives min(4, 2) = 2,
  // so at zoom 1 it is drawn 100 × 100, with Ox = 50 when centred. At zoom 3 it is 300 wide and Ox
  // becomes −50, which keeps it centred while its sides run out of view.
  const float Fit = std::min(Cw / FDocWidth, Ch / FDocHeight);
  const float S = static_cast<float>(FZoom) * Fit;
  const float Dw = S * FDocWidth, Dh = S * FDocHeight;
  float Ox = 0, Oy = 0;
  if (FAlignment == TBriselSvgAlign::saCenterHorz || FAlignment == TBriselSvgAlign::saCenterBoth)
    Ox = (Cw - Dw) * 0.5f;
  if (FAlignment == TBriselSvgAlign::saCenterVert || FAlignment == TBriselSvgAlign::saCenterBoth)
    Oy = (Ch - Dh) * 0.5f;
  if (FColorCheckers != clNone)
    DrawCheckerboard(C, Ox, Oy, Dw, Dh, Web(FColorInner), Web(FColorCheckers), FCheckersSize);
  else if (FColorInner != clNone)
    C.FillRect(Ox, Oy, Dw, Dh, Web(FColorInner));
  // The four strips lie just inside the drawing's edges and are painted before the SVG, which can
  // therefore cover them.
  if (FColorInnerBorder != clNone) {
    const TBriselWebColor B = Web(FColorInnerBorder);
    C.FillRect(Ox, Oy, Dw, 1, B);
    C.FillRect(Ox, Oy + Dh - 1, Dw, 1, B);
    C.FillRect(Ox, Oy, 1, Dh, B);
    C.FillRect(Ox + Dw - 1, Oy, 1, Dh, B);
  }
  if (FPlayer.Painting()) UpdateAnimTimer();
  SyncRenderer();
  FRenderer->RenderToRect(Ox, Oy, Dw, Dh);
}

// Colour and time are handed over before each render, which is why a new current colour needs a
// repaint but no new parse.
void TBriselSvgView::SyncRenderer() {
  FRenderer->SetCurrentColor(Web(EffectiveCurrentColor()));
  FRenderer->SetAnimationTime(FPlayer.GetTime());
}

void TBriselSvgView::UpdateAnimTimer() {
  FTimer->SetInterval(FPlayer.Interval());
  FTimer->SetEnabled(FPlayer.Running());
}

void TBriselSvgView::DoAnimTimer() {
  if (FPlayer.Tick(IsVisible())) Invalidate();
  // Read again after the tick, which may have changed whether the player runs and at what
  // interval.
  UpdateAnimTimer();
}
