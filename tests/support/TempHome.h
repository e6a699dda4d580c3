// TTempHome: a temporary folder that stands in for the user's home and config folders while a
// test runs. Sets HOME and XDG_CONFIG_HOME (and clears nothing else); restores the previous
// values and removes the folder when it goes out of scope.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class TTempHome {
 public:
  TTempHome() {
    std::string Template = (std::filesystem::temp_directory_path() / "hwtest-XXXXXX").string();
    if (::mkdtemp(Template.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FRoot = Template;
    std::filesystem::create_directories(Home());
    Set("HOME", Home());
    Set("XDG_CONFIG_HOME", Config());
  }
  ~TTempHome() {
    for (auto It = FSaved.rbegin(); It != FSaved.rend(); ++It) {
      if (It->second)
        ::setenv(It->first.c_str(), It->second->c_str(), 1);
      else
        ::unsetenv(It->first.c_str());
    }
    std::error_code Ec;
    std::filesystem::remove_all(FRoot, Ec);
  }
  TTempHome(const TTempHome&) = delete;
  TTempHome& operator=(const TTempHome&) = delete;

  // Sets (or with nullopt unsets) an environment variable until the end of the test.
  void Set(const std::string& Name, const std::optional<std::string>& Value) {
    bool Known = false;
    for (const auto& S : FSaved) Known = Known || S.first == Name;
    if (!Known) {
      const char* Old = std::getenv(Name.c_str());
      FSaved.emplace_back(Name, Old ? std::optional<std::string>(Old) : std::nullopt);
    }
    if (Value)
      ::setenv(Name.c_str(), Value->c_str(), 1);
    else
      ::unsetenv(Name.c_str());
  }

  std::string Root() const { return FRoot.string(); }
  std::string Home() const { return (FRoot / "home").string(); }
  std::string Config() const { return (FRoot / "config").string(); }
  std::string DataFolder() const { return Config() + "/Quentara/Hostwatch"; }
  std::string Path(const std::string& Name) const { return (FRoot / Name).string(); }

 private:
  std::filesystem::path FRoot;
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};
