/*
 * Tests the table parser on strings in memory first, then on files and preloaded packs. The Parse
 * fixture reopens one parse_ctx for each text; reads move its cursor and count lines, so the calls
 * in a test must follow the order of the text. Fatal cases run in a child process, which leaves
 * the parent's cursor where it was.
 */
#include "../yfile/fs_fixture.h"

#include "tools/table_writer.h"
#include "ysdk/parse/parse.h"
#include "ysdk/strings/string.h"

#include <cstring>

namespace {

struct Parse : testing::Test {
    parse_ctx ctx;
    void open(const char *text) {
        parse_open_string(ctx, text);
        // Error messages print this name, so the expected texts can spell it out.
        std::strcpy(ctx.file_name, "t.tbl");
    }
};

} // namespace

TEST_F(Parse, SkipsBlanksAndCommentsCountingCarriageReturns) {
    open(" \t// comment\r\n/* two\r\nlines */ \v\f$Key: 5 /x");
    EXPECT_EQ(parse_skip_white(ctx), '$');
    EXPECT_EQ(ctx.line, 3);
    parse_required(ctx, "$KEY:");
    EXPECT_EQ(parse_int(ctx), 5);
    EXPECT_EQ(parse_skip_white(ctx), '/'); // a lone slash is text
    open("/* never closed\r\n\r\n");
    // An unclosed comment swallows the rest of the text, and 0 reports the end.
    EXPECT_EQ(parse_skip_white(ctx), 0);
    EXPECT_TRUE(parse_at_end(ctx));
    EXPECT_EQ(ctx.line, 3);
}

TEST_F(Parse, KeysArePrefixesIgnoringCase) {
    open("$Name2: x");
    EXPECT_TRUE(parse_peek(ctx, "$name"));
    EXPECT_TRUE(parse_optional(ctx, "$Name"));
    // Only the five characters of the key are consumed. Since "$Name" also matches the start of
    // "$Name2", the longer of two such keys has to be tried first.
    EXPECT_EQ(*ctx.cursor, '2');
    EXPECT_FALSE(parse_optional(ctx, "3"));
    open("   ");
    // At the end of the text not even an empty key matches.
    EXPECT_FALSE(parse_optional(ctx, ""));
}

TEST_F(Parse, Numbers) {
    // Reading stops at the first character that is no digit, so "42abc" gives 42. Too large a
    // number wraps: 4294967297 is 2^32 + 1 and gives 1.
    struct {
        const char *text;
        int value;
    } ints[] = {{"-0x10", -16}, {"0XfF", 255}, {"42abc", 42}, {"4294967297", 1}, {"-7", -7}};
    for (auto &c : ints) {
        open(c.text);
        EXPECT_EQ(parse_int(ctx), c.value) << c.text;
    }
    // In "0x10.5" only the whole part is hexadecimal: 16 plus a decimal .5 gives 16.5. The values
    // are all exact in binary, so they can be compared without a tolerance.
    struct {
        const char *text;
        float value;
    } floats[] = {{"1.25", 1.25f}, {"7", 7.0f},       {"-.5", -0.5f},
                  {"3.", 3.0f},    {"-2.75", -2.75f}, {"0x10.5", 16.5f}};
    for (auto &c : floats) {
        open(c.text);
        EXPECT_EQ(parse_float(ctx), c.value) << c.text;
    }
    open("0x1F 12");
    EXPECT_EQ(parse_uint(ctx), 31u);
    EXPECT_EQ(parse_uint(ctx), 12u);
    open("Yes FALSE no true");
    EXPECT_TRUE(parse_bool(ctx));
    EXPECT_FALSE(parse_bool(ctx));
    EXPECT_FALSE(parse_bool(ctx));
    EXPECT_TRUE(parse_bool(ctx));
}

namespace {
struct test_color {
    int r, g, b, a;
};
// parse_color stores its result through this overload, found by the argument's type, so it can
// fill a colour type it knows nothing about.
void gr_color_set(test_color &c, int r, int g, int b, int a) {
    c = {r, g, b, a};
}
} // namespace

TEST_F(Parse, VectorsAndColours) {
    // Commas are optional in vectors, and comments or line ends may stand between the numbers.
    // Colours need their commas, but the fourth number may be left out.
    open("< 1 2 3 > <1,2,3> </*c*/-1.5 , 0x2\r\n, .5> {255, 0, 0} {1,2,3,4}");
    vector a, b, c;
    parse_vector(ctx, a);
    parse_vector(ctx, b);
    parse_vector(ctx, c);
    EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && b.z == 3.0f);
    EXPECT_EQ(c.x, -1.5f);
    EXPECT_EQ(c.y, 2.0f);
    EXPECT_EQ(c.z, 0.5f);
    test_color col{};
    parse_color(ctx, col);
    EXPECT_EQ(col.r, 255);
    EXPECT_EQ(col.a, 0);
    parse_color(ctx, col);
    EXPECT_EQ(col.a, 4);
    struct {
        const char *text, *message;
    } bad[] = {{"1 2 3", "Expected a vector but"},
               {"<1 2 3", "Expected a vector terminator"},
               {"(1,2,3)", "Expected a color but"},
               {"{1 2 3}", "Expected \",\""},
               {"{1,2,3,4 5}", "Expected a color terminator"}};
    for (auto &x : bad) {
        open(x.text);
        // Character 11 of the message picks the parser: it is the "v" in "Expected a vector",
        // while the colour and comma messages have something else there.
        EXPECT_EXIT(
            {
                if (x.message[11] == 'v')
                    parse_vector(ctx, a);
                else
                    parse_color(ctx, col);
            },
            testing::ExitedWithCode(1), x.message)
            << x.text;
    }
}

TEST_F(Parse, StringsListsFlagsAndLocalisedText) {
    open("\"hello world\" [x] (\"a\" \"B\") (1 2.5 -3) ( \"walk\" \"FLY\" ) XSTR(123, \"Hi\")");
    char buf[32];
    parse_string(ctx, buf, sizeof buf, '"', '"');
    EXPECT_STREQ(buf, "hello world");
    string s;
    // The caller names the delimiters, so the same reader serves brackets as well as quotes.
    parse_string_obj(ctx, s, '[', ']');
    EXPECT_STREQ(s.c_str(), "x");
    std::vector<string> strings;
    EXPECT_EQ(parse_string_list(ctx, strings), 2);
    EXPECT_STREQ(strings[1].c_str(), "B");
    std::vector<float> floats;
    EXPECT_EQ(parse_float_list(ctx, floats), 3);
    EXPECT_EQ(floats, (std::vector<float>{1, 2.5f, -3}));
    const char *names[] = {"walk", "fly", "swim"};
    // Each name sets the bit of its place in the list, in any letter case: "walk" is bit 0 and
    // "FLY" bit 1, so 1 + 2 = 3.
    EXPECT_EQ(parse_flags_list(ctx, names, 3), 3u);
    // The number is returned and the text goes to the buffer.
    EXPECT_EQ(parse_xstr(ctx, buf, sizeof buf, '"', '"'), 123);
    EXPECT_STREQ(buf, "Hi");
}

TEST_F(Parse, LinesAndSkipping) {
    open("first line\r\nsecond\rthird\r\n#End");
    char buf[16];
    // The zero needs an eleventh byte. A refused read leaves the cursor in place, so the next call
    // gets the same line.
    EXPECT_FALSE(parse_read_line(ctx, buf, 10)); // 10 characters do not fit
    EXPECT_TRUE(parse_read_line(ctx, buf, 11));
    EXPECT_STREQ(buf, "first line");
    EXPECT_EQ(ctx.line, 2);
    string s;
    // A lone CR ends a line just as CR LF does.
    EXPECT_TRUE(parse_read_line_string(ctx, s));
    EXPECT_STREQ(s.c_str(), "second");
    parse_pos mark = parse_save_pos(ctx);
    // The stop text "third" comes before "#End", so the search gives up there; without a stop text
    // it goes on to the end.
    EXPECT_FALSE(parse_skip_to(ctx, "#End", "third"));
    EXPECT_TRUE(parse_skip_to(ctx, "#End", nullptr));
    EXPECT_EQ(ctx.line, 4);
    EXPECT_FALSE(parse_skip_to(ctx, "#end", nullptr)); // case-sensitive
    // Brings back the line count together with the cursor.
    parse_restore_pos(ctx, mark);
    // The required form also steps over the text it finds, which is why only "rd" is left of
    // "third".
    EXPECT_TRUE(parse_skip_to_required(ctx, "thi", nullptr));
    EXPECT_TRUE(parse_skip_white_read_line(ctx, buf, sizeof buf));
    EXPECT_STREQ(buf, "rd");
    // The last line has no line end and is still read. After it both readers fail, and the string
    // version empties its result.
    EXPECT_TRUE(parse_read_line(ctx, buf, sizeof buf));
    EXPECT_FALSE(parse_read_line(ctx, buf, sizeof buf));
    EXPECT_FALSE(parse_read_line_string(ctx, s));
    EXPECT_TRUE(string_is_empty(s));
}

TEST_F(Parse, ErrorsNameFileLineAndContext) {
    // Expected text, then the 40 characters at the cursor, then up to 40 before.
    open("$A: 1\r\n$B: 2\r\n$C: oops and then some more text that runs on");
    parse_required(ctx, "$A:");
    parse_int(ctx);
    parse_required(ctx, "$B:");
    parse_int(ctx);
    parse_required(ctx, "$C:");
    // Each CR and LF in the context is shown as the byte 0x16, which keeps it on one line. The
    // text at the cursor is cut after 40 characters, at "runs o".
    EXPECT_EXIT(parse_int(ctx), testing::ExitedWithCode(1),
                "Parsing file \"t.tbl\", at line #3\nExpected an integer but found this text:\n\n"
                "\\[oops and then some more text that runs o\\]\n\nPrior text was this:\n\n"
                "\\[\\$A: 1\x16\x16\\$B: 2\x16\x16\\$C: \\]");
    open("( \"walk\" \"run\" )");
    const char *names[] = {"walk"};
    // The message starts at "run" and not behind it, so the error points at the name that was
    // refused.
    EXPECT_EXIT(parse_flags_list(ctx, names, 1), testing::ExitedWithCode(1),
                "Expected a valid flag name but found this text:\n\n\\[\"run\" \\)\\]");
}

TEST_F(Parse, FatalCases) {
    // A prefix or sign without digits is an error and not zero, a string may not cross a line end,
    // and ten characters do not fit a ten byte buffer because of the zero.
    struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"0x", "Expected an integer"},
        {"-", "Expected an integer"},
        {"maybe", "Expected a boolean value"},
        {"\"runs into the line end\r\n\"", "Expected a string terminator"},
        {"'single'", "Expected a string but"},
        {"(\"a\" ", "Expected a string list terminator"},
        {"1 2)", "Expected a float list but"},
        {"XSTR(1 \"x\")", "Expected \",\""},
        {"\"0123456789\"", "Not enough storage provided \\(10\\) for parsed C string \\(len=10\\)"},
    };
    for (auto &c : cases) {
        open(c.text);
        // The first character of the text picks the parser; whatever matches no branch is read as
        // an integer.
        EXPECT_EXIT(
            {
                char buf[10];
                std::vector<string> strings;
                std::vector<float> floats;
                if (c.text[0] == '(')
                    parse_string_list(ctx, strings);
                else if (c.text[0] == '1')
                    parse_float_list(ctx, floats);
                else if (c.text[0] == 'X')
                    parse_xstr(ctx, buf, sizeof buf, '"', '"');
                else if (c.text[0] == 'm')
                    parse_bool(ctx);
                else if (c.text[0] == '"' || c.text[0] == '\'')
                    parse_string(ctx, buf, sizeof buf, '"', '"');
                else
                    parse_int(ctx);
            },
            testing::ExitedWithCode(1), c.message)
            << c.text;
    }
}

TEST_F(Parse, TablesReadAlikeWithAnyLineEnds) {
    // One table written with "\n" for its line ends, read back with CR LF,
    // LF alone (as Linux editors save), CR alone, and a mix: the same keys,
    // lines and comments, and an error at its own line.
    const std::string table = "// comment\n/* two\nlines */\n$A: 1\n\n$B: \"text\"\n"
                              "line to read\n$C: x\n";
    for (const char *end : {"\r\n", "\n", "\r", "mixed"}) {
        SCOPED_TRACE(end);
        std::string text;
        int n = 0;
        // In the mixed case n counts the line ends: even ones become CR LF, odd ones LF alone.
        for (char c : table) {
            if (c != '\n')
                text += c;
            else if (std::strcmp(end, "mixed") == 0)
                text += n++ % 2 ? "\n" : "\r\n";
            else
                text += end;
        }
        open(text.c_str());
        parse_required(ctx, "$A:");
        // One comment line and a block comment of two lines come first. An end counted twice for
        // CR LF, or missed for a lone CR, would show here.
        EXPECT_EQ(ctx.line, 4);
        EXPECT_EQ(parse_int(ctx), 1);
        parse_required(ctx, "$B:");
        char buf[16];
        parse_string(ctx, buf, sizeof buf, '"', '"');
        EXPECT_STREQ(buf, "text");
        EXPECT_TRUE(parse_skip_white_read_line(ctx, buf, sizeof buf));
        EXPECT_STREQ(buf, "line to read");
        EXPECT_EQ(ctx.line, 8);
        parse_pos at_c = parse_save_pos(ctx);
        parse_rewind(ctx);
        EXPECT_TRUE(parse_skip_to(ctx, "$C:", nullptr));
        // Skipping from the start must arrive at the same line number as parsing did.
        EXPECT_EQ(ctx.line, 8);
        parse_restore_pos(ctx, at_c);
        parse_required(ctx, "$C:");
        EXPECT_EXIT(parse_int(ctx), testing::ExitedWithCode(1), "at line #8\n");
        // "mixed" is a label and not a line end, so that round uses LF here.
        open((std::string("\"no end") + (std::strcmp(end, "mixed") ? end : "\n") + "\"").c_str());
        EXPECT_EXIT(parse_string(ctx, buf, sizeof buf, '"', '"'), testing::ExitedWithCode(1),
                    "Expected a string terminator");
    }
}

using ParseFiles = FsTest;

TEST_F(ParseFiles, PreloadedPackServesTablesOverLooseCopies) {
    put("weapons.tbl", table_text("$Name: loose\n"));
    make_pack("tables.ypp",
              {item("weapons.tbl", table_text("$Name: packed\n")), item("other.tbl", "x")});
    yfile_shutdown();
    yfile_init(root.c_str(), true);
    yfile_add_path_type("", ".ypp .tbl", true); // the loose copy is known by name

    parse_ctx ctx;
    char buf[32];
    ASSERT_EQ(parse_open(ctx, "weapons.tbl", 0), 0);
    parse_required(ctx, "$Name:");
    parse_skip_white_read_line(ctx, buf, sizeof buf);
    // Before the preload the loose file is the one found.
    EXPECT_STREQ(buf, "loose");

    yfile probe;
    std::vector<char> pack(static_cast<size_t>(yfile_size(probe, "tables.ypp", 0)));
    // The vector must outlive the parsing, since the parser reads straight out of it.
    parse_preload(pack.data(), static_cast<int>(pack.size()), "tables.ypp");
    ASSERT_EQ(parse_open(ctx, "WEAPONS.TBL", 0), 0);
    // The text starts in the third block of 2048 bytes, and the pointer leads into the caller's
    // buffer, so nothing was copied. The name was also found in another letter case.
    EXPECT_EQ(ctx.text, pack.data() + 2 * 2048); // parsed in place
    parse_required(ctx, "$Name:");
    parse_skip_white_read_line(ctx, buf, sizeof buf);
    EXPECT_STREQ(buf, "packed");
    EXPECT_EQ(ctx.line, 2);
    parse_close(ctx);

    // A null preload drops the buffer, and the same name leads to the loose file again.
    parse_preload(nullptr, 0, nullptr);
    ASSERT_EQ(parse_open(ctx, "weapons.tbl", 0), 0);
    parse_required(ctx, "$Name:");
    parse_skip_white_read_line(ctx, buf, sizeof buf);
    EXPECT_STREQ(buf, "loose");
    EXPECT_EQ(parse_open(ctx, "missing.tbl", 0), YFILE_ERR_NOT_FOUND);
}

TEST_F(ParseFiles, FailedPreloadIsForgotten) {
    make_pack("tables.ypp", {item("a.tbl", "1")});
    ASSERT_TRUE(packfile_add("tables.ypp"));
    testing::internal::CaptureStdout();
    // Far too small for the pack, so the preload must fail and leave nothing behind to serve.
    char small[16];
    parse_preload(small, sizeof small, "tables.ypp");
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "************************************************ ERROR BLASTING FILE INTO BUFFER!\n");
    parse_ctx ctx;
    EXPECT_EQ(parse_open(ctx, "a.tbl", 0), 0); // still found, through the pack
    // The context holds its own copy, which shows that the text did not come from the small
    // buffer.
    EXPECT_TRUE(ctx.owns_text);
}

TEST_F(ParseFiles, PreloadedTextEndsAtItsSize) {
    // The last file fills its block, so the preload buffer ends right after
    // its text, with no NUL to stop a reader.
    std::string text = table_text("#Start\n") + std::string(2048 - 8, 'z');
    make_pack("tables.ypp", {item("last.tbl", text)});
    ASSERT_TRUE(packfile_add("tables.ypp"));
    std::vector<char> buf(static_cast<size_t>(packfile_get(0)->pack_size));
    // Two blocks come before the text, which fills the third: "#Start" and its line end take 8
    // bytes and the letters 2040, together 2048.
    ASSERT_EQ(buf.size(), 3u * 2048);
    parse_preload(buf.data(), static_cast<int>(buf.size()), "tables.ypp");
    parse_ctx ctx;
    ASSERT_EQ(parse_open(ctx, "last.tbl", 0), 0);
    // If the text were a copy, the reads below would not touch the end of the buffer and the test
    // would prove nothing.
    ASSERT_FALSE(ctx.owns_text);
    parse_required(ctx, "#Start");
    parse_skip_white(ctx);
    string s;
    EXPECT_TRUE(parse_read_line_string(ctx, s));
    // The 2040 letters and nothing beyond them: the line has to end at the known size, as no NUL
    // follows.
    EXPECT_EQ(s.capacity, 2048 - 8);
    EXPECT_TRUE(parse_at_end(ctx));
    parse_close(ctx);
    parse_preload(nullptr, 0, nullptr);
}

TEST_F(ParseFiles, PreloadServesOnlyThePacksOwnBytes) {
    pack_options opt;
    opt.pack_size = 2048; // the header claims less than the pack holds
    make_pack("tables.ypp", {item("a.tbl", "from the pack")}, opt);
    ASSERT_TRUE(packfile_add("tables.ypp"));
    // Larger than the pack and filled with a mark, so bytes that are not the pack's own would be
    // seen in the text.
    std::vector<char> buf(8192, '?');
    parse_preload(buf.data(), static_cast<int>(buf.size()), "tables.ypp");
    parse_ctx ctx;
    ASSERT_EQ(parse_open(ctx, "a.tbl", 0), 0);
    // The claimed 2048 bytes cover just the first block, and the file's text lies beyond it.
    EXPECT_TRUE(ctx.owns_text); // read through the pack, not from the buffer
    EXPECT_STREQ(ctx.text, "from the pack");
    parse_preload(nullptr, 0, nullptr);
}
