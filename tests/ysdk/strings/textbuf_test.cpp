/*
 * Appends lines to a text buffer that either drops its oldest lines or, when space runs out,
 * replaces all its text with an overrun message. An append returns the new total length, or 0
 * after an overrun. The buffer may be the caller's or, when null is passed, allocated by the
 * textbuf.
 */
#include "ysdk/strings/textbuf.h"

#include <gtest/gtest.h>

#include <string>

TEST(Textbuf, KeepsOnlyTheNewestLines) {
    textbuf tb;
    textbuf_ctor(tb, nullptr, 256, 3);
    for (const char *line : {"one\n", "two\n", "three\n"})
        textbuf_append(tb, line);
    // The limit of 3 includes the empty line after the last newline, so only two finished lines
    // remain.
    EXPECT_STREQ(textbuf_text(tb), "two\nthree\n");
    EXPECT_EQ(textbuf_append(tb, "four\n"), 11);
    EXPECT_STREQ(textbuf_text(tb), "three\nfour\n");
    EXPECT_EQ(tb.line_count, 3);
    textbuf_dtor(tb);
}

TEST(Textbuf, NoLimitKeepsEverything) {
    textbuf tb;
    textbuf_ctor(tb, nullptr, 256, 0);
    for (int i = 0; i < 10; ++i)
        textbuf_printf(tb, "line %d\n", i);
    EXPECT_EQ(tb.line_count, 11);
    EXPECT_EQ(std::string(textbuf_text(tb)).substr(0, 7), "line 0\n");
    textbuf_dtor(tb);
}

TEST(Textbuf, OverrunReplacesTheText) {
    char buf[16];
    textbuf tb;
    textbuf_ctor(tb, buf, sizeof buf, 0);
    EXPECT_EQ(textbuf_append(tb, "0123456789"), 10);
    EXPECT_EQ(textbuf_append(tb, "abcd"), 14);
    // 14 + 1 + 1 is not below 16.
    EXPECT_EQ(textbuf_append(tb, "e"), 0);
    // The message has 15 characters, which with the terminator exactly fill the 16 bytes.
    EXPECT_STREQ(textbuf_text(tb), "Buffer overrun!");
    EXPECT_EQ(tb.length, 15);
    EXPECT_FALSE(tb.owned);
    textbuf_dtor(tb);
}

TEST(Textbuf, OwnedBufferHasRoomForTheOverrunText) {
    textbuf tb;
    textbuf_ctor(tb, nullptr, 4, 0);
    EXPECT_EQ(tb.capacity, 17);
    EXPECT_EQ(textbuf_append(tb, "a much longer text than that"), 0);
    EXPECT_STREQ(textbuf_text(tb), "Buffer overrun!");
    textbuf_dtor(tb);
}

TEST(Textbuf, SmallCallerBufferIsNeverOverrun) {
    char buf[9] = "";
    // The textbuf is told of 8 bytes only, so the ninth is a guard. The message is cut to 7
    // characters and a terminator.
    buf[8] = 'G';
    textbuf tb;
    textbuf_ctor(tb, buf, 8, 0);
    EXPECT_EQ(textbuf_append(tb, "too long for it"), 0);
    EXPECT_STREQ(textbuf_text(tb), "Buffer ");
    EXPECT_EQ(buf[8], 'G');
}
