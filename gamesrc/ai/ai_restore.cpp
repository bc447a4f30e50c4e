/*
 * Puts saved state back into the live entities, then issues the AI calls that restored fields
 * alone do not make. entity_restore_all first walks the live entities, matching records by uid,
 * and then runs through the records again for entities brought from other levels. Both passes use
 * entity_restore_record, which must restore the state before the orders, because the orders are
 * chosen from the restored mode and submode.
 */
#include "gamesrc/ai/ai_restore.h"

#include "gamesrc/ai/ai_path.h"
#include "gamesrc/ai/ai_requests.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_move.h"
#include "gamesrc/entity/entity_save.h"
#include "gamesrc/gamewide/endgame_request.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/object/object.h"
#include "gamesrc/save_restore/save_bytes.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/timer/timestamp.h"

namespace {

void reissue_orders(entity *e) {
    ai_info &ai = e->ai;
    const bool on_path = ai.submode == AI_SUBMODE_ON_PATH;
    if ((ai.mode == AI_MODE_WAITING || ai.mode == AI_MODE_ALARM) && on_path) {
        ai_go_to_point(e->handle, ai.path.destination);
    } else if (ai.mode == AI_MODE_WAYPOINTS && on_path) {
        ai_path_to_waypoint(e->handle);
        // ai_enter_turret tests this flag and leaves a host that carries it in its current mode,
        // so manning the host does not cancel the resumed route.
        e->flags2 |= EF2_PATH_RESUMED;
    }
    const entity_info *c = entity_class_of(e);
    if (c && (c->flags & ECF_NANO_SHIELD) && !entity_nano_shield_up(e))
        entity_nano_shield_break(e, false);
    if (ai.mode == AI_MODE_PANIC) ai_panic(ai, frand_range(5.0f, 10.0f), false);
}

} // namespace

void entity_restore_record(entity *e, const uint8_t *r) {
    if (!e) return;
    entity_restore_record_state(e, r);
    reissue_orders(e);
    timestamp_set(e->last_shot_timer, -1000);
}

void entity_restore_all(const uint8_t *records, int count, const uint8_t *uids, int uid_count) {
    auto record_of = [&](int32_t uid) -> const uint8_t * {
        for (int i = 0; i < count; ++i)
            if (save_get_int(records + i * ENTITY_SAVE_RECORD_SIZE) == uid)
                return records + i * ENTITY_SAVE_RECORD_SIZE;
        return nullptr;
    };
    auto hidden = [&](int32_t uid) {
        for (int i = 0; i < uid_count; ++i)
            if (save_get_int(uids + 4 * i) == uid) return true;
        return false;
    };
    const bool transition = gameseq_get_state() == GS_LEVEL_TRANSITION;
    for (entity *e = entity_first(), *next; e; e = next) {
        // Taken before e is handled, so the walk does not depend on e once it has been flagged
        // dead.
        next = entity_next(e);
        if ((e->object::flags & OF_DEAD) || (transition && (e->object::flags & OF_PERSISTENT)))
            continue;
        if (const uint8_t *r = record_of(e->uid)) {
            entity_restore_record(e, r);
            // An entity restored already dying or dead still has to trigger its endgame, so the
            // request is made here.
            if ((entity_is_dying(e) || (e->object::flags & OF_DEAD)) &&
                (e->flags & EF_ENDGAME_ON_DEATH))
                endgame_start(e->name.c_str());
        } else if (!entity_kept_as_made(e)) {
            if (hidden(e->uid))
                obj_hide(e);
            else
                obj_flag_dead(e);
        }
    }
    for (int i = 0; i < count; ++i) {
        const uint8_t *r = records + i * ENTITY_SAVE_RECORD_SIZE;
        // The result may be null for a record that makes no entity; entity_restore_record then
        // does nothing.
        entity_restore_record(entity_restore_from_other_level(r), r);
    }
}
