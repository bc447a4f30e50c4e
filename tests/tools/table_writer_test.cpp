/*
 * Checks that table_text ends lines with CR LF, whether they came with LF, CR LF or a lone CR.
 */
#include "tools/table_writer.h"

#include <gtest/gtest.h>

TEST(TableWriter, LineEndsBecomeCrLf) {
    struct {
        const char *in, *out;
    } cases[] = {{"a\nb\n", "a\r\nb\r\n"},
                 {"a\r\nb", "a\r\nb"},
                 {"a\rb", "a\r\nb"},
                 {"\n\n", "\r\n\r\n"},
                 {"", ""}};
    for (auto &c : cases)
        EXPECT_EQ(table_text(c.in), c.out) << c.in;
}
