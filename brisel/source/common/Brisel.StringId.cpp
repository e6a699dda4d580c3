// The intern table: a list of texts indexed by id and a hash map from text to id. The texts
// live in a deque, so the map's keys (views into them) stay valid while the table grows.
#include "brisel/source/common/Brisel.StringId.h"

#include <cassert>
#include <deque>
#include <unordered_map>

#include "brisel/source/common/Brisel.Utils.h"

namespace {

// The text of a fixed id: its enumeration name with every "_" turned back into "-".
std::string VocabularyText(std::string_view ValueName) {
  // Turns a macro name into its table text, so border_top becomes "border-top" and _tag_before
  // becomes "-tag-before".
  std::string Text(ValueName);
  for (char& Ch : Text)
    if (Ch == '_') Ch = '-';
  return Text;
}

#define BRISEL_STRING_ID_NAME(Name) #Name,
// Built from the same list as the enumeration, so a name's index here equals its bsid_ value.
constexpr std::array<std::string_view, BriselFixedIdCount> VocabularyNames = {
    BRISEL_STRING_IDS(BRISEL_STRING_ID_NAME)};
#undef BRISEL_STRING_ID_NAME

class TInternTable {
 public:
  // Append hands out ids by position without a lookup, which gives the vocabulary its enumeration
  // values. The empty name and "*" must follow at once to land on their fixed ids.
  TInternTable() {
    FMap.reserve(1024);
    for (std::string_view Name : VocabularyNames) Append(VocabularyText(Name));
    [[maybe_unused]] const int32_t Empty = Intern("");
    [[maybe_unused]] const int32_t Star = Intern("*");
    assert(Empty == BriselEmptyId && Star == BriselStarId && "the empty name and * follow the vocabulary");
  }

  int32_t Find(std::string_view Text) const {
    const auto It = FMap.find(Text);
    return It == FMap.end() ? -1 : It->second;
  }

  int32_t Intern(std::string_view Text) {
    const int32_t Found = Find(Text);
    return Found >= 0 ? Found : Append(std::string(Text));
  }

  const std::string& Text(int32_t Id) const {
    // Gives callers something to refer to when the id is out of range.
    static const std::string Empty;
    return Id >= 0 && Id < Size() ? FTexts[static_cast<size_t>(Id)] : Empty;
  }

  int32_t Size() const { return static_cast<int32_t>(FTexts.size()); }

 private:
  int32_t Append(std::string Text) {
    const int32_t Id = Size();
    // The map key has to view the stored copy; a view of the parameter would dangle once this call
    // returns.
    const std::string& Stored = FTexts.emplace_back(std::move(Text));
    FMap.emplace(std::string_view(Stored), Id);
    return Id;
  }

  std::deque<std::string> FTexts;
  std::unordered_map<std::string_view, int32_t> FMap;
};

TInternTable& Table() {
  // Built on first use, so a static initialiser elsewhere can already intern names.
  static TInternTable Instance;
  return Instance;
}

// A bare "--" has no name after it and does not count.
bool IsCustomPropertyName(std::string_view Name) { return Name.size() > 2 && Name[0] == '-' && Name[1] == '-'; }

bool HasUpperAscii(std::string_view Name) {
  for (char Ch : Name)
    if (Ch >= 'A' && Ch <= 'Z') return true;
  return false;
}

}  // namespace

int32_t BriselId(std::string_view Name) {
  // The lower-cased copy is made only when a letter would change.
  if (IsCustomPropertyName(Name) || !HasUpperAscii(Name)) return Table().Intern(Name);
  return Table().Intern(BriselLowerCase(std::string(Name)));
}

int32_t BriselIdCS(std::string_view Name) { return Table().Intern(Name); }

int32_t BriselFindId(std::string_view Name) {
  if (IsCustomPropertyName(Name) || !HasUpperAscii(Name)) return Table().Find(Name);
  return Table().Find(BriselLowerCase(std::string(Name)));
}

int32_t BriselFindIdCS(std::string_view Name) { return Table().Find(Name); }

const std::string& BriselStr(int32_t Id) { return Table().Text(Id); }

bool BriselIsPropertyName(std::string_view Name) {
  if (IsCustomPropertyName(Name)) return true;
  const int32_t Id = BriselFindId(Name);
  // Relies on the property names standing together in the vocabulary: a name inserted between
  // these two ids becomes a property. The -1 of an unknown name and run-time ids fall outside the
  // range.
  return Id >= bsid_background && Id <= bsid_counter_increment;
}

int32_t BriselInternTableSize() { return Table().Size(); }
