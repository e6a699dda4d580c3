#include "platform/graphics/Graphics.Context.h"

#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>

namespace {

constexpr int32_t MaxBitmapSide = 32767;  // cairo's own limit for image surfaces

constexpr cairo_format_t CairoFormat(TGraphicsBitmap::TFormat F) {
  return F == TGraphicsBitmap::TFormat::bfAlpha8 ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32;
}

int32_t BytesPerPixel(TGraphicsBitmap::TFormat F) {
  return F == TGraphicsBitmap::TFormat::bfAlpha8 ? 1 : 4;
}

bool IsUsable(const TGraphicsColor& C) { return C.A > 0; }

constexpr cairo_fill_rule_t CairoRule(TGraphicsFillRule Rule) {
  return Rule == TGraphicsFillRule::frEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
}

constexpr cairo_operator_t CairoOperator(TGraphicsBlendMode Mode) {
  switch (Mode) {
    case TGraphicsBlendMode::gbMultiply: return CAIRO_OPERATOR_MULTIPLY;
    case TGraphicsBlendMode::gbScreen: return CAIRO_OPERATOR_SCREEN;
    case TGraphicsBlendMode::gbOverlay: return CAIRO_OPERATOR_OVERLAY;
    case TGraphicsBlendMode::gbDarken: return CAIRO_OPERATOR_DARKEN;
    case TGraphicsBlendMode::gbLighten: return CAIRO_OPERATOR_LIGHTEN;
    case TGraphicsBlendMode::gbColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case TGraphicsBlendMode::gbColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case TGraphicsBlendMode::gbSoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case TGraphicsBlendMode::gbHardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case TGraphicsBlendMode::gbDifference: return CAIRO_OPERATOR_DIFFERENCE;
    case TGraphicsBlendMode::gbExclusion: return CAIRO_OPERATOR_EXCLUSION;
    case TGraphicsBlendMode::gbHue: return CAIRO_OPERATOR_HSL_HUE;
    case TGraphicsBlendMode::gbSaturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case TGraphicsBlendMode::gbColor: return CAIRO_OPERATOR_HSL_COLOR;
    case TGraphicsBlendMode::gbLuminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case TGraphicsBlendMode::gbCopy: return CAIRO_OPERATOR_SOURCE;
    default: return CAIRO_OPERATOR_OVER;
  }
}

constexpr cairo_line_cap_t CairoCap(TGraphicsLineCap Cap) {
  return Cap == TGraphicsLineCap::lcRound    ? CAIRO_LINE_CAP_ROUND
         : Cap == TGraphicsLineCap::lcSquare ? CAIRO_LINE_CAP_SQUARE
                                             : CAIRO_LINE_CAP_BUTT;
}

constexpr cairo_line_join_t CairoJoin(TGraphicsLineJoin Join) {
  return Join == TGraphicsLineJoin::ljRound   ? CAIRO_LINE_JOIN_ROUND
         : Join == TGraphicsLineJoin::ljBevel ? CAIRO_LINE_JOIN_BEVEL
                                              : CAIRO_LINE_JOIN_MITER;
}

// Every value of ours reaches the cairo value of the same meaning; a value added to either
// enumeration without its mapping fails here, not in a picture.
static_assert(CairoFormat(TGraphicsBitmap::TFormat::bfBGRA32) == CAIRO_FORMAT_ARGB32 &&
              CairoFormat(TGraphicsBitmap::TFormat::bfAlpha8) == CAIRO_FORMAT_A8);
static_assert(CairoRule(TGraphicsFillRule::frWinding) == CAIRO_FILL_RULE_WINDING &&
              CairoRule(TGraphicsFillRule::frEvenOdd) == CAIRO_FILL_RULE_EVEN_ODD);
static_assert(CairoCap(TGraphicsLineCap::lcButt) == CAIRO_LINE_CAP_BUTT &&
              CairoCap(TGraphicsLineCap::lcRound) == CAIRO_LINE_CAP_ROUND &&
              CairoCap(TGraphicsLineCap::lcSquare) == CAIRO_LINE_CAP_SQUARE);
static_assert(CairoJoin(TGraphicsLineJoin::ljMiter) == CAIRO_LINE_JOIN_MITER &&
              CairoJoin(TGraphicsLineJoin::ljRound) == CAIRO_LINE_JOIN_ROUND &&
              CairoJoin(TGraphicsLineJoin::ljBevel) == CAIRO_LINE_JOIN_BEVEL);
static_assert(CairoOperator(TGraphicsBlendMode::gbNormal) == CAIRO_OPERATOR_OVER &&
              CairoOperator(TGraphicsBlendMode::gbMultiply) == CAIRO_OPERATOR_MULTIPLY &&
              CairoOperator(TGraphicsBlendMode::gbScreen) == CAIRO_OPERATOR_SCREEN &&
              CairoOperator(TGraphicsBlendMode::gbOverlay) == CAIRO_OPERATOR_OVERLAY &&
              CairoOperator(TGraphicsBlendMode::gbDarken) == CAIRO_OPERATOR_DARKEN &&
              CairoOperator(TGraphicsBlendMode::gbLighten) == CAIRO_OPERATOR_LIGHTEN &&
              CairoOperator(TGraphicsBlendMode::gbColorDodge) == CAIRO_OPERATOR_COLOR_DODGE &&
              CairoOperator(TGraphicsBlendMode::gbColorBurn) == CAIRO_OPERATOR_COLOR_BURN &&
              CairoOperator(TGraphicsBlendMode::gbSoftLight) == CAIRO_OPERATOR_SOFT_LIGHT &&
              CairoOperator(TGraphicsBlendMode::gbHardLight) == CAIRO_OPERATOR_HARD_LIGHT &&
              CairoOperator(TGraphicsBlendMode::gbDifference) == CAIRO_OPERATOR_DIFFERENCE &&
              CairoOperator(TGraphicsBlendMode::gbExclusion) == CAIRO_OPERATOR_EXCLUSION &&
              CairoOperator(TGraphicsBlendMode::gbHue) == CAIRO_OPERATOR_HSL_HUE &&
              CairoOperator(TGraphicsBlendMode::gbSaturation) == CAIRO_OPERATOR_HSL_SATURATION &&
              CairoOperator(TGraphicsBlendMode::gbColor) == CAIRO_OPERATOR_HSL_COLOR &&
              CairoOperator(TGraphicsBlendMode::gbLuminosity) == CAIRO_OPERATOR_HSL_LUMINOSITY &&
              CairoOperator(TGraphicsBlendMode::gbCopy) == CAIRO_OPERATOR_SOURCE);
// Our 32-bit pixels are cairo's ARGB32 words in native byte order: B, G, R, A in memory on a
// little-endian machine, as the BGRA layout promises.
static_assert(std::endian::native == std::endian::little, "BGRA bytes are ARGB32 words only on little-endian");

void ApplyStroke(cairo_t* Cr, const TGraphicsStroke& S) {
  cairo_set_line_width(Cr, S.Width);
  cairo_set_line_cap(Cr, CairoCap(S.Cap));
  cairo_set_line_join(Cr, CairoJoin(S.Join));
  // Quartz's miter limit, so that sharp joins look as they do on macOS.
  cairo_set_miter_limit(Cr, 10);
  // cairo refuses a dash list with a negative length or no positive one; such a list cannot
  // dash and strokes solid. A zero-length dash with round caps draws a dot.
  bool Valid = !S.Dashes.empty();
  double Total = 0;
  for (double D : S.Dashes) {
    if (!(D >= 0) || !std::isfinite(D)) Valid = false;
    Total += D;
  }
  if (Valid && Total > 0)
    cairo_set_dash(Cr, S.Dashes.data(), static_cast<int>(S.Dashes.size()), S.DashPhase);
  else
    cairo_set_dash(Cr, nullptr, 0, 0);
}

// cairo's line style of a new context.
void ResetStroke(cairo_t* Cr) {
  cairo_set_line_width(Cr, 2);
  cairo_set_line_cap(Cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(Cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(Cr, 10);
  cairo_set_dash(Cr, nullptr, 0, 0);
}

// pixman interpolates the stops' straight components and premultiplies afterwards, as Quartz
// does, so a fade from transparent red to blue passes through purple, not through blue.
void AddStops(cairo_pattern_t* P, std::span<const TGraphicsGradientStop> Stops) {
  for (const TGraphicsGradientStop& S : Stops)
    cairo_pattern_add_color_stop_rgba(P, S.Offset, S.Color.R, S.Color.G, S.Color.B, S.Color.A);
  cairo_pattern_set_extend(P, CAIRO_EXTEND_PAD);
}

cairo_matrix_t ToCairo(const TGraphicsMatrix& M) {
  cairo_matrix_t R;
  cairo_matrix_init(&R, M.A, M.B, M.C, M.D, M.E, M.F);
  return R;
}

}  // namespace

// ---- TGraphicsBitmap ----

TGraphicsBitmap::TGraphicsBitmap(cairo_surface_t* Surface, TFormat Format)
    : FSurface(Surface),
      FFormat(Format),
      FWidth(cairo_image_surface_get_width(Surface)),
      FHeight(cairo_image_surface_get_height(Surface)),
      FStride(cairo_image_surface_get_stride(Surface)) {}

TGraphicsBitmap::~TGraphicsBitmap() { cairo_surface_destroy(FSurface); }

std::unique_ptr<TGraphicsBitmap> TGraphicsBitmap::Create(int32_t Width, int32_t Height,
                                                         TFormat Format) {
  if (Width <= 0 || Height <= 0 || Width > MaxBitmapSide || Height > MaxBitmapSide) return nullptr;
  cairo_surface_t* S = cairo_image_surface_create(CairoFormat(Format), Width, Height);
  if (cairo_surface_status(S) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(S);
    return nullptr;
  }
  return std::unique_ptr<TGraphicsBitmap>(new TGraphicsBitmap(S, Format));
}

std::unique_ptr<TGraphicsBitmap> TGraphicsBitmap::CreateCopy(int32_t Width, int32_t Height,
                                                             const uint8_t* Pixels, int32_t Stride,
                                                             TFormat Format) {
  if (!Pixels || Stride < 0 || static_cast<int64_t>(Stride) < int64_t{Width} * BytesPerPixel(Format))
    return nullptr;
  auto B = Create(Width, Height, Format);
  if (!B) return nullptr;
  uint8_t* Dest = B->Bits();
  const size_t RowBytes = static_cast<size_t>(Width) * BytesPerPixel(Format);
  for (int32_t Y = 0; Y < Height; ++Y)
    std::copy_n(Pixels + static_cast<size_t>(Y) * static_cast<size_t>(Stride), RowBytes,
                Dest + static_cast<size_t>(Y) * static_cast<size_t>(B->Stride()));
  B->MarkDirty();
  return B;
}

uint8_t* TGraphicsBitmap::Bits() { return cairo_image_surface_get_data(FSurface); }
void TGraphicsBitmap::Flush() { cairo_surface_flush(FSurface); }
void TGraphicsBitmap::MarkDirty() { cairo_surface_mark_dirty(FSurface); }

// ---- TGraphicsContext ----

TGraphicsContext::TGraphicsContext(TGraphicsBitmap& Target)
    : FCairo(cairo_create(Target.NativeSurface())), FOwnTarget(true) {}

TGraphicsContext::TGraphicsContext(cairo_t* Borrowed) : FCairo(cairo_reference(Borrowed)) {}

TGraphicsContext::~TGraphicsContext() {
  // Open layers and masks are composited, so nothing drawn is lost.
  while (!FStack.empty()) PopEntry();
  cairo_destroy(FCairo);
}

void TGraphicsContext::SaveGState() {
  cairo_save(FCairo);
  FStack.push_back(MakeEntry(TEntryKind::ekSave));
}

void TGraphicsContext::RestoreGState() { PopUntil(TEntryKind::ekSave); }

void TGraphicsContext::PopUntil(TEntryKind Kind) {
  bool Found = false;
  for (const TEntry& E : FStack) Found = Found || E.Kind == Kind;
  if (!Found) return;
  for (;;) {
    const TEntryKind Top = FStack.back().Kind;
    PopEntry();
    if (Top == Kind) return;
  }
}

void TGraphicsContext::PopEntry() {
  TEntry E = std::move(FStack.back());
  FStack.pop_back();
  FClipped = E.Clipped;
  switch (E.Kind) {
    case TEntryKind::ekSave:
      cairo_restore(FCairo);
      break;
    case TEntryKind::ekLayer:
      // pop_group restores the state saved by push_group: the outer blend mode composites.
      cairo_pop_group_to_source(FCairo);
      cairo_paint_with_alpha(FCairo, E.Alpha);
      cairo_set_source_rgb(FCairo, 0, 0, 0);
      break;
    case TEntryKind::ekMask: {
      cairo_pop_group_to_source(FCairo);
      cairo_pattern_t* MaskPattern = cairo_pattern_create_for_surface(E.Mask->NativeSurface());
      cairo_pattern_set_filter(MaskPattern, CAIRO_FILTER_NEAREST);
      cairo_pattern_set_extend(MaskPattern, CAIRO_EXTEND_NONE);
      const cairo_matrix_t M = ToCairo(E.MaskMatrix);
      cairo_pattern_set_matrix(MaskPattern, &M);
      cairo_mask(FCairo, MaskPattern);
      cairo_pattern_destroy(MaskPattern);
      cairo_set_source_rgb(FCairo, 0, 0, 0);
      break;
    }
  }
}

void TGraphicsContext::ConcatCTM(const TGraphicsMatrix& M) {
  const cairo_matrix_t C = ToCairo(M);
  cairo_matrix_t Probe = C;
  const bool Finite = std::isfinite(M.A) && std::isfinite(M.B) && std::isfinite(M.C) &&
                      std::isfinite(M.D) && std::isfinite(M.E) && std::isfinite(M.F);
  if (!Finite || cairo_matrix_invert(&Probe) != CAIRO_STATUS_SUCCESS) {
    // cairo would fall into a permanent error state; under a degenerate transform nothing is
    // visible anyway, so clip everything away until the state is restored.
    ClipToRect(0, 0, 0, 0);
    return;
  }
  cairo_transform(FCairo, &C);
}

void TGraphicsContext::TranslateCTM(double X, double Y) { ConcatCTM(TGraphicsMatrix{1, 0, 0, 1, X, Y}); }

void TGraphicsContext::ScaleCTM(double SX, double SY) { ConcatCTM(TGraphicsMatrix{SX, 0, 0, SY, 0, 0}); }

TGraphicsMatrix TGraphicsContext::GetCTM() const {
  cairo_matrix_t M;
  cairo_get_matrix(FCairo, &M);
  return TGraphicsMatrix{M.xx, M.yx, M.xy, M.yy, M.x0, M.y0};
}

double TGraphicsContext::DeviceScale() const {
  cairo_matrix_t M;
  cairo_get_matrix(FCairo, &M);
  double SX = 1, SY = 1;
  cairo_surface_get_device_scale(cairo_get_target(FCairo), &SX, &SY);
  return std::sqrt(M.xx * M.xx + M.yx * M.yx) * SX;
}

void TGraphicsContext::SetBlendMode(TGraphicsBlendMode Mode) {
  cairo_set_operator(FCairo, CairoOperator(Mode));
}

void TGraphicsContext::SetShouldAntialias(bool Antialias) {
  cairo_set_antialias(FCairo, Antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void TGraphicsContext::SetFastAntialias(bool Fast) {
  cairo_set_antialias(FCairo, Fast ? CAIRO_ANTIALIAS_FAST : CAIRO_ANTIALIAS_DEFAULT);
}

void TGraphicsContext::SetCurveTolerance(double DevicePixels) {
  if (DevicePixels > 0 && std::isfinite(DevicePixels)) cairo_set_tolerance(FCairo, DevicePixels);
}

void TGraphicsContext::BeginPath() { cairo_new_path(FCairo); }
void TGraphicsContext::MoveTo(double X, double Y) { cairo_move_to(FCairo, X, Y); }
void TGraphicsContext::LineTo(double X, double Y) { cairo_line_to(FCairo, X, Y); }
void TGraphicsContext::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  cairo_curve_to(FCairo, X1, Y1, X2, Y2, X3, Y3);
}
void TGraphicsContext::AddArc(double CX, double CY, double Radius, double A1, double A2) {
  cairo_arc(FCairo, CX, CY, Radius, A1, A2);
}
void TGraphicsContext::ClosePath() { cairo_close_path(FCairo); }
void TGraphicsContext::AddRect(double X, double Y, double W, double H) {
  cairo_rectangle(FCairo, X, Y, W, H);
}

void TGraphicsContext::AddEllipseInRect(double X, double Y, double W, double H) {
  if (W == 0 || H == 0) {
    AddRect(X, Y, W, H);
    return;
  }
  cairo_save(FCairo);
  cairo_translate(FCairo, X + W / 2, Y + H / 2);
  cairo_scale(FCairo, W / 2, H / 2);
  cairo_new_sub_path(FCairo);
  cairo_arc(FCairo, 0, 0, 1, 0, 2 * M_PI);
  cairo_close_path(FCairo);
  cairo_restore(FCairo);
}

bool TGraphicsContext::PathIsEmpty() const {
  cairo_path_t* P = cairo_copy_path(FCairo);
  const bool Empty = P->num_data == 0;
  cairo_path_destroy(P);
  return Empty;
}

void TGraphicsContext::FillPath(const TGraphicsColor& Color, TGraphicsFillRule Rule) {
  if (!IsUsable(Color)) {
    cairo_new_path(FCairo);
    return;
  }
  cairo_set_fill_rule(FCairo, CairoRule(Rule));
  cairo_set_source_rgba(FCairo, Color.R, Color.G, Color.B, Color.A);
  cairo_fill(FCairo);
}

void TGraphicsContext::FillRectReplacing(double X, double Y, double W, double H, const TGraphicsColor& Color) {
  cairo_save(FCairo);
  cairo_new_path(FCairo);
  cairo_set_operator(FCairo, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(FCairo, Color.R, Color.G, Color.B, Color.A);
  cairo_rectangle(FCairo, X, Y, W, H);
  cairo_fill(FCairo);
  cairo_restore(FCairo);
}

void TGraphicsContext::StrokePath(const TGraphicsColor& Color, const TGraphicsStroke& Stroke) {
  if (!IsUsable(Color) || !(Stroke.Width > 0)) {
    cairo_new_path(FCairo);
    return;
  }
  // No save and restore around the stroke (they cost as much as stroking a short line): the
  // source is left as fills leave it, and the line style goes back to cairo's defaults, which
  // text outlines rely on.
  ApplyStroke(FCairo, Stroke);
  cairo_set_source_rgba(FCairo, Color.R, Color.G, Color.B, Color.A);
  cairo_stroke(FCairo);
  ResetStroke(FCairo);
}

void TGraphicsContext::FillAndStrokePath(const TGraphicsColor& Fill, const TGraphicsColor& StrokeColor,
                                         TGraphicsFillRule Rule, const TGraphicsStroke& Stroke) {
  if (IsUsable(Fill)) {
    cairo_set_fill_rule(FCairo, CairoRule(Rule));
    cairo_set_source_rgba(FCairo, Fill.R, Fill.G, Fill.B, Fill.A);
    cairo_fill_preserve(FCairo);
  }
  StrokePath(StrokeColor, Stroke);
}

void TGraphicsContext::ClipToPath(TGraphicsFillRule Rule) {
  FClipped = true;
  cairo_set_fill_rule(FCairo, CairoRule(Rule));
  cairo_clip(FCairo);
}

void TGraphicsContext::ClipToRect(double X, double Y, double W, double H) {
  FClipped = true;
  // As in Quartz, clipping to a rectangle leaves the current path as it is. Without a current
  // point there is no path to keep (every path built here starts with a point): a list clips
  // each row and cell on every paint, and copying even an empty path allocates.
  if (!cairo_has_current_point(FCairo)) {
    cairo_rectangle(FCairo, X, Y, W, H);
    cairo_set_fill_rule(FCairo, CAIRO_FILL_RULE_WINDING);
    cairo_clip(FCairo);
    return;
  }
  cairo_path_t* Path = cairo_copy_path(FCairo);
  cairo_new_path(FCairo);
  cairo_rectangle(FCairo, X, Y, W, H);
  cairo_set_fill_rule(FCairo, CAIRO_FILL_RULE_WINDING);
  cairo_clip(FCairo);
  if (Path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(FCairo, Path);
  cairo_path_destroy(Path);
}

void TGraphicsContext::DrawLinearGradient(std::span<const TGraphicsGradientStop> Stops, double X1,
                                          double Y1, double X2, double Y2) {
  if (Stops.size() < 2) return;
  cairo_pattern_t* P = cairo_pattern_create_linear(X1, Y1, X2, Y2);
  AddStops(P, Stops);
  cairo_save(FCairo);
  cairo_set_source(FCairo, P);
  cairo_paint(FCairo);
  cairo_restore(FCairo);
  cairo_pattern_destroy(P);
}

void TGraphicsContext::DrawRadialGradient(std::span<const TGraphicsGradientStop> Stops, double CX0,
                                          double CY0, double R0, double CX1, double CY1, double R1) {
  if (Stops.size() < 2) return;
  cairo_pattern_t* P = cairo_pattern_create_radial(CX0, CY0, R0, CX1, CY1, R1);
  AddStops(P, Stops);
  cairo_save(FCairo);
  cairo_set_source(FCairo, P);
  cairo_paint(FCairo);
  cairo_restore(FCairo);
  cairo_pattern_destroy(P);
}

namespace {

// A pattern fill of a shape at most this many device pixels in area goes through a mask of its own.
constexpr int64_t MaxFillMaskPixels = 512 * 512;

// The pattern's matrix: pattern space placed into user space through Space. False for a
// singular Space.
bool SetPatternSpace(cairo_pattern_t* P, const TGraphicsMatrix& Space) {
  cairo_matrix_t M = ToCairo(Space);
  if (cairo_matrix_invert(&M) != CAIRO_STATUS_SUCCESS) return false;
  cairo_pattern_set_matrix(P, &M);
  return true;
}

}  // namespace

bool TGraphicsContext::DrawsOnOwnImage(bool Unclipped) const {
  if (!FOwnTarget || (Unclipped && FClipped)) return false;
  cairo_surface_t* Target = cairo_get_target(FCairo);
  if (cairo_get_group_target(FCairo) != Target || cairo_surface_get_type(Target) != CAIRO_SURFACE_TYPE_IMAGE)
    return false;
  double OffsetX = 0, OffsetY = 0, ScaleX = 1, ScaleY = 1;
  cairo_surface_get_device_offset(Target, &OffsetX, &OffsetY);
  cairo_surface_get_device_scale(Target, &ScaleX, &ScaleY);
  return OffsetX == 0 && OffsetY == 0 && ScaleX == 1 && ScaleY == 1;
}

// cairo paints a pattern fill row by row, one pixman composite per run of rows, and pixman clears
// 24 KiB of scan-line buffers at the start of every composite: on an icon-sized shape that costs
// several times the fill itself. Here the path's coverage is filled into an alpha mask over its
// device box and the pattern is painted through it in one composite. The coverage is the one
// cairo_fill computes (the same scan converter, tolerance and antialiasing; the path moves by whole
// device pixels only), so the pixels are the same, but that pixman steps a gradient from the first
// pixel of each composite and a rotated one may round a channel one unit apart.
void TGraphicsContext::FillPathWithPattern(cairo_pattern_t* P, TGraphicsFillRule Rule) {
  cairo_set_source(FCairo, P);  // the pattern's space is locked to today's user space here
  if (DrawsOnOwnImage(true)) {
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    cairo_matrix_t Ctm;
    cairo_get_matrix(FCairo, &Ctm);
    cairo_identity_matrix(FCairo);
    cairo_path_extents(FCairo, &X1, &Y1, &X2, &Y2);
    cairo_surface_t* Target = cairo_get_target(FCairo);
    // One pixel more on each side: antialiasing reaches the pixels the box edges cross.
    const double Left = std::max(0.0, std::floor(X1) - 1), Top = std::max(0.0, std::floor(Y1) - 1);
    const double Right = std::min(static_cast<double>(cairo_image_surface_get_width(Target)), std::ceil(X2) + 1);
    const double Bottom = std::min(static_cast<double>(cairo_image_surface_get_height(Target)), std::ceil(Y2) + 1);
    bool Done = false;
    if (!(Right > Left) || !(Bottom > Top)) {
      cairo_new_path(FCairo);  // nothing of the shape is on the image
      Done = true;
    } else if ((Right - Left) * (Bottom - Top) <= static_cast<double>(MaxFillMaskPixels)) {
      const int W = static_cast<int>(Right - Left), H = static_cast<int>(Bottom - Top);
      cairo_surface_t* Mask = cairo_image_surface_create(CAIRO_FORMAT_A8, W, H);
      if (cairo_surface_status(Mask) == CAIRO_STATUS_SUCCESS) {
        // The path in device space, moved by whole pixels onto the mask.
        cairo_path_t* Path = cairo_copy_path(FCairo);
        cairo_t* M = cairo_create(Mask);
        cairo_translate(M, -Left, -Top);
        cairo_set_tolerance(M, cairo_get_tolerance(FCairo));
        cairo_set_antialias(M, cairo_get_antialias(FCairo));
        cairo_set_fill_rule(M, CairoRule(Rule));
        if (Path->status == CAIRO_STATUS_SUCCESS) {
          cairo_append_path(M, Path);
          cairo_fill(M);
          Done = cairo_status(M) == CAIRO_STATUS_SUCCESS;
        }
        cairo_destroy(M);
        cairo_path_destroy(Path);
        if (Done) {
          cairo_new_path(FCairo);
          cairo_mask_surface(FCairo, Mask, Left, Top);
        }
      }
      cairo_surface_destroy(Mask);
    }
    cairo_set_matrix(FCairo, &Ctm);
    if (Done) {
      cairo_set_source_rgb(FCairo, 0, 0, 0);
      return;
    }
  }
  cairo_set_fill_rule(FCairo, CairoRule(Rule));
  cairo_fill(FCairo);
  cairo_set_source_rgb(FCairo, 0, 0, 0);
}

void TGraphicsContext::FillPathLinearGradient(std::span<const TGraphicsGradientStop> Stops, double X1, double Y1,
                                              double X2, double Y2, const TGraphicsMatrix& Space,
                                              TGraphicsFillRule Rule) {
  if (Stops.size() < 2) {
    cairo_new_path(FCairo);
    return;
  }
  cairo_pattern_t* P = cairo_pattern_create_linear(X1, Y1, X2, Y2);
  AddStops(P, Stops);
  if (SetPatternSpace(P, Space))
    FillPathWithPattern(P, Rule);
  else
    cairo_new_path(FCairo);
  cairo_pattern_destroy(P);
}

void TGraphicsContext::FillPathRadialGradient(std::span<const TGraphicsGradientStop> Stops, double CX, double CY,
                                              double Radius, const TGraphicsMatrix& Space, TGraphicsFillRule Rule) {
  if (Stops.size() < 2 || !(Radius > 0)) {
    cairo_new_path(FCairo);
    return;
  }
  cairo_pattern_t* P = cairo_pattern_create_radial(CX, CY, 0, CX, CY, Radius);
  AddStops(P, Stops);
  if (SetPatternSpace(P, Space))
    FillPathWithPattern(P, Rule);
  else
    cairo_new_path(FCairo);
  cairo_pattern_destroy(P);
}

void TGraphicsContext::StrokePathLinearGradient(std::span<const TGraphicsGradientStop> Stops,
                                                double X1, double Y1, double X2, double Y2,
                                                const TGraphicsStroke& Stroke) {
  if (Stops.size() < 2 || !(Stroke.Width > 0)) {
    cairo_new_path(FCairo);
    return;
  }
  cairo_pattern_t* P = cairo_pattern_create_linear(X1, Y1, X2, Y2);
  AddStops(P, Stops);
  cairo_save(FCairo);
  ApplyStroke(FCairo, Stroke);
  cairo_set_source(FCairo, P);
  cairo_stroke(FCairo);
  cairo_restore(FCairo);
  cairo_pattern_destroy(P);
}

void TGraphicsContext::StrokePathRadialGradient(std::span<const TGraphicsGradientStop> Stops,
                                                double CX, double CY, double Radius,
                                                const TGraphicsStroke& Stroke) {
  if (Stops.size() < 2 || !(Stroke.Width > 0)) {
    cairo_new_path(FCairo);
    return;
  }
  cairo_pattern_t* P = cairo_pattern_create_radial(CX, CY, 0, CX, CY, Radius);
  AddStops(P, Stops);
  cairo_save(FCairo);
  ApplyStroke(FCairo, Stroke);
  cairo_set_source(FCairo, P);
  cairo_stroke(FCairo);
  cairo_restore(FCairo);
  cairo_pattern_destroy(P);
}

void TGraphicsContext::BeginTransparencyLayer(double Alpha) {
  cairo_push_group(FCairo);
  cairo_set_operator(FCairo, CAIRO_OPERATOR_OVER);
  TEntry E = MakeEntry(TEntryKind::ekLayer);
  E.Alpha = Alpha;
  FStack.push_back(std::move(E));
}

void TGraphicsContext::EndTransparencyLayer() { PopUntil(TEntryKind::ekLayer); }

void TGraphicsContext::BeginMaskLayer(std::shared_ptr<const TGraphicsBitmap> Mask, double X, double Y,
                                      double W, double H) {
  assert(Mask && "a mask layer needs a mask bitmap");
  TEntry E = MakeEntry(TEntryKind::ekMask);
  // Pattern space is mask pixels: user (X, Y, W, H) maps onto (0, 0, width, height).
  cairo_matrix_t M;
  const double SX = W != 0 ? Mask->Width() / W : 0;
  const double SY = H != 0 ? Mask->Height() / H : 0;
  cairo_matrix_init_scale(&M, SX, SY);
  cairo_matrix_translate(&M, -X, -Y);
  if (SX == 0 || SY == 0 || !std::isfinite(SX) || !std::isfinite(SY)) {
    // A rectangle without area shows nothing: an empty mask does that.
    cairo_matrix_init_translate(&M, -1e9, -1e9);
  }
  E.MaskMatrix = TGraphicsMatrix{M.xx, M.yx, M.xy, M.yy, M.x0, M.y0};
  E.Mask = std::move(Mask);
  cairo_push_group(FCairo);
  FStack.push_back(std::move(E));
}

void TGraphicsContext::EndMaskLayer() { PopUntil(TEntryKind::ekMask); }

void TGraphicsContext::DrawBitmap(const TGraphicsBitmap& Bitmap, double X, double Y, double W,
                                  double H, double Alpha) {
  if (!(W > 0) || !(H > 0)) return;
  if (Alpha >= 1 && W == Bitmap.Width() && H == Bitmap.Height()) {
    cairo_matrix_t M;
    cairo_get_matrix(FCairo, &M);
    const double DX = M.x0 + X, DY = M.y0 + Y;
    if (M.xx == 1 && M.yy == 1 && M.xy == 0 && M.yx == 0 && DX == std::floor(DX) && DY == std::floor(DY) &&
        std::fabs(DX) < 1e9 && std::fabs(DY) < 1e9) {
      if (CompositeAlignedOver(Bitmap, DX, DY)) return;
      // One bitmap pixel on one device pixel: filling the pixel-aligned rectangle composites the
      // same pixels as the clipped paint below, without a saved state and a clip to build.
      cairo_new_path(FCairo);
      cairo_set_source_surface(FCairo, Bitmap.NativeSurface(), X, Y);
      cairo_rectangle(FCairo, X, Y, W, H);
      cairo_fill(FCairo);
      cairo_set_source_rgb(FCairo, 0, 0, 0);
      return;
    }
  }
  cairo_save(FCairo);
  cairo_translate(FCairo, X, Y);
  cairo_scale(FCairo, W / Bitmap.Width(), H / Bitmap.Height());
  cairo_set_source_surface(FCairo, Bitmap.NativeSurface(), 0, 0);
  cairo_pattern_set_extend(cairo_get_source(FCairo), CAIRO_EXTEND_PAD);
  cairo_new_path(FCairo);
  cairo_rectangle(FCairo, 0, 0, Bitmap.Width(), Bitmap.Height());
  cairo_clip(FCairo);
  cairo_paint_with_alpha(FCairo, Alpha);
  cairo_restore(FCairo);
}

bool TGraphicsContext::CompositeAlignedOver(const TGraphicsBitmap& Bitmap, double DX, double DY) {
  if (Bitmap.Format() != TGraphicsBitmap::TFormat::bfBGRA32 || cairo_get_operator(FCairo) != CAIRO_OPERATOR_OVER ||
      !DrawsOnOwnImage(true))
    return false;
  cairo_surface_t* Target = cairo_get_target(FCairo);
  if (cairo_image_surface_get_format(Target) != CAIRO_FORMAT_ARGB32) return false;
  cairo_surface_t* Source = Bitmap.NativeSurface();
  if (Source == Target) return false;
  cairo_surface_flush(Target);
  cairo_surface_flush(Source);
  // The same OVER composite cairo asks pixman for when it fills the aligned rectangle; pixman
  // clips it to the target.
  pixman_image_t* Dst = pixman_image_create_bits_no_clear(
      PIXMAN_a8r8g8b8, cairo_image_surface_get_width(Target), cairo_image_surface_get_height(Target),
      reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(Target)), cairo_image_surface_get_stride(Target));
  pixman_image_t* Src = pixman_image_create_bits_no_clear(
      PIXMAN_a8r8g8b8, Bitmap.Width(), Bitmap.Height(), reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(Source)),
      cairo_image_surface_get_stride(Source));
  const bool Done = Dst && Src;
  if (Done)
    pixman_image_composite32(PIXMAN_OP_OVER, Src, nullptr, Dst, 0, 0, 0, 0, static_cast<int32_t>(DX),
                             static_cast<int32_t>(DY), Bitmap.Width(), Bitmap.Height());
  if (Src) pixman_image_unref(Src);
  if (Dst) pixman_image_unref(Dst);
  if (Done)
    cairo_surface_mark_dirty_rectangle(Target, static_cast<int>(DX), static_cast<int>(DY), Bitmap.Width(),
                                       Bitmap.Height());
  return Done;
}

void TGraphicsContext::DrawBitmapTiled(const TGraphicsBitmap& Bitmap, double OriginX, double OriginY,
                                       double TileW, double TileH) {
  if (!(TileW > 0) || !(TileH > 0)) return;
  cairo_pattern_t* P = cairo_pattern_create_for_surface(Bitmap.NativeSurface());
  cairo_pattern_set_extend(P, CAIRO_EXTEND_REPEAT);
  cairo_matrix_t M;
  cairo_matrix_init_scale(&M, Bitmap.Width() / TileW, Bitmap.Height() / TileH);
  cairo_matrix_translate(&M, -OriginX, -OriginY);
  cairo_pattern_set_matrix(P, &M);
  cairo_save(FCairo);
  cairo_set_source(FCairo, P);
  cairo_paint(FCairo);
  cairo_restore(FCairo);
  cairo_pattern_destroy(P);
}
