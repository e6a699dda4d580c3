// TLanguage: the translation table of every interface language, loaded from the built-in
// resource LANGUAGES, the current language with its plural rule, and plural-aware lookup.
// English texts are the keys; a missing translation is never an error, the English text is used.
// No lock: the table is read-only after loading and every caller runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/Base.Exception.h"
#include "base/Base.Format.h"

// A table that cannot be loaded: the resource is missing or a key or section repeats.
class ELanguageError : public Exception {
 public:
  using Exception::Exception;
};

enum class TPluralCategory : uint8_t { pcZero, pcOne, pcTwo, pcFew, pcMany, pcOther };

// The key suffix of a plural category: "{zero}" ... "{many}", "{other}".
std::string_view PluralCategorySuffix(TPluralCategory Category);

struct TLanguageRule {
  std::string_view Name;
  uint8_t Rule;
};

// The plural rule number of a language name (exact match), 1 for a name not in the rule table.
uint8_t PluralRuleOf(std::string_view LanguageName);

// The plural category of N under a rule number 0..9; any other rule gives pcOther.
TPluralCategory PluralCategoryOf(uint8_t Rule, int64_t N);

// The language name for a locale or language tag ("zh-Hant-TW", "sr_RS.UTF-8@latin", "nb-NO"),
// "English" when the tag maps to no translated language.
std::string LanguageOfLocaleTag(std::string_view Tag);

// Reads one environment variable; nullptr when it is not set.
using TEnvironmentLookup = std::function<const char*(const char*)>;

// The user's first preferred language tag: the first set, non-empty one of LANGUAGE (its
// first entry of a colon-separated list), LC_ALL, LC_MESSAGES and LANG; empty when none is set
// or the locale is "C" or "POSIX".
std::string PreferredLanguageTag(const TEnvironmentLookup& GetEnv);

// The platform half of GetDefaultLang: replaces Lang with the language of the first preferred
// language tag of the environment, when it maps to one.
void GetDefaultLangLinux(std::string& Lang, const TEnvironmentLookup& GetEnv);

class TLanguage {
 public:
  using TDictionary = std::unordered_map<std::string, std::string>;

  // Loads the built-in table and selects the default language.
  TLanguage();
  TLanguage(const TLanguage&) = delete;
  TLanguage& operator=(const TLanguage&) = delete;

  // Reads the resource LANGUAGES, passes its lines to SetStrings and selects GetDefaultLang.
  void LoadFromResource();
  // Rebuilds the table from lines in the resource format and selects the current language again.
  void SetStrings(std::span<const std::string> Lines);
  // Splits UTF-8 text at line feeds (a carriage return before one is dropped) and calls SetStrings.
  void SetText(std::string_view Text);

  // Selects Name; a name not in the table selects English (when the table has it).
  void SetCurrLang(const std::string& Name);
  const std::string& CurrLang() const { return FCurrLang; }
  uint8_t PluralRule() const { return FPluralRule; }
  bool GetIsEnglish() const { return FCurrLang == "English"; }

  // The language for the user's first preferred language, "English" when it has none.
  std::string GetDefaultLang() const;

  // The translation of an English text; a trailing "..." is kept out of the key and put back.
  std::string GetItemName(std::string_view Text) const;
  // The English text that the language FromLang translates as Text (a trailing "..." kept out of
  // the lookup and put back); Text itself when FromLang has no such translation. Plural forms are
  // not looked at. For translating again a text that was shown in another language.
  std::string EnglishOf(std::string_view Text, const std::string& FromLang) const;
  // The translated form of a plural text: One is the English singular, Other the English plural
  // (the lookup key).
  std::string Plural(std::string_view One, std::string_view Other, int64_t N) const;
  // Plural formatted with N as its only argument.
  std::string PluralFmt(std::string_view One, std::string_view Other, int64_t N) const;
  // Plural formatted with Args (N only selects the form).
  std::string PluralFmt(std::string_view One, std::string_view Other, int64_t N,
                        std::initializer_list<TFormatArg> Args) const;
  std::string PluralFmt(std::string_view One, std::string_view Other, int64_t N,
                        std::span<const TFormatArg> Args) const;
  TPluralCategory GetPluralCategory(int64_t N) const { return PluralCategoryOf(FPluralRule, N); }

  // Replaces List with the names of all loaded languages, sorted without regard to case.
  void GetLanguages(std::vector<std::string>& List) const;

  // The environment GetDefaultLang reads; the process environment unless a test sets another.
  void SetEnvironment(TEnvironmentLookup GetEnv) { FGetEnv = std::move(GetEnv); }

 private:
  std::unordered_map<std::string, TDictionary> FTable;
  std::string FCurrLang;
  const TDictionary* FCurrDict = nullptr;  // points into FTable; nodes stay put on rehash
  uint8_t FPluralRule = 1;
  TEnvironmentLookup FGetEnv;

  const std::string* Find(const std::string& Key) const;
};
