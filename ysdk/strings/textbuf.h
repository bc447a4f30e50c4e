#pragma once

// Bounded text accumulator for reports: keeps at most max_lines lines and
// replaces its contents with "Buffer overrun!" when a text does not fit.
struct textbuf {
    char *data = nullptr;
    bool owned = false;
    int capacity = 0;
    int length = 0;
    int line_count = 1;
    int max_lines = 0;
};

void textbuf_ctor(textbuf &tb, char *buffer, int size, int max_lines);
void textbuf_dtor(textbuf &tb);
void textbuf_reset(textbuf &tb);
const char *textbuf_text(const textbuf &tb);
int textbuf_append(textbuf &tb, const char *s);
void textbuf_printf(textbuf &tb, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
