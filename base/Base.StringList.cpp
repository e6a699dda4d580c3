/*
 * Keeps a vector of strings in order and reports its changes. When the list is sorted, Add and
 * IndexOf rely on the binary search in Find, so operations that could break the order are refused,
 * and a change of the comparison sorts again. Mutations end in Changed, which calls the handler
 * or, inside BeginUpdate and EndUpdate, only leaves a mark for the outermost EndUpdate. Loading
 * reads the bytes, converts them by their byte-order mark, splits them into lines and hands these
 * to ReplaceAll.
 */
#include "base/Base.StringList.h"

#include <algorithm>
#include <cassert>

#include "base/Base.Ascii.h"
#include "base/Base.Streams.h"

namespace {

// Bytes are compared as unsigned, so UTF-8 bytes from 0x80 up sort after ASCII even where char is
// signed. When one string is a prefix of the other the shorter comes first: "ab" before "abc".
int CompareBytes(std::string_view A, std::string_view B, bool Fold) {
  const size_t N = std::min(A.size(), B.size());
  for (size_t I = 0; I < N; ++I) {
    unsigned char X = static_cast<unsigned char>(A[I]);
    unsigned char Y = static_cast<unsigned char>(B[I]);
    if (Fold) {
      X = static_cast<unsigned char>(AsciiToLower(static_cast<char>(X)));
      Y = static_cast<unsigned char>(AsciiToLower(static_cast<char>(Y)));
    }
    if (X != Y) return X < Y ? -1 : 1;
  }
  if (A.size() == B.size()) return 0;
  return A.size() < B.size() ? -1 : 1;
}

// The lead byte tells the length and each further byte carries six bits: 0x20AC becomes E2 82 AC.
// Surrogates are not checked here; Utf16ToUtf8 filters them out.
void AppendUtf8(std::string& Out, uint32_t Cp) {
  if (Cp < 0x80) {
    Out += static_cast<char>(Cp);
  } else if (Cp < 0x800) {
    Out += static_cast<char>(0xC0 | (Cp >> 6));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else if (Cp < 0x10000) {
    Out += static_cast<char>(0xE0 | (Cp >> 12));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (Cp >> 18));
    Out += static_cast<char>(0x80 | ((Cp >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  }
}

std::string Utf16ToUtf8(std::string_view Bytes, bool BigEndian) {
  constexpr uint32_t REPLACEMENT = 0xFFFD;
  std::string Out;
  // A two-byte unit yields at most three bytes, and a four-byte surrogate pair yields four, so
  // this is enough except for an odd last byte.
  Out.reserve(Bytes.size() * 3 / 2);
  // Reads two bytes, so callers first check that I + 1 is inside the data.
  const auto Unit = [&](size_t I) -> uint32_t {
    const auto B0 = static_cast<unsigned char>(Bytes[I]);
    const auto B1 = static_cast<unsigned char>(Bytes[I + 1]);
    return BigEndian ? (B0 << 8 | B1) : (B1 << 8 | B0);
  };
  size_t I = 0;
  while (I + 1 < Bytes.size()) {
    const uint32_t U = Unit(I);
    I += 2;
    if (U >= 0xD800 && U <= 0xDBFF) {
      if (I + 1 < Bytes.size()) {
        const uint32_t Low = Unit(I);
        if (Low >= 0xDC00 && Low <= 0xDFFF) {
          I += 2;
          // Each half of a pair gives ten bits: D83D DE00 becomes 0x10000 + 0xF400 + 0x200 =
          // 0x1F600.
          AppendUtf8(Out, 0x10000 + ((U - 0xD800) << 10) + (Low - 0xDC00));
          continue;
        }
      }
      // The unit after an unpaired high surrogate has not been consumed, so the next round decodes
      // it in its own right.
      AppendUtf8(Out, REPLACEMENT);
    } else if (U >= 0xDC00 && U <= 0xDFFF) {
      AppendUtf8(Out, REPLACEMENT);
    } else {
      AppendUtf8(Out, U);
    }
  }
  if (I < Bytes.size()) AppendUtf8(Out, REPLACEMENT);  // an odd last byte
  return Out;
}

}  // namespace

TStringList::TStringList(std::initializer_list<std::string> Items) : FItems(Items) {}

// The update count and the change mark start afresh, so a copy taken in the middle of a batch is
// not itself in one.
TStringList::TStringList(const TStringList& Other)
    : Duplicates(Other.Duplicates),
      FItems(Other.FItems),
      FSorted(Other.FSorted),
      FCaseSensitive(Other.FCaseSensitive) {}

TStringList& TStringList::operator=(const TStringList& Other) {
  if (this != &Other) {
    Duplicates = Other.Duplicates;
    FSorted = Other.FSorted;
    FCaseSensitive = Other.FCaseSensitive;
    // Entries and comparison settings are taken together, so a sorted source stays in valid order
    // without another sort. The target keeps its own handler and batch state.
    FItems = Other.FItems;
    Changed();
  }
  return *this;
}

// Limit is separate from the count because Insert accepts one index more, the place after the last
// entry.
void TStringList::CheckIndex(int Index, int Limit) const {
  if (Index < 0 || Index >= Limit)
    throw EStringListError("string list index " + std::to_string(Index) + " out of bounds (count " +
                           std::to_string(Count()) + ")");
}

void TStringList::CheckUnsorted(const char* Operation) const {
  if (FSorted)
    throw EStringListError(std::string(Operation) + " is not allowed on a sorted string list");
}

void TStringList::Changed() {
  if (FUpdateCount > 0) {
    FChangedWhileUpdating = true;
    return;
  }
  if (OnChange) OnChange(*this);
}

void TStringList::EndUpdate() {
  assert(FUpdateCount > 0 && "EndUpdate without BeginUpdate");
  if (FUpdateCount > 0 && --FUpdateCount == 0 && FChangedWhileUpdating) {
    // The mark is cleared before the handler runs; otherwise a handler that opens and closes a
    // batch of its own would be called again without a new change.
    FChangedWhileUpdating = false;
    Changed();
  }
}

const std::string& TStringList::Strings(int Index) const {
  CheckIndex(Index, Count());
  return FItems[static_cast<size_t>(Index)];
}

void TStringList::Put(int Index, std::string S) {
  CheckUnsorted("replacing an entry");
  CheckIndex(Index, Count());
  FItems[static_cast<size_t>(Index)] = std::move(S);
  Changed();
}

int TStringList::Add(std::string S) {
  int Index = Count();
  if (FSorted) {
    // Find sets Index either way: to the first equal entry, or to the place where S belongs, which
    // the insertion below then uses. An unsorted list keeps Index at Count and so appends.
    if (Find(S, Index)) {
      switch (Duplicates) {
        case TDuplicates::dupIgnore:
          // Nothing was changed, so no notification is sent.
          return Index;
        case TDuplicates::dupError:
          throw EStringListError("string list does not allow duplicates: '" + S + "'");
        case TDuplicates::dupAccept:
          // After the equal entries already present, so equal entries keep their arrival order.
          while (Index < Count() && CompareStrings(FItems[static_cast<size_t>(Index)], S) == 0)
            ++Index;
          break;
      }
    }
  }
  FItems.insert(FItems.begin() + Index, std::move(S));
  Changed();
  return Index;
}

void TStringList::Insert(int Index, std::string S) {
  CheckUnsorted("inserting at a position");
  CheckIndex(Index, Count() + 1);
  FItems.insert(FItems.begin() + Index, std::move(S));
  Changed();
}

void TStringList::Delete(int Index) {
  CheckIndex(Index, Count());
  FItems.erase(FItems.begin() + Index);
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list changes nothing and stays silent.
  if (FItems.empty()) return;
  FItems.clear();
  Changed();
}

void TStringList::Exchange(int Index1, int Index2) {
  CheckUnsorted("exchanging entries");
  CheckIndex(Index1, Count());
  CheckIndex(Index2, Count());
  std::swap(FItems[static_cast<size_t>(Index1)], FItems[static_cast<size_t>(Index2)]);
  Changed();
}

void TStringList::AddStrings(const TStringList& Other) {
  const std::vector<std::string> Copy = Other.FItems;  // Other may be this list
  // The batch makes many additions report once. If Add refuses a duplicate, the entries added
  // before it stay, and the handler path below must still balance the count, or the list would
  // never notify again.
  BeginUpdate();
  try {
    for (const std::string& S : Copy) Add(S);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStringList::Assign(const TStringList& Other) {
  if (this == &Other) return;
  ReplaceAll(Other.FItems);
}

void TStringList::ReplaceAll(std::vector<std::string> Items) {
  BeginUpdate();
  // Set by hand because neither moving the vector in nor clearing it calls Changed, and with no
  // Items there is no Add to do so. Replacement is therefore reported even when the result is
  // empty.
  FChangedWhileUpdating = true;
  try {
    if (!FSorted) {
      FItems = std::move(Items);
    } else {
      FItems.clear();
      // Goes through Add so that the order and the Duplicates rule hold; with dupError the entries
      // before the refused one remain.
      for (std::string& S : Items) Add(std::move(S));
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

int TStringList::CompareStrings(std::string_view A, std::string_view B) const {
  return CompareBytes(A, B, !FCaseSensitive);
}

int TStringList::IndexOf(std::string_view S) const {
  if (FSorted) {
    int Index = 0;
    return Find(S, Index) ? Index : -1;
  }
  for (size_t I = 0; I < FItems.size(); ++I)
    if (CompareStrings(FItems[I], S) == 0) return static_cast<int>(I);
  return -1;
}

bool TStringList::Find(std::string_view S, int& Index) const {
  assert(FSorted && "Find needs a sorted string list");
  // Lower bound: the first entry not less than S, so that among equal entries the first is found.
  int Lo = 0, Hi = Count();
  // Entries before Lo are less than S and those from Hi on are not. Looking for "d" in a, c, e
  // sets Lo to 2 after c, then Hi to 2 after e, and answers false with index 2.
  while (Lo < Hi) {
    const int Mid = Lo + (Hi - Lo) / 2;
    if (CompareStrings(FItems[static_cast<size_t>(Mid)], S) < 0)
      Lo = Mid + 1;
    else
      Hi = Mid;
  }
  Index = Lo;
  return Lo < Count() && CompareStrings(FItems[static_cast<size_t>(Lo)], S) == 0;
}

// Does not switch the list to sorted: a later Add on an unsorted list still appends. Duplicates
// are kept.
void TStringList::Sort() {
  std::stable_sort(FItems.begin(), FItems.end(), [this](const std::string& A, const std::string& B) {
    return CompareStrings(A, B) < 0;
  });
  Changed();
}

void TStringList::SetSorted(bool Value) {
  if (Value == FSorted) return;
  FSorted = Value;
  // Entries added earlier may be in any order, so they must be sorted before Find can work.
  // Switching sorting off leaves the order as it is and sends no notification.
  if (FSorted) Sort();
}

void TStringList::SetCaseSensitive(bool Value) {
  if (Value == FCaseSensitive) return;
  FCaseSensitive = Value;
  // The order depends on the comparison: "B", "a" is right by bytes but must become "a", "B" when
  // case is folded, or the binary search would miss entries. Entries that become equal are all
  // kept.
  if (FSorted) Sort();
}

std::string TStringList::Text() const {
  size_t Total = 0;
  // Counts one line feed for each entry, so the result is built in a single allocation.
  for (const std::string& S : FItems) Total += S.size() + 1;
  std::string Out;
  Out.reserve(Total);
  for (const std::string& S : FItems) {
    Out += S;
    Out += '\n';
  }
  return Out;
}

void TStringList::SetText(std::string_view Value) {
  // The lines are copied out before the list changes, so Value may refer to one of this list's own
  // entries.
  std::vector<std::string> Lines;
  size_t Start = 0;
  size_t I = 0;
  while (I < Value.size()) {
    const char C = Value[I];
    if (C == '\r' || C == '\n') {
      Lines.emplace_back(Value.substr(Start, I - Start));
      // CR LF counts as one break. "a\r\n\nb" gives three entries: "a", an empty one and "b".
      I += (C == '\r' && I + 1 < Value.size() && Value[I + 1] == '\n') ? 2 : 1;
      Start = I;
    } else {
      ++I;
    }
  }
  // Text after the last break is an entry of its own; when the text ends with a break, Start
  // equals the size and nothing is added.
  if (Start < Value.size()) Lines.emplace_back(Value.substr(Start));
  ReplaceAll(std::move(Lines));
}

void TStringList::LoadFromStream(TStream& Stream) {
  // A position past the end makes this negative, which is treated as no data. Everything is read
  // before the list is touched, so a failed read leaves the entries alone.
  const int64_t Left = Stream.Size() - Stream.Position();
  std::string Bytes(static_cast<size_t>(Left > 0 ? Left : 0), '\0');
  if (!Bytes.empty()) Stream.ReadBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  std::string_view View(Bytes);
  // On input shorter than the mark, substr returns what there is and the comparison simply fails.
  if (View.substr(0, 3) == "\xEF\xBB\xBF") {
    SetText(View.substr(3));
  } else if (View.substr(0, 2) == "\xFF\xFE") {
    SetText(Utf16ToUtf8(View.substr(2), false));
  } else if (View.substr(0, 2) == "\xFE\xFF") {
    SetText(Utf16ToUtf8(View.substr(2), true));
  } else {
    SetText(View);
  }
}

void TStringList::LoadFromFile(const std::string& FileName) {
  TFileStream F(FileName, TFileMode::fmOpenRead);
  LoadFromStream(F);
}

void TStringList::SaveToStream(TStream& Stream) const {
  // The text is built in full and written at the stream's current position; what the stream holds
  // elsewhere is not removed.
  const std::string T = Text();
  Stream.WriteBuffer(T.data(), static_cast<int64_t>(T.size()));
}

void TStringList::SaveToFile(const std::string& FileName) const {
  TFileStream F(FileName, TFileMode::fmCreate);
  SaveToStream(F);
}
