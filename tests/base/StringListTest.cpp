/*
 * Exercises TStringList from text splitting through to a stream round trip. The first three tests
 * are table-driven: every row gets a fresh list, so nothing carries over between rows, and
 * SCOPED_TRACE puts the row's reason into a failure message. The later tests instead run one list
 * through a sequence of calls, where each expectation depends on the calls before it. Items copies
 * a list into a vector, so that whole contents and their order are compared at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Base.StringList.h"
#include "base/Base.Streams.h"

namespace {

std::vector<std::string> Items(const TStringList& L) { return {L.begin(), L.end()}; }

// Text() writes LF after every entry, the last included, so it needn't equal the input: "a" comes
// back as "a\n".
TEST(TStringList, TextSplitsAtEveryLineBreakKind) {
  struct TRow {
    const char* Input;
    std::vector<std::string> Lines;
    const char* Text;
    const char* Why;
  };
  const TRow Rows[] = {
      {"", {}, "", "empty text, no entries"},
      {"a", {"a"}, "a\n", "one line without a break"},
      {"a\n", {"a"}, "a\n", "a final break starts no entry"},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}, "a\nb\nc\nd\n", "CR LF, CR and LF"},
      {"\n\n", {"", ""}, "\n\n", "empty lines are entries"},
      {"a\r\r\nb", {"a", "", "b"}, "a\n\nb\n", "CR then CR LF"},
      {"x\n\r", {"x", ""}, "x\n\n", "LF CR is two breaks"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    TStringList L;
    L.SetText(R.Input);
    EXPECT_EQ(Items(L), R.Lines);
    EXPECT_EQ(L.Text(), R.Text);
  }
}

TEST(TStringList, LoadFromStreamHonoursByteOrderMarks) {
  struct TRow {
    std::string Bytes;
    std::vector<std::string> Lines;
    const char* Why;
  };
  // Rows with zero bytes pass an explicit length, since a zero would otherwise end the string
  // early. Literals are split before "a" because it is a hex digit and would extend the \x escape.
  // The surrogate pair row holds units D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 = U+1F600,
  // which is F0 9F 98 80 in UTF-8. Broken units become U+FFFD, EF BF BD.
  const TRow Rows[] = {
      {"\xEF\xBB\xBFh\xC3\xA9\r\nx", {"h\xC3\xA9", "x"}, "UTF-8 mark dropped"},
      {std::string("\xFF\xFEh\0\xE9\0\n\0x\0", 10), {"h\xC3\xA9", "x"}, "UTF-16 little endian"},
      {std::string("\xFE\xFF\0h\0\xE9\0\n\0x", 10), {"h\xC3\xA9", "x"}, "UTF-16 big endian"},
      {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), {"\xF0\x9F\x98\x80"}, "a surrogate pair"},
      {std::string("\xFF\xFE\x00\xDC" "a\0", 6), {"\xEF\xBF\xBD" "a"}, "a lone low surrogate"},
      {std::string("\xFF\xFE\x3D\xD8" "a\0", 6), {"\xEF\xBF\xBD" "a"}, "a high surrogate without its pair"},
      {std::string("\xFF\xFE" "a\0b", 5), {"a\xEF\xBF\xBD"}, "an odd last byte"},
      {"plain\xFFtext", {"plain\xFFtext"}, "no mark: bytes taken as they are"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    TReadOnlyMemoryStream S(R.Bytes.data(), static_cast<int64_t>(R.Bytes.size()));
    TStringList L;
    L.LoadFromStream(S);
    EXPECT_EQ(Items(L), R.Lines);
  }
}

TEST(TStringList, SortedListsKeepOrderAndApplyTheDuplicatesRule) {
  struct TRow {
    TDuplicates Rule;
    bool CaseSensitive;
    std::vector<std::string> Want;
    const char* Why;
  };
  // With case ignored, the spelling added first survives, so "Pear" stays and "pear" is dropped.
  // In byte order all five differ, so dupIgnore drops none, and capitals come first: 'P' is 0x50,
  // 'a' is 0x61.
  const TRow Rows[] = {
      {TDuplicates::dupIgnore, false, {"apple", "b", "Pear"}, "case-insensitive, duplicates dropped"},
      {TDuplicates::dupAccept, false, {"apple", "APPLE", "b", "Pear", "pear"},
       "equal entries keep their arrival order"},
      {TDuplicates::dupIgnore, true, {"APPLE", "Pear", "apple", "b", "pear"}, "byte order"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    TStringList L;
    L.SetCaseSensitive(R.CaseSensitive);
    L.Duplicates = R.Rule;
    L.SetSorted(true);
    for (const char* S : {"Pear", "apple", "b", "APPLE", "pear"}) L.Add(S);
    EXPECT_EQ(Items(L), R.Want);
  }
  TStringList Strict;
  Strict.SetSorted(true);
  Strict.Duplicates = TDuplicates::dupError;
  Strict.Add("x");
  // Case is ignored by default, so "X" collides with "x".
  EXPECT_THROW(Strict.Add("X"), EStringListError);
  EXPECT_EQ(Strict.Count(), 1);
  // "a" would sort correctly at 0, yet a sorted list refuses any position chosen by the caller.
  EXPECT_THROW(Strict.Insert(0, "a"), EStringListError);
  EXPECT_THROW(Strict.Put(0, "a"), EStringListError);
}

TEST(TStringList, FindAndIndexOf) {
  TStringList L{"delta", "Alpha", "charlie", "bravo"};
  EXPECT_EQ(L.IndexOf("ALPHA"), 1) << "case-insensitive by default";
  EXPECT_EQ(L.IndexOf("echo"), -1);
  L.SetCaseSensitive(true);
  EXPECT_EQ(L.IndexOf("ALPHA"), -1);
  L.SetCaseSensitive(false);
  L.SetSorted(true);
  EXPECT_EQ(Items(L), (std::vector<std::string>{"Alpha", "bravo", "charlie", "delta"}));
  int Index = -1;
  EXPECT_TRUE(L.Find("CHARLIE", Index));
  EXPECT_EQ(Index, 2);
  // "c" is a prefix of "charlie" and sorts just before it, hence 2; "zulu" follows every entry,
  // hence 4, the count.
  EXPECT_FALSE(L.Find("c", Index));
  EXPECT_EQ(Index, 2) << "where it would be inserted";
  EXPECT_FALSE(L.Find("zulu", Index));
  EXPECT_EQ(Index, 4);
  EXPECT_EQ(L.IndexOf("bravo"), 1);
}

TEST(TStringList, IndexErrorsNameTheIndex) {
  TStringList L{"a", "b"};
  try {
    (void)L[2];
    FAIL() << "no exception";
  } catch (const EStringListError& E) {
    EXPECT_STREQ(E.what(), "string list index 2 out of bounds (count 2)");
  }
  EXPECT_THROW(L.Delete(-1), EStringListError);
  // Insert accepts 0 to Count, one more than reading does, so 3 is the first bad index here.
  EXPECT_THROW(L.Insert(3, "x"), EStringListError);
  L.Insert(2, "c");  // at Count is an append
  L.Exchange(0, 2);
  EXPECT_EQ(Items(L), (std::vector<std::string>{"c", "b", "a"}));
}

TEST(TStringList, ChangeNotificationsAreBatched) {
  TStringList L;
  int Calls = 0;
  L.OnChange = [&](TStringList&) { ++Calls; };
  L.Add("a");
  L.Add("b");
  EXPECT_EQ(Calls, 2);
  L.BeginUpdate();
  L.BeginUpdate();
  L.Add("c");
  L.Delete(0);
  // Closes only the inner of two nested updates, so the add and the delete stay pending and later
  // give a single call.
  L.EndUpdate();
  EXPECT_EQ(Calls, 2) << "nothing until the outermost EndUpdate";
  L.EndUpdate();
  EXPECT_EQ(Calls, 3);
  L.BeginUpdate();
  L.EndUpdate();
  EXPECT_EQ(Calls, 3) << "no change, no call";
  L.Clear();
  L.Clear();
  EXPECT_EQ(Calls, 4) << "clearing an empty list changes nothing";
  TStringList Other{"x", "y"};
  // Replacing the contents counts as one change, and the handler stays attached, as the sixth call
  // below shows.
  L.Assign(Other);
  EXPECT_EQ(Calls, 5);
  L.AddStrings(L);  // adding a list to itself doubles it
  EXPECT_EQ(Items(L), (std::vector<std::string>{"x", "y", "x", "y"}));
  EXPECT_EQ(Calls, 6);
}

TEST(TStringList, SaveAndLoadThroughAStream) {
  TStringList L{"first", "", "h\xC3\xA9"};
  TMemoryStream S;
  L.SaveToStream(S);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(S.Memory()), static_cast<size_t>(S.Size())),
            "first\n\nh\xC3\xA9\n");
  // Saving leaves the position after the last byte; loading has to start from the first.
  S.SetPosition(0);
  TStringList Back;
  Back.LoadFromStream(S);
  EXPECT_EQ(Items(Back), Items(L));
}

}  // namespace
