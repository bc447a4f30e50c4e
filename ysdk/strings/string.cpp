/*
 * Works on a string's two fields through free functions; the constructors and operators only
 * forward to them. string_set and join build contents in a fresh zero-filled buffer sized to the
 * text, so capacity then equals the length. Appending makes the joined text as a separate value
 * and assigns it back, which lets a string be appended to itself. Comparison and searching go
 * through the case-insensitive helpers. Running out of memory ends the process, so no caller
 * checks for it.
 */
#include "ysdk/strings/string.h"

#include "ysdk/strings/str_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The extra byte is the terminator; calloc zeroes it, so the text is closed whatever is copied in
// front of it.
char *alloc_text(int capacity) {
    char *p = static_cast<char *>(std::calloc(static_cast<size_t>(capacity) + 1, 1));
    if (!p) std::abort();
    return p;
}

// Builds a value of exactly len characters from two pieces.
string join(const char *a, int alen, const char *b, int blen) {
    string out;
    int len = alen + blen;
    // With both pieces empty, out keeps its null buffer, which is how a capacity of 0 is
    // represented.
    if (len > 0) {
        out.text = alloc_text(len);
        out.capacity = len;
        if (alen) std::memcpy(out.text, a, static_cast<size_t>(alen));
        if (blen) std::memcpy(out.text + alen, b, static_cast<size_t>(blen));
    }
    return out;
}

int cstr_len(const char *s) {
    return s ? static_cast<int>(std::strlen(s)) : 0;
}

} // namespace

string::string() {
    string_ctor(*this);
}
string::string(const char *s) {
    string_ctor_cstr(*this, s);
}
string::string(const string &other) {
    string_copy_ctor(*this, other);
}
string::~string() {
    string_dtor(*this);
}
string &string::operator=(const string &other) {
    string_assign(*this, other);
    return *this;
}
string &string::operator=(const char *s) {
    string_assign_cstr(*this, s);
    return *this;
}
string &string::operator+=(const string &other) {
    string_append(*this, other);
    return *this;
}
string &string::operator+=(const char *s) {
    string_append_cstr(*this, s);
    return *this;
}
string &string::operator+=(char c) {
    string_append_char(*this, c);
    return *this;
}
char &string::operator[](int i) {
    return string_at(*this, i);
}
const char *string::c_str() const {
    return string_cstr(*this);
}

void string_ctor(string &s) {
    // The fields need values before string_set runs, because it frees the old s.text.
    s.capacity = 0;
    s.text = nullptr;
    string_set(s, "", -1);
}

void string_ctor_cstr(string &s, const char *cs) {
    s.capacity = 0;
    s.text = nullptr;
    string_set(s, cs, -1);
}

// Reserves n zeroed characters: capacity is n while string_length is still 0. A negative n counts
// as 0 and gets no buffer. An old buffer is not freed, so s must not hold one.
void string_ctor_capacity(string &s, int n) {
    s.capacity = n < 0 ? 0 : n;
    s.text = s.capacity ? alloc_text(s.capacity) : nullptr;
}

void string_copy_ctor(string &s, const string &other) {
    s.capacity = 0;
    s.text = nullptr;
    string_set(s, other.text, -1);
}

void string_dtor(string &s) {
    std::free(s.text);
    s.text = nullptr;
    s.capacity = 0;
}

void string_set(string &s, const char *cs, int max) {
    int len = cstr_len(cs);
    // A negative max takes the whole text, and a larger one never lengthens it: "hello" with max 3
    // gives "hel", with 9 "hello".
    if (max >= 0 && max < len) len = max;
    // Copy before freeing: cs may point into our own buffer.
    char *p = len ? alloc_text(len) : nullptr;
    if (len) std::memcpy(p, cs, static_cast<size_t>(len));
    std::free(s.text);
    s.text = p;
    s.capacity = len;
}

void string_set_char(string &s, char c) {
    std::free(s.text);
    s.text = alloc_text(1);
    s.text[0] = c;
    s.capacity = 1;
}

const char *string_cstr(const string &s) {
    return s.text ? s.text : "";
}

int string_length(const string &s) {
    return cstr_len(s.text);
}

// A reserved buffer that starts with NUL counts as empty too, though its capacity is above 0.
bool string_is_empty(const string &s) {
    return s.capacity <= 0 || !s.text || s.text[0] == 0;
}

string string_substr(const string &s, int from, int to) {
    string out;
    // Both ends are inclusive, and a negative or too large end means the last character: "hello"
    // from 1 to 3 gives "ell", from 3 to -1 gives "lo".
    if (to < 0 || to >= s.capacity) to = s.capacity - 1;
    if (from < 0) from = 0;
    if (s.text && from <= to) string_set(out, s.text + from, to - from + 1);
    return out;
}

string string_left(const string &s, int n) {
    if (n >= s.capacity) return s;
    string out;
    if (n > 0) string_set(out, s.text, n);
    return out;
}

string string_right(const string &s, int n) {
    if (n >= s.capacity) return s;
    string out;
    if (n > 0) string_set(out, s.text + s.capacity - n, n);
    return out;
}

int string_find(const string &s, const char *needle, bool from_end) {
    // An empty needle is found at 0, even in an empty string.
    if (!needle || !needle[0]) return 0;
    if (!s.text) return -1;
    size_t n = std::strlen(needle);
    // The buffer ends in a NUL at capacity, so a comparison never runs past it.
    if (from_end) {
        // Going backwards returns the last match: "abcabc" searched for "BC" gives 4 here and 1 in
        // the forward loop.
        for (int i = s.capacity - 1; i >= 0; --i)
            if (str_nicmp(s.text + i, needle, n) == 0) return i;
    } else {
        for (int i = 0; i < s.capacity; ++i)
            if (str_nicmp(s.text + i, needle, n) == 0) return i;
    }
    return -1;
}

void string_assign(string &s, const string &other) {
    if (&s == &other) return;
    // With equal capacities the buffer is reused without allocating, terminator included. At
    // capacity 0 neither side has a buffer to copy.
    if (s.capacity == other.capacity) {
        if (s.capacity) std::memcpy(s.text, other.text, static_cast<size_t>(s.capacity) + 1);
        return;
    }
    string_set(s, other.text, -1);
}

void string_assign_cstr(string &s, const char *cs) {
    if (cs && cs == s.text) return;
    if (!cs) cs = "";
    int len = cstr_len(cs);
    // The ranges cannot overlap: a pointer further into s's own buffer has a text shorter than the
    // capacity, so it goes to string_set, which copies before it frees.
    if (len == s.capacity) {
        if (len) std::memcpy(s.text, cs, static_cast<size_t>(len) + 1);
        return;
    }
    string_set(s, cs, -1);
}

string string_concat(const string &a, const string &b) {
    return join(a.text, string_length(a), b.text, string_length(b));
}

string string_concat_cstr(const string &a, const char *b) {
    return join(a.text, string_length(a), b, cstr_len(b));
}

string string_concat_cstr_left(const char *a, const string &b) {
    return join(a, cstr_len(a), b.text, string_length(b));
}

string string_concat_char(const string &a, char c) {
    return join(a.text, string_length(a), &c, 1);
}

void string_append(string &s, const string &other) {
    string_assign(s, string_concat(s, other));
}
void string_append_cstr(string &s, const char *cs) {
    string_assign(s, string_concat_cstr(s, cs));
}
void string_append_char(string &s, char c) {
    string_assign(s, string_concat_char(s, c));
}

namespace {

bool equal_texts(const char *a, bool a_empty, const char *b, bool b_empty) {
    // An empty side may have a null pointer, so the flags decide before str_icmp reads either
    // text.
    if (a_empty || b_empty) return a_empty == b_empty;
    return str_icmp(a, b) == 0;
}

} // namespace

bool string_equal(const string &a, const string &b) {
    return equal_texts(a.text, a.capacity == 0, b.text, b.capacity == 0);
}

bool string_equal_cstr(const string &a, const char *b) {
    return equal_texts(a.text, a.capacity == 0, b, !b || !b[0]);
}

bool string_equal_cstr_left(const char *a, const string &b) {
    return string_equal_cstr(b, a);
}
bool string_not_equal(const string &a, const string &b) {
    return !string_equal(a, b);
}
bool string_not_equal_cstr(const string &a, const char *b) {
    return !string_equal_cstr(a, b);
}

char &string_at(string &s, int i) {
    static char scratch;
    if (i >= 0 && i < s.capacity) return s.text[i];
    // Cleared on each access outside the range, so a character written through an earlier bad
    // index does not show up in a later read.
    scratch = 0;
    return scratch;
}

string string_from_int(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", v);
    return string(buf);
}

string string_from_float(float v, int precision) {
    char buf[512];
    // The largest float has 39 digits before the point; a precision that needs more than the
    // buffer is cut off by snprintf.
    std::snprintf(buf, sizeof buf, "%.*f", precision, static_cast<double>(v));
    return string(buf);
}
