/*
 * Checks how the game's switch reader turns a command line into settings, and what it writes to
 * standard error when a line is bad. A helper replaces the parsed command line, runs the reader
 * and leaves the outcome in the global settings, which the tests then compare field by field.
 * Since those globals outlive a test, each test parses a line of its own before looking at them.
 * The error tests capture standard error around that helper and go through tables of lines.
 */
#include "gamesrc/zq/switches.h"
#include "ysdk/os/cmdline.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Parses a command line (no program name) into zq_switches.
void parse(const char *line) {
    cmdline_shutdown();
    // The parser gets a writable buffer, so the literal is copied. The copy is gone once this
    // returns, while the tests read the settings afterwards: no setting may point into it.
    std::string text = line;
    cmdline_parse(text.data(), false);
    zq_read_switches();
}

class Switches : public testing::Test {
  protected:
    // Drops the last parsed line only; the settings keep their values until the next parse.
    void TearDown() override { cmdline_shutdown(); }
};

TEST_F(Switches, DefaultsWithoutSwitches) {
    parse("");
    const zq_switch_settings &s = zq_switches;
    EXPECT_FALSE(s.dedicated);
    EXPECT_EQ(s.port, 7755);
    EXPECT_STREQ(s.level, "");
    EXPECT_STREQ(s.server_cfg, "");
    EXPECT_EQ(s.video_choice, -1);
    EXPECT_EQ(s.window_mode, 201);
    EXPECT_FALSE(s.start_pos_set);
    EXPECT_FALSE(s.start_dir_set);
    EXPECT_FALSE(s.no_sound);
}

// Each size gives the same video choice, 1, and differs only in width and height. "-D3D1024" shows
// that case does not matter, and "-d3d1280 -d3d800" gives 800x600 though the larger size is
// written first.
TEST_F(Switches, VideoSizes) {
    struct {
        const char *line;
        int w, h;
    } const cases[] = {
        {"-direct3d", 640, 480},          {"-d3d800", 800, 600},
        {"-D3D1024", 1024, 768},          {"-d3d1280", 1280, 1024},
        {"-d3d1024 -direct3d", 640, 480}, // the first in the fixed order wins
        {"-d3d1280 -d3d800", 800, 600},
    };
    for (const auto &c : cases) {
        parse(c.line);
        EXPECT_EQ(zq_switches.video_choice, 1) << c.line;
        EXPECT_EQ(zq_switches.video_w, c.w) << c.line;
        EXPECT_EQ(zq_switches.video_h, c.h) << c.line;
        EXPECT_EQ(zq_switches.window_mode, 201) << c.line;
    }
}

TEST_F(Switches, ArgumentsAndFlags) {
    parse("-dedicated myserver.txt -port 7000 -level maps\\L20S2.zql -servercfg coop -nosound "
          "-eax -a3d -vsync 1 -window -multilog -notracker -trackerip 10.0.0.5 -voodoo3 -tnl "
          "-timedemo l1s1 -playscript tests/play/first_level.play");
    const zq_switch_settings &s = zq_switches;
    EXPECT_TRUE(s.dedicated);
    EXPECT_STREQ(s.dedicated_config, "myserver.txt");
    EXPECT_EQ(s.port, 7000);
    // The directory is cut at the backslash and the extension, already there, is not added twice.
    EXPECT_STREQ(s.level, "L20S2.zql");
    EXPECT_STREQ(s.server_cfg, "coop");
    EXPECT_TRUE(s.no_sound);
    EXPECT_TRUE(s.sound_eax);
    EXPECT_TRUE(s.sound_a3d);
    // "-a3d" must not set its longer namesake, nor "-voodoo3" the shorter one below: names match
    // whole.
    EXPECT_FALSE(s.sound_a3d2);
    EXPECT_FALSE(s.sound_ds3d);
    EXPECT_TRUE(s.vsync);
    EXPECT_TRUE(s.no_key_hook);
    EXPECT_TRUE(s.multilog);
    EXPECT_TRUE(s.no_tracker);
    EXPECT_STREQ(s.tracker_ip, "10.0.0.5");
    EXPECT_TRUE(s.voodoo3);
    EXPECT_FALSE(s.voodoo);
    EXPECT_TRUE(s.timedemo);
    EXPECT_STREQ(s.timedemo_level, "l1s1");
    EXPECT_STREQ(s.play_script, "tests/play/first_level.play");
    EXPECT_FALSE(s.frameratetest);

    // The reference above sees this second parse too. The port must fall back from 7000 to 7755,
    // so a reading starts from the defaults and not from the last result.
    parse("-level levels/town -port");
    EXPECT_STREQ(zq_switches.level, "town.zql");
    EXPECT_EQ(zq_switches.port, 7755);
}

TEST_F(Switches, StartPositionAndDirection) {
    // In each pair the first number picks the sign and the second is the value: "0,2.5" gives
    // -2.5, while "1,-3" keeps -3.
    parse("-startpos 1,10;0,2.5;1,-3 -startdir 1,0;1,0;0,1");
    EXPECT_TRUE(zq_switches.start_pos_set);
    EXPECT_FLOAT_EQ(zq_switches.start_pos.x, 10.0f);
    EXPECT_FLOAT_EQ(zq_switches.start_pos.y, -2.5f);
    EXPECT_FLOAT_EQ(zq_switches.start_pos.z, -3.0f);
    EXPECT_TRUE(zq_switches.start_dir_set);
    EXPECT_FLOAT_EQ(zq_switches.start_dir.x, 0.0f);
    EXPECT_FLOAT_EQ(zq_switches.start_dir.z, -1.0f);

    // The separators are optional.
    vector v;
    zq_parse_start_vector("1 4 0 5 1 6", v);
    EXPECT_FLOAT_EQ(v.x, 4.0f);
    EXPECT_FLOAT_EQ(v.y, -5.0f);
    EXPECT_FLOAT_EQ(v.z, 6.0f);
}

TEST_F(Switches, MissingArgumentsCountAsAbsent) {
    // A token starting with a dash is not taken as the argument of the switch before it, so
    // "-window" still counts.
    parse("-level -startpos -startdir -window");
    EXPECT_STREQ(zq_switches.level, "");
    EXPECT_FALSE(zq_switches.start_pos_set);
    EXPECT_FALSE(zq_switches.start_dir_set);
    EXPECT_TRUE(zq_switches.no_key_hook);
}

// A bad argument is said on standard error and the switch keeps its default,
// where it used to wrap (a port past 16 bits) or end the program (a start
// position the table reader cannot read).
TEST_F(Switches, BadArgumentsAreReportedAndKeepTheirDefaults) {
    // "-port -5" is reported as lacking an argument, not as a bad number, because of its dash.
    // 70000 would wrap to 4464 in 16 bits. Four numbers are too few for three groups and seven too
    // many.
    struct {
        const char *line, *message;
    } const cases[] = {
        {"-port", "-port needs an argument"},
        {"-port -window", "-port needs an argument"},
        {"-port abc", "-port abc: not a port number"},
        {"-port 99999", "-port 99999: not a port number"},
        {"-port 70000", "-port 70000: not a port number"},
        {"-port 7000x", "-port 7000x: not a port number"},
        {"-port -5", "-port needs an argument"},
        {"-startpos north", "-startpos north: not three groups"},
        {"-startpos 1,2;3,4", "-startpos 1,2;3,4: not three groups"},
        {"-startdir 1,2;3,4;5,6;7", "-startdir 1,2;3,4;5,6;7: not three groups"},
        {"-level \"\"", "-level needs an argument"},
    };
    for (const auto &c : cases) {
        // Google Test allows one capture of standard error at a time, so each row ends its own
        // before the next begins.
        testing::internal::CaptureStderr();
        parse(c.line);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << c.line << ": " << err;
        EXPECT_EQ(zq_switches.port, 7755) << c.line;
        EXPECT_FALSE(zq_switches.start_pos_set) << c.line;
        EXPECT_FALSE(zq_switches.start_dir_set) << c.line;
        EXPECT_STREQ(zq_switches.level, "") << c.line;
    }
    // Good ones say nothing.
    testing::internal::CaptureStderr();
    // 65535 is the highest port 16 bits hold. The quotes keep the level's two words in one
    // argument.
    parse("-port 65535 -startpos 1,1;1,2;1,3 -level \"my level\"");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(zq_switches.port, 65535);
    EXPECT_TRUE(zq_switches.start_pos_set);
    EXPECT_STREQ(zq_switches.level, "my level.zql");
}

// What no switch takes is named on standard error with the usage, and the
// rest of the line still counts; a request for help is noted instead.
TEST_F(Switches, UnknownTokensAreNamedWithTheUsageAndHelpIsNoted) {
    // In the last row "cfg" and "1" must be consumed by their switches, or they would be named as
    // "stray" is.
    struct {
        const char *line;
        const char *named; // null: nothing said
        bool help;
    } const cases[] = {
        {"-bogus -window", "-bogus: unknown switch", false},
        {"-window stray", "stray: unknown switch", false},
        {"--help", nullptr, true},
        {"-window -H", nullptr, true},
        {"-?", nullptr, true},
        {"-dedicated cfg -vsync 1 -window", nullptr, false},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        parse(c.line);
        std::string err = testing::internal::GetCapturedStderr();
        if (c.named) {
            EXPECT_NE(err.find(c.named), std::string::npos) << c.line << ": " << err;
            EXPECT_NE(err.find(zq_usage), std::string::npos) << c.line << ": " << err;
        } else {
            EXPECT_EQ(err, "") << c.line;
        }
        EXPECT_EQ(zq_switches.help, c.help) << c.line;
        // The expected flag comes from the row's own text: "-bogus -window" must still set it, and
        // "--help" must not inherit it from the row before.
        EXPECT_EQ(zq_switches.no_key_hook, std::string(c.line).find("-window") != std::string::npos)
            << c.line;
    }
}

} // namespace
