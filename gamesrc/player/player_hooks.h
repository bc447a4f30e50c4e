#pragma once

// What the entity, the player's record, controls and weapon selection ask
// of modules built after them: the first-person view (beside what
// entity_weapon_hook asks of it), the HUD, chat, the netgame and the
// level's triggers. Each module fills its members in its install call,
// which gamesrc/zq/zq_seams.cpp runs at start-up and checks (none may stay
// unfilled); a null member is a no-op with the answer its comment gives.

#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

struct entity;
struct net_player;
struct object;
struct player;

struct player_hooks {
    // ---- the netgame
    // A new player's netgame record; null: the player has none.
    net_player *(*net_record_create)();
    // Closes the player's record's connection and frees the record. Null:
    // nothing to free.
    void (*net_record_free)(player *p);
    void (*send_select_weapon_request)(int weapon);
    // A dead player comes back: the server respawns it, a client asks the
    // server to. Null: it stays dead.
    void (*respawn)(player *p);
    void (*kill_self)();
    void (*ctf_drop_flag)(player *p);
    // A netgame client's use key goes to the server. Null: it is lost.
    void (*send_use_key)(player *p);

    // ---- the level's triggers
    // The use key on the triggers the user stands in or faces, and on those
    // linked to what it faces; true when one fired. Null: none did.
    bool (*use_triggers)(object *user);
};
extern player_hooks player_hook;
