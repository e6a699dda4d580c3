/*
 * Reads sectioned key=value text into one dictionary per language and answers lookups from the
 * current one, with the English text as fallback. Loading runs from LoadFromResource through
 * SetText to SetStrings and ends in SetCurrLang, which sets the name, the dictionary pointer and
 * the plural rule. The default language comes from the environment: one tag is picked and mapped
 * to a name that has to equal a section name. Plural lookups turn a number into a category by the
 * rule and use it as a key suffix.
 */
#include "core/General.Lang.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "resources/Resources.h"

namespace {

constexpr std::string_view CEnglish = "English";
constexpr std::string_view CEllipsis = "...";

constexpr std::array<TLanguageRule, 33> CLanguageRules = {{
    {"English", 1},    {"German", 1},     {"Dutch", 1},      {"Danish", 1},
    {"Italian", 1},    {"Spanish", 1},    {"Swedish", 1},    {"Norwegian", 1},
    {"Finnish", 1},    {"Greek", 1},      {"Turkish", 1},    {"Hungarian", 1},
    {"Bulgarian", 1},  {"Estonian", 1},   {"French", 2},     {"Portuguese", 2},
    {"Russian", 3},    {"Ukrainian", 3},  {"Croatian", 3},   {"Polish", 4},
    {"Czech", 5},      {"Slovak", 5},     {"Romanian", 6},   {"Slovenian", 7},
    {"Lithuanian", 8}, {"Latvian", 9},    {"Japanese", 0},   {"Chinese (Simplified)", 0},
    {"Chinese (Traditional)", 0},         {"Korean", 0},     {"Indonesian", 0},
    {"Thai", 0},       {"Vietnamese", 0},
}};

// Blanks and control characters at both ends go, as Pascal's Trim removes them.
std::string_view Trim(std::string_view S) {
  // The cast to unsigned keeps UTF-8 bytes from 0x80 up out of the comparison with a blank; as
  // negative chars they would be cut off the ends of translated words.
  size_t Begin = 0;
  size_t End = S.size();
  while (Begin < End && static_cast<unsigned char>(S[Begin]) <= ' ') ++Begin;
  while (End > Begin && static_cast<unsigned char>(S[End - 1]) <= ' ') --End;
  return S.substr(Begin, End - Begin);
}

std::string AsciiLower(std::string_view S) {
  std::string Out(S);
  for (char& C : Out)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return Out;
}

bool Contains(std::string_view S, std::string_view Part) { return S.find(Part) != std::string_view::npos; }

[[noreturn]] void RaiseDuplicate() { throw ELanguageError("Duplicates not allowed in dictionary"); }

// Negating in unsigned arithmetic also works for the smallest int64_t, whose positive value
// 9223372036854775808 does not fit the signed type.
uint64_t Magnitude(int64_t N) {
  return N < 0 ? 0 - static_cast<uint64_t>(N) : static_cast<uint64_t>(N);
}

const char* ProcessEnvironment(const char* Name) { return std::getenv(Name); }

}  // namespace

std::string_view PluralCategorySuffix(TPluralCategory Category) {
  switch (Category) {
    case TPluralCategory::pcZero: return "{zero}";
    case TPluralCategory::pcOne: return "{one}";
    case TPluralCategory::pcTwo: return "{two}";
    case TPluralCategory::pcFew: return "{few}";
    case TPluralCategory::pcMany: return "{many}";
    case TPluralCategory::pcOther: break;
  }
  return "{other}";
}

uint8_t PluralRuleOf(std::string_view LanguageName) {
  for (const TLanguageRule& R : CLanguageRules)
    if (R.Name == LanguageName) return R.Rule;
  return 1;
}

TPluralCategory PluralCategoryOf(uint8_t Rule, int64_t N) {
  using enum TPluralCategory;
  // The rules look at the size of the number, so -1 counts like 1. The tests on h, the last two
  // digits, exist because numbers such as 11 to 14 can break the pattern of their last digit i.
  const uint64_t n = Magnitude(N);
  const uint64_t i = n % 10;
  const uint64_t h = n % 100;
  switch (Rule) {
    case 0:
      return pcOther;
    case 1:
      return n == 1 ? pcOne : pcOther;
    case 2:
      return n <= 1 ? pcOne : pcOther;
    // 21 gives pcOne and 22 pcFew, but the tests on h send 11 and 12 to pcMany, where 0 and 5 end
    // as well.
    case 3:
      if (i == 1 && h != 11) return pcOne;
      if (i >= 2 && i <= 4 && (h < 12 || h > 14)) return pcFew;
      return pcMany;
    // Here the number itself must be 1: 21 gives pcMany, while 22 still gives pcFew.
    case 4:
      if (n == 1) return pcOne;
      if (i >= 2 && i <= 4 && (h < 12 || h > 14)) return pcFew;
      return pcMany;
    case 5:
      if (n == 1) return pcOne;
      if (n >= 2 && n <= 4) return pcFew;
      return pcOther;
    // 1 is caught first, so 101, with h equal to 1, is pcFew; so are 0 and 119, while 20 and 120
    // are pcOther.
    case 6:
      if (n == 1) return pcOne;
      if (n == 0 || (h >= 1 && h <= 19)) return pcFew;
      return pcOther;
    case 7:
      if (h == 1) return pcOne;
      if (h == 2) return pcTwo;
      if (h == 3 || h == 4) return pcFew;
      return pcOther;
    // The teens must be sorted out first: 11 is pcOther while 21 is pcOne and 25 pcFew; 10 and 20
    // are pcOther.
    case 8:
      if (h >= 11 && h <= 19) return pcOther;
      if (i == 1) return pcOne;
      if (i >= 2) return pcFew;
      return pcOther;
    // pcZero covers more than 0: 10, 20 and 11 to 19 land there too, while 21 gives pcOne and 22
    // pcOther.
    case 9:
      if (i == 0 || (h >= 11 && h <= 19)) return pcZero;
      if (i == 1) return pcOne;
      return pcOther;
    default:
      return pcOther;
  }
}

std::string LanguageOfLocaleTag(std::string_view Tag) {
  // The lower-case part before the first separator is the language: "de_AT.UTF-8" gives "de". A
  // tag without a separator is used whole.
  const std::string Lower = AsciiLower(Tag);
  const std::string Primary = Lower.substr(0, Lower.find_first_of("-.@_"));
  struct TMapping {
    std::string_view Subtag;
    std::string_view Language;
  };
  // The empty language of "zh" is a marker that is not returned: the loop below chooses between
  // the two Chinese names by script or region.
  static constexpr TMapping CBeforeCroatian[] = {
      {"ru", "Russian"},  {"de", "German"},    {"fr", "French"},     {"pl", "Polish"},
      {"cs", "Czech"},    {"nl", "Dutch"},     {"da", "Danish"},     {"it", "Italian"},
      {"es", "Spanish"},  {"pt", "Portuguese"}, {"ja", "Japanese"},  {"zh", ""},
      {"no", "Norwegian"}, {"nb", "Norwegian"}, {"nn", "Norwegian"}, {"sv", "Swedish"},
      {"ko", "Korean"},   {"fi", "Finnish"},   {"el", "Greek"},      {"uk", "Ukrainian"},
      {"tr", "Turkish"},  {"ro", "Romanian"},  {"hu", "Hungarian"},  {"bg", "Bulgarian"},
      {"sk", "Slovak"},   {"sl", "Slovenian"},
  };
  static constexpr TMapping CAfterCroatian[] = {
      {"id", "Indonesian"}, {"th", "Thai"},       {"vi", "Vietnamese"},
      {"lt", "Lithuanian"}, {"lv", "Latvian"},    {"et", "Estonian"},
  };
  for (const TMapping& M : CBeforeCroatian) {
    if (Primary != M.Subtag) continue;
    if (M.Subtag != "zh") return std::string(M.Language);
    std::string Dashed = Lower;
    // With one kind of separator a single prefix test serves locale names and language tags alike:
    // "zh_TW.UTF-8" becomes "zh-tw.utf-8" and matches "zh-tw".
    std::replace(Dashed.begin(), Dashed.end(), '_', '-');
    for (const std::string_view Traditional : {"zh-hant", "zh-tw", "zh-hk", "zh-mo"})
      if (Dashed.starts_with(Traditional)) return "Chinese (Traditional)";
    return "Chinese (Simplified)";
  }
  // "bs" counts as Latin script unless the tag says Cyrillic, while "sr" needs the tag to say
  // Latin; a plain "sr_RS" therefore goes on to English.
  if (Primary == "hr" || (Primary == "bs" && !Contains(Lower, "cyrl")) ||
      (Primary == "sr" && (Contains(Lower, "latn") || Contains(Lower, "@latin"))))
    return "Croatian";
  for (const TMapping& M : CAfterCroatian)
    if (Primary == M.Subtag) return std::string(M.Language);
  return std::string(CEnglish);
}

std::string PreferredLanguageTag(const TEnvironmentLookup& GetEnv) {
  // The first variable with a value decides, even when it leads nowhere: LANGUAGE=C ends the
  // search without a look at LANG.
  for (const char* Name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* Value = GetEnv(Name);
    if (!Value || !*Value) continue;
    std::string_view Tag(Value);
    // LANGUAGE lists languages in order of preference; only the first counts.
    Tag = Tag.substr(0, Tag.find(':'));
    if (Tag == "C" || Tag == "POSIX") return {};
    return std::string(Tag);
  }
  return {};
}

void GetDefaultLangLinux(std::string& Lang, const TEnvironmentLookup& GetEnv) {
  const std::string Tag = PreferredLanguageTag(GetEnv);
  if (!Tag.empty()) Lang = LanguageOfLocaleTag(Tag);
}

// FGetEnv must be set before the load, since LoadFromResource ends by asking GetDefaultLang, which
// reads through it.
TLanguage::TLanguage() : FGetEnv(ProcessEnvironment) { LoadFromResource(); }

void TLanguage::LoadFromResource() {
  const std::string_view Data = HwFindResource("LANGUAGES");
  if (Data.data() == nullptr || Data.empty()) throw ELanguageError("Resource LANGUAGES not found");
  SetText(Data);
  SetCurrLang(GetDefaultLang());
}

void TLanguage::SetText(std::string_view Text) {
  std::vector<std::string> Lines;
  size_t Pos = 0;
  while (Pos < Text.size()) {
    size_t End = Text.find('\n', Pos);
    if (End == std::string_view::npos) End = Text.size();
    std::string_view Line = Text.substr(Pos, End - Pos);
    if (Line.ends_with('\r')) Line.remove_suffix(1);
    Lines.emplace_back(Line);
    Pos = End + 1;
  }
  SetStrings(Lines);
}

void TLanguage::SetStrings(std::span<const std::string> Lines) {
  // The name is kept aside and the selection cleared first: FCurrDict points into the table about
  // to be emptied, and with FCurrLang still set the SetCurrLang at the end would return at once
  // and select no dictionary.
  const std::string Remembered = FCurrLang;
  FCurrLang.clear();
  FCurrDict = nullptr;
  FTable.clear();
  TDictionary* Open = nullptr;
  for (const std::string& Line : Lines) {
    if (Line.empty() || Line[0] == ';') continue;
    if (Line[0] == '[') {
      // Takes off the first and the last character without looking at the last: "[German]" gives
      // "German". The header is not trimmed, so the bracket has to end the line.
      const std::string Name = Line.size() >= 2 ? Line.substr(1, Line.size() - 2) : std::string();
      const auto [It, Added] = FTable.try_emplace(Name);
      if (!Added) RaiseDuplicate();
      Open = &It->second;
      continue;
    }
    const size_t Eq = Line.find('=');
    // Lines without '=' and entries before the first section are skipped silently. The first '='
    // splits, so a value may contain that sign and a key cannot.
    if (Eq == std::string::npos || !Open) continue;
    const std::string_view View(Line);
    const auto [It, Added] =
        Open->try_emplace(std::string(Trim(View.substr(0, Eq))), std::string(Trim(View.substr(Eq + 1))));
    if (!Added) RaiseDuplicate();
  }
  if (!Remembered.empty()) SetCurrLang(Remembered);
}

void TLanguage::SetCurrLang(const std::string& Name) {
  if (Name == FCurrLang) return;
  // With neither Name nor English in the table the previous selection stays; right after
  // SetStrings that is the empty name, which has rule 1.
  if (const auto It = FTable.find(Name); It != FTable.end()) {
    FCurrLang = Name;
    FCurrDict = &It->second;
  } else if (const auto En = FTable.find(std::string(CEnglish)); En != FTable.end()) {
    FCurrLang = CEnglish;
    FCurrDict = &En->second;
  }
  FPluralRule = PluralRuleOf(FCurrLang);
}

std::string TLanguage::GetDefaultLang() const {
  std::string Result(CEnglish);
  GetDefaultLangLinux(Result, FGetEnv);
  return Result;
}

const std::string* TLanguage::Find(const std::string& Key) const {
  if (!FCurrDict) return nullptr;
  const auto It = FCurrDict->find(Key);
  return It == FCurrDict->end() ? nullptr : &It->second;
}

std::string TLanguage::GetItemName(std::string_view Text) const {
  const bool Ellipsis = Text.ends_with(CEllipsis);
  const std::string Key(Ellipsis ? Text.substr(0, Text.size() - CEllipsis.size()) : Text);
  const std::string* Found = Find(Key);
  // "Open..." looks up "Open" and gets its dots back on either path, so an untranslated text
  // returns as it came in.
  std::string Result = Found ? *Found : Key;
  if (Ellipsis) Result += CEllipsis;
  return Result;
}

std::string TLanguage::EnglishOf(std::string_view Text, const std::string& FromLang) const {
  const auto Section = FTable.find(FromLang);
  if (Section == FTable.end()) return std::string(Text);
  const bool Ellipsis = Text.ends_with(CEllipsis);
  const std::string_view Shown = Ellipsis ? Text.substr(0, Text.size() - CEllipsis.size()) : Text;
  // A text that is an English key already stays as it is (English shows its keys).
  if (Section->second.contains(std::string(Shown))) return std::string(Text);
  // A linear search, as the dictionary is keyed by English. When several keys share a translation,
  // the one the map's unspecified order brings first is returned.
  for (const auto& [Key, Value] : Section->second)
    if (Value == Shown && !Key.ends_with('}')) return Ellipsis ? Key + std::string(CEllipsis) : Key;
  return std::string(Text);
}

std::string TLanguage::Plural(std::string_view One, std::string_view Other, int64_t N) const {
  // Goes from the most specific form to the least: for Other "%d days" and 2 it tries "%d
  // days{2}", then outside English the category form such as "%d days{few}", then "%d days". When
  // nothing is found, the size of N chooses between the two English texts.
  const std::string Base(Other);
  if (const std::string* Exact = Find(Base + "{" + std::to_string(N) + "}")) return *Exact;
  if (!GetIsEnglish()) {
    const TPluralCategory Category = GetPluralCategory(N);
    if (Category != TPluralCategory::pcOther)
      if (const std::string* Variant = Find(Base + std::string(PluralCategorySuffix(Category))))
        return *Variant;
    if (const std::string* Plain = Find(Base)) return *Plain;
  }
  return std::string(Magnitude(N) == 1 ? One : Other);
}

std::string TLanguage::PluralFmt(std::string_view One, std::string_view Other, int64_t N) const {
  return Format(Plural(One, Other, N), {N});
}

std::string TLanguage::PluralFmt(std::string_view One, std::string_view Other, int64_t N,
                                 std::initializer_list<TFormatArg> Args) const {
  return Format(Plural(One, Other, N), Args);
}

std::string TLanguage::PluralFmt(std::string_view One, std::string_view Other, int64_t N,
                                 std::span<const TFormatArg> Args) const {
  return Format(Plural(One, Other, N), Args);
}

void TLanguage::GetLanguages(std::vector<std::string>& List) const {
  List.clear();
  for (const auto& Entry : FTable) List.push_back(Entry.first);
  std::sort(List.begin(), List.end(), [](const std::string& A, const std::string& B) {
    return AsciiLower(A) < AsciiLower(B);
  });
}
