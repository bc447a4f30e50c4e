/*
 * Turns any mix of line ends into CR LF and writes the result; text already in that form passes
 * through unchanged.
 */
#include "tools/table_writer.h"

#include "tools/file_writer.h"

std::string table_text(const std::string &text) {
    std::string out;
    // Leaves room for one added byte in 16; more only costs a reallocation.
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            // Already CR LF, or a lone CR: either way one line end.
            out += "\r\n";
            // Skips the LF of a pair, which would otherwise count as a second line end.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

bool table_write(const std::string &path, const std::string &text, std::string *error) {
    std::string bytes = table_text(text);
    return file_write(path, bytes.data(), bytes.size(), error);
}
