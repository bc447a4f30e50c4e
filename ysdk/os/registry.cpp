/*
 * Reads and writes named values in the platform's registry, each addressed by a path and a value
 * name. reg_get_root turns the path into a root and a subkey, and both reads and writes go through
 * it before they reach plat_reg_get or plat_reg_set. Relative paths hang under one base key shared
 * by the whole program, so reg_set_base_key must run before the first relative access; until then
 * such paths sit directly under the current user's root.
 */
#include "ysdk/os/registry.h"

#include "ysdk/os/error.h"
#include "ysdk/strings/string.h"

#include <cstdio>
#include <cstring>

namespace {

char base_key[256];
bool base_key_set = false;

struct root_name {
    const char *name;
    plat_reg_root root;
};
constexpr root_name root_names[] = {
    {"HKEY_CLASSES_ROOT", PLAT_REG_CLASSES_ROOT},
    {"HKEY_CURRENT_USER", PLAT_REG_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE", PLAT_REG_LOCAL_MACHINE},
    {"HKEY_USERS", PLAT_REG_USERS},
};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Stops at the first difference, so a string shorter than n is not read past its zero: "hk"
// against "hkey" already differs at index 2.
bool same_prefix_ignoring_case(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
        if (!a[i]) return true;
    }
    return true;
}

// Reads a value and its type; the string readers' 1024-byte buffer is the
// caller's.
int read_typed(const char *path, const char *value_name, int *type, void *buffer, int *size) {
    char subkey[REG_KEY_SIZE];
    plat_reg_root root = reg_get_root(subkey, path);
    return plat_reg_get(root, subkey, value_name, type, buffer, size);
}

// The text of a string value, cut at its first zero or at its stored size.
// The read takes up to REG_STRING_SIZE bytes, so a text of REG_STRING_SIZE - 1
// characters stored with its zero still fits; one more byte keeps the cut.
bool read_text(const char *path, const char *value_name, char (&text)[REG_STRING_SIZE + 1]) {
    int type = 0;
    int size = REG_STRING_SIZE;
    // A value of another type counts as a failed read even though its bytes may have arrived, so a
    // caller never takes them for text.
    if (read_typed(path, value_name, &type, text, &size) != 0 || type != REG_VALUE_STRING)
        return false;
    text[size] = 0;
    return true;
}

void copy_bounded(char *dst, const char *src, int dst_size) {
    if (dst_size <= 0) return;
    std::snprintf(dst, static_cast<size_t>(dst_size), "%s", src);
}

} // namespace

void reg_set_base_key(const char *maker, const char *product) {
    // Maker "A" and product "B" give "Software\A\B"; a null maker drops its backslash as well,
    // which gives "Software\B".
    std::snprintf(base_key, sizeof base_key, "Software%s%s\\%s", maker ? "\\" : "",
                  maker ? maker : "", product ? product : "");
    base_key_set = true;
}

plat_reg_root reg_get_root(char *subkey_out, const char *path) {
    if (!path) {
        copy_bounded(subkey_out, base_key_set ? base_key : "", REG_KEY_SIZE);
        return PLAT_REG_CURRENT_USER;
    }
    if (!same_prefix_ignoring_case(path, "hkey", 4)) {
        if (base_key_set)
            std::snprintf(subkey_out, REG_KEY_SIZE, "%s\\%s", base_key, path);
        else
            copy_bounded(subkey_out, path, REG_KEY_SIZE);
        return PLAT_REG_CURRENT_USER;
    }
    const char *sep = std::strchr(path, '\\');
    // The whole first component has to match, not just its beginning: "HKEY_USERS\x" gives a
    // length of 10, the length of "HKEY_USERS", while "HKEY_USERS2\x" gives 11 and matches
    // nothing.
    size_t len = sep ? static_cast<size_t>(sep - path) : std::strlen(path);
    for (const root_name &r : root_names) {
        if (std::strlen(r.name) == len && same_prefix_ignoring_case(path, r.name, len)) {
            copy_bounded(subkey_out, sep ? sep + 1 : "", REG_KEY_SIZE);
            return r.root;
        }
    }
    char msg[REG_KEY_SIZE + 64];
    std::snprintf(msg, sizeof msg, "Bogus HKEY_ string: %s", path);
    // No root can be returned here, so the function relies on error_fatal not coming back.
    error_fatal(__FILE__, __LINE__, msg);
}

int reg_write(const char *path, const char *value_name, int type, const void *data, int size) {
    char subkey[REG_KEY_SIZE];
    plat_reg_root root = reg_get_root(subkey, path);
    return plat_reg_set(root, subkey, value_name, type, data, size);
}

int reg_read(const char *path, const char *value_name, void *buffer, int size) {
    // The null type leaves the value's type unchecked, and size is this function's own copy, so
    // the caller learns neither the stored type nor the stored size.
    return read_typed(path, value_name, nullptr, buffer, &size);
}

int reg_read_int(const char *path, const char *value_name, int *out, int default_value) {
    int type = 0;
    int size = 4;
    int value = 0;
    if (read_typed(path, value_name, &type, &value, &size) != 0 || type != REG_VALUE_INT ||
        size != 4) {
        *out = default_value;
        return -1;
    }
    *out = value;
    return 0;
}

int reg_write_int(const char *path, const char *value_name, int value) {
    return reg_write(path, value_name, REG_VALUE_INT, &value, 4);
}

// On failure dst keeps what it held, unlike in reg_read_string_default, which fills it with the
// default.
int reg_read_string(const char *path, const char *value_name, char *dst, int dst_size) {
    char text[REG_STRING_SIZE + 1];
    if (!read_text(path, value_name, text)) return -1;
    copy_bounded(dst, text, dst_size);
    return 0;
}

int reg_read_string_default(const char *path, const char *value_name, char *dst,
                            const char *default_value, int dst_size) {
    char text[REG_STRING_SIZE + 1];
    if (!read_text(path, value_name, text)) {
        copy_bounded(dst, default_value ? default_value : "", dst_size);
        return -1;
    }
    copy_bounded(dst, text, dst_size);
    return 0;
}

int reg_read_string_obj(const char *path, const char *value_name, string *out) {
    char text[REG_STRING_SIZE + 1];
    if (!read_text(path, value_name, text)) return -1;
    *out = text;
    return 0;
}

int reg_write_string(const char *path, const char *value_name, const char *text) {
    if (!text) return -1;
    // The closing zero is stored with the text, so "abc" is written as 4 bytes.
    return reg_write(path, value_name, REG_VALUE_STRING, text,
                     static_cast<int>(std::strlen(text)) + 1);
}
