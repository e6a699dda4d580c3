// Media query lists (Media Queries Level 4 syntax: media types with "not" and "only", conditions
// joined by "and", "or" and "not", boolean, plain and range features with min- and max-
// prefixes, general-enclosed parentheses), evaluated with three-valued logic against the
// container's TBriselMediaFeatures. Parsing never fails: a query it cannot read becomes
// "not all". Units are converted when parsing, so evaluation is a few comparisons per feature.
// Evaluation interns nothing: feature names and keywords are looked up, never added.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brisel/source/common/Brisel.Types.h"
#include "brisel/source/htmlview/Brisel.CssTokenizer.h"

enum class TBriselTrilean : uint8_t { trFalse = 0, trTrue = 1, trUnknown = 2 };

// Comparison codes of a media feature.
enum : int32_t {
  mfOpNone = 0,
  mfOpLessEqual = 1,
  mfOpGreaterEqual = 2,
  mfOpNotEqual = 3,  // the boolean form only
  mfOpLess = 60,
  mfOpEqual = 61,
  mfOpGreater = 62,
};

enum class TMfType : uint8_t { mtRange = 0, mtDiscrete = 1 };
enum class TMfValueType : uint8_t { mvLength = 0, mvRatio = 1, mvResolution = 2, mvInteger = 3, mvKeyword = 4 };

// One row of the feature table.
struct TMfInfo {
  TMfType MfType = TMfType::mtRange;
  TMfValueType ValueType = TMfValueType::mvLength;
  std::vector<int32_t> Keywords;  // string ids a keyword feature accepts
  bool Known = false;
  int32_t Feature = -1;  // which current value the feature compares (its row in the table)
};

// One parsed value: Kind is the token kind it came from (number, dimension, ident), 0 for none.
struct TMfVal {
  int32_t Kind = 0;
  float Number = 0;
  std::string UnitText;
  std::string Text;
};

class TBriselMediaFeature {
 public:
  std::string Name;  // lower case, without a min- or max- prefix
  float Value = 0;
  float Value2 = 0;
  int32_t Op = mfOpNone;
  int32_t Op2 = mfOpNone;  // only in the double range form (value < name < value)

  bool Check(const TBriselMediaFeatures& Features) const;
  // X is the device's current value of the feature.
  bool Compare(float X) const;
  bool CompareInt(int32_t X) const { return Compare(static_cast<float>(X)); }
};

enum class TBriselMediaInParensKind : uint8_t { mpFeature = 0, mpCondition = 1, mpGeneralEnclosed = 2 };

class TBriselMediaCondition;

class TBriselMediaInParens {
 public:
  TBriselMediaInParensKind Kind = TBriselMediaInParensKind::mpGeneralEnclosed;
  std::unique_ptr<TBriselMediaFeature> Feature;
  std::unique_ptr<TBriselMediaCondition> Condition;
  ~TBriselMediaInParens();
  TBriselTrilean Check(const TBriselMediaFeatures& Features) const;
};

class TBriselMediaCondition {
 public:
  int32_t Op;  // bsid_and, bsid_or or bsid_not
  std::vector<std::unique_ptr<TBriselMediaInParens>> Items;
  TBriselMediaCondition();
  TBriselTrilean Check(const TBriselMediaFeatures& Features) const;
};

// Media type numbers: 0 unknown name, 1 all, 2 print, 3 screen, 4 tty ... 11 speech.
class TBriselMediaQuery {
 public:
  bool Negated = true;
  int32_t MediaType = 1;
  std::unique_ptr<TBriselMediaCondition> Condition;  // none without one
  TBriselTrilean Check(const TBriselMediaFeatures& Features) const;
};

class TBriselMediaQueryList {
 public:
  std::vector<std::unique_ptr<TBriselMediaQuery>> Queries;

  // Never none; Tokens are not changed.
  static std::unique_ptr<TBriselMediaQueryList> Parse(TBriselCssTokens Tokens);
  static std::unique_ptr<TBriselMediaQueryList> ParseFromString(std::string_view Text);
  // An empty list matches; otherwise some query must be true (unknown counts as no match).
  bool Check(const TBriselMediaFeatures& Features) const;
  bool IsEmpty() const { return Queries.empty(); }
};

// The media lists one rule is nested in: it applies only when all of them match.
class TBriselMediaQueryListList {
 public:
  std::vector<TBriselMediaQueryList*> Lists;  // in order of nesting

  // Appends a list and takes it over.
  void Add(std::unique_ptr<TBriselMediaQueryList> List);
  // Appends a list that someone else keeps (the style sheet keeps every list of its groups).
  void AddShared(TBriselMediaQueryList* List) { Lists.push_back(List); }
  // Hands over the lists this group owns; they stay in Lists.
  std::vector<std::unique_ptr<TBriselMediaQueryList>> ReleaseLists() { return std::move(FOwned); }
  // Evaluates every list and stores the result; true when the result changed.
  bool ApplyMediaFeatures(const TBriselMediaFeatures& Features);
  // Whether all lists match Features, without storing anything.
  bool Matches(const TBriselMediaFeatures& Features) const;
  // The result of the last evaluation; false before the first one.
  bool IsUsed() const { return FIsUsed; }

 private:
  std::vector<std::unique_ptr<TBriselMediaQueryList>> FOwned;
  bool FIsUsed = false;
};

TBriselTrilean TrilNot(TBriselTrilean A);
TBriselTrilean TrilAnd(TBriselTrilean A, TBriselTrilean B);
TBriselTrilean TrilOr(TBriselTrilean A, TBriselTrilean B);
// A compared with B by Op; equality holds within 1e-5 (for =, <= and >=, not for < and >).
bool EvalOp(float A, int32_t Op, float B);
