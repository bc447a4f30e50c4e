#pragma once

// Services that other modules of the library plug in (decals, bitmaps, the
// boolean merge). Filled at start-up: the decal members by g_decal_install,
// bitmap_size by g_solid_install, csg_merge_solids by g_csg_init.
// A null hook means the service is absent and the call does nothing.

struct g_face;
struct g_solid;
struct g_room;

struct g_solid_hooks {
    // Detach every decal of a face before it goes away or is moved.
    void (*face_detach_decals)(g_face *f);
    // Move a split face's decals to its pieces (either may be null).
    void (*face_split_decals)(g_face *f, g_face *piece1, g_face *piece2);
    // A face carrying wrapping decals changed its corners (flag 0x80000).
    void (*face_reclip_decals)(g_face *f);
    // A room or a whole solid is about to go: decals bound to it let go.
    void (*room_drop_decals)(g_room *r);
    void (*solid_drop_decals)(g_solid *s);
    // Width and height of a bitmap; false when unknown.
    bool (*bitmap_size)(int bm, int *w, int *h);
    // Boolean merge of a one-face solid into a room of the level solid.
    int (*csg_merge_solids)(g_solid *target, g_solid *other, g_room *room);
};

extern g_solid_hooks g_hooks;

// Start-up: bitmap_size and the crater texturing's bitmap loader, from the
// bitmap manager.
void g_solid_install();
