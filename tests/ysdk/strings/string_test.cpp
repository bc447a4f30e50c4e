/*
 * Checks the string type through its free functions and its operators, which act on the same text
 * pointer and capacity. Empty text is held as a null pointer with no buffer, so the tests look at
 * the fields as well as the characters. Null, empty, negative and out-of-range arguments are
 * expected to give defined results. Searches and comparisons ignore case.
 */
#include "ysdk/strings/string.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(String, EmptyTextHasNoBuffer) {
    string s("");
    EXPECT_EQ(s.text, nullptr);
    EXPECT_EQ(s.capacity, 0);
    EXPECT_STREQ(string_cstr(s), "");
    EXPECT_TRUE(string_is_empty(s));
    string n(nullptr);
    EXPECT_EQ(n.text, nullptr);
}

TEST(String, SetCutsToMax) {
    string s;
    string_set(s, "abcdef", 3);
    // Capacity counts characters without the terminator, so "abc" has a capacity of 3.
    EXPECT_EQ(s.capacity, 3);
    EXPECT_STREQ(s.c_str(), "abc");
    string_set(s, "abcdef", 10);
    EXPECT_STREQ(s.c_str(), "abcdef");
    string_set(s, "abcdef", 0);
    EXPECT_EQ(s.text, nullptr);
    // Setting from our own buffer must not read freed memory.
    string t("hello");
    string_set(t, t.text + 1, 3);
    EXPECT_STREQ(t.c_str(), "ell");
}

TEST(String, CapacityConstructorIsEmptyText) {
    string s;
    // The constructor called by hand below would overwrite the fields of a live string, so the
    // string is destroyed first. The object's own destructor still runs at the end of the test, on
    // whatever was built last.
    string_dtor(s);
    string_ctor_capacity(s, 8);
    EXPECT_EQ(s.capacity, 8);
    EXPECT_EQ(string_length(s), 0);
    EXPECT_TRUE(string_is_empty(s));
    string_dtor(s);
    string_ctor_capacity(s, -3);
    EXPECT_EQ(s.capacity, 0);
}

TEST(String, EqualityIgnoresCaseAndTreatsEmptiesAlike) {
    string empty;
    EXPECT_TRUE(string_equal_cstr(empty, nullptr));
    EXPECT_TRUE(string_equal_cstr(empty, ""));
    EXPECT_TRUE(string_equal(empty, string("")));
    EXPECT_TRUE(string_equal_cstr(string("Hello"), "hELLO"));
    EXPECT_TRUE(string_equal_cstr_left("hELLO", string("Hello")));
    EXPECT_FALSE(string_equal_cstr(empty, "x"));
    EXPECT_FALSE(string_equal_cstr(string("x"), nullptr));
    EXPECT_FALSE(string_equal(string("abc"), string("abd")));
    EXPECT_TRUE(string_not_equal_cstr(string("abc"), "ab"));
    EXPECT_TRUE(string("Foo") == "FOO");
}

TEST(String, AtOutsideGivesWritableZeroScratch) {
    string s("abc");
    // An index outside the text yields a reference to a scratch character. Writing 'z' there must
    // not change the text, nor show up in the next outside read, which is 0 again.
    char &c = string_at(s, -1);
    EXPECT_EQ(c, 0);
    c = 'z';
    EXPECT_EQ(string_at(s, 3), 0);
    EXPECT_STREQ(s.c_str(), "abc");
    string_at(s, 1) = 'X';
    EXPECT_STREQ(s.c_str(), "aXc");
}

TEST(String, FindIsCaseInsensitiveFromEitherEnd) {
    string s("xAya");
    EXPECT_EQ(string_find(s, "a", false), 1);
    // A search from the right still returns an index counted from the left: the last "a" of "xAya"
    // is at 3. An empty or null needle gives 0 from either end.
    EXPECT_EQ(string_find(s, "a", true), 3);
    EXPECT_EQ(string_find(s, "ya", false), 2);
    EXPECT_EQ(string_find(s, "q", false), -1);
    EXPECT_EQ(string_find(s, "", false), 0);
    EXPECT_EQ(string_find(s, nullptr, true), 0);
    EXPECT_EQ(string_find(s, "xayaz", false), -1);
}

// The last argument of string_substr is an inclusive end index, not a length: 1 to 3 of "abcdef"
// is "bcd". An end of -1 means the rest of the text, and an end before the start, as in 4 to 2,
// gives empty text.
TEST(String, Slices) {
    string s("abcdef");
    struct {
        string got;
        const char *want;
    } cases[] = {
        {string_substr(s, 1, 3), "bcd"}, {string_substr(s, 2, -1), "cdef"},
        {string_substr(s, 4, 2), ""},    {string_left(s, 2), "ab"},
        {string_left(s, 6), "abcdef"},   {string_left(s, 0), ""},
        {string_right(s, 2), "ef"},      {string_right(s, 99), "abcdef"},
        {string_right(s, -1), ""},
    };
    for (auto &c : cases)
        EXPECT_STREQ(c.got.c_str(), c.want);
}

TEST(String, AssignAndConcatenate) {
    string a("abc");
    string b("xyz");
    a = a;
    EXPECT_STREQ(a.c_str(), "abc");
    // Both texts have three characters, so the assignment must reuse this buffer, and the saved
    // pointer proves that it was not reallocated.
    const char *buf = a.text;
    a = b; // same capacity: copied in place
    EXPECT_EQ(a.text, buf);
    EXPECT_STREQ(a.c_str(), "xyz");
    a = "longer text";
    EXPECT_STREQ(a.c_str(), "longer text");
    a = nullptr;
    EXPECT_TRUE(string_is_empty(a));
    a = a.text;
    EXPECT_STREQ((string("ab") + "cd").c_str(), "abcd");
    EXPECT_STREQ(("ab" + string("cd")).c_str(), "abcd");
    // The cast picks the C string overload for a null pointer, which appends nothing.
    EXPECT_STREQ((string("ab") + static_cast<const char *>(nullptr)).c_str(), "ab");
    EXPECT_STREQ((string("ab") + 'c').c_str(), "abc");
    string d("x");
    d += string("y");
    d += "z";
    d += '!';
    EXPECT_STREQ(d.c_str(), "xyz!");
    string e;
    e += "";
    EXPECT_EQ(e.text, nullptr);
}

TEST(String, FromNumbers) {
    EXPECT_STREQ(string_from_int(-42).c_str(), "-42");
    EXPECT_STREQ(string_from_float(1.5f, 3).c_str(), "1.500");
    // 1.5 and 2.25 are exact in binary, so the expected digits do not depend on how the float was
    // stored.
    EXPECT_STREQ(string_from_float(2.25f, 0).c_str(), "2");
}
