// The CI entry point (.ci/run) on a copy of the checkout whose tools/test.sh only records how it
// was called: the public suites come from HOSTWATCH_TESTDATA or from ../shared/testdata beside
// the checkout and from nowhere else; without them the run fails at once and names the folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "support/ChildRun.h"
#include "support/TempHome.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& Path) {
  std::ifstream In(Path);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

class CiRunScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ProgramOnPath("bash")) GTEST_SKIP() << "bash is not installed";
    Checkout = fs::path(Home.Root()) / "work" / "checkout";
    fs::create_directories(Checkout / ".ci");
    fs::create_directories(Checkout / "tools");
    fs::copy_file(fs::path(HW_SOURCE_DIR) / ".ci" / "run", Checkout / ".ci" / "run");
    std::ofstream(Checkout / "tools" / "test.sh")
        << "echo \"tests ran with CI=$CI HOSTWATCH_TESTDATA=${HOSTWATCH_TESTDATA:-}\"\n";
    Home.Set("HOSTWATCH_TESTDATA", std::nullopt);
    Home.Set("CI", std::nullopt);
  }

  // Runs the copied script; its exit code, with its output in Output.
  int Run() {
    const std::string OutputPath = Home.Path("ci-output.txt");
    const int Code = RunChildWithOutput({"bash", (Checkout / ".ci" / "run").string()}, OutputPath);
    Output = ReadText(OutputPath);
    return Code;
  }

  TTempHome Home;
  fs::path Checkout;
  std::string Output;
};

TEST_F(CiRunScriptTest, WithoutTheSuitesTheRunFailsNamingTheFolder) {
  // Nothing beside the checkout, and no variable: no other folder of this machine stands in.
  EXPECT_NE(Run(), 0) << Output;
  EXPECT_NE(Output.find("../shared/testdata"), std::string::npos) << Output;
  EXPECT_EQ(Output.find("tests ran"), std::string::npos) << "the tests ran without their suites:\n" << Output;

  const std::string Missing = Home.Path("nowhere");
  Home.Set("HOSTWATCH_TESTDATA", Missing);
  EXPECT_NE(Run(), 0) << Output;
  EXPECT_NE(Output.find(Missing), std::string::npos) << Output;
  EXPECT_EQ(Output.find("tests ran"), std::string::npos) << Output;
}

TEST_F(CiRunScriptTest, TheSuitesComeFromTheVariableOrFromBesideTheCheckout) {
  const std::string Elsewhere = Home.Path("suites");
  fs::create_directories(Elsewhere);
  Home.Set("HOSTWATCH_TESTDATA", Elsewhere);
  EXPECT_EQ(Run(), 0) << Output;
  EXPECT_NE(Output.find("tests ran with CI=true HOSTWATCH_TESTDATA=" + Elsewhere), std::string::npos) << Output;

  Home.Set("HOSTWATCH_TESTDATA", std::nullopt);
  fs::create_directories(Checkout.parent_path() / "shared" / "testdata");
  EXPECT_EQ(Run(), 0) << Output;
  EXPECT_NE(Output.find("tests ran with CI=true HOSTWATCH_TESTDATA=\n"), std::string::npos)
      << "the tests read ../shared/testdata themselves:\n" << Output;
}

}  // namespace
