#pragma once

// NUL-separated strings in one buffer that never grows. A string that does
// not fit is refused (null); callers size the pool for what they add.
struct string_pool {
    char *data = nullptr;
    bool owned = false;
    int capacity = 0;
    int used = 0;
    int count = 0;
};

void string_pool_init(string_pool &sp, void *buffer, int capacity, bool owned);
void string_pool_init_alloc(string_pool &sp, int capacity);
void string_pool_free(string_pool &sp);
char *string_pool_add(string_pool &sp, const char *s);
char *string_pool_intern(string_pool &sp, const char *s);
