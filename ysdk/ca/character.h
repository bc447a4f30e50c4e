#pragma once

// Base characters: the shared, loaded form of one animated character. Its
// skeleton (bones with base matrices and parents), its skinned mesh from a
// .y3c file, its tags (extra attachment frames) and the motions game code
// registered for it, each a state (looping) or an action (one-shot). Each
// mesh handle of a character has its own pose instance (ca_anim.h).
//
// Attachment points share one index space: bones, then tags, then the prop
// points of LOD 0 of the mesh's first submesh.

#include "ysdk/ca/motion.h"
#include "ysdk/math/matrix.h"

#include <cstdint>

struct static_mesh;
struct submesh;

constexpr int MAX_BASE_CHARACTERS = 64;
constexpr int CA_MAX_BONES = 50;
constexpr int CA_MAX_MOTIONS = 172;
constexpr int CA_MAX_TAGS = 32;
constexpr int CA_BONE_NAME_LEN = 24;
constexpr int CHARACTER_NAME_LEN = 68;
// One bone in a BONE chunk: name, quaternion, position, parent.
constexpr int CA_BONE_RECORD_SIZE = CA_BONE_NAME_LEN + 16 + 12 + 4;

enum : int {
    CHARACTER_USED = 0x1,
    CHARACTER_KEPT = 0x10,
};

struct ca_bone {
    char name[CA_BONE_NAME_LEN + 1] = {}; // lower case
    matrix43 base;                        // from the file's rotation and position
    int parent = -1;
};

struct ca_tag {
    const char *name = ""; // of the prop or collision sphere it was made from
    matrix43 local;
    int parent_bone = 0; // every tag hangs from bone 0
};

struct base_character {
    char name[CHARACTER_NAME_LEN] = {};
    int flags = 0;
    int bone_count = 0;
    ca_bone bones[CA_MAX_BONES];
    uint8_t eval_order[CA_MAX_BONES] = {}; // every parent before its children
    int motion_count = 0;
    motion_slot *motions[CA_MAX_MOTIONS] = {};
    uint8_t motion_is_state[CA_MAX_MOTIONS] = {};
    int tag_count = 0;
    ca_tag tags[CA_MAX_TAGS];
    int mesh_count = 0;
    static_mesh *mesh = nullptr; // owned; not in the static-mesh cache
    submesh *first_submesh = nullptr;
    int root_bone = -1; // the last bone without a parent
};

void character_table_init();
// Finds the character of that name (ignoring case) or loads it; a
// character that cannot be loaded ends the program.
base_character *character_find_or_load(const char *name, int flag);
// Null when the file is missing, not a character or damaged (told on the
// console); ends the program when the table is full.
base_character *character_load(const char *name);
base_character *character_find(const char *name);
// Whether a used slot has that name, both without extension.
bool character_is_loaded(const char *name);
base_character *character_get(int index);

// Registers a motion as a state or an action and returns its index; an
// already registered motion of the same sort keeps its index. -1 when the
// list is full; the program ends when the motion cache is.
int character_load_skeleton(base_character *c, const char *motion, bool is_state);
// Names a tick (frame at 30 a second) of a registered motion; shared by
// every character that uses the motion.
void character_add_event(base_character *c, int motion, const char *event, int frame);
int character_find_tag(const base_character *c, const char *name);
int character_find_bone_containing(const base_character *c, const char *text);
void character_keep(base_character *c);
// Kept no more: the next unload of unkept characters takes it.
void character_unkeep(base_character *c);
int character_unload(base_character *c, bool force);
void character_unload_unkept();
void character_unload_all();
// Every used character is marked kept.
void character_keep_all();

// Attachment index space: the prop points come after the bones and tags.
int character_prop_count(const base_character *c);
const char *character_prop_name(const base_character *c, int i);
// A prop point's matrix and the bone its record names; false for a bad index.
bool character_prop(const base_character *c, int i, matrix43 *local, int *bone);
int character_attach_count(const base_character *c);

// Reads a .y3c file's bytes into an empty character (its mesh, bones and
// tags); false when it is not a character or is damaged (told on the
// console). The slot is not marked used.
bool character_read(base_character &c, const uint8_t *data, int size, const char *filename);
// The reader's parts. A BONE chunk body read into a character without
// bones; false with *why when it is damaged.
bool character_read_bones(base_character &c, const uint8_t *body, int size, const char **why);
// Evaluation order and root bone of the bones read.
void character_order_bones(base_character &c);
