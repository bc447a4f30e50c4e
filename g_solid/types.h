#pragma once

// Records of the level-geometry library. They live in one header because
// faces, rooms, tree nodes and solids all point at each other.

#include <climits>
#include <cstdint>

#include "ysdk/containers/varray.h"
#include "ysdk/math/vector.h"

struct g_face;
struct g_face_vertex;
struct g_vertex;
struct g_room;
struct g_solid;
struct g_bbox;
struct g_portal;
struct g_decal;
struct g_decal_poly;
struct g_light;
struct g_lightmap_surface;
struct g_face_group;
struct g_nav_node;

// Shared epsilon of the library.
constexpr float G_EPS = 0.0001f;
// Squared distances below this count as the same place.
constexpr float G_EPS_SQ = 9.999999e-9f;

inline float float_min(float a, float b) {
    return a < b ? a : b;
}
inline float float_max(float a, float b) {
    return a > b ? a : b;
}

// Grows the box mn..mx to hold the box omn..omx.
inline void g_box_union(vector &mn, vector &mx, const vector &omn, const vector &omx) {
    for (int k = 0; k < 3; k++) {
        if (omn[k] < mn[k]) mn[k] = omn[k];
        if (omx[k] > mx[k]) mx[k] = omx[k];
    }
}

// Intrusive list of faces {first, count}; the link lives in the face.
struct g_face_list {
    g_face *first = nullptr;
    int count = 0;
};

// Face flag bits.
enum : uint32_t {
    GF_NOT_DRAWN = 0x1,
    GF_LIQUID_SURFACE = 0x4,
    GF_DETAIL = 0x8,
    GF_NO_DECALS = 0x10,
    GF_RENDER_SEL = 0x20,
    GF_UNLIT = 0x20, // the same bit: lightmaps keep such faces flat grey
    GF_SEE_THROUGH = 0x40,
    GF_SEE_THROUGH2 = 0x80,
    GF_LIGHTMAP_RES_MASK = 0x300,
    GF_LIGHTMAP_RES_SHIFT = 8,
    GF_PROCTEX = 0x400,
    GF_HIDDEN = 0x2000,
    GF_DOUBLE_SIDED = 0x1000,
    GF_LIT_MARK = 0x40000,
    GF_DECALS_RECLIP = 0x80000,
    GF_DECALS_PLAIN = 0x100000,
    GF_DECALS_CLIPPED = 0x200000,
    GF_CSG_SIDE = 0x800000,
    GF_CSG_PORTAL = 0x1000000,
    GF_CSG_PORTAL_COPY = 0x2000000,
    GF_CSG_DELETE = 0x4000000,
    GF_CSG_MARK = 0x8000000,
    GF_CSG_CLASS_MASK = 0x70000000,
    GF_CSG_CLASS_SHIFT = 28,
};

// The part of a face that copies carry over unchanged.
struct g_face_attributes {
    uint32_t flags;
    int label;
    int texture;      // bm_handle, -1 none
    int16_t portal;   // 0 none, 1 not yet joined, n >= 2 portal n - 2
    int16_t lightmap; // index into the solid's lightmap surfaces, -1 none
    int group;        // face group id, -1 none
    int extra;
    int smooth; // non-zero: lightmaps smooth the normals across its edges
};

// One corner of a face; the corners form a circular doubly linked ring whose
// order is the face's winding.
struct g_face_vertex {
    g_vertex *vertex;
    float u, v;
    float lu, lv;
    g_face_vertex *next;
    g_face_vertex *prev;
};

struct g_face {
    plane pl;
    vector bbox_min, bbox_max;
    g_face_attributes attr;
    g_face_vertex *corners; // first corner of the ring
    g_room *room;
    g_bbox *tree_node;
    g_decal_poly *decals; // first decal polygon on the face
    uint16_t render_index;
    // A walk's mark (g_face_take_marks): which walk saw the face last.
    int32_t mark;
    g_face *solid_next;
    g_face *tree_next;
    g_face *room_next;
    // Back links of the solid's, the room's and the tree node's lists
    // (g_face_list_append): a node that gathers hundreds of split pieces
    // lets one go without a walk to it.
    g_face *solid_prev;
    g_face *room_prev;
    g_face *tree_prev;
};

// Shared corner position. work_slot holds the vertex's copy in another solid
// while faces are copied; visited marks it during floods.
struct g_vertex {
    vector pos;
    vector work;
    int index; // the renderers' stamp: the solid's render count of work
    // Order of creation: a solid's array holds its vertices in this order,
    // as they are only ever appended and removed keeping the order.
    uint32_t serial;
    void *work_slot;
    int scratch;
    uint8_t visited;
    uint8_t render_codes; // clip codes of work, with the stamp in index
    varray<g_face *> faces;
};

struct g_bbox {
    vector min, max;
    g_face_list faces; // chained through g_face::tree_next
    g_bbox *left;
    g_bbox *right;
};

struct g_portal {
    g_room *room_a = nullptr;
    g_room *room_b = nullptr;
    vector bbox_min{0, 0, 0}, bbox_max{0, 0, 0};
    int index = 0;
    // per-frame fields of the render walk
    uint8_t tested = 0;
    uint8_t culled = 0;
    float screen_rect[4] = {0, 0, 0, 0};
};

struct g_color_rgba {
    uint8_t r, g, b, a;
};

struct g_room {
    uint8_t detail = 0;
    uint8_t sky = 0;
    uint8_t all_hidden = 0;
    void *batch = nullptr;
    vector bbox_min{0, 0, 0}, bbox_max{0, 0, 0};
    int index = 0;
    int id = 0;
    g_face_list faces; // chained through g_face::room_next
    // Its liquid surfaces, in the order of faces: a cut near the water
    // finds them without a walk over the whole room.
    varray<g_face *> liquid_surfaces;
    varray<g_portal *> portals;
    g_bbox *tree = nullptr;
    uint8_t walk_stop = 0;
    uint8_t file_bytes[3] = {0, 0, 0};
    uint8_t derived = 1;
    uint8_t has_ambient = 0;
    g_color_rgba ambient{0, 0, 0, 0};
    char name[32] = {0};
    uint8_t alpha_detail = 0;
    varray<g_room *> detail_rooms;
    plane sort_plane{{0, 0, 0}, 0};
    int frame_stamps[2] = {-1, -1};
    float life = -1.0f;
    uint8_t unbreakable = 1;
    varray<g_decal *> decals;
    uint8_t visible = 0;
    // per-frame fields of the render walk
    uint8_t visited = 0;
    int depth = 255;
    float screen_rect[4] = {0, 0, 0, 0};
    float walked_rect[4] = {0, 0, 0, 0}; // its portals were last followed with this
    uint8_t walks = 0;                   // times its portals were followed
    uint8_t queued = 0;
    uint8_t placed = 0;           // in the drawing order
    g_room *claimed_by = nullptr; // visible room that claimed this detail room
    uint8_t search = 0;
    int liquid_type = 1;
    uint8_t has_liquid = 0;
    float liquid_depth = 0.0f;
    g_color_rgba liquid_color{90, 95, 152, 255};
    float liquid_visibility = 128.0f;
    int liquid_texture = -1;
    int liquid_proctex = -1;
    int liquid_tiling_u = 32, liquid_tiling_v = 32;
    float liquid_angle = 3.1415927f;
    int liquid_alpha = 60;
    uint8_t liquid_flag = 1;
    int liquid_waveform = 0;
    float liquid_scroll_u = 0.0f, liquid_scroll_v = 0.0f;
    varray<g_light *> lights;  // lights reaching the room's box
    int light_cache_count = 0; // light change count the list was made at
    int game_value = 0;
};

struct g_solid {
    char name[64] = {0};
    uint32_t file_value = 0;
    vector bbox_min{0, 0, 0}, bbox_max{0, 0, 0};
    float radius = 0.0f;
    vector centre{0, 0, 0};
    g_face_list faces; // chained through g_face::solid_next
    varray<g_vertex *> vertices;
    int vertex_holes = 0; // empty (null) slots in vertices, until they close up
    varray<g_solid *> sub_solids;
    varray<g_room *> rooms;
    varray<g_room *> normal_rooms;
    varray<g_room *> detail_rooms;
    varray<g_portal *> portals;
    varray<g_lightmap_surface *> lightmap_surfaces;
    varray<g_vertex *> selected_vertices;
    varray<g_face *> selected_faces;
    varray<void *> third_selection;
    varray<g_decal *> decals;
    varray<g_face_group *> face_groups;
    varray<g_nav_node *> path_nodes;
    uint8_t mass_grid[64] = {0};
    float mass_cell_size = 0.0f;
    vector mass_origin{0, 0, 0};
    varray<g_light *> light_cache; // lights reaching the solid's box
    int light_cache_count = 0;
    g_bbox *tree = nullptr; // whole-solid tree, when one exists
    int render_count = 0;   // renders so far; vertices stamp their transforms with it
};
