/*
 * Checks the program's built-in translation table and the TLanguage service that looks texts up in
 * it. The BuiltInLanguages tests mostly read the LANGUAGES resource on their own through
 * BuiltInSections, then hold each section against the English texts, the plural rule of its
 * language and the answers TLanguage gives. The TLanguage and PluralRules tests mainly load small
 * tables through TTestLanguage, which pins down parsing, selection, fallback and plural choice
 * apart from the real wording. The LanguageMapping tests go from locale tags and environment
 * variables to a language name, with the environment passed in as a lookup function. The rule
 * numbers in VariantsOfRule and in the expected rows have to agree with those PluralRuleOf
 * returns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "core/Common.Lang.h"
#include "core/General.Lang.h"
#include "resources/Resources.h"

namespace {

using enum TPluralCategory;

// A language table made from text lines, with the given language selected.
struct TTestLanguage {
  TLanguage L;
  explicit TTestLanguage(std::string_view Text, const std::string& Current = "English") {
    // The table goes in before the language is chosen, because a name is looked up among the
    // sections loaded at that moment. The other way round, a language found just in Text would not
    // be selected.
    L.SetText(Text);
    L.SetCurrLang(Current);
  }
};

// The languages of the built-in table, in file order.
constexpr std::array<std::string_view, 33> CLanguageOrder = {
    "English",   "Russian", "French",  "Spanish",   "Italian",   "Portuguese",
    "Polish",    "German",  "Dutch",   "Swedish",   "Norwegian", "Danish",
    "Finnish",   "Czech",   "Hungarian", "Romanian", "Bulgarian", "Slovak",
    "Slovenian", "Greek",   "Turkish", "Ukrainian", "Japanese",  "Korean",
    "Chinese (Simplified)", "Chinese (Traditional)", "Croatian", "Indonesian", "Thai",
    "Vietnamese", "Lithuanian", "Latvian", "Estonian"};

// The English texts the program passes to PluralFmt as the plural form: every language carries
// the variants its plural rule tells apart for each of them.
constexpr std::array<std::string_view, 12> CPluralTexts = {
    "%d hosts: probe failed: %s",
    "Remove %d selected hosts?",
    "%d hosts: high latency: %s",
    "%d hosts: packet loss: %s",
    "... and %d more",
    "Imported %d hosts.",
    "Created %d new tags.",
    "Some tags were not added: %d hosts already have the most tags allowed.",
    "Hostwatch: %d hosts",
    "%d tags",
    "Add %1:s to %0:d hosts",
    "Remove %1:s from %0:d hosts"};

// Texts any language may keep as they are: protocol names, units and bare placeholders.
constexpr std::array<std::string_view, 14> CKeptEverywhere = {
    "%d/%d OK", "HTTP %d", "HTTP/S", "%s: %s", "OK", "ms", "%d ms", "%.1f s",
    "1 min",    "5m",      "30m",    "1h",     "24h", "7d"};

// Words that languages written in Latin script commonly borrow unchanged.
constexpr std::array<std::string_view, 26> CKeptInLatinScript = {
    "Status",   "Port",     "Port:",       "Jitter",       "Hostname", "Monitor", "Version",
    "Route",    "Hop",      "Test",        "Type",         "Data",     "Text",    "Interval",
    "Protocol", "Timeout",  "Timeout:",    "Live",         "Online: %d", "Offline: %d",
    "Tags",     "%d tags",  "Hostwatch: %d hosts", "Program:", "Font:", "Legend"};

// Ordinary words that one language happens to spell as English does.
const std::map<std::string_view, std::vector<std::string_view>> CKeptByLanguage = {
    {"French", {"Validation", "Conditions"}},
    {"Spanish", {"No", "General"}},
    {"Italian", {"No", "File", "Password:"}},
    {"German", {"Name", "Optional"}},
    {"Dutch", {"Help", "Later"}},
    {"Romanian", {"Import", "General"}},
    {"Turkish", {"%d Mar", "%d May"}},
    {"Croatian", {"TCP port"}},
    {"Estonian", {"TCP port"}},
    {"Indonesian", {"Edit", "Edit Host", "Target", "%d Jan", "%d Feb", "%d Mar", "%d Apr", "%d Jun", "%d Jul",
                    "%d Sep", "%d Nov"}},
};

// Languages not written in Latin script: they keep only the texts of CKeptEverywhere.
constexpr std::array<std::string_view, 9> CNonLatinScript = {
    "Russian", "Bulgarian", "Greek", "Ukrainian", "Japanese", "Korean",
    "Chinese (Simplified)", "Chinese (Traditional)", "Thai"};

template <size_t Size>
bool IsIn(const std::array<std::string_view, Size>& List, std::string_view Item) {
  return std::find(List.begin(), List.end(), Item) != List.end();
}

// Tells whether a translation equal to its English key is accepted rather than reported as
// forgotten. The order of the tests matters: the script check comes before the shared Latin list,
// so "Status" is refused for Russian but accepted for German. "Help" is in neither shared list and
// passes for Dutch alone, through its own entry in CKeptByLanguage.
bool MayKeepEnglish(std::string_view Language, std::string_view Text) {
  if (IsIn(CKeptEverywhere, Text)) return true;
  if (IsIn(CNonLatinScript, Language)) return false;
  if (IsIn(CKeptInLatinScript, Text)) return true;
  // A language without an entry of its own has no further exceptions, so the answer is then false.
  const auto Own = CKeptByLanguage.find(Language);
  return Own != CKeptByLanguage.end() &&
         std::find(Own->second.begin(), Own->second.end(), Text) != Own->second.end();
}

// The plural variants a rule needs ("{one}", ...) and those it may carry at all: the plain
// translation serves the remaining category ("other", or "many" where the rule has no "other").
struct TRuleVariants {
  std::vector<std::string_view> Required;
  std::vector<std::string_view> Possible;
};

// The cases follow the numbers PluralRuleOf returns. Rules 3 and 4 may carry "{many}" but need
// not, since the plain translation stands in for it. Rules 5, 6 and 8 share the default branch:
// one and few have forms of their own, and other is the plain text. A rule added with different
// categories needs its own case here, or the table tests ask for the wrong keys.
TRuleVariants VariantsOfRule(uint8_t Rule) {
  switch (Rule) {
    case 0: return {{}, {}};
    case 1:
    case 2: return {{"{one}"}, {"{one}"}};
    case 3:
    case 4: return {{"{one}", "{few}"}, {"{one}", "{few}", "{many}"}};
    case 7: return {{"{one}", "{two}", "{few}"}, {"{one}", "{two}", "{few}"}};
    case 9: return {{"{zero}", "{one}"}, {"{zero}", "{one}"}};
    default: return {{"{one}", "{few}"}, {"{one}", "{few}"}};
  }
}

// Entries is a list and not a map so that a repeated key survives the reading and can be counted
// later.
struct TTableSection {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Entries;  // key and value, in file order
  // Returns the first value stored under the exact key, plural suffix included, or null if there
  // is none. The pointer leads into Entries, so it holds only while the section lives and its list
  // is unchanged.
  const std::string* Find(std::string_view Key) const {
    for (const auto& [K, V] : Entries)
      if (K == Key) return &V;
    return nullptr;
  }
};

// Cuts spaces, tabs, carriage returns and other control characters from both ends. The cast to
// unsigned char matters for UTF-8: where char is signed, the byte 0xD0 that begins many Cyrillic
// letters is -48, which is below a space, and the letter would be cut away. The result is a view
// into the caller's text.
std::string_view TrimBlanks(std::string_view S) {
  while (!S.empty() && static_cast<unsigned char>(S.front()) <= ' ') S.remove_prefix(1);
  while (!S.empty() && static_cast<unsigned char>(S.back()) <= ' ') S.remove_suffix(1);
  return S;
}

// The sections of the built-in table in file order, read here rather than through TLanguage so
// that the order of sections and any repeated key stay visible.
std::vector<TTableSection> BuiltInSections() {
  std::vector<TTableSection> Sections;
  const std::string_view Data = HwFindResource("LANGUAGES");
  // Walks the resource line by line. End is the next newline or the end of the data, and Pos then
  // moves one past it, so a last line without a newline is still read and the loop ends after it.
  size_t Pos = 0;
  while (Pos < Data.size()) {
    size_t End = Data.find('\n', Pos);
    if (End == std::string_view::npos) End = Data.size();
    const std::string_view Line = Data.substr(Pos, End - Pos);
    Pos = End + 1;
    // The comment and section marks are tested in the first column of the untrimmed line, so an
    // indented ";" or "[" does not count as one. A line holding just a carriage return passes this
    // test but is dropped below for want of an "=".
    if (Line.empty() || Line[0] == ';') continue;
    if (Line[0] == '[') {
      // The line is trimmed before the brackets are taken off, since a carriage return at its end
      // would shift the count. "[Test]" with a return after it trims to 6 characters, and 4
      // characters from index 1 give "Test".
      Sections.push_back({std::string(TrimBlanks(Line).substr(1, TrimBlanks(Line).size() - 2)), {}});
      continue;
    }
    // The key ends at the first "=", so a value may contain further ones: "a = b = c" gives the
    // key "a" and the value "b = c".
    const size_t Eq = Line.find('=');
    // An entry ahead of the first section belongs nowhere and is dropped. The check also keeps
    // back() below from being called on an empty list.
    if (Eq == std::string_view::npos || Sections.empty()) continue;
    Sections.back().Entries.emplace_back(std::string(TrimBlanks(Line.substr(0, Eq))),
                                         std::string(TrimBlanks(Line.substr(Eq + 1))));
  }
  return Sections;
}

// Finds a section by its exact name and returns a reference into Sections, so the caller has to
// keep that list alive while using the result. This is why the tests store what BuiltInSections
// returns in a variable.
const TTableSection& SectionOf(const std::vector<TTableSection>& Sections, std::string_view Name) {
  for (const TTableSection& S : Sections)
    if (S.Name == Name) return S;
  // Static, because a reference to it leaves the function. A missing section is recorded as a
  // failure that does not stop the test, and the caller carries on with an empty section.
  static const TTableSection Missing;
  ADD_FAILURE() << "the table has no section " << Name;
  return Missing;
}

// A key split into its English text and its plural suffix ("{few}", "{0}"; empty for none).
std::pair<std::string, std::string> SplitPluralKey(const std::string& Key) {
  // Only a closing brace at the very end marks a plural key, and the last opening brace starts the
  // suffix. "%d tags{few}" splits into "%d tags" and "{few}", while a key with braces elsewhere in
  // its text stays whole.
  if (!Key.ends_with('}')) return {Key, ""};
  const size_t Open = Key.rfind('{');
  if (Open == std::string::npos) return {Key, ""};
  return {Key.substr(0, Open), Key.substr(Open)};
}

// Accepts the exact-number suffixes: "{0}" and "{-1}" pass, "{few}" and "{-}" do not. It takes for
// granted that the first and last characters are the braces, as SplitPluralKey delivers them. The
// length test rejects the empty suffix and "{}", so that front() has a character to read.
bool IsNumberSuffix(std::string_view Suffix) {
  if (Suffix.size() < 3) return false;
  std::string_view Digits = Suffix.substr(1, Suffix.size() - 2);
  if (Digits.front() == '-') Digits.remove_prefix(1);
  return !Digits.empty() && std::all_of(Digits.begin(), Digits.end(), [](char C) { return C >= '0' && C <= '9'; });
}

// The format directives of a text in order ("%d", "%1:s", "%.1f"); "%%" is no directive and a
// "%" that starts none counts as "%". Texts with indexed directives may reorder them, so those
// come back sorted.
std::vector<std::string> DirectivesOf(std::string_view Text) {
  std::vector<std::string> Out;
  bool Indexed = false;
  for (size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] != '%') continue;
    // The second "%" is skipped along with the first, otherwise it would be taken for the start of
    // a directive of its own.
    if (I + 1 < Text.size() && Text[I + 1] == '%') {
      ++I;
      continue;
    }
    size_t J = I + 1;
    while (J < Text.size() && std::string_view("0123456789:.-*").find(Text[J]) != std::string_view::npos) ++J;
    if (J < Text.size() && std::isalpha(static_cast<unsigned char>(Text[J]))) {
      Out.emplace_back(Text.substr(I, J - I + 1));
      Indexed = Indexed || Out.back().find(':') != std::string::npos;
      I = J;
    } else {
      Out.emplace_back("%");
    }
  }
  // Without indexes the formatter's arguments are taken in order, so a translation has to keep
  // that order and the list stays as found. With indexes the order is free: "Add %1:s to %0:d
  // hosts" and "%1:s zu %0:d Hosts" both give "%0:d", "%1:s".
  if (Indexed) std::sort(Out.begin(), Out.end());
  return Out;
}

// Arguments that fit the directives of an English text: N for every integer, 2.5 for every
// float and a distinct marker ("<S0>", "<S1>", ...) for every text, each marker expected back.
struct TSampleArgs {
  // Owns the characters that the text arguments in Args were built from. It is declared before
  // Args and so is destroyed after it.
  std::vector<std::string> Markers;
  std::vector<TFormatArg> Args;

  // Works out the argument list from the English text, so a translation is later formatted with
  // what the program would pass and not with what the translation itself asks for. For "Add %1:s
  // to %0:d hosts" and N = 7 the slots are 1 for the text and 0 for the number, which gives the
  // arguments 7 and "<S1>".
  TSampleArgs(std::string_view EnglishText, int64_t N) {
    std::vector<std::pair<int, char>> Slots;
    int Next = 0;
    for (const std::string& D : DirectivesOf(EnglishText)) {
      // A bare "%" takes no argument, so it must not use up a slot.
      if (D == "%") continue;
      const size_t Colon = D.find(':');
      // A directive with an index names its slot, and one without takes the slot after the
      // previous directive. In "%1:s" the colon is at position 2, so one character from position 1
      // is read: "1".
      const int Slot = Colon == std::string::npos ? Next : std::stoi(D.substr(1, Colon - 1));
      Next = Slot + 1;
      Slots.emplace_back(Slot, static_cast<char>(std::tolower(static_cast<unsigned char>(D.back()))));
    }
    // Puts the arguments in slot order, whatever their order in the text. Position in Args equals
    // the slot as long as the slots run from 0 without gaps or repeats.
    std::sort(Slots.begin(), Slots.end());
    // Reserving up front keeps the strings where they are. If the list grew in the loop, earlier
    // markers would move, and short strings commonly keep their characters inside the object, so
    // views taken of them would be left pointing at freed memory.
    Markers.reserve(Slots.size());
    for (const auto& [Slot, Type] : Slots) {
      if (Type == 's') {
        Markers.push_back("<S" + std::to_string(Slot) + ">");
        Args.emplace_back(std::string_view(Markers.back()));
      } else if (Type == 'f') {
        Args.emplace_back(2.5);
      } else {
        Args.emplace_back(N);
      }
    }
  }
};

std::string StripPluralSuffix(const std::string& Key) { return SplitPluralKey(Key).first; }

TEST(BuiltInLanguages, HoldsTheLanguagesInTheirOrder) {
  const auto Sections = BuiltInSections();
  std::vector<std::string_view> Names;
  for (const TTableSection& S : Sections) Names.push_back(S.Name);
  EXPECT_EQ(Names, std::vector<std::string_view>(CLanguageOrder.begin(), CLanguageOrder.end()));
  for (const TTableSection& S : Sections) {
    SCOPED_TRACE(S.Name);
    if (S.Name == "English") {
      // The counts are tied to the table: a text added to the program's English section means
      // raising all three limits and adding it to the other sections too. A language of rule 7
      // needs three variants of each of the 12 plural texts, 36 keys beyond the 318, and so
      // arrives exactly at 354.
      EXPECT_EQ(S.Entries.size(), 318u);
    } else {
      EXPECT_GE(S.Entries.size(), 318u);
      EXPECT_LE(S.Entries.size(), 354u);
    }
  }
}

TEST(BuiltInLanguages, EnglishHoldsItsTextsAsThemselves) {
  const auto Sections = BuiltInSections();
  const auto& English = SectionOf(Sections, "English").Entries;
  // This has to stop the test on a mismatch, because front() and back() below need a list that is
  // not empty.
  ASSERT_EQ(English.size(), 318u);
  EXPECT_EQ(English.front().first, "Interval (sec)");
  EXPECT_TRUE(English.back().first.starts_with("The imported configuration names another alert program"))
      << English.back().first;
  // No SetText here: a fresh TLanguage already holds the built-in table, so its answers can be
  // compared with the entries read above.
  TLanguage L;
  L.SetCurrLang("English");
  for (const auto& [Key, Value] : English) {
    SCOPED_TRACE(Key);
    EXPECT_EQ(Key, Value);
    EXPECT_EQ(L.GetItemName(Key), Key);
    EXPECT_EQ(Key.find('{'), std::string::npos) << "English carries no plural variants";
  }
  for (std::string_view Text : CPluralTexts) EXPECT_NE(SectionOf(Sections, "English").Find(Text), nullptr) << Text;
  // Texts whose characters a careless table writer would mangle.
  EXPECT_EQ(L.GetItemName("Text files (*.txt)|*.txt|All files (*.*)|*.*"),
            "Text files (*.txt)|*.txt|All files (*.*)|*.*");
  EXPECT_EQ(L.GetItemName("Loss: %s    Jitter: %s"), "Loss: %s    Jitter: %s");
  EXPECT_EQ(L.GetItemName("... and %d more"), "... and %d more");
}

TEST(BuiltInLanguages, EverySectionTranslatesEveryTextOnce) {
  const auto Sections = BuiltInSections();
  std::vector<std::string> EnglishTexts;
  for (const auto& Entry : SectionOf(Sections, "English").Entries) EnglishTexts.push_back(Entry.first);
  for (const TTableSection& S : Sections) {
    if (S.Name == "English") continue;
    // The permitted variants depend on the language alone, so they are worked out once per
    // section.
    const TRuleVariants Variants = VariantsOfRule(PluralRuleOf(S.Name));
    // Counts whole keys, suffix included, so "%d tags" and "%d tags{one}" are different entries
    // and not a repeat.
    std::map<std::string, int> Seen;
    for (const auto& [Key, Value] : S.Entries) {
      SCOPED_TRACE(S.Name + ": " + Key);
      ++Seen[Key];
      const auto [Text, Suffix] = SplitPluralKey(Key);
      EXPECT_NE(std::find(EnglishTexts.begin(), EnglishTexts.end(), Text), EnglishTexts.end())
          << "a key that no English text has";
      EXPECT_FALSE(Value.empty());
      // A key with a suffix must belong to a known plural text and name either an exact number or
      // a category the rule can yield. "{many}" passes for Russian under rule 3 but fails for
      // Czech under rule 5. The check for words left in English applies to plain keys only.
      if (!Suffix.empty()) {
        EXPECT_TRUE(IsIn(CPluralTexts, Text)) << "a plural variant of a text that has no plural";
        EXPECT_TRUE(IsNumberSuffix(Suffix) ||
                    std::find(Variants.Possible.begin(), Variants.Possible.end(), Suffix) !=
                        Variants.Possible.end())
            << "a variant the language's plural rule never selects";
      } else if (Value == Key) {
        EXPECT_TRUE(MayKeepEnglish(S.Name, Key))
            << "left in English; if the language really writes it so, add it to the kept words";
      }
    }
    for (const auto& [Key, Count] : Seen) EXPECT_EQ(Count, 1) << S.Name << ": repeated key " << Key;
    // Looks for the plain key, so plural variants alone do not count as a translation. The plain
    // text is what serves the categories that have no form of their own.
    for (const std::string& Text : EnglishTexts)
      EXPECT_TRUE(Seen.count(Text)) << S.Name << " lacks a translation of: " << Text;
  }
}

TEST(BuiltInLanguages, TranslationsKeepTheirPlaceholders) {
  for (const TTableSection& S : BuiltInSections()) {
    for (const auto& [Key, Value] : S.Entries) {
      SCOPED_TRACE(S.Name + ": " + Key);
      // The suffix is removed first, so each variant is measured against the same English text. A
      // "{one}" form in the built-in table therefore has to keep its "%d" even where the language
      // could say it without a number.
      const std::string Text = StripPluralSuffix(Key);
      const std::vector<std::string> Expected = DirectivesOf(Text);
      EXPECT_EQ(DirectivesOf(Value), Expected);
      // Texts without a directive are skipped here too, since all_of is true for an empty list.
      // What remains has at least one real placeholder to fill.
      if (std::all_of(Expected.begin(), Expected.end(), [](const std::string& D) { return D == "%"; })) continue;
      // The value goes through the program's formatter with the arguments its caller passes.
      const TSampleArgs Sample(Text, 7);
      std::string Out;
      EXPECT_NO_THROW(Out = Format(Value, Sample.Args)) << Value;
      // A marker missing from the output means a text argument never reached the reader, even
      // though formatting itself succeeded.
      for (const std::string& Marker : Sample.Markers) EXPECT_NE(Out.find(Marker), std::string::npos) << Out;
    }
  }
}

TEST(BuiltInLanguages, PluralTextsHaveTheFormsTheirLanguageNeeds) {
  const auto Sections = BuiltInSections();
  constexpr TPluralCategory Categories[] = {pcZero, pcOne, pcTwo, pcFew, pcMany, pcOther};
  for (const TTableSection& S : Sections) {
    if (S.Name == "English") continue;
    const uint8_t Rule = PluralRuleOf(S.Name);
    TLanguage L;
    L.SetCurrLang(S.Name);
    for (std::string_view Text : CPluralTexts) {
      SCOPED_TRACE(S.Name + ": " + std::string(Text));
      // Looks only for the forms the rule cannot do without; optional ones such as "{many}" are
      // picked up by the comparison with the service below.
      for (std::string_view Suffix : VariantsOfRule(Rule).Required)
        EXPECT_NE(S.Find(std::string(Text) + std::string(Suffix)), nullptr) << "no " << Suffix << " form";
      const std::string* Plain = S.Find(Text);
      // Without the plain translation there is no fallback to compare with. That gap is reported
      // by EverySectionTranslatesEveryTextOnce.
      if (Plain == nullptr) continue;
      // Each category the rule has reaches its own form through the service.
      for (TPluralCategory Category : Categories) {
        // Searches for the smallest number that falls into the category, to be used as a sample.
        // For rule 3 that is 1 for one, 2 for few and 0 for many, and no number is other. Reaching
        // 200 means the rule does not have the category, and it is passed over.
        int64_t N = 0;
        while (N < 200 && PluralCategoryOf(Rule, N) != Category) ++N;
        if (N == 200) continue;
        // Repeats the lookup order of the service: a variant for the exact number first, then the
        // one for the category, then the plain text. The exact form matters because the sample is
        // often 0 or 1, where a table may hold "{0}" or "{1}".
        const std::string* Variant = S.Find(std::string(Text) + "{" + std::to_string(N) + "}");
        if (Variant == nullptr && Category != pcOther)
          Variant = S.Find(std::string(Text) + std::string(PluralCategorySuffix(Category)));
        // The English singular is passed as an empty text. If the service fell through to it
        // instead of finding a form in the table, the result would be empty and the comparison
        // would fail.
        EXPECT_EQ(L.Plural("", Text, N), Variant ? *Variant : *Plain) << "N = " << N;
      }
    }
  }
}

TEST(BuiltInLanguages, EveryLanguageCanBeSelected) {
  const auto Sections = BuiltInSections();
  TLanguage L;
  std::vector<std::string> Names;
  L.GetLanguages(Names);
  std::vector<std::string> Expected(CLanguageOrder.begin(), CLanguageOrder.end());
  // Builds the expected order from the file order by comparing letters in lower case, which is the
  // order GetLanguages promises to a list shown to the user.
  std::sort(Expected.begin(), Expected.end(), [](const std::string& A, const std::string& B) {
    return std::lexicographical_compare(A.begin(), A.end(), B.begin(), B.end(), [](char X, char Y) {
      return std::tolower(static_cast<unsigned char>(X)) < std::tolower(static_cast<unsigned char>(Y));
    });
  });
  EXPECT_EQ(Names, Expected);
  for (const std::string& Name : Expected) {
    SCOPED_TRACE(Name);
    const TTableSection& S = SectionOf(Sections, Name);
    L.SetCurrLang(Name);
    EXPECT_EQ(L.CurrLang(), Name);
    EXPECT_EQ(L.GetIsEnglish(), Name == "English");
    EXPECT_EQ(L.PluralRule(), PluralRuleOf(Name));
    const std::string* Settings = S.Find("Settings");
    ASSERT_NE(Settings, nullptr);
    EXPECT_EQ(L.GetItemName("Settings"), *Settings);
    // The expected text is put together from the entry "Add Host" with the dots added back, so the
    // table needs no second entry for the form with an ellipsis.
    EXPECT_EQ(L.GetItemName("Add Host..."), *S.Find("Add Host") + "...");
  }
}

TEST(BuiltInLanguages, LoadsAndSelectsTheSections) {
  TLanguage L;
  L.SetCurrLang("Russian");
  EXPECT_EQ(L.CurrLang(), "Russian");
  EXPECT_EQ(L.PluralRule(), 3);
  EXPECT_EQ(L.GetItemName("Interval (sec)"), "Интервал (сек)");
  EXPECT_EQ(L.GetItemName("Add Host..."), "Добавить хост...");
  EXPECT_EQ(L.GetItemName("No such text"), "No such text");
  // With the dots taken off nothing is left to look up, and the text has to come back unchanged.
  EXPECT_EQ(L.GetItemName("..."), "...");
  EXPECT_EQ(&Lang(), &Lang());
  EXPECT_FALSE(Lang().CurrLang().empty());
}

TEST(TLanguage, ParsesTheTableFormat) {
  // Each line of this table exercises one rule of the format. GetItemName returns its argument
  // when it finds nothing, so the rows below that expect their own text show that the line was
  // ignored or belongs to another section.
  const std::string Text =
      "Before = ignored, no section yet\n"
      "; comment = not an entry\n"
      "[Test]\r\n"
      "  Padded key \t=\t padded value  \r\n"
      "a = b = c\n"
      "no equals sign here\n"
      "\n"
      ";[NotASection]\n"
      "Empty =\n"
      "%d item = %d Stück\n"
      "[]\n"
      "x = in the nameless section\n";
  TTestLanguage T(Text, "Test");
  EXPECT_EQ(T.L.CurrLang(), "Test");
  struct TRow {
    const char* Text;
    const char* Expected;
    const char* Why;
  } const Rows[] = {
      {"Padded key", "padded value", "blanks and tabs trimmed at both ends, CR dropped"},
      {"a", "b = c", "the key ends at the first ="},
      {"Empty", "", "an empty translation is a translation"},
      {"%d item", "%d Stück", "placeholders and UTF-8 are taken literally"},
      {"Before", "Before", "entries before the first section are ignored"},
      {"; comment", "; comment", "comment lines are ignored"},
      {"x", "x", "the nameless section is another section"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_EQ(T.L.GetItemName(Row.Text), Row.Expected);
  }
  std::vector<std::string> Names;
  T.L.GetLanguages(Names);
  // "[]" counts as a section with an empty name and sorts first, while the commented-out section
  // does not appear.
  EXPECT_EQ(Names, (std::vector<std::string>{"", "Test"}));
}

TEST(TLanguage, DuplicatesFailTheLoad) {
  struct TRow {
    const char* Text;
    const char* Why;
  } const Rows[] = {
      {"[A]\nk = 1\nk = 2\n", "repeated key"},
      {"[A]\nk = 1\n k =2\n", "repeated key after trimming"},
      {"[A]\n[A]\n", "repeated section"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TLanguage L;
    // Caught by hand instead of with EXPECT_THROW because the message is checked as well. The line
    // after SetText is reached only if nothing was thrown.
    try {
      L.SetText(Row.Text);
      ADD_FAILURE() << "no exception";
    } catch (const ELanguageError& E) {
      EXPECT_STREQ(E.what(), "Duplicates not allowed in dictionary");
    }
  }
  TLanguage L;
  EXPECT_NO_THROW(L.SetText("[A]\nk = 1\n[B]\nk = 1\n")) << "one key in two sections is fine";
}

// A text shown in one language leads back to its English text, and so to another language.
TEST(TLanguage, EnglishOfATranslatedText) {
  // "Datei" is stored twice in the German section, once for "File" and once for a "{one}" form, so
  // the reverse lookup has to prefer the plain key. "Save" is missing from the English section,
  // which shows that the key is found through the German one. French is selected throughout, so
  // the source language comes from the argument and not from the selection.
  TTestLanguage T(
      "[English]\nFile = File\nStatus = Status\nRemove %d selected hosts? = Remove %d selected hosts?\n"
      "[German]\nFile = Datei\nStatus = Status\nSave = Speichern\nRemove %d selected hosts?{one} = Datei\n"
      "[French]\nFile = Fichier\nSave = Enregistrer\n",
      "French");
  struct TRow {
    const char* Shown;
    const char* From;
    const char* English;
    const char* Why;
  } const Rows[] = {
      {"Datei", "German", "File", "a translation leads to its key, not to a plural form"},
      {"Speichern...", "German", "Save...", "a trailing ellipsis is kept"},
      {"Status", "German", "Status", "an English key stays"},
      {"web server", "German", "web server", "a text no language translates stays"},
      {"Datei", "Klingon", "Datei", "an unknown language translates nothing"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_EQ(T.L.EnglishOf(Row.Shown, Row.From), Row.English);
  }
  // The full path for changing the display language: "Speichern..." leads to "Save...", and that
  // to the French text, with the dots kept through both steps.
  EXPECT_EQ(T.L.GetItemName(T.L.EnglishOf("Speichern...", "German")), "Enregistrer...");
}

TEST(TLanguage, SelectingALanguage) {
  TTestLanguage T("[English]\nHello = Hello\n[Russian]\nHello = Привет\n[Klingon]\nHello = nuqneH\n",
                  "Russian");
  EXPECT_EQ(T.L.CurrLang(), "Russian");
  EXPECT_EQ(T.L.PluralRule(), 3);
  EXPECT_FALSE(T.L.GetIsEnglish());

  T.L.SetCurrLang("Martian");
  EXPECT_EQ(T.L.CurrLang(), "English") << "an unknown name selects English";
  EXPECT_EQ(T.L.PluralRule(), 1);
  EXPECT_TRUE(T.L.GetIsEnglish());

  // A language the table knows but the rule list does not can still be selected and translates
  // normally; only its plural rule falls back to 1.
  T.L.SetCurrLang("Klingon");
  EXPECT_EQ(T.L.GetItemName("Hello"), "nuqneH");
  EXPECT_EQ(T.L.PluralRule(), 1) << "a language outside the rule table has rule 1";

  // Reloading keeps the selection when the new table has it, else falls back to English.
  T.L.SetText("[English]\nHello = Hello\n[Klingon]\nHello = nuqneH!\n");
  EXPECT_EQ(T.L.CurrLang(), "Klingon");
  EXPECT_EQ(T.L.GetItemName("Hello"), "nuqneH!");
  T.L.SetText("[English]\nHello = Hi\n");
  EXPECT_EQ(T.L.CurrLang(), "English");
  EXPECT_EQ(T.L.GetItemName("Hello"), "Hi");

  // Without an English section an unknown name changes nothing.
  T.L.SetText("[Russian]\nHello = Привет\n");
  EXPECT_EQ(T.L.CurrLang(), "") << "the remembered English is gone and nothing replaces it";
  EXPECT_EQ(T.L.GetItemName("Hello"), "Hello");
  T.L.SetCurrLang("Russian");
  T.L.SetCurrLang("Martian");
  EXPECT_EQ(T.L.CurrLang(), "Russian");
  EXPECT_EQ(T.L.GetItemName("Hello"), "Привет");
}

TEST(TLanguage, PluralInEnglishUsesOneOnlyForOne) {
  // The table has no entry for the plural text, so the results come from the two English texts
  // passed in. The sign is ignored, which makes -1 singular. INT64_MIN is a row of its own because
  // its magnitude does not fit in int64_t, so simply negating it would overflow.
  TTestLanguage T("[English]\nFiles = Files\n");
  const struct {
    int64_t N;
    const char* Expected;
  } Rows[] = {{1, "%d file"}, {-1, "%d file"}, {0, "%d files"}, {2, "%d files"}, {11, "%d files"},
              {INT64_MIN, "%d files"}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.N);
    EXPECT_EQ(T.L.Plural("%d file", "%d files", Row.N), Row.Expected);
  }
  EXPECT_EQ(T.L.PluralFmt("%d file", "%d files", 1), "1 file");
  EXPECT_EQ(T.L.PluralFmt("%d file", "%d files", -3), "-3 files");
}

TEST(TLanguage, PluralInRussianFromTheBuiltInTable) {
  TLanguage L;
  L.SetCurrLang("Russian");
  // The table is searched by the second text, the plural one. That is why 1 yields a Russian
  // sentence with the number in it although this English singular has none. The forms also serve
  // larger numbers: 21 and 101 use the one of 1, while 11 and 111 do not.
  const char* const One = "Remove the selected host?";
  const char* const Other = "Remove %d selected hosts?";
  const struct {
    int64_t N;
    const char* Expected;
  } Rows[] = {
      {1, "Удалить 1 выбранный хост?"},      {21, "Удалить 21 выбранный хост?"},
      {101, "Удалить 101 выбранный хост?"},  {-1, "Удалить -1 выбранный хост?"},
      {2, "Удалить 2 выбранных хоста?"},     {3, "Удалить 3 выбранных хоста?"},
      {4, "Удалить 4 выбранных хоста?"},     {22, "Удалить 22 выбранных хоста?"},
      {5, "Удалить 5 выбранных хостов?"},    {11, "Удалить 11 выбранных хостов?"},
      {12, "Удалить 12 выбранных хостов?"},  {14, "Удалить 14 выбранных хостов?"},
      {111, "Удалить 111 выбранных хостов?"}, {0, "Удалить 0 выбранных хостов?"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.N);
    EXPECT_EQ(L.PluralFmt(One, Other, Row.N), Row.Expected);
  }
}

TEST(TLanguage, PluralLookupOrder) {
  // Gaps are left on purpose so that each step of the lookup becomes visible: exact number,
  // category variant, plain translation, then the English text passed in. Russian with 2 has no
  // "{few}" and gets the plain "%d хостов". Polish with 5 has neither "{many}" nor a plain entry
  // and ends at "%d hosts".
  const std::string Table =
      "[English]\n"
      "%d hosts{0} = No hosts\n"
      "[Russian]\n"
      "%d hosts{0} = Нет хостов\n"
      "%d hosts{-1} = минус один\n"
      "%d hosts{one} = %d хост\n"
      "%d hosts = %d хостов\n"
      "[Polish]\n"
      "%d hosts{few} = %d hosty\n"
      "[Czech]\n"
      "Nothing = Nic\n";
  TTestLanguage T(Table, "Russian");
  struct TRow {
    const char* Lang;
    int64_t N;
    const char* Expected;
    const char* Why;
  } const Rows[] = {
      {"Russian", 0, "Нет хостов", "an exact number wins over the category"},
      {"Russian", -1, "минус один", "an exact negative number"},
      {"Russian", 1, "%d хост", "category variant"},
      {"Russian", 2, "%d хостов", "no few variant: the plain translation"},
      {"English", 0, "No hosts", "English still honours exact numbers"},
      {"English", 1, "%d host", "English: One for one"},
      {"English", 5, "%d hosts", "English: Other"},
      {"Polish", 3, "%d hosty", "Polish few"},
      {"Polish", 5, "%d hosts", "no many variant and no plain translation: English Other"},
      {"Polish", 1, "%d host", "no one variant and no plain translation: English One"},
      {"Czech", 1, "%d host", "no entry at all"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(std::string(Row.Why) + " N=" + std::to_string(Row.N));
    T.L.SetCurrLang(Row.Lang);
    EXPECT_EQ(T.L.Plural("%d host", "%d hosts", Row.N), Row.Expected);
  }
}

TEST(TLanguage, PluralFmtWithArguments) {
  // The number that picks the form and the argument list are separate parameters, so callers give
  // N a second time as argument 0. The indexes let German put the name before the number, and its
  // "{one}" form leaves argument 0 unused, which the formatter has to accept.
  TTestLanguage T("[English]\n[German]\nAdd %1:s to %0:d hosts = %1:s zu %0:d Hosts hinzufügen\n"
                  "Add %1:s to %0:d hosts{one} = %1:s zu einem Host hinzufügen\n",
                  "German");
  EXPECT_EQ(T.L.PluralFmt("Add %1:s to %0:d host", "Add %1:s to %0:d hosts", 3, {3, "Web"}),
            "Web zu 3 Hosts hinzufügen");
  EXPECT_EQ(T.L.PluralFmt("Add %1:s to %0:d host", "Add %1:s to %0:d hosts", 1, {1, "Web"}),
            "Web zu einem Host hinzufügen");
  T.L.SetCurrLang("English");
  EXPECT_EQ(T.L.PluralFmt("Add %1:s to %0:d host", "Add %1:s to %0:d hosts", 1, {1, "Web"}),
            "Add Web to 1 host");
  // With no list given, N itself is the sole argument, so a "%s" meets an integer and formatting
  // throws.
  EXPECT_THROW(T.L.PluralFmt("%s host", "%s hosts", 2), EConvertError) << "N is an integer, not a text";
}

// Other tests build on these numbers: VariantsOfRule switches on them and the category rows are
// grouped by them. The last three rows show that a name outside the list, even an empty one, gets
// rule 1.
TEST(PluralRules, EveryLanguageHasItsRule) {
  const struct {
    const char* Name;
    int Rule;
  } Rows[] = {
      {"English", 1},    {"German", 1},     {"Dutch", 1},      {"Danish", 1},   {"Italian", 1},
      {"Spanish", 1},    {"Swedish", 1},    {"Norwegian", 1},  {"Finnish", 1},  {"Greek", 1},
      {"Turkish", 1},    {"Hungarian", 1},  {"Bulgarian", 1},  {"Estonian", 1}, {"French", 2},
      {"Portuguese", 2}, {"Russian", 3},    {"Ukrainian", 3},  {"Croatian", 3}, {"Polish", 4},
      {"Czech", 5},      {"Slovak", 5},     {"Romanian", 6},   {"Slovenian", 7}, {"Lithuanian", 8},
      {"Latvian", 9},    {"Japanese", 0},   {"Chinese (Simplified)", 0}, {"Chinese (Traditional)", 0},
      {"Korean", 0},     {"Indonesian", 0}, {"Thai", 0},       {"Vietnamese", 0},
      {"english", 1},    {"Klingon", 1},    {"", 1},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    EXPECT_EQ(PluralRuleOf(Row.Name), Row.Rule);
  }
}

TEST(PluralRules, CategoriesAcrossTheLanguages) {
  // The rows sit at the edges of each rule, mostly where the last two digits overrule the last
  // one. Under rule 3, 21 is one but 11 and 111 are many. Under rule 6, 119 is few because it ends
  // in 19, 120 is other, and 100 is other although 0 is few.
  struct TRow {
    const char* Lang;
    int64_t N;
    TPluralCategory Expected;
  } const Rows[] = {
      // Rule 0: no plural forms.
      {"Japanese", 0, pcOther}, {"Japanese", 1, pcOther}, {"Korean", 2, pcOther}, {"Thai", 21, pcOther},
      // Rule 1.
      {"English", 1, pcOne}, {"English", -1, pcOne}, {"English", 0, pcOther}, {"German", 21, pcOther},
      {"Estonian", 2, pcOther},
      // Rule 2: zero is singular.
      {"French", 0, pcOne}, {"French", 1, pcOne}, {"Portuguese", 2, pcOther}, {"French", -1, pcOne},
      // Rule 3.
      {"Russian", 1, pcOne}, {"Russian", 21, pcOne}, {"Russian", 101, pcOne}, {"Russian", 11, pcMany},
      {"Russian", 111, pcMany}, {"Russian", 2, pcFew}, {"Russian", 4, pcFew}, {"Russian", 22, pcFew},
      {"Ukrainian", 12, pcMany}, {"Ukrainian", 14, pcMany}, {"Croatian", 5, pcMany}, {"Croatian", 0, pcMany},
      {"Russian", -2, pcFew},
      // Rule 4: one only for 1 itself.
      {"Polish", 1, pcOne}, {"Polish", 21, pcMany}, {"Polish", 22, pcFew}, {"Polish", 12, pcMany},
      {"Polish", 0, pcMany}, {"Polish", 104, pcFew}, {"Polish", 114, pcMany},
      // Rule 5.
      {"Czech", 1, pcOne}, {"Czech", 2, pcFew}, {"Slovak", 4, pcFew}, {"Slovak", 5, pcOther},
      {"Czech", 22, pcOther}, {"Czech", 0, pcOther},
      // Rule 6.
      {"Romanian", 1, pcOne}, {"Romanian", 0, pcFew}, {"Romanian", 19, pcFew}, {"Romanian", 20, pcOther},
      {"Romanian", 101, pcFew}, {"Romanian", 119, pcFew}, {"Romanian", 120, pcOther}, {"Romanian", 100, pcOther},
      // Rule 7.
      {"Slovenian", 1, pcOne}, {"Slovenian", 101, pcOne}, {"Slovenian", 2, pcTwo}, {"Slovenian", 102, pcTwo},
      {"Slovenian", 3, pcFew}, {"Slovenian", 204, pcFew}, {"Slovenian", 5, pcOther}, {"Slovenian", 11, pcOther},
      {"Slovenian", 0, pcOther},
      // Rule 8.
      {"Lithuanian", 1, pcOne}, {"Lithuanian", 21, pcOne}, {"Lithuanian", 11, pcOther},
      {"Lithuanian", 19, pcOther}, {"Lithuanian", 2, pcFew}, {"Lithuanian", 9, pcFew},
      {"Lithuanian", 10, pcOther}, {"Lithuanian", 0, pcOther}, {"Lithuanian", 112, pcOther},
      // Rule 9.
      {"Latvian", 0, pcZero}, {"Latvian", 10, pcZero}, {"Latvian", 11, pcZero}, {"Latvian", 19, pcZero},
      {"Latvian", 1, pcOne}, {"Latvian", 21, pcOne}, {"Latvian", 2, pcOther}, {"Latvian", 111, pcZero},
      // A language outside the rule table counts as rule 1.
      {"Klingon", 1, pcOne}, {"Klingon", 2, pcOther},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(std::string(Row.Lang) + " " + std::to_string(Row.N));
    EXPECT_EQ(PluralCategoryOf(PluralRuleOf(Row.Lang), Row.N), Row.Expected);
  }
  // The magnitude of this value needs an unsigned type. It ends in 08, which rule 3 places with
  // many.
  EXPECT_EQ(PluralCategoryOf(3, INT64_MIN), pcMany) << "9223372036854775808 ends in 8";
  EXPECT_EQ(PluralCategoryOf(10, 1), pcOther) << "an unknown rule";
}

TEST(PluralRules, CurrentLanguageSelectsTheRule) {
  std::string Table;
  // The sections are left empty because the rule follows from the name of the selected language
  // and not from its entries.
  for (const char* Name : {"English", "Latvian", "Slovenian", "Russian"}) Table += "[" + std::string(Name) + "]\n";
  TTestLanguage T(Table, "Latvian");
  EXPECT_EQ(T.L.GetPluralCategory(0), pcZero);
  EXPECT_EQ(T.L.GetPluralCategory(21), pcOne);
  T.L.SetCurrLang("Slovenian");
  EXPECT_EQ(T.L.GetPluralCategory(101), pcOne);
  EXPECT_EQ(T.L.GetPluralCategory(102), pcTwo);
}

TEST(PluralRules, BuiltInSlovenianAndLatvianVariants) {
  TLanguage L;
  L.SetCurrLang("Slovenian");
  // 102 takes the "{two}" form and 5 the plain text; in Latvian 21 takes "{one}" and 11 the
  // "{zero}" form. The empty singular would show up as an empty result if the table were missed.
  EXPECT_EQ(L.PluralFmt("", "Remove %d selected hosts?", 102), "Odstranim 102 izbrana gostitelja?");
  EXPECT_EQ(L.PluralFmt("", "Remove %d selected hosts?", 5), "Odstranim 5 izbranih gostiteljev?");
  L.SetCurrLang("Latvian");
  EXPECT_EQ(L.PluralFmt("", "Remove %d selected hosts?", 21), "Noņemt 21 atlasīto resursdatoru?");
  EXPECT_EQ(L.PluralFmt("", "Remove %d selected hosts?", 11), "Noņemt 11 atlasītos resursdatorus?");
}

TEST(LanguageMapping, LocaleTags) {
  // A tag may carry a script, a region, an encoding after "." and a modifier after "@", and letter
  // case does not matter. The script can decide the outcome: "sr-Latn-RS" and "sr_RS@latin" become
  // Croatian, while "sr" alone and "bs-Cyrl" become English. The last two rows show that the
  // language part has to match as a whole, so "slx" is not taken for "sl".
  struct TRow {
    const char* Tag;
    const char* Expected;
  } const Rows[] = {
      {"zh-Hant-TW", "Chinese (Traditional)"}, {"zh_TW", "Chinese (Traditional)"},
      {"zh_TW.UTF-8", "Chinese (Traditional)"}, {"zh-HK", "Chinese (Traditional)"},
      {"zh-MO", "Chinese (Traditional)"},     {"zh-Hans-CN", "Chinese (Simplified)"},
      {"zh_CN.UTF-8", "Chinese (Simplified)"}, {"zh", "Chinese (Simplified)"},
      {"zh-SG", "Chinese (Simplified)"},
      {"sr-Latn-RS", "Croatian"},             {"sr_RS@latin", "Croatian"},
      {"sr_RS.UTF-8@latin", "Croatian"},      {"sr-Cyrl-RS", "English"},
      {"sr", "English"},                      {"sr_RS", "English"},
      {"bs-Cyrl", "English"},                 {"bs", "Croatian"},
      {"bs_BA.UTF-8", "Croatian"},            {"hr_HR.UTF-8", "Croatian"},
      {"nb-NO", "Norwegian"},                 {"nn_NO", "Norwegian"},
      {"no", "Norwegian"},                    {"en-GB", "English"},
      {"en_US.UTF-8", "English"},             {"C.UTF-8", "English"},
      {"", "English"},                        {"xx", "English"},
      {"DE_de", "German"},                    {"de_AT.ISO-8859-1", "German"},
      {"ru_RU.UTF-8", "Russian"},             {"fr_CA", "French"},
      {"pl", "Polish"},                       {"cs_CZ", "Czech"},
      {"nl_BE", "Dutch"},                     {"da_DK", "Danish"},
      {"it_IT", "Italian"},                   {"es_MX", "Spanish"},
      {"pt_BR", "Portuguese"},                {"ja_JP.eucJP", "Japanese"},
      {"sv_SE", "Swedish"},                   {"ko_KR", "Korean"},
      {"fi_FI", "Finnish"},                   {"el_GR", "Greek"},
      {"uk_UA", "Ukrainian"},                 {"tr_TR", "Turkish"},
      {"ro_RO", "Romanian"},                  {"hu_HU", "Hungarian"},
      {"bg_BG", "Bulgarian"},                 {"sk_SK", "Slovak"},
      {"sl_SI", "Slovenian"},                 {"id_ID", "Indonesian"},
      {"th_TH", "Thai"},                      {"vi_VN", "Vietnamese"},
      {"lt_LT", "Lithuanian"},                {"lv_LV", "Latvian"},
      {"et_EE", "Estonian"},                  {"de@euro", "German"},
      {"slx", "English"},                     {"zhx-TW", "English"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Tag);
    EXPECT_EQ(LanguageOfLocaleTag(Row.Tag), Row.Expected);
  }
}

TEST(LanguageMapping, EnvironmentVariables) {
  struct TRow {
    std::map<std::string, std::string> Env;
    const char* Tag;
    const char* Language;
    const char* Why;
  } const Rows[] = {
      {{}, "", "English", "nothing set"},
      {{{"LANG", "de_DE.UTF-8"}}, "de_DE.UTF-8", "German", "LANG alone"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, "fr_FR.UTF-8", "French",
       "LC_MESSAGES before LANG"},
      {{{"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "it_IT"}}, "it_IT", "Italian", "LC_ALL before LC_MESSAGES"},
      {{{"LC_ALL", "it_IT"}, {"LANGUAGE", "pl"}}, "pl", "Polish", "LANGUAGE first"},
      {{{"LANGUAGE", "fr:de"}}, "fr", "French", "French first and German second"},
      {{{"LANGUAGE", "en_GB:de"}}, "en_GB", "English", "English first and German second"},
      {{{"LANGUAGE", ""}, {"LANG", "sv_SE"}}, "sv_SE", "Swedish", "an empty variable is not set"},
      {{{"LC_ALL", "C"}, {"LANG", "de_DE"}}, "", "English", "C means English"},
      {{{"LANG", "POSIX"}}, "", "English", "POSIX means English"},
      {{{"LANGUAGE", "zh_TW:zh_CN"}}, "zh_TW", "Chinese (Traditional)", "first of a Chinese list"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // Behaves like getenv: null for a variable that is absent, and a pointer to an empty string
    // for one set to nothing. The pointers lead into Row.Env, which outlives each call made in
    // this pass of the loop.
    const TEnvironmentLookup GetEnv = [&Row](const char* Name) -> const char* {
      const auto It = Row.Env.find(Name);
      return It == Row.Env.end() ? nullptr : It->second.c_str();
    };
    EXPECT_EQ(PreferredLanguageTag(GetEnv), Row.Tag);
    std::string Lang = "English";
    GetDefaultLangLinux(Lang, GetEnv);
    EXPECT_EQ(Lang, Row.Language);
    TLanguage L;
    // The same lookup is given to a TLanguage object, so the tag, the free function and the
    // service are all checked against one row and none of them depends on the machine running the
    // test.
    L.SetEnvironment(GetEnv);
    EXPECT_EQ(L.GetDefaultLang(), Row.Language);
  }
}

TEST(LanguageMapping, DefaultLanguageWithoutASectionFallsBackToEnglish) {
  TTestLanguage T("[English]\nAdd Host = Add Host\n[Russian]\nAdd Host = Добавить хост\n");
  T.L.SetEnvironment([](const char* Name) -> const char* {
    return std::string_view(Name) == "LANG" ? "de_DE.UTF-8" : nullptr;
  });
  // The default language comes from the environment alone and is reported even if the table has no
  // such section. The fallback to English happens one step later, in SetCurrLang.
  EXPECT_EQ(T.L.GetDefaultLang(), "German");
  T.L.SetCurrLang(T.L.GetDefaultLang());
  EXPECT_EQ(T.L.CurrLang(), "English") << "this table has no German section";
  T.L.SetEnvironment([](const char* Name) -> const char* {
    return std::string_view(Name) == "LANG" ? "ru_RU.UTF-8" : nullptr;
  });
  T.L.SetCurrLang(T.L.GetDefaultLang());
  EXPECT_EQ(T.L.CurrLang(), "Russian");

  TLanguage BuiltIn;
  BuiltIn.SetEnvironment([](const char* Name) -> const char* {
    return std::string_view(Name) == "LANG" ? "de_DE.UTF-8" : nullptr;
  });
  BuiltIn.SetCurrLang(BuiltIn.GetDefaultLang());
  EXPECT_EQ(BuiltIn.CurrLang(), "German");
}

TEST(TLanguage, GetLanguagesSortsWithoutRegardToCase) {
  const char* const Names[] = {
      "English", "Russian", "French", "Spanish", "Italian", "Portuguese", "Polish", "German", "Dutch",
      "Swedish", "Norwegian", "Danish", "Finnish", "Czech", "Hungarian", "Romanian", "Bulgarian",
      "Slovak", "Slovenian", "Greek", "Turkish", "Ukrainian", "Japanese", "Korean",
      "Chinese (Simplified)", "Chinese (Traditional)", "Croatian", "Indonesian", "Thai", "Vietnamese",
      "Lithuanian", "Latvian", "Estonian"};
  std::string Table;
  for (const char* Name : Names) Table += "[" + std::string(Name) + "]\n";
  TTestLanguage T(Table);
  // The list starts with a leftover entry to show that GetLanguages replaces its contents instead
  // of appending; otherwise the size below would be 34.
  std::vector<std::string> List = {"stale entry"};
  T.L.GetLanguages(List);
  ASSERT_EQ(List.size(), 33u);
  EXPECT_EQ(List[0], "Bulgarian");
  EXPECT_EQ(List[1], "Chinese (Simplified)");
  EXPECT_EQ(List[2], "Chinese (Traditional)");
  EXPECT_EQ(List[3], "Croatian");
  EXPECT_EQ(List.back(), "Vietnamese");

  TTestLanguage Mixed("[beta]\n[Alpha]\n[gamma]\n");
  Mixed.L.GetLanguages(List);
  EXPECT_EQ(List, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
}

}  // namespace
