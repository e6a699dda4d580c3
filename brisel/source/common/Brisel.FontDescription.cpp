/*
 * Resets and keys font descriptions and turns CSS font-family lists into one usable family name.
 * BriselResolveFontFamily takes each listed name through MapGenericFamily, then MapLegacyAlias,
 * and leaves the question of availability to the caller's Check function.
 */
#include "brisel/source/common/Brisel.FontDescription.h"

#include <charconv>
#include <algorithm>

#include "brisel/source/common/Brisel.Utils.h"

namespace {

// What Trim removes from both ends: every byte up to and including the space.
constexpr std::string_view ControlAndSpace{
    "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F"
    "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F\x20",
    33};

// Gives the shortest text that reads back as the same float, independent of locale; to_chars adds
// no terminator, so the end comes from R.ptr.
std::string FloatText(float V) {
  char Buf[32];
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, V, std::chars_format::general);
  return std::string(Buf, R.ptr);
}

}  // namespace

// Resets every field to its default except DecorationThickness, which is carried over the
// assignment.
void TBriselFontDescription::Init() {
  const TBriselCssLength Thickness = DecorationThickness;
  *this = TBriselFontDescription{};
  DecorationThickness = Thickness;
}

// Descriptions that differ only in a field not listed here, such as DecorationThickness, get the
// same text.
std::string TBriselFontDescription::Hash() const {
  return Family + ":sz=" + FloatText(Size) + ":st=" + std::to_string(Style) +
         ":va=" + std::to_string(Variant) + ":w=" + std::to_string(Weight) +
         ":ephs=" + EmphasisStyle + ":ephc=" + EmphasisColor.ToString() +
         ":ephp=" + std::to_string(EmphasisPosition);
}

// Matches without regard to case and returns the table's spelling; a name not in the table comes
// back unchanged.
std::string MapGenericFamily(std::string_view Name) {
  static const struct {
    const char* Css;
    const char* Alias;
  } Generic[] = {{"monospace", "monospace"}, {"sans-serif", "sans-serif"},     {"serif", "serif"},
                 {"cursive", "cursive"},     {"fantasy", "fantasy"},           {"system-ui", "system-ui"},
                 {"-apple-system", "system-ui"}, {"blinkmacsystemfont", "system-ui"}};
  for (const auto& G : Generic)
    if (BriselEqualI(Name, G.Css)) return G.Alias;
  return std::string(Name);
}

// An empty result means the name has no alias.
std::string MapLegacyAlias(std::string_view Name) {
  static const struct {
    const char* Family;
    const char* Alias;
  } MacFamilies[] = {{"Helvetica", "sans-serif"}, {"Helvetica Neue", "sans-serif"},
                     {"Times", "serif"},          {"Menlo", "monospace"},
                     {"Apple Chancery", "cursive"}, {"Papyrus", "fantasy"},
                     {".AppleSystemUIFont", "system-ui"}};
  for (const auto& M : MacFamilies)
    if (BriselEqualI(Name, M.Family)) return M.Alias;
  return std::string();
}

// The first name that Check accepts wins. For "'Helvetica Neue', serif" it is asked about
// Helvetica Neue, then its alias sans-serif, and only then serif. Check never receives an empty
// name.
std::string BriselResolveFontFamily(std::string_view List, const TBriselFontCheckFunc& Check) {
  size_t Start = 0;
  while (Start <= List.size()) {
    const size_t Comma = std::min(List.find(',', Start), List.size());
    std::string Name = BriselTrim(List.substr(Start, Comma - Start), ControlAndSpace);
    // Moves past the comma before any continue; after the last name this is List.size() + 1, which
    // ends the loop.
    Start = Comma + 1;
    if (Name.size() > 1 && (Name.front() == '\'' || Name.front() == '"')) Name = Name.substr(1, Name.size() - 2);
    const std::string Mapped = MapGenericFamily(Name);
    if (Mapped.empty()) continue;
    if (Check(Mapped)) return Mapped;
    const std::string Alias = MapLegacyAlias(Mapped);
    if (!Alias.empty() && Check(Alias)) return Alias;
  }
  return BriselFallbackFontFamily;
}

// Only the first family counts, and only the generic name itself: "Menlo, monospace" gives false,
// and so does an empty list.
bool BriselFontFamilyIsMonospace(std::string_view List) {
  size_t I = 0;
  while (I < List.size() && (List[I] == ' ' || List[I] == '\t' || List[I] == '\'' || List[I] == '"')) ++I;
  size_t J = I;
  while (J < List.size() && List[J] != ',' && List[J] != '\'' && List[J] != '"') ++J;
  const std::string First = BriselTrim(List.substr(I, J - I), ControlAndSpace);
  return BriselEqualI(First, "monospace");
}
