#pragma once

// Named lists of level uids: waypoint paths for the AI and sets of objects
// that events act on together.

#include <cstdint>

struct yfile_stream;

constexpr int LEVEL_MAX_GROUPS = 32;
constexpr int LEVEL_GROUP_MAX_MEMBERS = 128;
constexpr int LEVEL_GROUP_NAME_SIZE = 64;

struct level_group {
    char name[LEVEL_GROUP_NAME_SIZE];
    int32_t count;
    // Level uids; in groups of old files, nav-point indices.
    int32_t members[LEVEL_GROUP_MAX_MEMBERS];
};

void level_groups_init();
void level_groups_level_init();
// Reads the groups chunk; groups and members beyond the table's room are
// skipped. False on a damaged record.
bool level_groups_read(yfile_stream &s);
// The first group of that name (case ignored), or -1.
int level_group_find(const char *name);
int level_group_count();
const level_group *level_group_get(int index);
