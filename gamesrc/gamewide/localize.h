#pragma once

enum { LANGUAGE_ENGLISH = 0, LANGUAGE_GERMAN = 1, LANGUAGE_FRENCH = 2 };

constexpr int LOCALIZE_MAX_STRINGS = 900;
constexpr int LOCALIZE_POOL_SIZE = 51200;

// Clears the id table, sets the language and reads "strings.tbl".
void localize_init(int language);
void localize_read_table();
void localize_parse_entry(struct parse_ctx &ctx);
// Stores text (escapes resolved) in the pool and, for an id in 0..899, in
// that id's slot. Null when the pool has no room for it.
char *localize_add_string(const char *text, int id);
// Index of a new literal slot holding a pool copy of text; -1 when full.
int localize_add_literal(const char *text);
// Address of the slot that holds the text of id; a negative id registers
// text as a new literal. Callers keep the address and read through it.
char **localize_get_string(const char *text, int id);
int localize_get_language();
