// The texts the program shows and the translation table: every caption, hint, column title and
// menu item of the main window and of the dialogs its commands open is a key of the table, and so
// is every text the program's code translates; the Language menu lists the table's languages
// and switches the language, restarting the program when the user agrees, and a switch without
// a restart translates each text from its own English; every menu item has an access key of its
// own in every language; translations that said something else than the program means; Help
// Online opens the manual through the desktop launcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/BoxAnswers.h"
#include "app/GUI.Main.h"
#include "app/Graphics.StateSwitch.h"
#include "arborline/Arborline.Core.h"
#include "core/Common.Lang.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "core/OSUtil.Linux.h"
#include "platform/desktop/Desktop.Launcher.h"
#include "platform/widgets/Widgets.ActnList.h"
#include "platform/widgets/Widgets.ComCtrls.h"
#include "platform/widgets/Widgets.Headless.h"
#include "platform/widgets/Widgets.Menus.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "resources/Resources.h"
#include "support/ChildRun.h"
#include "support/CoreSingletons.h"
#include "support/GtkWindowTest.h"
#include "support/TempHome.h"

namespace {

using HwTestSupport::TBoxAnswers;

// The English keys of the built-in table, plural suffixes ("{one}", "{0}") taken off.
std::set<std::string> EnglishKeys() {
  std::set<std::string> Keys;
  std::istringstream In{std::string(HwFindResource("LANGUAGES"))};
  std::string Line;
  bool English = false;
  while (std::getline(In, Line)) {
    if (Line.starts_with("[")) {
      English = Line == "[English]";
      continue;
    }
    const size_t Eq = English ? Line.find(" = ") : std::string::npos;
    if (Eq == std::string::npos || Line.starts_with(";")) continue;
    std::string Key = Line.substr(0, Eq);
    if (const size_t Brace = Key.rfind('{'); Brace != std::string::npos && Key.ends_with("}")) Key.resize(Brace);
    Keys.insert(Key);
  }
  return Keys;
}

// Whether the table translates Text as the program looks it up: a trailing "..." stays out of
// the key.
bool InTable(const std::set<std::string>& Keys, std::string Text) {
  if (Text.ends_with("...")) Text.resize(Text.size() - 3);
  return Keys.contains(Text);
}

// Texts a window shows that are no words of any language: the program's name, separators, blank
// captions and symbols without a letter.
bool NeedsNoTranslation(const std::string& Text) {
  return Text == "-" || Text == "Hostwatch" ||
         std::none_of(Text.begin(), Text.end(), [](char C) { return std::isalpha(static_cast<unsigned char>(C)); });
}

// Controls that show names and numbers rather than words of the interface, by component name:
// the about box's product name, version, copyright and address (its caption joins the translated
// "About" to the product name), the colour schemes' and the installed fonts' names, and the bulk
// tag dialog's summary, built from plural texts the source walk checks.
bool ShowsNames(const std::string& Name) {
  static const std::set<std::string> Names = {"fmAbout",        "lbAppName",    "lbCopyright", "lbVersion",
                                              "lbWebsite",      "cmbColorScheme", "cmbGraphFont", "lbSummary"};
  return Names.contains(Name);
}

// A caption as the table holds it: the access key marks ("&" before a letter, "&&" for an
// ampersand) are added after the translation.
std::string WithoutAccessKey(const std::string& Caption) {
  std::string Text;
  for (size_t I = 0; I < Caption.size(); ++I) {
    if (Caption[I] == '&' && I + 1 < Caption.size()) ++I;
    Text += Caption[I];
  }
  return Text;
}

// Collects the shown texts of a component and of everything it owns, each with where it was
// found. The Language menu's items are the languages' own names and stay out.
class TTextWalk {
 public:
  std::vector<std::pair<std::string, std::string>> Texts;  // where, text
  const TMenuItem* LanguageMenu = nullptr;

  void Walk(TComponent& C, const std::string& Where) {
    if (&C == LanguageMenu) return;
    const std::string Here = Where + "/" + (C.Name().empty() ? std::string("?") : C.Name());
    if (!ShowsNames(C.Name())) AddOwnTexts(C, Here);
    for (int I = 0; I < C.ComponentCount(); ++I) Walk(*C.Components(I), Here);
  }

 private:
  void AddOwnTexts(TComponent& C, const std::string& Here) {
    if (auto* A = dynamic_cast<TAction*>(&C)) {
      Add(Here + " caption", A->Caption());
      Add(Here + " hint", A->Hint());
    } else if (auto* M = dynamic_cast<TMenuItem*>(&C)) {
      if (M->Parent() != nullptr && M->Parent() == LanguageMenu) return;
      Add(Here + " menu item", M->Caption());
      Add(Here + " menu hint", M->Hint);
    } else if (auto* Tree = dynamic_cast<TBaseVirtualTree*>(&C)) {
      for (int32_t I = 0; I < Tree->Header().Columns().Count(); ++I)
        Add(Here + " column", Tree->Header().Columns().GetItem(I)->Text());
    } else if (auto* Combo = dynamic_cast<TComboBox*>(&C)) {
      for (int32_t I = 0; I < Combo->Items().Count(); ++I) Add(Here + " combo item", Combo->Items()[I]);
    } else if (auto* Switch = dynamic_cast<TStateSwitch*>(&C)) {
      for (int32_t I = 0; I < Switch->Items().Count(); ++I) Add(Here + " switch item", Switch->Items()[I]);
    }
    if (auto* Control = dynamic_cast<TControl*>(&C)) {
      // An edit's text is the user's; a combo box's is one of its items.
      if (dynamic_cast<TEdit*>(&C) == nullptr && dynamic_cast<TComboBox*>(&C) == nullptr)
        Add(Here + " caption", Control->Caption());
      Add(Here + " hint", Control->Hint);
      if (auto* Edit = dynamic_cast<TEdit*>(&C)) Add(Here + " text hint", Edit->TextHint());
    }
  }
  void Add(const std::string& Where, const std::string& Text) {
    if (!NeedsNoTranslation(Text)) Texts.emplace_back(Where, WithoutAccessKey(Text));
  }
};

void AppendUtf8(std::string& Out, char32_t C) {
  if (C < 0x80) {
    Out += static_cast<char>(C);
  } else if (C < 0x800) {
    Out += static_cast<char>(0xC0 | (C >> 6));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    Out += static_cast<char>(0xE0 | (C >> 12));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (C >> 18));
    Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  }
}

// Every source file of the program's interface and engine (app/ and core/), by its path under
// the source folder, with its text.
std::vector<std::pair<std::string, std::string>> ProgramSources() {
  std::vector<std::pair<std::string, std::string>> Sources;
  for (const char* Folder : {"app", "core"})
    for (const auto& Entry : std::filesystem::directory_iterator(std::string(HW_SOURCE_DIR) + "/" + Folder)) {
      const std::string Extension = Entry.path().extension().string();
      if (!Entry.is_regular_file() || (Extension != ".cpp" && Extension != ".h")) continue;
      std::ifstream In(Entry.path());
      Sources.emplace_back(std::string(Folder) + "/" + Entry.path().filename().string(),
                           std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>()));
    }
  std::sort(Sources.begin(), Sources.end());
  return Sources;
}

// The English literals the program's code hands to the translation: T("..."), GetItemName("..."),
// TranslatedText(component, slot, "..."), the captions and hints of the action makers, and the
// plural form of Plural and PluralFmt (the key; the singular is only English), adjacent literals
// joined.
std::vector<std::pair<std::string, std::string>> TranslatedLiterals() {
  std::vector<std::pair<std::string, std::string>> Found;
  const std::string Literal = R"("(?:[^"\\]|\\.)*")";
  const std::string Joined = "((?:" + Literal + R"(\s*)+))";
  const std::regex Call(R"(\b(T|GetItemName|Make|Plural|PluralFmt)\(\s*)" + Joined + R"((?:,\s*)" + Joined + ")?");
  const std::regex Kept(R"(\bTranslatedText\([^,;]+,\s*TTextSlot::\w+,\s*)" + Joined);
  const std::regex Piece(Literal);
  auto Unquote = [&Piece](const std::string& Pieces) {
    std::string Text;
    for (auto It = std::sregex_iterator(Pieces.begin(), Pieces.end(), Piece); It != std::sregex_iterator(); ++It) {
      const std::string P = It->str();
      for (size_t I = 1; I + 1 < P.size(); ++I) {
        if (P[I] == '\\' && I + 2 < P.size()) {
          const char E = P[++I];
          if (E == 'u' || E == 'U') {
            // A universal character name: the code point as UTF-8.
            const size_t Digits = E == 'u' ? 4 : 8;
            AppendUtf8(Text, static_cast<char32_t>(std::stoul(P.substr(I + 1, Digits), nullptr, 16)));
            I += Digits;
          } else {
            Text += E == 'n' ? '\n' : E;
          }
        } else {
          Text += P[I];
        }
      }
    }
    return Text;
  };
  for (const auto& [Unit, Source] : ProgramSources()) {
    for (auto It = std::sregex_iterator(Source.begin(), Source.end(), Call); It != std::sregex_iterator(); ++It) {
      const bool Plural = (*It)[1].str().starts_with("Plural");
      if (!Plural) Found.emplace_back(Unit, Unquote((*It)[2].str()));
      if ((*It)[3].matched) Found.emplace_back(Unit, Unquote((*It)[3].str()));
    }
    for (auto It = std::sregex_iterator(Source.begin(), Source.end(), Kept); It != std::sregex_iterator(); ++It)
      Found.emplace_back(Unit, Unquote((*It)[1].str()));
  }
  return Found;
}

// The program translates its texts through one shortcut, T (core/Common.Lang), so the scan above
// finds them all: no file defines another, and none hands a literal to the service by itself.
TEST(TranslatedTexts, OneShortcutTranslatesEveryText) {
  const std::regex Definition(R"(std::string\s+T\s*\([^)]*\)\s*\{)");
  const std::regex Direct(R"(GetItemName\(\s*")");
  std::vector<std::string> Found;
  size_t Files = 0;
  for (const auto& [Unit, Source] : ProgramSources()) {
    ++Files;
    if (Unit.starts_with("core/Common.Lang.")) continue;
    if (std::regex_search(Source, Definition)) Found.push_back(Unit + ": defines T");
    if (std::regex_search(Source, Direct)) Found.push_back(Unit + ": hands a literal to GetItemName");
  }
  EXPECT_GT(Files, 100u) << "the scan reads every file of app/ and core/";
  std::string List;
  for (const std::string& F : Found) List += "\n  " + F;
  EXPECT_TRUE(Found.empty()) << List;
}

// What the desktop was asked to open or start.
class TRecordingLauncher : public TDesktopLauncher {
 public:
  explicit TRecordingLauncher(std::shared_ptr<std::vector<std::string>> Opened) : FOpened(std::move(Opened)) {}
  bool PlaySoundFile(const std::string&) override { return true; }
  bool OpenUri(const std::string& Uri) override {
    FOpened->push_back(Uri);
    return true;
  }
  bool Spawn(const std::string&, const std::vector<std::string>&, std::string& Error) override {
    Error = "nothing is started in this test";
    return false;
  }

 private:
  std::shared_ptr<std::vector<std::string>> FOpened;
};

class TranslationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Lang().SetCurrLang("English");
    Host = HostManager().Add("127.0.0.1", "web")->Id;
    StartWindow();
  }
  void StartWindow() {
    App = std::make_unique<TApplication>();
    App->Initialize(std::make_unique<THeadlessBackend>());
    CreateMainWindow(*App);
    fmMain->ShowForm();
  }
  void TearDown() override {
    App.reset();
    HostManager().StopPinging();
    FreeCoreSingletons();
    Lang().SetCurrLang("English");
  }

  void SelectHost() {
    auto& Tree = fmMain->HostTree();
    Tree.ClearSelection();
    PVirtualNode N = Tree.GetFirst();
    Tree.AddToSelection(N);
    Tree.SetFocusedNode(N);
  }

  // Runs Action and walks the dialog it opens, closing it with Cancel; false when none opened.
  bool WalkDialogOf(TAction& Action, TTextWalk& Walk) {
    bool Opened = false;
    App->AddModalHandler(this, [&] {
      if (Opened || !App->InModal()) return;
      Opened = true;
      TCustomForm* Dialog = App->ModalForms().back();
      App->QueueAsyncCall(this, [&Walk, Dialog] {
        Walk.Walk(*Dialog, "dialog " + Dialog->Caption());
        Dialog->ModalResult = mrCancel;
      });
    });
    Action.Update();
    Action.Execute();
    App->RemoveModalHandlers(this);
    return Opened;
  }

  TTempHome Home;
  std::unique_ptr<TApplication> App;
  int32_t Host = 0;
};

// In English every text a window shows is a key of the table; in German none of them is an
// English text the table translates (a text left untranslated where it is shown).
TEST_F(TranslationTest, EveryTextTheProgramShowsIsInTheTable) {
  const std::set<std::string> Keys = EnglishKeys();
  ASSERT_GT(Keys.size(), 300u);
  for (const char* Language : {"English", "German"}) {
    SCOPED_TRACE(Language);
    if (fmMain != nullptr) {
      fmMain->Close();
      App.reset();
      Lang().SetCurrLang(Language);
      StartWindow();
    }
    TBoxAnswers Boxes;
    TTextWalk Walk;
    Walk.LanguageMenu = &fmMain->LanguageMenu();
    Walk.Walk(*fmMain, "main window");
    ASSERT_GT(fmMain->LanguageMenu().Count(), 0) << "the walk leaves out the languages";
    EXPECT_EQ(fmMain->LanguageMenu().Caption(), "Language") << "the way back to a language one reads";

    // The dialogs of the main window's commands, a host selected for those that need one.
    SelectHost();
    struct TCase {
      const char* Name;
      TAction& Action;
    } Dialogs[] = {
        {"add host", fmMain->AddHostAction()},        {"edit host", fmMain->HostEditAction()},
        {"duplicate", fmMain->HostDuplicateAction()}, {"tags", fmMain->HostTagsAction()},
        {"settings", fmMain->SettingsAction()},       {"about", fmMain->AboutAction()},
    };
    for (TCase& D : Dialogs) {
      SCOPED_TRACE(D.Name);
      const size_t Before = Walk.Texts.size();
      EXPECT_TRUE(WalkDialogOf(D.Action, Walk)) << "no dialog opened";
      EXPECT_GT(Walk.Texts.size(), Before) << "the dialog shows no text";
    }
    // The legend is modeless: it stays among the application's forms.
    fmMain->LegendAction().Execute();
    for (int32_t I = 0; I < App->Screen().FormCount(); ++I)
      if (App->Screen().Forms(I) != fmMain) Walk.Walk(*App->Screen().Forms(I), "form " + App->Screen().Forms(I)->Caption());

    std::vector<std::string> Missing;
    for (const auto& [Where, Text] : Walk.Texts)
      if (Lang().GetIsEnglish() ? !InTable(Keys, Text) : Lang().GetItemName(Text) != Text)
        Missing.push_back(Where + ": \"" + Text + "\"");
    std::sort(Missing.begin(), Missing.end());
    Missing.erase(std::unique(Missing.begin(), Missing.end()), Missing.end());
    std::string List;
    for (const std::string& M : Missing) List += "\n  " + M;
    EXPECT_TRUE(Missing.empty()) << (Lang().GetIsEnglish() ? "texts missing from the table:" : "texts shown untranslated:")
                                 << List;
  }
}

// The messages: every text the code translates where it builds it is a key of the table.
TEST(TranslatedTexts, EveryTextTheCodeTranslatesIsInTheTable) {
  const std::set<std::string> Keys = EnglishKeys();
  const auto Literals = TranslatedLiterals();
  EXPECT_GT(Literals.size(), 200u) << "the source walk finds the translated texts";
  std::vector<std::string> Missing;
  for (const auto& [Unit, Text] : Literals)
    if (!Text.empty() && !InTable(Keys, Text)) Missing.push_back(Unit + ": \"" + Text + "\"");
  std::sort(Missing.begin(), Missing.end());
  Missing.erase(std::unique(Missing.begin(), Missing.end()), Missing.end());
  std::string List;
  for (const std::string& M : Missing) List += "\n  " + M;
  EXPECT_TRUE(Missing.empty()) << "texts missing from the table:" << List;
}

}  // namespace

namespace {

// The Language menu lists the table's languages by their own names, the current one checked.
// Choosing the checked one does nothing; another one becomes the language and is stored for the
// next start, and the program restarts when the question is answered Yes, or goes on with the
// new language checked when it is answered No.
TEST_F(TranslationTest, TheLanguageMenuSwitchesTheLanguageAndRestartsWhenAsked) {
  auto& OS = dynamic_cast<TPlatformOSUtil&>(GOSUtil());
  int Restarts = 0;
  OS.OnRestartShutdown = [&Restarts] { ++Restarts; };
  auto Names = [] {
    std::vector<std::string> Shown;
    std::string Checked;
    for (int32_t I = 0; I < fmMain->LanguageMenu().Count(); ++I) {
      const TMenuItem& Item = *fmMain->LanguageMenu().Items(I);
      EXPECT_TRUE(Item.RadioItem());
      Shown.push_back(Item.Caption());
      if (Item.Checked()) Checked += Item.Caption();
    }
    return std::pair{Shown, Checked};
  };
  auto Click = [](const std::string& Name) {
    for (int32_t I = 0; I < fmMain->LanguageMenu().Count(); ++I)
      if (fmMain->LanguageMenu().Items(I)->Caption() == Name) {
        fmMain->LanguageMenu().Items(I)->Click();
        return;
      }
  };
  std::vector<std::string> All;
  Lang().GetLanguages(All);
  ASSERT_EQ(All.size(), 33u);
  EXPECT_EQ(Names().first, All);
  EXPECT_EQ(Names().second, "English");

  struct TCase {
    const char* Name;
    const char* Choice;
    int32_t Button;  // 0 Yes, 1 No
    size_t Boxes;
    int Restarts;
    const char* After;
  } Cases[] = {
      {"the checked language", "English", 0, 0, 0, "English"},
      {"another one, No", "German", 1, 1, 0, "German"},
      {"German again", "German", 0, 0, 0, "German"},
      {"another one, Yes", "French", 0, 1, 1, "French"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Restarts = 0;
    TBoxAnswers Boxes([&C](const TBoxSpec&) { return C.Button; });
    Click(C.Choice);
    EXPECT_EQ(Boxes.Shown.size(), C.Boxes);
    EXPECT_EQ(Restarts, C.Restarts);
    EXPECT_EQ(Lang().CurrLang(), C.After);
    EXPECT_EQ(LocalSettings().GetString("General", "Language", "none"),
              std::string(C.After) == "English" ? "none" : C.After)
        << "stored for the next start";
    if (C.Boxes == 1) {
      // The question is asked in the language just chosen.
      EXPECT_NE(Boxes.Shown[0].find(Lang().GetItemName("Your changes will take effect after a restart. Restart now?")),
                std::string::npos)
          << Boxes.Shown[0];
    }
    if (C.Restarts == 0) {
      EXPECT_EQ(Names().second, C.After) << "the menu checks the language in force";
    }
    // The menu and its names read the same in every language.
    EXPECT_EQ(Names().first, All);
  }
  EXPECT_EQ(fmMain->LanguageMenu().Caption(), "Language");
  OS.OnRestartShutdown = nullptr;
}

// A language chosen without restarting reaches the main window at its next showing: every
// caption, hint, column title and switch item is in the new language, also when the window was
// in a language other than English before; the language names stay as they are.
TEST_F(TranslationTest, TheWindowTakesTheNewLanguageAtItsNextShowing) {
  const std::set<std::string> Keys = EnglishKeys();
  std::vector<std::string> Names;
  for (int32_t I = 0; I < fmMain->LanguageMenu().Count(); ++I) Names.push_back(fmMain->LanguageMenu().Items(I)->Caption());
  struct TCase {
    const char* Language;
    const char* File;   // the File menu's caption
    const char* Large;  // the tile size switch's third item
  } Cases[] = {
      {"German", "Datei", "Groß"}, {"French", "Fichier", "Grande"}, {"English", "File", "Large"}};
  std::string Former = "English";
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Language);
    TBoxAnswers No;
    for (int32_t I = 0; I < fmMain->LanguageMenu().Count(); ++I)
      if (fmMain->LanguageMenu().Items(I)->Caption() == C.Language) {
        fmMain->LanguageMenu().Items(I)->Click();
        break;
      }
    ASSERT_EQ(Lang().CurrLang(), C.Language);
    const std::string Add = fmMain->MainMenu().Items().Items(0)->Items(0)->Caption();
    EXPECT_EQ(Lang().EnglishOf(Add, Former), "Add Host...") << "the window keeps its language until it shows again";
    fmMain->HideForm();
    fmMain->ShowForm();
    EXPECT_EQ(fmMain->MainMenu().Items().Items(0)->Caption(), C.File);
    EXPECT_EQ(fmMain->MainMenu().Items().Items(0)->Items(0)->Caption(), Lang().GetItemName("Add Host..."))
        << "the item's own caption, not its action's";
    EXPECT_EQ(fmMain->TileSizeSwitch().Items()[2], C.Large);
    EXPECT_EQ(fmMain->HostTree().Header().Columns().GetItem(1)->Text(), Lang().GetItemName("Address"));
    TTextWalk Walk;
    Walk.LanguageMenu = &fmMain->LanguageMenu();
    Walk.Walk(*fmMain, "main window");
    std::string Left;
    for (const auto& [Where, Text] : Walk.Texts) {
      // Left in English, or left in the language before.
      const std::string Before = Lang().EnglishOf(Text, Former);
      if ((Lang().GetIsEnglish() ? !InTable(Keys, Text) : Lang().GetItemName(Text) != Text) ||
          Lang().GetItemName(Before) != Text)
        Left += "\n  " + Where + ": \"" + Text + "\"";
    }
    EXPECT_TRUE(Left.empty()) << "not in the new language:" << Left;
    std::vector<std::string> Shown;
    for (int32_t I = 0; I < fmMain->LanguageMenu().Count(); ++I) Shown.push_back(fmMain->LanguageMenu().Items(I)->Caption());
    EXPECT_EQ(Shown, Names);
    EXPECT_EQ(fmMain->LanguageMenu().Caption(), "Language");
    Former = C.Language;
  }
}

// A live switch between two languages translates every text from the English it was built
// from, also where the former language shows two English texts alike: Spanish "Ruta" is both
// "Path" and "Route", Korean "1시간" and Polish "1 godz." both "1 hour" and "1h".
TEST_F(TranslationTest, ALiveSwitchTranslatesEachTextFromItsOwnEnglish) {
  struct TCase {
    const char* From;
    const char* To;
  } Cases[] = {{"Spanish", "German"}, {"Korean", "German"}, {"Polish", "English"}, {"Japanese", "French"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.From) + " to " + C.To);
    App.reset();
    Lang().SetCurrLang(C.From);
    StartWindow();
    TBoxAnswers No;
    for (int32_t I = 0; I < fmMain->LanguageMenu().Count(); ++I)
      if (fmMain->LanguageMenu().Items(I)->Caption() == C.To) fmMain->LanguageMenu().Items(I)->Click();
    ASSERT_EQ(Lang().CurrLang(), C.To);
    fmMain->HideForm();
    fmMain->ShowForm();
    EXPECT_EQ(fmMain->ViewRouteAction().Caption(), Lang().GetItemName("Route"));
    TStateSwitch& Range = fmMain->DetailPanel().TimeRangeSwitch();
    ASSERT_EQ(Range.Items().Count(), 5);
    const char* RangeNames[] = {"5m", "30m", "1h", "24h", "7d"};
    for (int32_t I = 0; I < 5; ++I) EXPECT_EQ(Range.Items()[I], Lang().GetItemName(RangeNames[I]));
    const TMenuItem& File = *fmMain->MainMenu().Items().Items(0);
    std::vector<std::string> Captions;
    for (int32_t I = 0; I < File.Count(); ++I) Captions.push_back(File.Items(I)->Caption());
    EXPECT_NE(std::find(Captions.begin(), Captions.end(), Lang().GetItemName("Settings...")), Captions.end());
    EXPECT_EQ(fmMain->HostTree().Header().Columns().GetItem(1)->Text(), Lang().GetItemName("Address"));
  }
}

// In every language, every item of every menu of the main window (menu bar, host menu, tray
// menu, tag filter menu) shows an access key, and no two items of one menu share one: captions
// the table gives without a mark get a key chosen among their siblings, and captions written
// without letters that make keys (Chinese, Japanese, Korean, Thai) get a letter after them.
TEST_F(TranslationTest, EveryMenuItemHasItsOwnAccessKeyInEveryLanguage) {
  std::vector<std::string> Languages;
  Lang().GetLanguages(Languages);
  ASSERT_EQ(Languages.size(), 33u);
  // The key an access-key caption marks, folded to lower case (as GTK matches it), or "".
  const auto KeyOf = [](const std::string& Shown) -> std::string {
    for (size_t I = 0; I + 1 < Shown.size(); ++I) {
      if (Shown[I] != '&') continue;
      if (Shown[I + 1] == '&') {
        ++I;
        continue;
      }
      const auto Lead = static_cast<unsigned char>(Shown[I + 1]);
      const size_t Length = Lead >= 0xF0 ? 4 : Lead >= 0xE0 ? 3 : Lead >= 0xC0 ? 2 : 1;
      gchar* Folded = g_utf8_casefold(Shown.c_str() + I + 1, static_cast<gssize>(Length));
      std::string Key = Folded;
      g_free(Folded);
      return Key;
    }
    return "";
  };
  for (const std::string& Language : Languages) {
    SCOPED_TRACE(Language);
    App.reset();
    Lang().SetCurrLang(Language);
    StartWindow();
    std::string Faults;
    std::function<void(const TMenuItem&, const std::string&)> Check = [&](const TMenuItem& Menu, const std::string& Where) {
      std::map<std::string, std::string> Keys;
      for (int32_t I = 0; I < Menu.Count(); ++I) {
        const TMenuItem& Item = *Menu.Items(I);
        if (Item.IsLine()) continue;
        const std::string Shown = AccessKeyCaption(Item);
        const std::string Key = KeyOf(Shown);
        if (Key.empty()) Faults += "\n  " + Where + ": \"" + Shown + "\" has no access key";
        else if (Keys.contains(Key)) Faults += "\n  " + Where + ": \"" + Shown + "\" shares its key with \"" + Keys[Key] + "\"";
        else Keys[Key] = Shown;
        // The languages outnumber the letters; they are listed by their own names.
        if (Item.Count() > 0 && &Item != &fmMain->LanguageMenu()) Check(Item, Where + "/" + Item.Caption());
      }
    };
    for (int I = 0; I < fmMain->ComponentCount(); ++I)
      if (auto* Menu = dynamic_cast<TMenu*>(fmMain->Components(I))) Check(Menu->Items(), Menu->Name());
    EXPECT_TRUE(Faults.empty()) << Faults;
  }
}

// Help Online (F1) opens the online manual in the desktop's browser; nothing is contacted.
TEST_F(TranslationTest, HelpOnlineOpensTheManualThroughTheDesktop) {
  auto& OS = dynamic_cast<TPlatformOSUtil&>(GOSUtil());
  auto Opened = std::make_shared<std::vector<std::string>>();
  std::unique_ptr<TDesktopLauncher> Old = OS.ReplaceLauncher(std::make_unique<TRecordingLauncher>(Opened));
  EXPECT_EQ(fmMain->HelpOnlineAction().ShortCut(), static_cast<TShortCut>(VK_F1));
  fmMain->HelpOnlineAction().Execute();
  OS.ReplaceLauncher(std::move(Old));
  ASSERT_EQ(Opened->size(), 1u);
  EXPECT_TRUE((*Opened)[0].starts_with("https://")) << (*Opened)[0];
  EXPECT_NE((*Opened)[0].find("help"), std::string::npos) << (*Opened)[0];
}

}  // namespace

namespace {

// The program started in German on a real X server: the language comes from the per-machine
// settings, as after a restart, and every caption, hint, column title and menu item reads in
// German. F1 pressed through the X server opens the online manual. The screenshot is kept in the
// temporary folder for people to look at.
class GermanWindowTest : public TGtkWindowTest {
 protected:
  void TearDown() override {
    TGtkWindowTest::TearDown();
    FreeCoreSingletons();
    Lang().SetCurrLang("English");
  }
  TTempHome Home;
};

TEST_F(GermanWindowTest, EveryTextReadsInGermanAndF1OpensTheManual) {
  if (!App) return;
  LocalSettings().SetString("General", "Language", "German");
  Settings();
  ASSERT_EQ(Lang().CurrLang(), "German");
  HostManager().Add("127.0.0.1", "web");
  HostManager().Add("127.0.0.2", "");
  const TMainWindow Window = CreateMainWindow(*App);
  Window.Form->ShowForm();
  Settle();

  TTextWalk Walk;
  Walk.LanguageMenu = &fmMain->LanguageMenu();
  Walk.Walk(*fmMain, "main window");
  ASSERT_GT(Walk.Texts.size(), 50u);
  std::string English;
  for (const auto& [Where, Text] : Walk.Texts)
    if (Lang().GetItemName(Text) != Text) English += "\n  " + Where + ": \"" + Text + "\"";
  EXPECT_TRUE(English.empty()) << "shown in English:" << English;
  EXPECT_EQ(fmMain->MainMenu().Items().Items(0)->Caption(), "Datei");
  EXPECT_EQ(fmMain->LanguageMenu().Caption(), "Language") << "the way back to a language one reads";
  Screenshot("hostwatch-german-table.png");

  auto& OS = dynamic_cast<TPlatformOSUtil&>(GOSUtil());
  auto Opened = std::make_shared<std::vector<std::string>>();
  std::unique_ptr<TDesktopLauncher> Old = OS.ReplaceLauncher(std::make_unique<TRecordingLauncher>(Opened));
  if (ProgramOnPath("xdotool")) {
    fmMain->HostTree().SetFocus();
    Settle();
    const auto Keys = [](const std::string& Keys) {
      return RunChild({"sh", "-c", "xdotool search --sync --onlyvisible --name '^Hostwatch$' windowfocus --sync key " + Keys});
    };
    // The menu bar reads German in GTK too: Alt+D drops "Datei".
    const auto OpenMenuLabel = []() -> std::string {
      GtkWidget* Grab = gtk_grab_get_current();
      if (Grab == nullptr || !GTK_IS_MENU(Grab)) return "";
      GtkWidget* Item = gtk_menu_get_attach_widget(GTK_MENU(Grab));
      const char* Label = Item != nullptr && GTK_IS_MENU_ITEM(Item) ? gtk_menu_item_get_label(GTK_MENU_ITEM(Item)) : nullptr;
      return Label != nullptr ? Label : "";
    };
    EXPECT_EQ(Keys("alt+d"), 0);
    EXPECT_TRUE(PumpUntil([&] { return !OpenMenuLabel().empty(); })) << "no menu opened";
    EXPECT_EQ(OpenMenuLabel(), "_Datei");
    Screenshot("hostwatch-german-menu.png");
    EXPECT_EQ(RunChild({"xdotool", "key", "Escape"}), 0);
    EXPECT_TRUE(PumpUntil([&] { return OpenMenuLabel().empty(); }));
    EXPECT_EQ(Keys("ctrl+2"), 0);
    EXPECT_TRUE(PumpUntil([] { return fmMain->CurrentView() == 1; })) << "Ctrl+2 shows the tiles";
    Settle();
    Screenshot("hostwatch-german-tiles.png");
    EXPECT_EQ(Keys("F1"), 0);
    EXPECT_TRUE(PumpUntil([&Opened] { return !Opened->empty(); })) << "F1 opened nothing";
  }
  OS.ReplaceLauncher(std::move(Old));
  Window.Quit();
  EXPECT_TRUE(PumpUntil([] { return fmMain == nullptr; }));
}

}  // namespace

namespace {

// The built-in table: language, English key (plural suffix kept), translation.
std::map<std::string, std::map<std::string, std::string>> TableTexts() {
  std::map<std::string, std::map<std::string, std::string>> Table;
  std::istringstream In{std::string(HwFindResource("LANGUAGES"))};
  std::string Line, Section;
  while (std::getline(In, Line)) {
    if (Line.starts_with("[") && Line.ends_with("]")) {
      Section = Line.substr(1, Line.size() - 2);
      continue;
    }
    const size_t Eq = Line.find(" = ");
    if (Eq != std::string::npos && !Line.starts_with(";")) Table[Section][Line.substr(0, Eq)] = Line.substr(Eq + 3);
  }
  return Table;
}

// Texts whose translation said something else than the program means.
TEST(TranslationTable, TextsSayWhatTheProgramMeans) {
  const auto Table = TableTexts();
  struct TRow {
    const char* Language;
    const char* Key;
    const char* Text;
    const char* Why;
  } Rows[] = {
      {"Polish", "Unresolved", "Nierozwiązana nazwa", "a name that did not resolve, not an unsolved problem"},
      {"Turkish", "Jitter", "Jitter", "the networking term, not a physical vibration"},
      {"Turkish", "Loss: %s    Jitter: %s", "Kayıp: %s    Jitter: %s", "the same term in the tiles"},
      {"Japanese", "Test host", "テスト用ホスト", "a made-up host name, not the host to be tested"},
      {"Greek", "Alerts", "Συναγερμοί", "not the desktop's notifications"},
      {"Greek", "Alerts on", "Συναγερμοί ενεργοί", "the status line names the alerts alike"},
      {"Greek", "Add %1:s to %0:d hosts{one}", "Προσθέστε %1:s σε %0:d υπολογιστή",
       "a verb takes the tags as its object in every count"},
      {"Greek", "Add %1:s to %0:d hosts", "Προσθέστε %1:s σε %0:d υπολογιστές", "the same, plural"},
      {"Greek", "Add Host", "Προσθήκη υπολογιστή", "the short word desktop software uses for a host"},
      {"Greek", "Hostname", "Όνομα υπολογιστή", "the same word in every text"},
      {"Greek", "Remove %1:s from %0:d hosts", "Καταργήστε %1:s από %0:d υπολογιστές", "the same, removing"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(std::string(Row.Language) + " \"" + Row.Key + "\": " + Row.Why);
    ASSERT_TRUE(Table.at(Row.Language).contains(Row.Key));
    EXPECT_EQ(Table.at(Row.Language).at(Row.Key), Row.Text);
  }
}

// The text that sends the user to the alert settings names the page and the dialog as the
// program shows them in that language.
TEST(TranslationTable, TheWayToTheAlertSettingsNamesItsPage) {
  const auto Table = TableTexts();
  const std::string Key =
      "The imported configuration names another alert program than before. Running it has been switched off: check "
      "it in the alert settings before switching it on again.";
  for (const char* Language : {"Japanese", "Dutch", "Swedish", "Danish", "Greek", "Portuguese"}) {
    SCOPED_TRACE(Language);
    const auto& Texts = Table.at(Language);
    const std::string& Text = Texts.at(Key);
    EXPECT_NE(Text.find(Texts.at("Alerts")), std::string::npos) << Text;
    EXPECT_NE(Text.find(Texts.at("Settings")), std::string::npos) << Text;
  }
}

// Portuguese reads Brazilian throughout: none of the words only Portugal uses.
TEST(TranslationTable, PortugueseIsBrazilianThroughout) {
  const auto Table = TableTexts();
  const char* European[] = {"icheiro", "definições", "aceder", "aplicação", "início de sessão", "ntroduza",
                            "monitoriz", "ecrã", "utilizador", "registo", "transferir", "A sua ", "a voltar a"};
  for (const auto& [Key, Text] : Table.at("Portuguese"))
    for (const char* Word : European) EXPECT_EQ(Text.find(Word), std::string::npos) << Key << " = " << Text;
}

}  // namespace
