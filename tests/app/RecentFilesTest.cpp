// The recent-files list: its list rules (order, letter case, limit, removal, lowering the limit)
// as a table of steps, the menu items it keeps after its anchor (separator, numbering,
// ampersands, hints, the clicked file) and the list stored in the per-machine INI file, which
// reads back only files that still exist.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/General.MRUFiles.h"
#include "core/Core.Settings.h"
#include "platform/widgets/Widgets.Menus.h"
#include "support/HeadlessApp.h"
#include "support/TempHome.h"

namespace {

using TFiles = std::vector<std::string>;

TEST(RecentFilesListTest, KeepsTheMostRecentFirstWithinTheLimit) {
  struct TStep {
    const char* Add;     // a file to add, or null
    const char* Remove;  // a file to remove, or null
    int MaxEntries;      // a new limit, or 0 to leave it
    TFiles Want;
    const char* Why;
  };
  const TStep Steps[] = {
      {"/a/one.db", nullptr, 0, {"/a/one.db"}, "first entry"},
      {"/a/two.db", nullptr, 0, {"/a/two.db", "/a/one.db"}, "newest first"},
      {"/A/ONE.db", nullptr, 0, {"/A/ONE.db", "/a/two.db"}, "a known name in other letter case moves up, respelled"},
      {"", nullptr, 0, {"/A/ONE.db", "/a/two.db"}, "an empty name is ignored"},
      {nullptr, "/a/TWO.DB", 0, {"/A/ONE.db"}, "removal ignores letter case"},
      {nullptr, "/a/none.db", 0, {"/A/ONE.db"}, "removing an unknown name changes nothing"},
      {nullptr, nullptr, 2, {"/A/ONE.db"}, "a limit above the count drops nothing"},
      {"/b/3.db", nullptr, 0, {"/b/3.db", "/A/ONE.db"}, "up to the limit"},
      {"/b/4.db", nullptr, 0, {"/b/4.db", "/b/3.db"}, "over the limit the oldest goes"},
      {nullptr, nullptr, 1, {"/b/4.db"}, "lowering the limit keeps the most recent"},
  };
  TMRUFiles List(nullptr);
  EXPECT_EQ(List.MaxEntries(), 9);
  for (const TStep& S : Steps) {
    SCOPED_TRACE(S.Why);
    if (S.Add != nullptr) List.Add(S.Add);
    if (S.Remove != nullptr) List.Remove(S.Remove);
    if (S.MaxEntries != 0) List.SetMaxEntries(static_cast<uint8_t>(S.MaxEntries));
    EXPECT_EQ(List.Files(), S.Want);
  }
  List.SetMaxEntries(0);
  EXPECT_EQ(List.MaxEntries(), 1) << "0 is not a valid limit";

  TMRUFiles Full(nullptr);
  for (int I = 1; I <= 10; ++I) Full.Add("/f/" + std::to_string(I));
  EXPECT_EQ(Full.Files().size(), 9u);
  EXPECT_EQ(Full.Files().front(), "/f/10");
  EXPECT_EQ(Full.Files().back(), "/f/2") << "the tenth file dropped the oldest";
}

class RecentFilesMenuTest : public THeadlessAppTest {
 protected:
  void SetUp() override {
    StartApp(400, 300);
    Menu = new TMainMenu(Form);
    File = new TMenuItem(Form);
    File->SetCaption("File");
    Menu->Items().Add(File);
    for (const char* Caption : {"Import...", "-", "Exit"}) {
      auto* Item = new TMenuItem(Form);
      Item->SetCaption(Caption);
      File->Add(Item);
    }
    Anchor = File->Items(0);
  }

  // The captions after the anchor, up to the item that was there before the list.
  TFiles CaptionsAfterAnchor() const {
    TFiles Out;
    for (int32_t I = File->IndexOf(Anchor) + 1; I < File->Count() - 2; ++I) Out.push_back(File->Items(I)->Caption());
    return Out;
  }

  TMainMenu* Menu = nullptr;
  TMenuItem* File = nullptr;
  TMenuItem* Anchor = nullptr;
};

TEST_F(RecentFilesMenuTest, MirrorsTheListAfterItsAnchor) {
  auto* List = new TMRUFiles(Form);
  int Changes = 0;
  List->OnChanged = [&](TComponent*) { ++Changes; };
  List->SetMenuItem(Anchor);
  EXPECT_TRUE(CaptionsAfterAnchor().empty()) << "no separator and no item for an empty list";
  EXPECT_EQ(File->Count(), 3);

  List->Add("/data/old.db");
  List->Add("/data/R&D.db");
  EXPECT_EQ(CaptionsAfterAnchor(), (TFiles{"-", "&1 /data/R&&D.db", "&2 /data/old.db"}));
  EXPECT_EQ(File->Items(2)->Hint, "Opens /data/R&D.db");
  EXPECT_EQ(File->Items(4)->Caption(), "-") << "the menu's own items follow";
  EXPECT_EQ(File->Items(5)->Caption(), "Exit");

  List->SetFullPath(false);
  EXPECT_EQ(CaptionsAfterAnchor(), (TFiles{"-", "&1 R&&D.db", "&2 old.db"}));
  List->SetNumbered(false);
  EXPECT_EQ(CaptionsAfterAnchor(), (TFiles{"-", "R&&D.db", "old.db"}));
  List->SetHint("Import %s");
  EXPECT_EQ(File->Items(3)->Hint, "Import /data/old.db");

  // A click reports the full path, after the item's own click has returned.
  std::string Clicked;
  List->OnClick = [&](TComponent* Sender, const std::string& Name) {
    EXPECT_EQ(Sender, List);
    Clicked = Name;
    List->Remove(Name);  // frees the clicked item
  };
  File->Items(3)->Click();
  EXPECT_EQ(Clicked, "");
  App->ProcessMessages();
  EXPECT_EQ(Clicked, "/data/old.db");
  EXPECT_EQ(CaptionsAfterAnchor(), (TFiles{"-", "R&&D.db"}));

  List->Remove("/data/R&D.db");
  EXPECT_TRUE(CaptionsAfterAnchor().empty());
  EXPECT_EQ(File->Count(), 3);
  EXPECT_GT(Changes, 5);
}

TEST_F(RecentFilesMenuTest, NumbersTheFirstTenEntries) {
  auto* List = new TMRUFiles(Form);
  List->SetMaxEntries(12);
  List->SetMenuItem(Anchor);
  List->SetFullPath(false);
  for (int I = 12; I >= 1; --I) List->Add("/f/" + std::to_string(I) + ".db");
  const TFiles Captions = CaptionsAfterAnchor();
  ASSERT_EQ(Captions.size(), 13u);
  EXPECT_EQ(Captions[1], "&1 1.db");
  EXPECT_EQ(Captions[10], "&10 10.db");
  EXPECT_EQ(Captions[11], "  11.db");
  EXPECT_EQ(Captions[12], "  12.db");

  // Moving the list to another anchor takes its items along.
  auto* Other = new TMenuItem(Form);
  Other->SetCaption("Other");
  Menu->Items().Add(Other);
  auto* Sub = new TMenuItem(Form);
  Sub->SetCaption("Sub");
  Other->Add(Sub);
  List->SetMenuItem(Sub);
  EXPECT_EQ(File->Count(), 3);
  EXPECT_EQ(Other->Count(), 14);

  // A list whose anchor goes away forgets it.
  delete Other;
  EXPECT_EQ(List->MenuItem(), nullptr);
  List->Add("/f/new.db");
  EXPECT_EQ(List->Files().front(), "/f/new.db");
}

TEST(RecentFilesStoreTest, ReadsBackOnlyExistingFilesInOrder) {
  TTempHome Home;
  const std::string Ini = Home.Root() + "/local.ini";
  TFiles Files;
  for (const char* Name : {"c.db", "b.db", "a.db"}) {
    Files.push_back(Home.Root() + "/" + Name);
    std::ofstream(Files.back()) << "x";
  }
  Files.insert(Files.begin() + 1, Home.Root() + "/gone.db");
  {
    TLocalSettings Local(Ini);
    Local.SetMRUList(Files);
  }
  TLocalSettings Again(Ini);
  const TFiles Stored = Again.GetMRUList();
  EXPECT_EQ(Stored, (TFiles{Files[0], Files[2], Files[3]}));

  // Filled from the last to the first, the list keeps the stored order.
  TMRUFiles List(nullptr);
  for (auto It = Stored.rbegin(); It != Stored.rend(); ++It) List.Add(*It);
  EXPECT_EQ(List.Files(), Stored);
}

}  // namespace
