/*
 * Checks the tag list in memory against its database rows: the colour and order a new tag gets,
 * unique names, and what updates and deletions do to tags and to the hosts that carry them.
 * Changes go through the manager, and the tests then look at its objects, at the tables, or at a
 * list loaded afresh after a restart. Colour conversion is tested separately, without a database.
 */
#include <gtest/gtest.h>

#include "base/Base.Exception.h"
#include "core/General.SQLiteDB.h"
#include "HostsDbFixture.h"

namespace {

using TagManagerTest = THostsDbTest;

// Red sits in the lowest byte and blue in the third, so Rgb(33, 150, 243) is 0xF39621.
TColor Rgb(int R, int G, int B) { return static_cast<TColor>(R | (G << 8) | (B << 16)); }

TEST(TagColors, ConvertBetweenTColorAndWebColor) {
  struct TRow {
    TColor Color;
    TBriselWebColor Web;
  } const Rows[] = {
      {0x563412, TBriselWebColor::Create(0x12, 0x34, 0x56, 255)},
      {0, TBriselWebColor::Create(0, 0, 0, 255)},
      {0xFFFFFF, TBriselWebColor::Create(255, 255, 255, 255)},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Color);
    // 0x563412 is red 0x12, green 0x34 and blue 0x56. TColor has no alpha, so the web colour gets
    // 255.
    EXPECT_EQ(TColorToWebColor(Row.Color), Row.Web);
    EXPECT_EQ(WebColorToTColor(Row.Web), Row.Color);
  }
  EXPECT_EQ(WebColorToTColor(TBriselWebColor::Create(1, 2, 3, 0)), 0x030201) << "alpha is dropped";
}

TEST_F(TagManagerTest, CreatedByNameTakesThePaletteInTurn) {
  // Eight colours, then the first again: the ninth tag is created when 8 exist, and 8 modulo 8 is
  // 0.
  const TColor Expected[] = {Rgb(33, 150, 243), Rgb(76, 175, 80),  Rgb(255, 152, 0), Rgb(156, 39, 176),
                             Rgb(0, 150, 136),  Rgb(244, 67, 54),  Rgb(121, 85, 72), Rgb(96, 125, 139),
                             Rgb(33, 150, 243)};
  for (int I = 0; I < 9; ++I) {
    SCOPED_TRACE(I);
    // Starts with the opposite of the expected result, so the call itself has to set it. The later
    // lookup of "TAG3" starts with true for the same reason.
    bool Created = false;
    TTag* Tag = TagManager().FindOrCreateByName("tag" + std::to_string(I), Created);
    EXPECT_TRUE(Created);
    EXPECT_EQ(Tag->Color, Expected[I]);
    EXPECT_EQ(Tag->SortOrder, I);
    EXPECT_GT(Tag->Id, 0);
  }
  bool Created = true;
  TTag* Same = TagManager().FindOrCreateByName("TAG3", Created);
  EXPECT_FALSE(Created) << "another letter case finds the existing tag";
  EXPECT_EQ(Same->Name, "tag3");
  EXPECT_EQ(TagManager().GetCount(), 9);
  EXPECT_EQ(TagManager().FindByName("tag"), nullptr) << "another length never matches";

  TagManager().DeleteTag(TagManager().FindByName("tag0")->Id);
  TTag* Next = TagManager().FindOrCreateByName("later", Created);
  EXPECT_EQ(Next->Color, Rgb(33, 150, 243)) << "the index is the count at that moment: 8 of 8";
}

TEST_F(TagManagerTest, AddUpdateDeletePersistAndReloadIdentically) {
  TTag* Web = TagManager().AddTag("web", Rgb(1, 2, 3), "globe", "");
  TTag* Db = TagManager().AddTag("db", Rgb(4, 5, 6), "", "disk");
  TTag* Old = TagManager().AddTag("old", Rgb(7, 8, 9), "a", "b");
  // The ids are copied so that no later step depends on the tag pointers, one of which belongs to
  // a tag about to be deleted.
  const int32_t WebId = Web->Id, DbId = Db->Id, OldId = Old->Id;
  TagManager().UpdateTag(DbId, "database", Rgb(10, 11, 12), "cyl", "");
  TagManager().DeleteTag(OldId);
  EXPECT_THROW(TagManager().AddTag("web", 0, "", ""), ESQLiteException) << "names are unique";
  EXPECT_EQ(TagManager().GetCount(), 2) << "a failed insert leaves the list unchanged";
  EXPECT_THROW(TagManager().UpdateTag(WebId, "database", 0, "", ""), ESQLiteException);
  TagManager().UpdateTag(WebId, "web", Rgb(1, 2, 3), "globe", "");  // back to what is stored

  // Its entries are compared again after Restart, so a snapshot has to keep its tags alive without
  // the manager.
  const TTagList Before = TagManager().GetSnapshot();
  ASSERT_EQ(Before.size(), 2u);
  EXPECT_EQ(*Before[0], TTag(WebId, "web", Rgb(1, 2, 3), "globe", "", 0));
  EXPECT_EQ(*Before[1], TTag(DbId, "database", Rgb(10, 11, 12), "cyl", "", 1));

  Restart();
  // A restart alone loads nothing; the list stays empty until LoadFromDB.
  EXPECT_EQ(TagManager().GetCount(), 0);
  TagManager().LoadFromDB();
  const TTagList After = TagManager().GetSnapshot();
  ASSERT_EQ(After.size(), Before.size());
  for (size_t I = 0; I < After.size(); ++I) EXPECT_EQ(*After[I], *Before[I]);
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM TAG WHERE LEAD_ICON IS NULL OR TRAIL_ICON IS NULL"), 2)
      << "empty icon names are stored as NULL";
}

TEST_F(TagManagerTest, UpdateOfAnUnknownIdRunsNoStatement) {
  TagManager().AddTag("a", 1, "", "");
  TagManager().UpdateTag(9999, "b", 2, "", "");
  EXPECT_EQ(TagManager().FindByName("b"), nullptr);
  // Even with the database gone, nothing is attempted.
  ExecSQL("DROP TABLE HOST_TAG");
  // HOST_TAG was dropped first because its rows refer to TAG. With both gone, any statement on the
  // tags would raise.
  ExecSQL("DROP TABLE TAG");
  EXPECT_NO_THROW(TagManager().UpdateTag(9999, "b", 2, "", ""));
}

TEST_F(TagManagerTest, DeleteRemovesTheTagFromEveryHost) {
  const int32_t A = TagManager().AddTag("a", 1, "", "")->Id;
  const int32_t B = TagManager().AddTag("b", 2, "", "")->Id;
  THost* H1 = HostManager().Add("192.0.2.1", "");
  THost* H2 = HostManager().Add("192.0.2.2", "");
  THost* H3 = HostManager().Add("192.0.2.3", "");
  HostManager().SaveHostTags(H1->Id, {A, B});
  // The reverse order puts A last on this host, so removal is tested at both ends of the list.
  HostManager().SaveHostTags(H2->Id, {B, A});
  HostManager().SaveHostTags(H3->Id, {B});
  TagManager().DeleteTag(A);
  EXPECT_EQ(H1->TagIds, (TIntegerList{B}));
  EXPECT_EQ(H2->TagIds, (TIntegerList{B}));
  EXPECT_EQ(H3->TagIds, (TIntegerList{B}));
  // Reads the link table itself, since correct TagIds in memory would not prove that the rows are
  // gone.
  EXPECT_EQ(HostTagRows(), (std::vector<std::pair<int32_t, int32_t>>{{H1->Id, B}, {H2->Id, B}, {H3->Id, B}}));
  EXPECT_EQ(TagManager().FindById(A), nullptr);
  EXPECT_NE(TagManager().FindById(B), nullptr);
}

}  // namespace
