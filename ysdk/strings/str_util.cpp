/*
 * Small helpers for C strings: comparing with or without case, trimming, searching and copying,
 * plus a lookup of bitmap error texts. Case folding goes through one ASCII-only helper, so the
 * result does not depend on the locale.
 */
#include "ysdk/strings/str_util.h"

#include <cstdio>
#include <cstring>

namespace {

inline int lower(int c) {
    // A plain char may be negative; masking brings it to 0..255, so bytes above 0x7F sort after
    // ASCII.
    c &= 0xFF;
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

const char bm_errors[] = "No error.\0"
                         "Error opening file.\0"
                         "Couldn't read PCX header.\0"
                         "Unsupported PCX version.\0"
                         "Error reading data.\0"
                         "Couldn't find palette information.\0"
                         "Error writing data.\0";
// Must match the number of strings above, because the walk in bm_error_text has no other end
// check.
const int bm_error_count = 7;

} // namespace

int str_icmp(const char *a, const char *b) {
    for (;; ++a, ++b) {
        int ca = lower(*a), cb = lower(*b);
        if (ca != cb || !ca) return ca - cb;
    }
}

int str_copy_printable(char *dst, size_t size, const char *src) {
    if (!dst || !size) return 0;
    size_t n = 0;
    // Control characters are dropped without using up room, and one byte is kept for the
    // terminator. A null source gives an empty string.
    for (const char *c = src ? src : ""; *c && n + 1 < size; ++c) {
        unsigned char u = static_cast<unsigned char>(*c);
        if (u < 0x20 || u == 0x7F) continue;
        dst[n++] = *c;
    }
    dst[n] = 0;
    return static_cast<int>(n);
}

namespace {

// Every character of the longer text is looked at, whatever differs first.
bool equal_secret(const char *a, const char *b, bool fold) {
    size_t la = std::strlen(a), lb = std::strlen(b);
    size_t n = la > lb ? la : lb;
    // Starts from the lengths, so texts of different length never compare equal.
    unsigned diff = static_cast<unsigned>(la ^ lb);
    for (size_t i = 0; i < n; ++i) {
        int ca = i < la ? static_cast<unsigned char>(a[i]) : 0;
        int cb = i < lb ? static_cast<unsigned char>(b[i]) : 0;
        if (fold) {
            ca = lower(ca);
            cb = lower(cb);
        }
        diff |= static_cast<unsigned>(ca ^ cb);
    }
    return diff == 0;
}

} // namespace

bool str_iequal_secret(const char *a, const char *b) {
    return equal_secret(a, b, true);
}

bool str_equal_secret(const char *a, const char *b) {
    return equal_secret(a, b, false);
}

int str_nicmp(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        int ca = lower(a[i]), cb = lower(b[i]);
        if (ca != cb || !ca) return ca - cb;
    }
    return 0;
}

void str_trim_copy(char *dst, const char *src) {
    while (*src && is_blank(*src))
        ++src;
    size_t n = std::strlen(src);
    while (n > 0 && is_blank(src[n - 1]))
        --n;
    // memmove allows dst and src to be the same buffer, for trimming in place.
    std::memmove(dst, src, n);
    dst[n] = 0;
}

// Compares in place, so arguments of any length are fine.
const char *str_stristr(const char *haystack, const char *needle) {
    if (!haystack || !needle) return nullptr;
    size_t n = std::strlen(needle);
    for (const char *p = haystack;; ++p) {
        // Tested before the end check, so an empty needle matches even an empty haystack. The
        // comparison stops at the haystack's terminator and never reads past it.
        if (str_nicmp(p, needle, n) == 0) return p;
        if (!*p) return nullptr;
    }
}

char *str_lower(char *s) {
    for (char *p = s; *p; ++p)
        *p = static_cast<char>(lower(*p));
    return s;
}

void str_from_int(char *dst, int v) {
    std::sprintf(dst, "%d", v);
}

const char *bm_error_text(int code) {
    if (code < 0 || code >= bm_error_count) return "";
    const char *p = bm_errors;
    // Each step skips one string and its terminator, so code 2 passes two strings and stops at the
    // third.
    for (int i = 0; i < code; ++i)
        p += std::strlen(p) + 1;
    return p;
}
