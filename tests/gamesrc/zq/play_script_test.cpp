// The play script reader: every kind of line is taken, and a bad line is
// refused with its number and what is wrong, leaving nothing to run.
#include "gamesrc/zq/play_script.h"
#include "tests/support/zq_probes.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Passes the length along with the data, so a zero byte inside the text reaches the reader instead
// of ending the script. A caller that only wants the verdict can leave error out.
bool parse(const std::string &text, std::string *error = nullptr) {
    std::string ignored;
    return play_script_parse(text.data(), text.size(), error ? error : &ignored);
}

class PlayScript : public testing::Test {
  protected:
    // The loaded script outlives the parse call, so it is dropped after each test, even a failed
    // one, and cannot leak into the next.
    void TearDown() override { play_script_reset(); }
};

// The literals join into one script that also mixes CRLF and LF endings, blank lines, spaces
// around a step and a last line with no newline. One refused line fails the whole parse, and the
// printed error tells which.
TEST_F(PlayScript, TakesEveryKindOfLine) {
    const std::string script = "# a comment line\r\n"
                               "\r\n"
                               "wait 3\r\n"
                               "wait 1.5s\n"
                               "  press Spacebar   \n"
                               "release pad 8\n"
                               "tap Up Arrow # the key name runs to the comment\n"
                               "type connect 127.0.0.1:7756  \"pass word\"\n"
                               "mouse down right\nmouse up middle\nmouse click left\n"
                               "mouse move -20 4\nmouse to 10 20\nclick 320 240\nwheel -2\n"
                               "expect hud Shotgun shells: 2\nexpect console Initialized\n"
                               "within 60 level dm01\nwithin 9 state main_menu\n"
                               "expect not hud Shotgun\nwithin 5 not level dm01\n"
                               "expect pixel 1 2 3 4 5\nexpect pixel 1 2 3 4 5 60\n"
                               "within 9 camera cutscene\nexpect movemode climb\n"
                               "within 9 body above -2.5\n"
                               "within 1.5s dead guard\nexpect alive Guard\n"
                               "within 2s weapon 12mm handgun\nwait 0s\nquit";
    std::string error;
    EXPECT_TRUE(parse(script, &error)) << error;
    EXPECT_TRUE(play_script_active());
    // Nothing ran: the game would have ended before the script did.
    EXPECT_EQ(play_script_exit_code(), PLAY_SCRIPT_FAILED);
    // Dropping the script also takes back the failure code that a loaded but unfinished script
    // gives.
    play_script_reset();
    EXPECT_EQ(play_script_exit_code(), 0) << "no script, no failure";
    // A script without steps is accepted but leaves nothing active, so success from the parser
    // does not mean that there is something to run.
    EXPECT_TRUE(parse("# only a comment\n\n"));
    EXPECT_FALSE(play_script_active());
}

TEST_F(PlayScript, RefusesABadLineWithItsNumberAndReason) {
    // The text is a std::string so that a case can hold a zero byte. That case gives its length,
    // 14, as 7 bytes for the first line and 7 for the second; without it the string would stop at
    // the zero.
    const struct {
        std::string text;
        const char *error;
    } cases[] = {
        {"wait 2\njump", "line 2: unknown step \"jump\""},
        {"wait", "bad frame count \"\""},
        {"wait -1", "bad frame count \"-1\""},
        {"wait 2x", "bad frame count \"2x\""},
        {"wait 1000001", "bad frame count"},
        {"wait 99999s", "bad seconds"},
        {"wait s", "bad seconds"},
        {"wait 3 4", "unexpected \"4\""},
        {"press", "missing key name"},
        {"tap Hyper", "no key is named \"Hyper\""},
        {"mouse down thumb", "bad mouse button \"thumb\""},
        {"mouse click left left", "unexpected \"left\""},
        {"mouse fly", "bad mouse step \"fly\""},
        {"mouse move 3", "missing dy"},
        {"click -1 4", "bad x \"-1\""},
        {"click 4 99999", "bad y"},
        {"wheel 101", "bad notches"},
        {"type", "missing text"},
        {"type caf\xc3\xa9", "only printable ASCII is typed"},
        {"expect", "bad condition \"\""},
        {"expect hud", "missing HUD text"},
        {"expect state flying", "no game state is named \"flying\""},
        {"expect pixel 1 2 3 4", "missing colour"},
        {"expect pixel 1 2 3 4 256", "bad colour \"256\""},
        {"expect pixel 1 2 3 4 5 6 7", "unexpected \"7\""},
        {"expect camera sideways", "no camera mode is named \"sideways\""},
        {"expect movemode", "missing movement mode"},
        {"expect body below 2", "a body check is \"body above Y\""},
        {"expect body above high", "bad height \"high\""},
        {"expect body above 2 3", "unexpected \"3\""},
        {"within 0 state gameplay", "bad frame count \"0\""},
        {"within 5", "bad condition"},
        {"within 0s state gameplay", "bad seconds \"0s\""},
        {"within -1s state gameplay", "bad seconds"},
        {"expect alive", "missing entity name"},
        {"expect dead  ", "missing entity name"},
        {"expect weapon", "missing weapon name"},
        {"expect not", "bad condition \"\""},
        {"expect not not hud x", "bad condition \"not\""},
        {"quit now", "unexpected \"now\""},
        {std::string("wait 1\nwait\0 2", 14), "line 2: a zero byte"},
        {"expect hud " + std::string(256, 'x'), "HUD text too long"},
    };
    for (const auto &c : cases) {
        std::string error;
        EXPECT_FALSE(parse(c.text, &error)) << c.text;
        // A match anywhere in the message is enough, so a case may name just the reason and leave
        // out the line number or the value.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
        // The first case begins with a good "wait 2", so this also shows that steps read before
        // the bad line are not kept.
        EXPECT_FALSE(play_script_active()) << c.text;
    }
}

TEST_F(PlayScript, RefusesScriptsBeyondItsBounds) {
    std::string error;
    // One byte over the bound, 1048577 in all. The text is a single long comment, so nothing but
    // its size can get it refused.
    EXPECT_FALSE(parse(std::string((1 << 20) + 1, '#'), &error));
    EXPECT_NE(error.find("larger than 1 MB"), std::string::npos) << error;
    std::string many;
    // The loop includes 20000 and so writes 20001 steps, one too many. At 7 bytes each they come
    // to 140007 bytes, far below the size bound, so it is the step count that trips.
    for (int i = 0; i <= 20000; ++i)
        many += "wait 1\n";
    EXPECT_FALSE(parse(many, &error));
    // The error names the first line that does not fit, not the end of the script.
    EXPECT_NE(error.find("line 20001: more than 20000 steps"), std::string::npos) << error;
}

} // namespace
