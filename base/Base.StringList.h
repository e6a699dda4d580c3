// TStringList: an ordered list of UTF-8 strings, optionally kept sorted (with a rule for
// duplicates), compared with or without regard to ASCII letter case, read from and written
// to text (one line per entry), streams and files, with a change notification that
// BeginUpdate/EndUpdate can batch.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base.Exception.h"

class TStream;

// An index out of range, an insert into a sorted list, or a refused duplicate.
class EStringListError : public Exception {
 public:
  using Exception::Exception;
};

// What Add does with a string already present in a sorted list (unsorted lists accept all).
enum class TDuplicates : uint8_t { dupIgnore, dupAccept, dupError };

class TStringList {
 public:
  TStringList() = default;
  TStringList(std::initializer_list<std::string> Items);
  // Copies take the entries and the sorting, case and duplicates settings, not OnChange.
  TStringList(const TStringList& Other);
  TStringList& operator=(const TStringList& Other);

  int Count() const { return static_cast<int>(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  const std::string& operator[](int Index) const { return Strings(Index); }
  const std::string& Strings(int Index) const;
  // Replaces one entry; not allowed on a sorted list.
  void Put(int Index, std::string S);

  // Appends (unsorted) or inserts at its sorted place (sorted; see Duplicates). Returns the
  // index of the entry, or of the equal entry already present when a duplicate is ignored.
  int Add(std::string S);
  // Inserts before Index (0..Count); not allowed on a sorted list.
  void Insert(int Index, std::string S);
  void Delete(int Index);
  void Clear();
  void Exchange(int Index1, int Index2);
  void AddStrings(const TStringList& Other);
  // Takes over the entries (not the sorting or comparison settings) of Other; a sorted list
  // adds them one by one under its Duplicates rule.
  void Assign(const TStringList& Other);

  // The first index of S (binary search on a sorted list), -1 when absent.
  int IndexOf(std::string_view S) const;
  // Binary search on a sorted list: true with the index of S, or false with the index where
  // S would be inserted. On an unsorted list the answer is undefined (asserted).
  bool Find(std::string_view S, int& Index) const;
  // Sorts by the list's comparison; equal entries keep their order.
  void Sort();
  // Compares two strings as this list does: by bytes, or folding ASCII letters.
  int CompareStrings(std::string_view A, std::string_view B) const;

  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool Value);
  TDuplicates Duplicates = TDuplicates::dupIgnore;

  // Every entry followed by a line feed ("a\nb\n"; empty for an empty list).
  std::string Text() const;
  // Replaces the entries by the lines of Value, split at CR LF, CR or LF; a final line break
  // does not start another entry. A sorted list adds them under its Duplicates rule.
  void SetText(std::string_view Value);

  // Read the text from the stream's position to its end (or the whole file). A UTF-8
  // byte-order mark is dropped; a UTF-16 one (either byte order) converts the text to UTF-8,
  // unpaired surrogates and an odd last byte becoming U+FFFD. Other data is taken as UTF-8.
  void LoadFromStream(TStream& Stream);
  void LoadFromFile(const std::string& FileName);
  // Write Text as UTF-8 without a byte-order mark.
  void SaveToStream(TStream& Stream) const;
  void SaveToFile(const std::string& FileName) const;

  // Called after every change, or once at the outermost EndUpdate when something changed.
  std::function<void(TStringList&)> OnChange;
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();

  std::vector<std::string>::const_iterator begin() const { return FItems.begin(); }
  std::vector<std::string>::const_iterator end() const { return FItems.end(); }

 private:
  void CheckIndex(int Index, int Limit) const;
  void CheckUnsorted(const char* Operation) const;
  void Changed();
  void ReplaceAll(std::vector<std::string> Items);

  std::vector<std::string> FItems;
  bool FSorted = false;
  bool FCaseSensitive = false;
  int FUpdateCount = 0;
  bool FChangedWhileUpdating = false;
};
