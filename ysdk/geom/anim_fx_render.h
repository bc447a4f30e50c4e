#pragma once

// What a playing effect hands the device's effect renderers, filled at
// start-up by anim_fx_render_use_device; a null entry draws nothing, so
// effects run in tests without a device.

struct anim_fx_emitter_instance;
struct anim_fx_mesh_instance;

struct anim_fx_renderers {
    // One live particle of an emitter instance at the effect's frame.
    void (*particle)(const anim_fx_emitter_instance &ei, int slot, float frame);
    // A sprite node: camera-facing, or turning about its axis (flag 0x800).
    void (*sprite)(const anim_fx_mesh_instance &mi);
    // A mesh node's faces with the instance's vertices and coordinates.
    void (*mesh)(const anim_fx_mesh_instance &mi);
    // A sprite set: one additive sprite per vertex.
    void (*point_list)(const anim_fx_mesh_instance &mi);
};

extern anim_fx_renderers anim_fx_render;

// Plugs in the device's effect renderers: meshes lit by the level lights,
// sprite and beam nodes, sprite sets and emitter particles.
void anim_fx_render_use_device();
