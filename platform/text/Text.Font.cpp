#include "platform/text/Text.Font.h"

#include <cairo.h>
#include <hb-ot.h>
#include <hb.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace {

// One Pango context per thread, with hinting and metric rounding off.
PangoContext* ThreadContext() {
  struct TOwner {
    PangoFontMap* Map = nullptr;
    PangoContext* Context = nullptr;
    ~TOwner() {
      if (Context) g_object_unref(Context);
      if (Map) g_object_unref(Map);
    }
  };
  thread_local TOwner Owner;
  if (!Owner.Context) {
    Owner.Map = pango_cairo_font_map_new();
    Owner.Context = pango_font_map_create_context(Owner.Map);
    cairo_font_options_t* Options = cairo_font_options_create();
    cairo_font_options_set_hint_style(Options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(Options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(Options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(Owner.Context, Options);
    cairo_font_options_destroy(Options);
    pango_context_set_round_glyph_positions(Owner.Context, FALSE);
  }
  return Owner.Context;
}

PangoWeight ToPangoWeight(int32_t W) {
  return static_cast<PangoWeight>(std::clamp(W, 100, 1000));
}

// Pango wants valid UTF-8; invalid sequences become U+FFFD.
std::string ValidUtf8(std::string_view S) {
  if (g_utf8_validate(S.data(), static_cast<gssize>(S.size()), nullptr)) return std::string(S);
  gchar* Fixed = g_utf8_make_valid(S.data(), static_cast<gssize>(S.size()));
  std::string R(Fixed);
  g_free(Fixed);
  return R;
}

PangoLayout* MakeLayout(PangoFontDescription* Desc, std::string_view Utf8) {
  PangoLayout* Layout = pango_layout_new(ThreadContext());
  pango_layout_set_font_description(Layout, Desc);
  const std::string Text = ValidUtf8(Utf8);
  pango_layout_set_text(Layout, Text.data(), static_cast<int>(Text.size()));
  return Layout;
}

}  // namespace

TTextFont::~TTextFont() {
  if (FDescription) pango_font_description_free(FDescription);
}

std::unique_ptr<TTextFont> TTextFont::Create(const TTextFontRequest& Request) {
  if (!(Request.SizePx > 0) || !std::isfinite(Request.SizePx) || Request.SizePx > 100000)
    return nullptr;
  std::unique_ptr<TTextFont> F(new TTextFont());
  F->FDescription = pango_font_description_new();
  pango_font_description_set_family(F->FDescription,
                                    Request.Family.empty() ? "sans-serif" : Request.Family.c_str());
  pango_font_description_set_absolute_size(F->FDescription, Request.SizePx * PANGO_SCALE);
  pango_font_description_set_weight(F->FDescription, ToPangoWeight(Request.Weight));
  pango_font_description_set_style(F->FDescription,
                                   Request.Italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  PangoFont* Font = pango_context_load_font(ThreadContext(), F->FDescription);
  if (!Font) return nullptr;
  PangoFontMetrics* M = pango_font_get_metrics(Font, nullptr);
  F->FMetrics.Ascent = pango_font_metrics_get_ascent(M) / double(PANGO_SCALE);
  F->FMetrics.Descent = pango_font_metrics_get_descent(M) / double(PANGO_SCALE);
  F->FMetrics.Height = std::max(pango_font_metrics_get_height(M) / double(PANGO_SCALE),
                                F->FMetrics.Ascent + F->FMetrics.Descent);
  pango_font_metrics_unref(M);
  // The x-height in font units from the OS/2 table (fonts with an older table version have
  // none: HarfBuzz then measures the glyph "x"), scaled to the requested size.
  hb_font_t* PangoHb = pango_font_get_hb_font(Font);
  if (PangoHb) {
    hb_face_t* Face = hb_font_get_face(PangoHb);
    const unsigned Upem = hb_face_get_upem(Face);
    hb_font_t* Unscaled = hb_font_create(Face);
    hb_position_t XHeight = 0;
    hb_ot_metrics_get_position_with_fallback(Unscaled, HB_OT_METRICS_TAG_X_HEIGHT, &XHeight);
    if (Upem > 0 && XHeight > 0) F->FMetrics.XHeight = XHeight * Request.SizePx / Upem;
    hb_font_destroy(Unscaled);
  }
  if (F->FMetrics.XHeight <= 0) F->FMetrics.XHeight = Request.SizePx * 0.5;
  PangoFontDescription* Chosen = pango_font_describe(Font);
  if (const char* Family = pango_font_description_get_family(Chosen)) F->FResolvedFamily = Family;
  pango_font_description_free(Chosen);
  g_object_unref(Font);
  return F;
}

double TTextFont::MeasureWidth(std::string_view Utf8) const {
  if (Utf8.empty()) return 0;
  PangoLayout* Layout = MakeLayout(FDescription, Utf8);
  PangoRectangle Logical;
  pango_layout_get_extents(Layout, nullptr, &Logical);
  g_object_unref(Layout);
  return Logical.width / double(PANGO_SCALE);
}

void TTextFont::Draw(TGraphicsContext& Context, std::string_view Utf8, double X, double BaselineY,
                     const TGraphicsColor& Color) const {
  if (Utf8.empty() || !(Color.A > 0)) return;
  PangoLayout* Layout = MakeLayout(FDescription, Utf8);
  cairo_t* Cr = Context.Native();
  cairo_save(Cr);
  cairo_new_path(Cr);
  cairo_set_source_rgba(Cr, Color.R, Color.G, Color.B, Color.A);
  cairo_move_to(Cr, X, BaselineY - pango_layout_get_baseline(Layout) / double(PANGO_SCALE));
  pango_cairo_show_layout(Cr, Layout);
  cairo_new_path(Cr);
  cairo_restore(Cr);
  g_object_unref(Layout);
}
