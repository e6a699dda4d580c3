// The units of the program's interface depend on each other one way only: read from their
// includes, no unit of app/ reaches back to a unit that depends on it. A unit's platform half
// (AppInstance.Linux beside AppInstance) is part of the unit. The main window, which uses nearly
// every other unit, is used by none of the units it uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// The unit a file of app/ belongs to: its name without the extension and a platform suffix.
std::string UnitOf(std::string Name) {
  if (const size_t Dot = Name.rfind('.'); Dot != std::string::npos) Name.resize(Dot);
  if (Name.ends_with(".Linux")) Name.resize(Name.size() - 6);
  return Name;
}

// Unit -> the other units of app/ whose headers it includes.
std::map<std::string, std::set<std::string>> AppUnitGraph() {
  std::map<std::string, std::set<std::string>> Uses;
  const std::regex Include(R"re(#include\s+"app/([^"]+)")re");
  for (const auto& Entry : std::filesystem::directory_iterator(std::string(HW_SOURCE_DIR) + "/app")) {
    if (!Entry.is_regular_file()) continue;
    const std::string Unit = UnitOf(Entry.path().filename().string());
    std::ifstream In(Entry.path());
    const std::string Source((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    Uses[Unit];
    for (auto It = std::sregex_iterator(Source.begin(), Source.end(), Include); It != std::sregex_iterator(); ++It)
      if (const std::string Used = UnitOf((*It)[1].str()); Used != Unit) Uses[Unit].insert(Used);
  }
  return Uses;
}

TEST(AppUnits, DependOnEachOtherOneWayOnly) {
  const auto Uses = AppUnitGraph();
  ASSERT_GT(Uses.size(), 30u) << "the scan reads the units of app/";
  ASSERT_TRUE(Uses.count("GUI.Main") != 0 && Uses.count("GUI.HostImport") != 0);
  // Depth-first; a unit met again while still on the path closes a cycle.
  std::map<std::string, int> State;  // 0 unseen, 1 on the path, 2 done
  std::vector<std::string> Path, Cycles;
  std::function<void(const std::string&)> Visit = [&](const std::string& Unit) {
    State[Unit] = 1;
    Path.push_back(Unit);
    const auto It = Uses.find(Unit);
    if (It != Uses.end())
      for (const std::string& Next : It->second) {
        if (State[Next] == 1) {
          std::string Cycle;
          for (auto P = std::find(Path.begin(), Path.end(), Next); P != Path.end(); ++P) Cycle += *P + " -> ";
          Cycles.push_back(Cycle + Next);
        } else if (State[Next] == 0) {
          Visit(Next);
        }
      }
    Path.pop_back();
    State[Unit] = 2;
  };
  for (const auto& [Unit, Used] : Uses)
    if (State[Unit] == 0) Visit(Unit);
  std::string List;
  for (const std::string& C : Cycles) List += "\n  " + C;
  EXPECT_TRUE(Cycles.empty()) << "units that reach back to a unit using them:" << List;
}

}  // namespace
