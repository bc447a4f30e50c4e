#pragma once

#include <cstddef>

// C-string helpers. Case-insensitive means ASCII letters only.
void str_trim_copy(char *dst, const char *src);
const char *str_stristr(const char *haystack, const char *needle);
char *str_lower(char *s);
void str_from_int(char *dst, int v);

int str_icmp(const char *a, const char *b);
int str_nicmp(const char *a, const char *b, size_t n);

// Copies src into dst (size bytes with the terminator), leaving out control
// characters (below 0x20, and 0x7F) so that text from outside cannot break
// lines or send terminal escapes. The length copied.
int str_copy_printable(char *dst, size_t size, const char *src);
// Case-insensitive equality that takes as long for every pair of texts of
// the given lengths: for secrets.
bool str_iequal_secret(const char *a, const char *b);
// The same with case counted.
bool str_equal_secret(const char *a, const char *b);

// Text of a bitmap-file error code.
const char *bm_error_text(int code);
