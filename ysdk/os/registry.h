#pragma once

#include "platform/registry/plat_registry.h"

struct string;

// Settings under the current user's base key "Software\<maker>\<product>".
// A path is null (the base key), relative to the base key, or begins with a
// root name ("HKEY_LOCAL_MACHINE\..."). Every failure is silent: -1 and the
// default. Only a malformed root name ends the program.

enum reg_value_type {
    REG_VALUE_STRING = PLAT_REG_STRING,
    REG_VALUE_BYTES = PLAT_REG_BYTES,
    REG_VALUE_INT = PLAT_REG_INT32,
};

constexpr int REG_KEY_SIZE = 1024;    // subkey paths built here
constexpr int REG_STRING_SIZE = 1024; // longest text a string read returns, with its zero

void reg_set_base_key(const char *maker, const char *product);
// Resolves path into its root and the subkey under it (REG_KEY_SIZE bytes).
plat_reg_root reg_get_root(char *subkey_out, const char *path);

int reg_write(const char *path, const char *value_name, int type, const void *data, int size);
int reg_read(const char *path, const char *value_name, void *buffer, int size);

int reg_read_int(const char *path, const char *value_name, int *out, int default_value);
int reg_write_int(const char *path, const char *value_name, int value);

// dst_size bounds the copy; callers that pass none give REG_STRING_SIZE bytes.
int reg_read_string(const char *path, const char *value_name, char *dst,
                    int dst_size = REG_STRING_SIZE);
int reg_read_string_default(const char *path, const char *value_name, char *dst,
                            const char *default_value, int dst_size = REG_STRING_SIZE);
int reg_read_string_obj(const char *path, const char *value_name, string *out);
int reg_write_string(const char *path, const char *value_name, const char *text);
