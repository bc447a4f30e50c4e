/*
 * Declares a text value that owns its buffer, with free functions that do the work and operators
 * that forward to them. Copying duplicates the characters, so every value frees only its own
 * buffer. Equality and searching ignore ASCII case: "Abc" == "abc" holds when either side is a
 * string. Positions count from 0, and the functions that return a string leave their arguments
 * unchanged.
 */
#pragma once

// Heap text with case-insensitive equality. The buffer holds capacity + 1
// bytes and is absent while the capacity is 0. Main thread only.
struct string {
    // Characters the buffer can hold without the terminator; the text may be shorter, as after
    // string_ctor_capacity.
    int capacity = 0;
    char *text = nullptr;

    string();
    // Not explicit, so a C string turns into a temporary wherever a string is expected; null gives
    // the empty string.
    string(const char *s);
    string(const string &other);
    ~string();
    string &operator=(const string &other);
    string &operator=(const char *s);
    string &operator+=(const string &other);
    string &operator+=(const char *s);
    string &operator+=(char c);
    // An index outside 0 to capacity - 1 yields a shared throwaway character and leaves the buffer
    // alone.
    char &operator[](int i);
    const char *c_str() const;
};

void string_ctor(string &s);
void string_ctor_cstr(string &s, const char *cs);
void string_ctor_capacity(string &s, int n);
void string_copy_ctor(string &s, const string &other);
void string_dtor(string &s);

void string_set(string &s, const char *cs, int max);
void string_set_char(string &s, char c);
const char *string_cstr(const string &s);
int string_length(const string &s);
bool string_is_empty(const string &s);

string string_substr(const string &s, int from, int to);
string string_left(const string &s, int n);
string string_right(const string &s, int n);
// The position of the first match, or of the last with from_end; -1 when needle does not occur.
int string_find(const string &s, const char *needle, bool from_end);

void string_assign(string &s, const string &other);
void string_assign_cstr(string &s, const char *cs);

string string_concat(const string &a, const string &b);
string string_concat_cstr(const string &a, const char *b);
string string_concat_cstr_left(const char *a, const string &b);
string string_concat_char(const string &a, char c);
void string_append(string &s, const string &other);
void string_append_cstr(string &s, const char *cs);
void string_append_char(string &s, char c);

bool string_equal(const string &a, const string &b);
bool string_equal_cstr(const string &a, const char *b);
bool string_equal_cstr_left(const char *a, const string &b);
bool string_not_equal(const string &a, const string &b);
bool string_not_equal_cstr(const string &a, const char *b);

char &string_at(string &s, int i);
string string_from_int(int v);
string string_from_float(float v, int precision);

inline string operator+(const string &a, const string &b) {
    return string_concat(a, b);
}
inline string operator+(const string &a, const char *b) {
    return string_concat_cstr(a, b);
}
inline string operator+(const char *a, const string &b) {
    return string_concat_cstr_left(a, b);
}
inline string operator+(const string &a, char c) {
    return string_concat_char(a, c);
}
inline bool operator==(const string &a, const string &b) {
    return string_equal(a, b);
}
inline bool operator==(const string &a, const char *b) {
    return string_equal_cstr(a, b);
}
inline bool operator!=(const string &a, const string &b) {
    return string_not_equal(a, b);
}
inline bool operator!=(const string &a, const char *b) {
    return string_not_equal_cstr(a, b);
}
