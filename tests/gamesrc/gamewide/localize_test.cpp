/*
 * Loads strings.tbl in each of its languages and reads the texts back through the slots that
 * localize_get_string returns. An id of 0 or more names a table slot, while a negative id stores
 * the given text in a new slot. The remaining tests cover table errors, which end the program, and
 * a full text pool, which does not.
 */
#include "gamesrc/gamewide/localize.h"

#include "table_root.h"

#include <cstring>
#include <string>

namespace {

// In a raw string the backslashes reach the table as they are, and the loader resolves them. \v
// takes three decimal digits: \v065 is character 65, "A". With two digits, as in \v06, or an
// unknown letter, as in \x, the text stays unchanged.
const char *const strings_tbl = R"(#Strings
// a comment between entries
#0
En: "Yes"
Gr: "Ja"
Fr: "Oui"
#5
En: "Two\nlines"
Gr: "Zwei\nZeilen"
Fr: "Deux\nlignes"
#7
En: "\v065 and \v06"
Gr: "Gr\v252n"
Fr: "Fran\v231ais \x"
#End
)";

using Localize = TableRoot;

} // namespace

TEST_F(Localize, TakesTheCurrentLanguageWithEscapesResolved) {
    table("strings.tbl", strings_tbl);
    // 252 is 0xfc and 231 is 0xe7. The French text is split because a hex escape would also take
    // the "a" that follows as a digit.
    struct {
        int language;
        const char *id0, *id5, *id7;
    } cases[] = {
        {LANGUAGE_ENGLISH, "Yes", "Two\nlines", "A and \\v06"},
        {LANGUAGE_GERMAN, "Ja", "Zwei\nZeilen", "Gr\xfcn"},
        {LANGUAGE_FRENCH, "Oui", "Deux\nlignes",
         "Fran\xe7"
         "ais \\x"},
    };
    for (auto c : cases) {
        localize_init(c.language);
        EXPECT_EQ(localize_get_language(), c.language);
        EXPECT_STREQ(*localize_get_string("", 0), c.id0);
        EXPECT_STREQ(*localize_get_string("", 5), c.id5);
        EXPECT_STREQ(*localize_get_string("", 7), c.id7);
        // The slot exists but is empty: the returned pointer is valid and what it points to is
        // null.
        EXPECT_EQ(*localize_get_string("", 1), nullptr);
    }
}

TEST_F(Localize, NegativeIdsRegisterALiteralEachTime) {
    char **a = localize_get_string("Own text", -1);
    char **b = localize_get_string("Own text", -1);
    EXPECT_NE(a, b);
    EXPECT_STREQ(*a, "Own text");
    EXPECT_STREQ(*b, "Own text");
    int first = localize_add_literal("x");
    EXPECT_EQ(localize_add_literal("y"), first + 1);
}

TEST_F(Localize, TableErrorsAreFatal) {
    EXPECT_EXIT(localize_init(0), testing::ExitedWithCode(1),
                testing::HasSubstr("Unable to open strings.tbl"));
    table("strings.tbl", "#Strings\n#3\nEn: \"a\"\nFr: \"b\"\n#End\n");
    EXPECT_EXIT(localize_init(0), testing::ExitedWithCode(1),
                testing::HasSubstr("at line #4\nExpected \"Gr:\""));
    table("strings.tbl", "#Strings\n#900\nEn: \"a\"\nGr: \"b\"\nFr: \"c\"\n#End\n");
    EXPECT_EXIT(localize_init(0), testing::ExitedWithCode(1),
                testing::HasSubstr("Expected a string id from 0 to 899"));
}

TEST_F(Localize, FullPoolStoresNothingAndLeavesTheSlotEmpty) {
    EXPECT_EXIT(
        {
            for (size_t len : {1000u, 30u, 1u}) {
                std::string fill(len, 'w');
                while (localize_add_string(fill.c_str(), -1)) {
                }
            }
            bool ok = localize_add_string("late", 12) == nullptr &&
                      *localize_get_string("", 12) == nullptr;
            std::exit(ok ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}
