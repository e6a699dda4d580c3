// The named character reference table of the HTML standard and its fix-up of numeric references.
// The tokenizer does the scanning (how far a name is read, longest match, the attribute rule);
// this unit only answers: what does a name expand to, may it go without ";", which code point
// does a number stand for. The lookup tables are built by the compiler and only read, so tokenizers
// on any number of threads share them without locking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct TBriselEntityData {
  uint32_t First = 0;
  uint32_t Second = 0;  // 0 when the reference expands to one code point
};

struct TBriselEntityEntry {
  std::string_view Name;  // without its terminating ";"
  TBriselEntityData Data;
};

// True, with the expansion, when Name (given without ";") is a named reference. Case-sensitive.
bool BriselLookupEntity(std::string_view Name, TBriselEntityData& Data);
// True for the names that are also valid without a terminating ";" (nbsp ... yuml, amp, AMP ...).
bool BriselIsLegacyEntity(std::string_view Name);
// The length of the longest of those names ("curren", "frac12", "middot" ...).
constexpr size_t BriselMaxLegacyEntityLength = 6;
// The code point a numeric reference stands for: 0x80-0x9F through the windows-1252 fix-up,
// 0, surrogates and values above U+10FFFF as U+FFFD, anything else unchanged.
uint32_t BriselDecodeNumericRef(uint32_t Value);
// Kept for start-up code that prepares the tables: they are built at compile time, so it does nothing.
void InitEntities();
