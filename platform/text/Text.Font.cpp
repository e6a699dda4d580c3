#include "platform/text/Text.Font.h"

#include <cairo.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>
#include <pango/pangofc-fontmap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>

namespace {

// Raised whenever the installed fonts change; every thread's font map drops its caches when it
// sees a new value.
std::atomic<uint64_t> FontSetGeneration{0};

// Per thread: one font map and one Pango context per base direction, all with hinting and
// metric rounding off.
PangoContext* ThreadContext(TTextDirection Direction) {
  struct TOwner {
    PangoFontMap* Map = nullptr;
    uint64_t Generation = 0;
    std::array<PangoContext*, 3> Contexts{};
    ~TOwner() {
      for (PangoContext* C : Contexts)
        if (C) g_object_unref(C);
      if (Map) g_object_unref(Map);
    }
  };
  thread_local TOwner Owner;
  const uint64_t Generation = FontSetGeneration.load(std::memory_order_acquire);
  if (!Owner.Map) {
    Owner.Map = pango_cairo_font_map_new();
    Owner.Generation = Generation;
  } else if (Owner.Generation != Generation) {
    // Fonts were installed or removed: the map's font lists and matches are out of date.
    if (PANGO_IS_FC_FONT_MAP(Owner.Map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(Owner.Map));
    Owner.Generation = Generation;
  }
  PangoContext*& Context = Owner.Contexts[static_cast<size_t>(Direction)];
  if (!Context) {
    Context = pango_font_map_create_context(Owner.Map);
    cairo_font_options_t* Options = cairo_font_options_create();
    cairo_font_options_set_hint_style(Options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(Options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(Options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(Context, Options);
    cairo_font_options_destroy(Options);
    pango_context_set_round_glyph_positions(Context, FALSE);
    if (Direction == TTextDirection::tdRightToLeft) pango_context_set_base_dir(Context, PANGO_DIRECTION_RTL);
    if (Direction == TTextDirection::tdLeftToRight) pango_context_set_base_dir(Context, PANGO_DIRECTION_LTR);
  }
  return Context;
}

// A one-run line whose glyphs need nothing but placing: Pango's renderer would only position
// them and hand them to cairo_show_glyphs, so a kept copy is drawn the same way without it.
// Empty when the line holds anything else (several runs, missing or empty glyphs, shifted runs).
std::optional<TGlyphRun> GlyphRunOf(PangoLayout* Layout) {
  if (pango_layout_get_line_count(Layout) != 1) return std::nullopt;
  PangoLayoutLine* Line = pango_layout_get_line_readonly(Layout, 0);
  if (Line == nullptr || Line->runs == nullptr || Line->runs->next != nullptr) return std::nullopt;
  const auto* Run = static_cast<const PangoGlyphItem*>(Line->runs->data);
  if (Run == nullptr || Run->glyphs == nullptr || Run->item == nullptr || Run->item->analysis.font == nullptr ||
      Run->y_offset != 0 || Run->start_x_offset != 0 || Run->end_x_offset != 0)
    return std::nullopt;
  // Attributes the renderer acts on (colours, lines, rise, shapes) need it; these only shaped.
  for (const GSList* A = Run->item->analysis.extra_attrs; A != nullptr; A = A->next) {
    const PangoAttrType Type = static_cast<const PangoAttribute*>(A->data)->klass->type;
    if (Type != PANGO_ATTR_SHOW && Type != PANGO_ATTR_FONT_FEATURES && Type != PANGO_ATTR_ALLOW_BREAKS &&
        Type != PANGO_ATTR_INSERT_HYPHENS)
      return std::nullopt;
  }
  cairo_scaled_font_t* Font = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(Run->item->analysis.font));
  if (Font == nullptr || cairo_scaled_font_status(Font) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  TGlyphRun R;
  // Where the renderer puts the line: its logical left edge and baseline in the layout.
  PangoLayoutIter* Iter = pango_layout_get_iter(Layout);
  PangoRectangle Logical;
  pango_layout_iter_get_line_extents(Iter, nullptr, &Logical);
  R.LineX = Logical.x;
  R.Baseline = pango_layout_iter_get_baseline(Iter);
  pango_layout_iter_free(Iter);
  const PangoGlyphString* G = Run->glyphs;
  int32_t Position = 0;
  for (int I = 0; I < G->num_glyphs; ++I) {
    const PangoGlyphInfo& Info = G->glyphs[I];
    if (Info.glyph == PANGO_GLYPH_EMPTY || (Info.glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0) return std::nullopt;
    R.Glyphs.push_back(TGlyphRun::TGlyph{Info.glyph, Position + Info.geometry.x_offset, Info.geometry.y_offset});
    Position += Info.geometry.width;
  }
  R.Font = cairo_scaled_font_reference(Font);
  return R;
}

// Draws the run as Pango's cairo renderer would from the current point: the same font, the
// same positions computed in the same order, so the pixels are the same.
void ShowGlyphRun(cairo_t* Cr, const TGlyphRun& R) {
  double X0 = 0, Y0 = 0;
  cairo_get_current_point(Cr, &X0, &Y0);
  const double BaseX = X0 + R.LineX / double(PANGO_SCALE);
  const double BaseY = Y0 + R.Baseline / double(PANGO_SCALE);
  constexpr size_t StackGlyphs = 64;
  cairo_glyph_t Stack[StackGlyphs];
  std::vector<cairo_glyph_t> Heap;
  cairo_glyph_t* Out = Stack;
  if (R.Glyphs.size() > StackGlyphs) {
    Heap.resize(R.Glyphs.size());
    Out = Heap.data();
  }
  for (size_t I = 0; I < R.Glyphs.size(); ++I) {
    const TGlyphRun::TGlyph& G = R.Glyphs[I];
    Out[I].index = G.Index;
    Out[I].x = BaseX + G.X / double(PANGO_SCALE);
    Out[I].y = G.Y != 0 ? BaseY + G.Y / double(PANGO_SCALE) : BaseY;
  }
  cairo_set_scaled_font(Cr, R.Font);
  cairo_show_glyphs(Cr, Out, static_cast<int>(R.Glyphs.size()));
}

PangoWeight ToPangoWeight(int32_t W) { return static_cast<PangoWeight>(std::clamp(W, 100, 1000)); }

bool IsValidUtf8(std::string_view S) {
  return g_utf8_validate(S.data(), static_cast<gssize>(S.size()), nullptr) &&
         std::memchr(S.data(), 0, S.size()) == nullptr;
}

// Pango wants valid UTF-8 without NUL bytes; invalid sequences become U+FFFD and the text ends
// at a NUL.
std::string ValidUtf8(std::string_view S) {
  if (IsValidUtf8(S)) return std::string(S);
  gchar* Fixed = g_utf8_make_valid(S.data(), static_cast<gssize>(S.size()));
  std::string R(Fixed);
  g_free(Fixed);
  return R;
}

// The text in capitals, and the byte ranges of the capitals that were lower case (or changed
// at all by upper-casing, as ß becomes SS), for the smaller size.
void SmallCapsText(const std::string& Text, std::string& Upper, std::vector<std::pair<size_t, size_t>>& Small) {
  Upper.clear();
  Small.clear();
  const char* P = Text.data();
  const char* End = P + Text.size();
  while (P < End) {
    const char* Next = g_utf8_next_char(P);
    const size_t Len = static_cast<size_t>(Next - P);
    gchar* Up = g_utf8_strup(P, static_cast<gssize>(Len));
    const size_t UpLen = std::strlen(Up);
    const bool Changed = UpLen != Len || std::memcmp(Up, P, Len) != 0;
    const size_t Start = Upper.size();
    Upper.append(Up, UpLen);
    g_free(Up);
    if (Changed) {
      if (!Small.empty() && Small.back().second == Start)
        Small.back().second = Upper.size();
      else
        Small.emplace_back(Start, Upper.size());
    }
    P = Next;
  }
}

// Whether fontconfig dressed the face up: emboldened it or slanted it with a shear matrix.
void SyntheticStyles(PangoFont* Font, bool& Emboldened, bool& Slanted) {
  Emboldened = Slanted = false;
  if (!PANGO_IS_FC_FONT(Font)) return;
  FcPattern* P = pango_fc_font_get_pattern(PANGO_FC_FONT(Font));
  FcBool Embolden = FcFalse;
  if (FcPatternGetBool(P, FC_EMBOLDEN, 0, &Embolden) == FcResultMatch) Emboldened = Embolden == FcTrue;
  FcMatrix* M = nullptr;
  if (FcPatternGetMatrix(P, FC_MATRIX, 0, &M) == FcResultMatch && M) Slanted = M->xy != 0 || M->yx != 0;
}

void FaceStyle(PangoFont* Font, int32_t& Weight, bool& Italic) {
  if (!PANGO_IS_FC_FONT(Font)) return;
  FcPattern* P = pango_fc_font_get_pattern(PANGO_FC_FONT(Font));
  double W = 0;
  if (FcPatternGetDouble(P, FC_WEIGHT, 0, &W) == FcResultMatch) {
    Weight = static_cast<int32_t>(std::lround(FcWeightToOpenTypeDouble(W)));
  } else {
    int IW = 0;
    if (FcPatternGetInteger(P, FC_WEIGHT, 0, &IW) == FcResultMatch) Weight = FcWeightToOpenType(IW);
  }
  int Slant = FC_SLANT_ROMAN;
  if (FcPatternGetInteger(P, FC_SLANT, 0, &Slant) == FcResultMatch) Italic = Slant != FC_SLANT_ROMAN;
}

const char* const GenericFamilies[] = {"sans-serif", "serif", "monospace", "cursive",
                                       "fantasy",    "system-ui", "emoji", "math"};

}  // namespace

bool TextFamilyInstalled(std::string_view Family) {
  if (Family.empty()) return false;
  for (const char* G : GenericFamilies)
    if (g_ascii_strncasecmp(G, Family.data(), Family.size()) == 0 && std::strlen(G) == Family.size()) return true;
  const std::string Name(Family);
  FcPattern* Pattern = FcPatternCreate();
  FcPatternAddString(Pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(Name.c_str()));
  FcObjectSet* Objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* Set = FcFontList(nullptr, Pattern, Objects);
  const bool Found = Set && Set->nfont > 0;
  if (Set) FcFontSetDestroy(Set);
  FcObjectSetDestroy(Objects);
  FcPatternDestroy(Pattern);
  return Found;
}

std::vector<std::string> TextFamilyNames() {
  std::vector<std::string> Names;
  FcPattern* Pattern = FcPatternCreate();
  FcObjectSet* Objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  if (FcFontSet* Set = FcFontList(nullptr, Pattern, Objects); Set != nullptr) {
    for (int I = 0; I < Set->nfont; ++I) {
      FcChar8* Family = nullptr;
      // A face lists its family in several languages; the first name is the one it is known by.
      if (FcPatternGetString(Set->fonts[I], FC_FAMILY, 0, &Family) == FcResultMatch && Family != nullptr)
        Names.emplace_back(reinterpret_cast<const char*>(Family));
    }
    FcFontSetDestroy(Set);
  }
  FcObjectSetDestroy(Objects);
  FcPatternDestroy(Pattern);
  const auto Less = [](const std::string& A, const std::string& B) {
    const int C = g_ascii_strcasecmp(A.c_str(), B.c_str());
    return C != 0 ? C < 0 : A < B;
  };
  std::sort(Names.begin(), Names.end(), Less);
  Names.erase(std::unique(Names.begin(), Names.end()), Names.end());
  return Names;
}

namespace {

uint32_t ReadBE32(const uint8_t* P) {
  return (uint32_t(P[0]) << 24) | (uint32_t(P[1]) << 16) | (uint32_t(P[2]) << 8) | uint32_t(P[3]);
}

// The sfnt header of a single TrueType or OpenType font: a known version tag, a table count
// that is not zero and a table directory that lies within the data.
bool PlausibleSfnt(const uint8_t* Data, size_t Size) {
  if (Size < 12) return false;
  const uint32_t Version = ReadBE32(Data);
  if (Version != 0x00010000 && Version != 0x74727565 /* true */ && Version != 0x4F54544F /* OTTO */) return false;
  const size_t Tables = (size_t(Data[4]) << 8) | Data[5];
  return Tables > 0 && 12 + Tables * 16 <= Size;
}

// The installed fonts: each one's file in a private directory, by handle. fontconfig, Pango
// and cairo find a face by its file name (cairo and Pango also key their face caches by it),
// so every installed font gets a real file under a name this process never uses again: a
// reused name, such as a recycled descriptor's /proc/self/fd path, could bring back a face
// still cached for an earlier, removed font.
class TInstalledFonts {
 public:
  ~TInstalledFonts() {
    for (const auto& [Handle, Path] : FFiles) unlink(Path.c_str());
    if (!FDir.empty()) rmdir(FDir.c_str());
  }

  bool Install(const void* Data, size_t Size, uint64_t& Handle) {
    Handle = 0;
    if (Data == nullptr || Size == 0 || Size > MaxInstalledFontSize) return false;
    if (!PlausibleSfnt(static_cast<const uint8_t*>(Data), Size)) return false;
    if (!EnsureDir()) return false;
    const uint64_t Id = ++FLastHandle;
    const std::string Path = FDir + "/font-" + std::to_string(Id) + ".ttf";
    if (!WriteFile(Path, Data, Size)) return false;
    // FreeType must read the face and find a family in it; fontconfig indexes nothing else.
    int Count = 0;
    FcPattern* Query = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(Path.c_str()), 0, nullptr, &Count);
    FcChar8* Family = nullptr;
    const bool Usable = Query != nullptr && Count == 1 &&
                        FcPatternGetString(Query, FC_FAMILY, 0, &Family) == FcResultMatch && Family && *Family;
    if (Query) FcPatternDestroy(Query);
    if (!Usable || !FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(Path.c_str()))) {
      unlink(Path.c_str());
      return false;
    }
    FFiles.emplace(Id, Path);
    FontSetGeneration.fetch_add(1, std::memory_order_release);
    Handle = Id;
    return true;
  }

  void Uninstall(uint64_t Handle) {
    const auto It = FFiles.find(Handle);
    if (It == FFiles.end()) return;
    unlink(It->second.c_str());
    FFiles.erase(It);
    FcConfigAppFontClear(nullptr);
    for (const auto& [Id, Path] : FFiles)
      FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(Path.c_str()));
    FontSetGeneration.fetch_add(1, std::memory_order_release);
  }

  size_t Count() const { return FFiles.size(); }

 private:
  bool EnsureDir() {
    if (!FDir.empty()) return true;
    const char* Base = g_get_user_runtime_dir();
    std::string Template = std::string(Base && *Base ? Base : g_get_tmp_dir()) + "/brisel-fonts-XXXXXX";
    // mkdtemp makes the directory readable by this user only.
    if (mkdtemp(Template.data()) == nullptr) {
      Template = std::string(g_get_tmp_dir()) + "/brisel-fonts-XXXXXX";
      if (mkdtemp(Template.data()) == nullptr) return false;
    }
    FDir = Template;
    return true;
  }

  static bool WriteFile(const std::string& Path, const void* Data, size_t Size) {
    const int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0400);
    if (Fd < 0) return false;
    const auto* P = static_cast<const uint8_t*>(Data);
    size_t Done = 0;
    while (Done < Size) {
      const ssize_t N = write(Fd, P + Done, Size - Done);
      if (N < 0 && errno == EINTR) continue;
      if (N <= 0) break;
      Done += static_cast<size_t>(N);
    }
    const bool Ok = close(Fd) == 0 && Done == Size;
    if (!Ok) unlink(Path.c_str());
    return Ok;
  }

  std::string FDir;
  uint64_t FLastHandle = 0;
  std::map<uint64_t, std::string> FFiles;
};

TInstalledFonts& InstalledFonts() {
  static TInstalledFonts Fonts;
  return Fonts;
}

}  // namespace

bool TextInstallFontData(const void* Data, size_t Size, uint64_t& Handle) {
  return InstalledFonts().Install(Data, Size, Handle);
}

void TextUninstallFont(uint64_t Handle) { InstalledFonts().Uninstall(Handle); }

size_t TextInstalledFontCount() { return InstalledFonts().Count(); }

// Layouts by text, direction and small-caps use. Bounded: when full, the older half goes.
struct TTextFont::TLayoutCache {
  static constexpr size_t Capacity = 512;
  static constexpr size_t LongestText = 256;  // longer texts are laid out each time
  struct TEntry {
    PangoLayout* Layout = nullptr;
    uint64_t LastUse = 0;
    // The glyphs to draw, made on first draw; absent when the line needs Pango's renderer.
    std::optional<TGlyphRun> Glyphs;
    bool GlyphsTried = false;
    void Free() {
      g_object_unref(Layout);
      if (Glyphs) cairo_scaled_font_destroy(Glyphs->Font);
    }
  };
  std::unordered_map<std::string, TEntry> Entries;
  uint64_t Clock = 0;
  PangoLayout* Uncached = nullptr;  // the last layout of a long text, freed by the next call

  ~TLayoutCache() {
    DropUncached();
    for (auto& [Key, E] : Entries) E.Free();
  }
  void DropUncached() {
    if (Uncached) g_object_unref(Uncached);
    Uncached = nullptr;
  }
  void EvictOlderHalf() {
    std::vector<uint64_t> Uses;
    Uses.reserve(Entries.size());
    for (const auto& [Key, E] : Entries) Uses.push_back(E.LastUse);
    auto Middle = Uses.begin() + static_cast<std::ptrdiff_t>(Uses.size() / 2);
    std::nth_element(Uses.begin(), Middle, Uses.end());
    const uint64_t Cut = *Middle;
    for (auto It = Entries.begin(); It != Entries.end();) {
      if (It->second.LastUse < Cut) {
        It->second.Free();
        It = Entries.erase(It);
      } else {
        ++It;
      }
    }
  }
};

TTextFont::~TTextFont() {
  FLayouts.reset();
  if (FDescription) pango_font_description_free(FDescription);
}

PangoLayout* TTextFont::CachedLayout(std::string_view Utf8, TTextDirection Direction, bool ApplySmallCaps,
                                     const TGlyphRun** Glyphs) const {
  FLayouts->DropUncached();
  if (Glyphs) *Glyphs = nullptr;
  if (Utf8.size() > TLayoutCache::LongestText) return FLayouts->Uncached = MakeLayout(Utf8, Direction, ApplySmallCaps);
  std::string Key;
  Key.reserve(Utf8.size() + 1);
  Key.push_back(static_cast<char>(static_cast<int>(Direction) * 2 + (ApplySmallCaps ? 1 : 0)));
  Key.append(Utf8);
  auto It = FLayouts->Entries.find(Key);
  if (It == FLayouts->Entries.end()) {
    if (FLayouts->Entries.size() >= TLayoutCache::Capacity) FLayouts->EvictOlderHalf();
    TLayoutCache::TEntry Fresh;
    Fresh.Layout = MakeLayout(Utf8, Direction, ApplySmallCaps);
    It = FLayouts->Entries.emplace(std::move(Key), std::move(Fresh)).first;
  }
  TLayoutCache::TEntry& E = It->second;
  E.LastUse = ++FLayouts->Clock;
  if (Glyphs) {
    if (!E.GlyphsTried) {
      E.Glyphs = GlyphRunOf(E.Layout);
      E.GlyphsTried = true;
    }
    if (E.Glyphs) *Glyphs = &*E.Glyphs;
  }
  return E.Layout;
}

std::unique_ptr<TTextFont> TTextFont::Create(const TTextFontRequest& Request) {
  if (!(Request.SizePx > 0) || !std::isfinite(Request.SizePx) || Request.SizePx > 100000) return nullptr;
  std::unique_ptr<TTextFont> F(new TTextFont());
  F->FLayouts = std::make_unique<TLayoutCache>();
  F->FSizePx = Request.SizePx;
  F->FSmallCaps = Request.SmallCaps;
  F->FDescription = pango_font_description_new();
  // Whatever the list names, sans-serif is the last resort.
  const std::string Families = (Request.Family.empty() ? std::string() : Request.Family + ",") + "sans-serif";
  pango_font_description_set_family(F->FDescription, Families.c_str());
  pango_font_description_set_absolute_size(F->FDescription, Request.SizePx * PANGO_SCALE);
  pango_font_description_set_weight(F->FDescription, ToPangoWeight(Request.Weight));
  pango_font_description_set_style(F->FDescription, Request.Italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  PangoContext* Context = ThreadContext(TTextDirection::tdNatural);
  PangoFont* Font = pango_context_load_font(Context, F->FDescription);
  if (!Font) return nullptr;
  // A family without the bold or italic face gets its own face, not a faked one.
  bool Emboldened = false, Slanted = false;
  SyntheticStyles(Font, Emboldened, Slanted);
  if (Emboldened || Slanted) {
    if (Emboldened) pango_font_description_set_weight(F->FDescription, PANGO_WEIGHT_NORMAL);
    if (Slanted) pango_font_description_set_style(F->FDescription, PANGO_STYLE_NORMAL);
    g_object_unref(Font);
    Font = pango_context_load_font(Context, F->FDescription);
    if (!Font) return nullptr;
  }
  F->FFaceWeight = Request.Weight;
  F->FFaceItalic = Request.Italic;
  FaceStyle(Font, F->FFaceWeight, F->FFaceItalic);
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

PangoLayout* TTextFont::MakeLayout(std::string_view Utf8, TTextDirection Direction, bool ApplySmallCaps) const {
  PangoLayout* Layout = pango_layout_new(ThreadContext(Direction));
  pango_layout_set_font_description(Layout, FDescription);
  // One line: a line feed inside the text does not start another.
  pango_layout_set_single_paragraph_mode(Layout, TRUE);
  if (Direction != TTextDirection::tdNatural) pango_layout_set_auto_dir(Layout, FALSE);
  const std::string Text = ValidUtf8(Utf8);
  if (ApplySmallCaps && FSmallCaps) {
    std::string Upper;
    std::vector<std::pair<size_t, size_t>> Small;
    SmallCapsText(Text, Upper, Small);
    pango_layout_set_text(Layout, Upper.data(), static_cast<int>(Upper.size()));
    PangoAttrList* Attrs = pango_attr_list_new();
    const int SmallSize = static_cast<int>(std::lround(0.8 * FSizePx * PANGO_SCALE));
    for (const auto& [Start, Stop] : Small) {
      PangoAttribute* A = pango_attr_size_new_absolute(SmallSize);
      A->start_index = static_cast<guint>(Start);
      A->end_index = static_cast<guint>(Stop);
      pango_attr_list_insert(Attrs, A);
    }
    pango_layout_set_attributes(Layout, Attrs);
    pango_attr_list_unref(Attrs);
  } else {
    pango_layout_set_text(Layout, Text.data(), static_cast<int>(Text.size()));
  }
  return Layout;
}

double TTextFont::MeasureWidth(std::string_view Utf8) const {
  if (Utf8.empty()) return 0;
  PangoLayout* Layout = CachedLayout(Utf8, TTextDirection::tdNatural, true);
  PangoRectangle Logical;
  pango_layout_get_extents(Layout, nullptr, &Logical);
  return Logical.width / double(PANGO_SCALE);
}

void TTextFont::Draw(TGraphicsContext& Context, std::string_view Utf8, double X, double BaselineY,
                     const TGraphicsColor& Color, TTextDirection Direction) const {
  if (Utf8.empty() || !(Color.A > 0)) return;
  const TGlyphRun* Glyphs = nullptr;
  PangoLayout* Layout = CachedLayout(Utf8, Direction, true, &Glyphs);
  cairo_t* Cr = Context.Native();
  cairo_save(Cr);
  cairo_new_path(Cr);
  cairo_set_source_rgba(Cr, Color.R, Color.G, Color.B, Color.A);
  if (Glyphs) {
    cairo_move_to(Cr, X, BaselineY - Glyphs->Baseline / double(PANGO_SCALE));
    ShowGlyphRun(Cr, *Glyphs);
  } else {
    cairo_move_to(Cr, X, BaselineY - pango_layout_get_baseline(Layout) / double(PANGO_SCALE));
    pango_cairo_show_layout(Cr, Layout);
  }
  cairo_new_path(Cr);
  cairo_restore(Cr);
}

void TTextFont::Stroke(TGraphicsContext& Context, std::string_view Utf8, double X, double BaselineY,
                       const TGraphicsColor& Color, double LineWidth) const {
  if (Utf8.empty() || !(Color.A > 0) || !(LineWidth > 0) || !std::isfinite(LineWidth)) return;
  PangoLayout* Layout = CachedLayout(Utf8, TTextDirection::tdNatural, false);
  cairo_t* Cr = Context.Native();
  cairo_save(Cr);
  cairo_new_path(Cr);
  cairo_move_to(Cr, X, BaselineY - pango_layout_get_baseline(Layout) / double(PANGO_SCALE));
  pango_cairo_layout_path(Cr, Layout);
  cairo_set_source_rgba(Cr, Color.R, Color.G, Color.B, Color.A);
  cairo_set_line_width(Cr, LineWidth);
  cairo_stroke(Cr);
  cairo_restore(Cr);
}

bool TTextFont::BreakLines(std::string_view Utf8, double MaxWidth, TTextDirection Direction,
                           std::vector<int32_t>& Ends) const {
  Ends.clear();
  if (FSmallCaps || Utf8.empty() || Utf8.size() > INT_MAX || !IsValidUtf8(Utf8)) return false;
  if (!(MaxWidth > 0) || !std::isfinite(MaxWidth)) return false;
  PangoLayout* Layout = MakeLayout(Utf8, Direction, false);
  const double Units = std::floor(MaxWidth * PANGO_SCALE);
  pango_layout_set_width(Layout, Units >= INT_MAX ? -1 : static_cast<int>(Units));
  pango_layout_set_wrap(Layout, PANGO_WRAP_WORD_CHAR);
  // A word broken across lines gets no hyphen: the caller draws the lines' own text.
  PangoAttrList* Attrs = pango_attr_list_new();
  pango_attr_list_insert(Attrs, pango_attr_insert_hyphens_new(FALSE));
  pango_layout_set_attributes(Layout, Attrs);
  pango_attr_list_unref(Attrs);
  const int32_t Length = static_cast<int32_t>(Utf8.size());
  bool Ok = true;
  for (GSList* L = pango_layout_get_lines_readonly(Layout); L; L = L->next) {
    // A line ends where the next begins, so its trailing white space belongs to it.
    const int32_t End =
        L->next ? static_cast<const PangoLayoutLine*>(L->next->data)->start_index : Length;
    if (End <= (Ends.empty() ? 0 : Ends.back()) || End > Length) {
      Ok = false;
      break;
    }
    Ends.push_back(End);
  }
  g_object_unref(Layout);
  if (!Ok || Ends.empty() || Ends.back() != Length) {
    Ends.clear();
    return false;
  }
  return true;
}
