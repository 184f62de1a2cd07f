// The version is written once, in CMakeLists.txt, and the program prints it;
// the manual's title line and the README's example run show it as text, so
// this test holds them to what the program prints.
#include <string>

#include <gtest/gtest.h>

#include "support/scratch.h"

namespace {

const std::string SOURCES = ZMK_SOURCE_DIR;

TEST(Version, TheManualAndTheReadmeShowTheVersionTheProgramPrints)
{
    std::string scratch = make_scratch_dir();
    RunResult run = run_program(scratch, {"--version"});
    remove_tree(scratch);
    const std::string banner = run.output.substr(0, run.output.find('\n'));
    const std::string opening = "ZEMRAK Expand Utility  Version ";
    ASSERT_EQ(banner.rfind(opening, 0), 0u) << run.output;
    const std::string version = banner.substr(opening.size());
    ASSERT_FALSE(version.empty());

    std::string manual = read_file(SOURCES + "/man/zmkxpand.1");
    std::string title = manual.substr(0, manual.find('\n'));
    EXPECT_EQ(title.rfind(".TH ZMKXPAND 1 ", 0), 0u) << title;
    EXPECT_NE(title.find("\"zmkxpand " + version + "\""), std::string::npos) << title;

    std::string readme = read_file(SOURCES + "/README.md");
    EXPECT_NE(readme.find("\n" + banner + "\n"), std::string::npos) << "README.md lacks the line " << banner;
}

}  // namespace
