/*
 * Collects report text in one fixed buffer, either the caller's or one allocated here.
 * textbuf_printf formats into a scratch array and hands the result to textbuf_append, which checks
 * the size, then drops old lines, then copies. length has to match the bytes held in data, since
 * trimming and copying both work from it.
 */
#include "ysdk/strings/textbuf.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
const char overrun_text[] = "Buffer overrun!";
}

void textbuf_ctor(textbuf &tb, char *buffer, int size, int max_lines) {
    tb.max_lines = max_lines;
    if (buffer) {
        tb.data = buffer;
        tb.owned = false;
        tb.capacity = size;
    } else {
        // Room for the 15-character notice and its terminator, plus the spare byte that the size
        // check in textbuf_append demands.
        int min_size = static_cast<int>(sizeof overrun_text) + 1;
        tb.capacity = size > min_size ? size : min_size;
        tb.data = static_cast<char *>(std::malloc(static_cast<size_t>(tb.capacity)));
        if (!tb.data) std::abort();
        tb.owned = true;
    }
    textbuf_reset(tb);
}

void textbuf_dtor(textbuf &tb) {
    if (tb.owned) std::free(tb.data);
    tb.data = nullptr;
    tb.owned = false;
    tb.capacity = tb.length = 0;
}

void textbuf_reset(textbuf &tb) {
    tb.length = 0;
    // An empty buffer counts as one line, so the count is the newlines plus one.
    tb.line_count = 1;
    if (tb.data && tb.capacity > 0) tb.data[0] = 0;
}

const char *textbuf_text(const textbuf &tb) {
    return tb.data ? tb.data : "";
}

int textbuf_append(textbuf &tb, const char *s) {
    if (!s) s = "";
    int n = static_cast<int>(std::strlen(s));
    if (tb.length + n + 1 >= tb.capacity) {
        textbuf_reset(tb);
        // A caller's buffer below 16 bytes gets as much of the notice as fits.
        int n = static_cast<int>(sizeof overrun_text) - 1;
        if (n > tb.capacity - 1) n = tb.capacity > 0 ? tb.capacity - 1 : 0;
        if (tb.capacity > 0) {
            std::memcpy(tb.data, overrun_text, static_cast<size_t>(n));
            tb.data[n] = 0;
        }
        tb.length = n;
        return 0;
    }
    for (const char *p = s; *p; ++p)
        if (*p == '\n') ++tb.line_count;
    if (tb.max_lines > 0 && tb.line_count > tb.max_lines) {
        // Drop the oldest lines: everything up to the k-th newline held.
        int k = tb.line_count - tb.max_lines;
        int cut = 0;
        // With max_lines 3, a held "a\nb\n" counts 3 lines; adding "c\n" makes 4, so k is 1 and
        // cut stops at 2, leaving "b\n".
        while (k > 0 && cut < tb.length) {
            if (tb.data[cut++] == '\n') --k;
        }
        if (k > 0) cut = tb.length;
        std::memmove(tb.data, tb.data + cut, static_cast<size_t>(tb.length - cut));
        tb.length -= cut;
        tb.line_count = tb.max_lines;
    }
    std::memcpy(tb.data + tb.length, s, static_cast<size_t>(n) + 1);
    tb.length += n;
    return tb.length;
}

void textbuf_printf(textbuf &tb, const char *fmt, ...) {
    char scratch[1024];
    va_list ap;
    va_start(ap, fmt);
    // Output beyond 1023 characters is cut here and does not count as an overrun.
    std::vsnprintf(scratch, sizeof scratch, fmt, ap);
    va_end(ap);
    textbuf_append(tb, scratch);
}
