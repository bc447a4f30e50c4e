/*
 * Checks how a command line is split into tokens and matched against options declared as global
 * objects. The options keep their results between parses, so the fixture calls cmdline_shutdown
 * after each test, and a test that needs a clean second parse calls it itself.
 */
#include "ysdk/os/cmdline.h"

#include <gtest/gtest.h>
#include <string>

namespace {

cmdline_option opt_level("-level", "", true);
cmdline_option opt_port("-port", "", true);
cmdline_option opt_dedicated("-dedicated", "", true);
cmdline_option opt_window("-window", "", false);

class Cmdline : public testing::Test {
  protected:
    void TearDown() override { cmdline_shutdown(); }
    void parse(std::string text, bool skip_first = false) {
        // The parser takes a writable pointer, so the text is copied into the fixture, where it
        // also outlives the call.
        buf = text;
        cmdline_parse(buf.data(), skip_first);
    }
    std::string buf;
};

TEST_F(Cmdline, SwitchInCapitalsMatchesAndTakesNextToken) {
    parse("-LEVEL dm01 -WINDOW");
    EXPECT_TRUE(opt_level.found);
    EXPECT_STREQ(opt_level.get_string(), "dm01");
    EXPECT_TRUE(opt_window.found);
    EXPECT_FALSE(opt_port.found);
    EXPECT_EQ(opt_port.get_string(), nullptr);
}

TEST_F(Cmdline, QuotesGroupWordsIntoOneArgumentAndAreDropped) {
    parse("-level \"my  level\"\t-window");
    // The two spaces come back as one: the quoted words are separate tokens, joined again with a
    // single space.
    EXPECT_STREQ(opt_level.get_string(), "my level");
    EXPECT_TRUE(opt_window.found);
    // An empty quoted argument is no argument at all.
    cmdline_shutdown();
    parse("-level \"\" -port \"7000\"");
    EXPECT_TRUE(opt_level.found);
    EXPECT_EQ(opt_level.get_string(), nullptr);
    EXPECT_STREQ(opt_port.get_string(), "7000");
}

TEST_F(Cmdline, ArgumentStartingWithDashIsNoArgument) {
    parse("-port -dedicated");
    EXPECT_TRUE(opt_port.found);
    // The switch counts as found even though its argument is null, and get_int then gives 0.
    EXPECT_EQ(opt_port.get_string(), nullptr);
    EXPECT_EQ(opt_port.get_int(), 0);
    EXPECT_TRUE(opt_dedicated.found);
}

TEST_F(Cmdline, LastOccurrenceWinsAndLastSwitchHasNoArgument) {
    parse("-port 7000 -port 7001 -level");
    EXPECT_EQ(opt_port.get_int(), 7001);
    EXPECT_TRUE(opt_level.found);
    EXPECT_EQ(opt_level.get_string(), nullptr);
}

TEST_F(Cmdline, SkipFirstDropsProgramNameAndUnknownSwitchesAreIgnored) {
    // Here the skipped first token is the switch itself, so it is not found.
    parse("-window -bogus x", true);
    EXPECT_FALSE(opt_window.found);
    parse("prog -window -bogus x", true);
    EXPECT_TRUE(opt_window.found);
}

TEST_F(Cmdline, ShutdownClearsFoundAndArguments) {
    parse("-level a");
    cmdline_shutdown();
    EXPECT_FALSE(opt_level.found);
    EXPECT_EQ(opt_level.get_string(), nullptr);
}

TEST_F(Cmdline, TokensBeyondTableAndOverlongQuotesStayBounded) {
    std::string text;
    for (int i = 0; i < CMDLINE_MAX_TOKENS; ++i)
        text += "x ";
    text += "-window";
    parse(text);
    EXPECT_FALSE(opt_window.found); // 51st token is past the table
    std::string longarg = "-level \"" + std::string(300, 'a') + " " + std::string(300, 'b') + "\"";
    parse(longarg);
    ASSERT_NE(opt_level.get_string(), nullptr);
    // The joined text is cut at the buffer, then loses its opening quote.
    EXPECT_EQ(std::string(opt_level.get_string()).size(), size_t(CMDLINE_JOIN_SIZE - 2));
}

TEST_F(Cmdline, OptionDeclaredLaterJoinsAndLeavesTheList) {
    {
        // The option is listed only while it exists. After the block, "-local" is an unknown
        // switch, and the parse must not reach the destroyed object.
        cmdline_option local("-local", "", false);
        parse("-local");
        EXPECT_TRUE(local.found);
        cmdline_shutdown();
    }
    parse("-local -window");
    EXPECT_TRUE(opt_window.found);
}

} // namespace
