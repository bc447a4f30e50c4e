/*
 * Drives the console as a user would: lines are executed directly, typed key by key or read from
 * scripts, and the tests look at the return value, what the handlers recorded, the output ring,
 * the edit line and the history. Commands register themselves when their objects are constructed
 * and stay in one table for the whole process, while the fixture gives each test a fresh directory
 * and closes the console afterwards. The later tests draw the console with a tiny block font and
 * check single pixels, and the last one covers registrations that are turned down.
 */
#include "ysdk/console/console.h"
#include "ysdk/input/key.h"
#include "ysdk/yfile/yfile.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// What the handlers saw.
struct call_record {
    int calls = 0;
    bool run = false, status = false, help = false;
    unsigned type = 0;
    int ival = 0;
    bool after_arg = false;
};
// Handlers take no arguments and return nothing, so what they saw has to go through these globals;
// the fixture clears them before each test.
call_record kick_seen, cheats_seen, want_int_seen;

void kick_handler() {
    kick_seen.calls++;
    kick_seen.run = console_run;
    kick_seen.status = console_status;
    kick_seen.help = console_help;
}

void cheats_handler() {
    cheats_seen.calls++;
    console_get_arg(0xC1);
    cheats_seen.type = console_arg_type;
}

void want_int_handler() {
    want_int_seen.calls++;
    console_get_arg(ARG_INT);
    want_int_seen.ival = console_arg_int;
    // Reached only when console_get_arg returns. On a missing or wrong argument the command is
    // abandoned inside that call and the flag stays false.
    want_int_seen.after_arg = true;
}

void nothing_handler() {}

// Registered in scrambled order; the table sorts them.
console_command cmd_zeta("zeta", nullptr, nothing_handler);
console_command cmd_kick("kick", "Kick a player", kick_handler);
console_command cmd_cheats("multi_cheats", "Cheats on or off", cheats_handler);
console_command cmd_want_int("want_int", "Takes an integer", want_int_handler);
console_command cmd_alpha("Alpha", "First", nothing_handler);
// Names match without regard to case. Objects in one source file are constructed in the order they
// are written, so cmd_kick is in the table first and this one is left out of the listing.
console_command cmd_kick_again("KICK", "duplicate", nothing_handler);
console_command cmd_rcon_request("rcon_request", "Request rcon", nothing_handler);

class Console : public testing::Test {
  protected:
    temp_dir dir{"console_test"};

    void SetUp() override {
        yfile_shutdown();
        yfile_init(dir.path().c_str(), false);
        yfile_add_path_type("", ".txt", true);
        kick_seen = cheats_seen = want_int_seen = call_record{};
        key_init(0, 0, 0);
        console_process(false); // windowed: output goes to the ring
        // Taken last, so that lines written while setting up do not count as the test's own
        // output.
        ring_start = ring_count();
    }
    void TearDown() override {
        console_close();
        yfile_shutdown();
    }

    int ring_start = 0;
    static int ring_count() {
        int n = 0;
        while (console_ring_line(n, nullptr))
            ++n;
        return n;
    }
    // Lines written since the test began, oldest first.
    std::vector<std::string> output() {
        // Age 0 is the newest line, so the oldest new one has the age count - ring_start - 1: with
        // 3 lines before and 5 now, ages 1 and 0 are read. This relies on the ring still having
        // room, since the count stops growing once it is full.
        std::vector<std::string> lines;
        for (int age = ring_count() - ring_start - 1; age >= 0; --age)
            lines.push_back(console_ring_line(age, nullptr));
        return lines;
    }
    // Writes a file into the root and restarts the file system, which
    // learns the root's files when it starts.
    void put(const std::string &name, const std::string &bytes) {
        // The stream is a temporary, so the file is closed and complete at the end of this
        // statement, before the file system starts again. Binary mode keeps "\r\n" as written.
        std::ofstream(dir.path() + "/" + name, std::ios::binary) << bytes;
        yfile_shutdown();
        yfile_init(dir.path().c_str(), false);
        yfile_add_path_type("", ".txt", true);
    }
    // Types text key by key: each character's key code, found from the
    // keyboard's own table.
    static void type_text(const char *text) {
        for (const char *p = text; *p; ++p) {
            int code = -1;
            // Tries the plain key before the shifted one and stops at the first code that yields
            // the character. A character that no key gives ends the typing with a failed
            // assertion.
            for (int k = 1; k < 127 && code < 0; ++k) {
                if (key_to_ascii(k) == *p)
                    code = k;
                else if (key_to_ascii(k | KEY_SHIFTED) == *p)
                    code = k | KEY_SHIFTED;
            }
            ASSERT_GE(code, 0) << *p;
            console_handle_key(code);
        }
    }
    static std::string entry(int age) {
        const char *e = console_history_entry(age);
        // Building a string from a null pointer is undefined, so a missing entry gets a text that
        // can be compared and printed.
        return e ? e : "<none>";
    }
    static void clear_edit() {
        while (console_edit_line()[0])
            console_handle_key(KEY_BACKSP);
    }
    std::string read_file(const std::string &name) {
        std::ifstream in(dir.path() + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(Console, CommandsAreSortedAndListedWithTheirHelp) {
    ASSERT_EQ(console_execute("?"), 0);
    std::vector<std::string> want = {"Available functions:",
                                     " Alpha - First",
                                     " kick - Kick a player",
                                     " multi_cheats - Cheats on or off",
                                     " rcon_request - Request rcon",
                                     " want_int - Takes an integer",
                                     " zeta"};
    EXPECT_EQ(output(), want);
    for (const char *line : {"help", "? help", "man"}) {
        ring_start = ring_count();
        ASSERT_EQ(console_execute(line), 0) << line;
        EXPECT_EQ(output(), want) << line;
    }
    EXPECT_EQ(kick_seen.calls, 0);
}

TEST_F(Console, ModesSetTheFlags) {
    // A plain call sets both run and status, so a handler can act and then report; "?" asks for
    // the status alone. A help word wins over a leading "?".
    struct {
        const char *line;
        bool run, status, help;
    } const cases[] = {
        {"kick", true, true, false},         {"? kick", false, true, false},
        {"help kick", false, false, true},   {"man KICK", false, false, true},
        {"? help kick", false, false, true}, {"? man kick", false, false, true},
    };
    for (const auto &c : cases) {
        kick_seen = call_record{};
        EXPECT_EQ(console_execute(c.line), 0) << c.line;
        EXPECT_EQ(kick_seen.calls, 1) << c.line;
        EXPECT_EQ(kick_seen.run, c.run) << c.line;
        EXPECT_EQ(kick_seen.status, c.status) << c.line;
        EXPECT_EQ(kick_seen.help, c.help) << c.line;
    }
}

TEST_F(Console, LineErrors) {
    EXPECT_EQ(console_execute("kick player2"), 0);
    EXPECT_EQ(kick_seen.calls, 1);
    EXPECT_EQ(console_execute("NoSuch"), -1);
    EXPECT_EQ(console_execute("5"), -1);
    EXPECT_EQ(console_execute(""), -1);
    // A line of 255 characters is refused without a message, like the empty line before it:
    // neither appears in the expected output.
    std::string long_line(255, 'a');
    EXPECT_EQ(console_execute(long_line.c_str()), -1);
    // An unused tail is a warning, not an error: the command has run and the line returns 0. The
    // tail is printed as the next token, a space and what follows, hence the blank after a single
    // 'player2'.
    std::vector<std::string> want = {"Ignoring the unused command line tail 'player2 '",
                                     "Unknown command 'NoSuch'", "Unknown command '5'"};
    // A number is still a word, so it is looked up and not found; messages
    // show the token as typed.
    EXPECT_EQ(output(), want);

    ring_start = ring_count();
    EXPECT_EQ(console_execute("kick one two"), 0);
    EXPECT_EQ(output().back(), "Ignoring the unused command line tail 'one two'");
    ring_start = ring_count();
    EXPECT_EQ(console_execute("{"), -1);
    EXPECT_EQ(output().back(), "Invalid keyword '{'");
}

TEST_F(Console, ArgumentErrorsAbandonTheCommand) {
    EXPECT_EQ(console_execute("want_int"), -1);
    // The handler was entered, since the missing argument is noticed only when it asks for one.
    EXPECT_EQ(want_int_seen.calls, 1);
    EXPECT_FALSE(want_int_seen.after_arg);
    EXPECT_EQ(output().back(), "Error: Not enough parameters.");
    EXPECT_EQ(console_execute("want_int Abc"), -1);
    EXPECT_EQ(output().back(), "Error: 'Abc' invalid type");
    EXPECT_EQ(console_execute("want_int 0x1F"), 0);
    EXPECT_TRUE(want_int_seen.after_arg);
    EXPECT_EQ(want_int_seen.ival, 31);

    // The end token meets 0xC1, so a toggle without its argument still runs.
    EXPECT_EQ(console_execute("multi_cheats"), 0);
    EXPECT_EQ(cheats_seen.type, ARG_EOL);
    EXPECT_EQ(console_execute("multi_cheats on"), 0);
    EXPECT_TRUE(cheats_seen.type & ARG_TRUE);
}

TEST_F(Console, TokenTypes) {
    // The types are compared as whole masks, so an extra bit fails too. A hex number has a float
    // value but no ARG_FLOAT bit, a lone sign counts as the number 0, and a comma is not a word.
    // The text arrives in lower case, without its quotes and with "%" replaced by "_".
    struct {
        const char *token;
        unsigned type;
        int ival;
        float fval;
        const char *text;
    } const cases[] = {
        {"0x1f", ARG_WORD | ARG_INT | ARG_HEX | ARG_TRUE, 31, 31.0f, "0x1f"},
        {"1.5", ARG_WORD | ARG_FLOAT, 0, 1.5f, "1.5"},
        {"-", ARG_WORD | ARG_FLOAT | ARG_INT | ARG_FALSE | ARG_MINUS, 0, 0.0f, "-"},
        {"+", ARG_WORD | ARG_FLOAT | ARG_INT | ARG_FALSE | ARG_PLUS, 0, 0.0f, "+"},
        {"-12", ARG_WORD | ARG_FLOAT | ARG_INT | ARG_TRUE, -12, -12.0f, "-12"},
        {"0", ARG_WORD | ARG_FLOAT | ARG_INT | ARG_FALSE, 0, 0.0f, "0"},
        {"On", ARG_WORD | ARG_TRUE, 0, 0.0f, "on"},
        {"FALSE", ARG_WORD | ARG_FALSE, 0, 0.0f, "false"},
        {",", ARG_COMMA, 0, 0.0f, ","},
        {"\"Two Words\"", ARG_WORD, 0, 0.0f, "two words"},
        {"a%b", ARG_WORD, 0, 0.0f, "a_b"},
        {"0xzz", ARG_WORD, 0, 0.0f, "0xzz"},
    };
    static std::string line;
    for (const auto &c : cases) {
        static unsigned seen_type;
        static int seen_int;
        static float seen_float;
        static std::string seen_text;
        // A handler is a plain function pointer, so the lambda cannot capture and reports through
        // static variables. Being a local static, the command is registered once, on the first
        // pass, and stays in the table from then on; the listing test above expects a table
        // without it and comes earlier in the file.
        static console_command probe("probe_token", nullptr, [] {
            console_get_arg(ARG_ANY);
            seen_type = console_arg_type;
            seen_int = console_arg_int;
            seen_float = console_arg_float;
            seen_text = console_arg;
        });
        line = std::string("probe_token ") + c.token;
        ASSERT_EQ(console_execute(line.c_str()), 0) << c.token;
        EXPECT_EQ(seen_type, c.type) << c.token;
        EXPECT_EQ(seen_int, c.ival) << c.token;
        EXPECT_FLOAT_EQ(seen_float, c.fval) << c.token;
        EXPECT_EQ(seen_text, c.text) << c.token;
    }
}

TEST_F(Console, OutputSplitsAtLineFeeds) {
    console_output("one\ntwo\nthree\nfour", nullptr);
    EXPECT_EQ(output(), (std::vector<std::string>{"one", "two", "three", "four"}));
    ring_start = ring_count();
    const gr_color red = {255, 0, 0, 255};
    // A line feed ends a line and does not open a new one: the pair in the middle gives an empty
    // line, the one at the end adds nothing.
    console_output("a\n\nb\n", &red);
    EXPECT_EQ(output(), (std::vector<std::string>{"a", "", "b"}));
    gr_color c;
    console_ring_line(0, &c);
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.g, 0);
    ring_start = ring_count();
    console_output("", nullptr);
    // A long line is cut at 256 characters; the other 44 are dropped and not carried over to a
    // second line.
    console_output(std::string(300, 'x').c_str(), nullptr);
    EXPECT_EQ(output(), (std::vector<std::string>{"", std::string(256, 'x')}));
    console_ring_line(0, &c);
    EXPECT_EQ(c.r, 220);
}

TEST_F(Console, DedicatedOutputGoesToStandardOutput) {
    // The mode lasts until the next console_process call, so the text goes to standard output and
    // the ring stays untouched.
    console_process(true);
    testing::internal::CaptureStdout();
    console_printf("Server %s\n", "up");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Server up\n");
    EXPECT_TRUE(output().empty());
}

TEST_F(Console, PageKeysScrollAndJumpAtTheRingEnds) {
    console_close(); // an empty ring: the write index is 0
    console_process(false);
    for (int i = 0; i < 530; ++i)
        console_output("line\n", nullptr);
    // A full ring written up to index 30. Each key and the position it
    // leaves; past the ends the position jumps to the other end rather than
    // wrapping by the step.
    struct {
        // The ring holds 500 lines, so 530 leave the newest at index 29. The first page up goes
        // from there to 12, later steps are 16 long. 12 - 16 is below 0 and jumps to 499; 16 + 16
        // is past the newest line and returns to -1, which follows the output.
        int key, pos;
    } const steps[] = {
        {KEY_PAGEUP, 12},  {KEY_PAGEUP, 499},  {KEY_PAGEUP, 483},  {KEY_PAGEDOWN, 499},
        {KEY_PAGEDOWN, 0}, {KEY_PAGEDOWN, 16}, {KEY_PAGEDOWN, -1}, {KEY_PAGEDOWN, -1},
        {KEY_PAGEUP, 12},  {KEY_END, -1},
    };
    for (const auto &s : steps) {
        console_handle_key(s.key);
        EXPECT_EQ(console_scroll_position(), s.pos) << s.key;
    }
}

// A history shorter than two pages scrolls no further than a page whose top
// row is the oldest line (17 lines a page): no page of empty rows.
TEST_F(Console, PageUpStopsAtTheOldestLine) {
    for (int lines : {5, 30}) {
        console_close();
        console_process(false);
        for (int i = 0; i < lines; ++i)
            console_output("line\n", nullptr);
        // With 30 lines the page whose top row is the oldest line covers indexes 0 to 16, so the
        // position stops at 16 however often the key is pressed. With 5 lines it is the newest of
        // them, 4.
        const int top = lines < 17 ? lines - 1 : 16; // the page's newest line
        for (int press = 0; press < 3; ++press) {
            console_handle_key(KEY_PAGEUP);
            EXPECT_EQ(console_scroll_position(), top) << lines << " lines, press " << press;
        }
        console_handle_key(KEY_PAGEDOWN);
        EXPECT_EQ(console_scroll_position(), -1) << lines;
    }
}

TEST_F(Console, TabCompletesAUniquePrefix) {
    type_text("ki");
    console_handle_key(KEY_TAB);
    EXPECT_STREQ(console_edit_line(), "kick ");
    clear_edit();
    type_text("r"); // rcon_request alone begins with r
    console_handle_key(KEY_TAB);
    EXPECT_STREQ(console_edit_line(), "rcon_request ");
    clear_edit();
    type_text("a"); // Alpha only, ignoring case
    console_handle_key(KEY_TAB);
    EXPECT_STREQ(console_edit_line(), "Alpha ");
    clear_edit();
    type_text("kick"); // nothing longer than the edit line
    console_handle_key(KEY_TAB);
    EXPECT_STREQ(console_edit_line(), "kick");
}

TEST_F(Console, EnterRunsTheLineAndKeepsFailuresForEditing) {
    type_text("kick bob");
    console_handle_key(KEY_ENTER);
    EXPECT_EQ(kick_seen.calls, 1);
    EXPECT_STREQ(console_edit_line(), "");
    EXPECT_EQ(output().front(), "] kick bob");
    type_text("nosuch");
    // The line fails, so it stays in the edit line to be corrected and is not put into the
    // history.
    console_handle_key(KEY_ENTER);
    EXPECT_STREQ(console_edit_line(), "nosuch");
    EXPECT_STREQ(console_history_entry(0), "kick bob");
    EXPECT_EQ(console_history_entry(1), nullptr);
}

TEST_F(Console, EditLineHoldsAtMost253Characters) {
    type_text(std::string(300, 'a').c_str());
    EXPECT_EQ(std::strlen(console_edit_line()), 253u);
    console_handle_key(KEY_BACKSP);
    EXPECT_EQ(std::strlen(console_edit_line()), 252u);
    console_handle_key(KEY_HOME); // no character, no change
    console_handle_key(KEY_UP);   // empty history: nothing to recall
    EXPECT_EQ(std::strlen(console_edit_line()), 252u);
}

TEST_F(Console, HistoryKeepsTheLastEightAndSurvivesARestart) {
    for (int i = 0; i < 10; ++i) {
        type_text(("kick p" + std::to_string(i)).c_str());
        console_handle_key(KEY_ENTER);
    }
    for (int age = 0; age < 8; ++age)
        EXPECT_EQ(entry(age), "kick p" + std::to_string(9 - age));
    EXPECT_EQ(console_history_entry(8), nullptr);

    // Up walks from the newest backwards, Down forwards, F3 takes the newest.
    console_handle_key(KEY_UP);
    EXPECT_STREQ(console_edit_line(), "kick p9");
    console_handle_key(KEY_UP);
    EXPECT_STREQ(console_edit_line(), "kick p8");
    console_handle_key(KEY_DOWN);
    EXPECT_STREQ(console_edit_line(), "kick p9");
    // Going down from the newest entry wraps round to the oldest one kept; p0 and p1 have already
    // been pushed out.
    console_handle_key(KEY_DOWN);
    EXPECT_STREQ(console_edit_line(), "kick p2");
    console_handle_key(61);
    EXPECT_STREQ(console_edit_line(), "kick p9");

    // The file: newest index, then the entries oldest first as counted strings.
    std::string bytes = read_file("console_history");
    ASSERT_GE(bytes.size(), 4u);
    // Numbers are stored low byte first: four bytes for the index, two for a length. The explicit
    // sizes are needed because a literal with zero bytes would otherwise end at the first one.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x07\0\0\0", 4));
    EXPECT_EQ(bytes.substr(4, 9), std::string("\x07\0kick p2", 9));

    // Closing empties the history in memory, so what shows up after the restart can only have come
    // from the file.
    console_close();
    for (int age = 0; age < 8; ++age)
        EXPECT_EQ(console_history_entry(age), nullptr);
    console_init(true);
    for (int age = 0; age < 8; ++age)
        EXPECT_EQ(entry(age), "kick p" + std::to_string(9 - age));
}

TEST_F(Console, HistoryFileEdges) {
    // The first file claims index 9, which becomes 7 and still reads eight entries. In the second
    // the length bytes 2c 01 mean 300, of which 255 characters are kept. Four ff bytes are -1, the
    // index of a history without entries.
    struct {
        std::string bytes;
        std::vector<std::string> newest_first;
    } const cases[] = {
        // An index above 7 is clamped; entries are cut to 255 characters.
        {std::string("\x09\0\0\0", 4) + std::string("\x01\0a", 3) + std::string("\x01\0b", 3) +
             std::string("\x01\0c", 3) + std::string("\x01\0d", 3) + std::string("\x01\0e", 3) +
             std::string("\x01\0f", 3) + std::string("\x01\0g", 3) + std::string("\x01\0h", 3),
         {"h", "g", "f", "e", "d", "c", "b", "a"}},
        {std::string("\0\0\0\0\x2c\x01", 6) + std::string(300, 'q'), {std::string(255, 'q')}},
        // Saved while empty.
        {std::string("\xff\xff\xff\xff", 4), {}},
    };
    for (const auto &c : cases) {
        console_close();
        // Has to stand between closing and starting the console: the start reads this file, and
        // the file system must have learned of it by then.
        put("console_history", c.bytes);
        console_init(true);
        for (size_t i = 0; i < c.newest_first.size(); ++i)
            EXPECT_EQ(entry(static_cast<int>(i)), c.newest_first[i]);
        EXPECT_EQ(console_history_entry(static_cast<int>(c.newest_first.size())), nullptr);
    }
}

TEST_F(Console, PasswordLinesStayOutOfTheHistory) {
    type_text("kick bob");
    console_handle_key(KEY_ENTER);
    type_text("rcon_request Secret99");
    console_handle_key(KEY_ENTER);
    // The same command behind a prefix word, in quotes, as a status question, and with leading
    // blanks and other case: a comparison with the start of the line alone would miss these.
    for (const char *line : {"debug rcon_request Secret99", "\"rcon_request\" Secret99",
                             "? rcon_request Secret99", "  RCON_REQUEST Secret99"}) {
        clear_edit();
        type_text(line);
        console_handle_key(KEY_ENTER);
    }
    EXPECT_STREQ(console_history_entry(0), "kick bob");
    EXPECT_EQ(console_history_entry(1), nullptr);
    EXPECT_STREQ(console_edit_line(), "");
    // Echoed with the command and a mask, in debug mode too.
    std::vector<std::string> shown = output();
    // Covers more than the echo. The handler takes no argument, so the password is also an unused
    // tail, and a message quoting that tail would show it.
    for (const std::string &line : shown)
        EXPECT_EQ(line.find("Secret99"), std::string::npos) << line;
    EXPECT_NE(std::find(shown.begin(), shown.end(), "] rcon_request ********"), shown.end());
    console_close();
    EXPECT_EQ(read_file("console_history").find("Secret99"), std::string::npos);
}

TEST_F(Console, ScriptsRunUntilTheFirstFailingLine) {
    put("levelstart.txt", "// a comment\r\n\r\n  kick  \r\nnosuch\r\nkick two\r\n");
    console_run_script("levelstart.ycs");
    EXPECT_EQ(kick_seen.calls, 1);
    std::vector<std::string> want = {"Executing script file 'levelstart.txt'...",
                                     "Unknown command 'nosuch'",
                                     "Error processing script line 2: 'nosuch'"};
    EXPECT_EQ(output(), want);

    // Lines ended by a line feed alone run one by one.
    kick_seen = call_record{};
    put("gamestart.txt", "kick a\nkick b\n// note\nkick c\n");
    console_run_script("gamestart.txt");
    EXPECT_EQ(kick_seen.calls, 3);

    // A missing script does nothing.
    ring_start = ring_count();
    console_run_script("absent.cfg");
    EXPECT_TRUE(output().empty());
}

} // namespace

#include "../gr/gr_fixture.h"
#include "tools/font_writer.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/directx/gr_direct3d_texture.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/timer/frametime.h"

namespace {

// The drop-down console drawn on the GL device in a one-glyph font: every
// printable character is a solid 2 x 3 block.
class ConsoleDrawing : public GlScreen {
  protected:
    temp_dir root_{"console_draw"};
    void SetUp() override {
        GlScreen::SetUp();
        bm_init();
        gr_direct3d_texture_init();
        yf_font_desc f;
        f.first_char = 32;
        f.height = 3;
        for (int c = 32; c < 127; ++c)
            f.glyphs.push_back({3, 2, std::vector<uint8_t>(6, c == ' ' ? 0 : 14)});
        // The font has to be on disk before yfile_init, which learns the root's files when it
        // starts.
        ASSERT_TRUE(yf_font_write(root_.path() + "/block.yf", f));
        yfile_init(root_.path().c_str(), false);
        yfile_add_path_type("", ".yf", true);
        ASSERT_EQ(gr_load_font("block.yf", -1), 0);
        console_process(false);
    }
    void TearDown() override {
        console_close();
        gr_font_close();
        gr_direct3d_texture_close();
        bm_close();
        yfile_shutdown();
        GlScreen::TearDown();
    }
};

TEST_F(ConsoleDrawing, SlidesOpenAndDrawsTheLines) {
    background(0, 0, 0);
    console_process(false); // closed: draws nothing
    gr_direct3d_flush_batch();
    EXPECT_EQ(px(5, 2), 0u);

    // The newest ring line is drawn at 192 - 20 and each older one 10 rows
    // higher: "X" with 14 lines after it lands at y = 32.
    console_printf("X\n");
    for (int i = 0; i < 14; ++i)
        console_output("\n", nullptr);
    console_open();
    EXPECT_TRUE(console_is_active());
    frametime = 0.25f; // 250 pixels a frame: open in one step
    console_process(false);
    gr_direct3d_flush_batch();
    // The background covers the top 192 + 11 rows, blended at 224/255.
    uint32_t bg = px(60, 2);
    EXPECT_NEAR(channel(bg, 16), 96 * 224 / 255, 3);
    EXPECT_NEAR(channel(bg, 0), 88 * 224 / 255, 3);
    EXPECT_NEAR(channel(px(2, 32), 16), 220, 3);
    // The glyph covers x 2 to 3 and y 32 to 34. Opposite corners carry the text colour, while the
    // pixels just below and just to the right still show the background, which pins down both size
    // and place.
    EXPECT_NEAR(channel(px(3, 34), 8), 220, 3);
    EXPECT_EQ(px(2, 35), bg);
    EXPECT_EQ(px(4, 32), bg);

    // Escape closes it again: after the slide nothing is drawn.
    console_handle_key(KEY_ESC);
    EXPECT_FALSE(console_is_active());
    // The console counts as inactive at once but still has to slide out, and this frame does that.
    // The screen is then cleared, so whatever the next call drew would be seen.
    console_process(false);
    background(0, 0, 0);
    console_process(false);
    gr_direct3d_flush_batch();
    EXPECT_EQ(px(60, 2), 0u);
}

} // namespace

namespace {

TEST(ConsoleRegistration, CommandsLeftOutAreReported) {
    // This construction is already a duplicate of the file's own "kick" and reports itself before
    // the capture starts. The direct call below repeats the registration with the capture running,
    // and the message shows the name as spelled there.
    static console_command again("kick", "again", nothing_handler);
    testing::internal::CaptureStderr();
    console_command_ctor(again, "Kick", "again", nothing_handler);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Console command 'Kick' registered twice: the first one is kept"),
              std::string::npos);
    // Past the table's end, in a child so that the table here stays as it is.
    EXPECT_EXIT(
        {
            static char names[CONSOLE_MAX_COMMANDS + 1][16];
            // Held here too: those left out are in no table.
            [[maybe_unused]] static console_command *made[CONSOLE_MAX_COMMANDS + 1];
            for (int i = 0; i <= CONSOLE_MAX_COMMANDS; i++) {
                std::snprintf(names[i], sizeof names[i], "extra%d", i);
                // One more command than the table can hold, on top of those already registered, so
                // at least one is left out. Which number comes first depends on how many are there
                // before, hence the [0-9]+ in the expected text. The names are static because each
                // object is given a pointer to its own.
                made[i] = new console_command(names[i], nullptr, nothing_handler);
            }
            std::exit(0);
        },
        testing::ExitedWithCode(0), "Console command 'extra[0-9]+' left out: the table holds 300");
}

} // namespace
