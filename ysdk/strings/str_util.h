#pragma once

#include <cstddef>

// C-string helpers. Case-insensitive means ASCII letters only.
void str_trim_copy(char *dst, const char *src);
const char *str_stristr(const char *haystack, const char *needle);
char *str_lower(char *s);
void str_from_int(char *dst, int v);

int str_icmp(const char *a, const char *b);
int str_nicmp(const char *a, const char *b, size_t n);

// Text of a bitmap-file error code.
const char *bm_error_text(int code);
