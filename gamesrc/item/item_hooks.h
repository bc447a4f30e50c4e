#pragma once

// What items and pickups ask of modules built after them: the netgame's
// item messages, capture the flag and the power-ups, the player, the HUD
// and the disguise mode. Each module fills its members in its install
// call, which gamesrc/zq/zq_seams.cpp runs at start-up and checks (none may
// stay unfilled); a null member is a no-op with the answer its comment
// gives.

#include <cstdint>

struct entity;
struct item;
struct player;

struct item_hooks {
    // ---- the netgame's messages; null: nothing is sent.
    // A new item, to every client.
    void (*send_item_create)(item *it);
    // A hidden item came back.
    void (*send_respawn)(int32_t item_handle);
    // A pickup (the entity, and the weapon, clip and reserve it ended
    // with), or with entity -1 and weapon, clip and reserve -1 an item
    // that starts to fade.
    void (*send_item_apply)(int32_t item_handle, int32_t entity_handle, int weapon, int clip,
                            int reserve);

    // ---- capture the flag. Null: no flag is registered, touching a flag or
    // a base does nothing.
    void (*ctf_register_flag)(item *flag, bool red);
    void (*ctf_touch_base)(player *p, item *base);
    void (*ctf_touch_flag)(player *p, item *flag);
    // A power-up (0..4) for a player for ms; null: none starts.
    void (*powerup_start)(player *p, int powerup, int ms);

    // ---- the player: asking for a weapon (null: it becomes current at
    // once).
    void (*player_select_weapon)(player *p, int weapon);
};
extern item_hooks item_hook;
