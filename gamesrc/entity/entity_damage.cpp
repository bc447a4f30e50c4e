#include "gamesrc/entity/entity_damage.h"

#include "gamesrc/ai/ai_requests.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_frame_util.h"
#include "gamesrc/object/obj_damage_type.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/player/player.h"

namespace {

bool player_body(const entity *e) {
    return (e->object::flags & OF_PLAYER) != 0;
}

// On a server the armour takes two points of damage for each of its own.
void server_damage(entity *e, float damage) {
    if (damage > 2.0f * e->armor) {
        e->life -= damage - 2.0f * e->armor;
        e->armor = 0.0f;
    } else {
        e->armor -= damage * 0.5f;
    }
}

int32_t fire_killer(entity *e, int32_t responsible_uid) {
    // The burn's source once burning lands; until then the one who lit it.
    if (entity *r = entity_find_by_uid(responsible_uid)) return r->handle;
    (void)e;
    return -1;
}

float damage_hook(object *o, float amount, obj_handle source, int damage_type, const collide_info *,
                  int) {
    object *src = obj_from_handle(source);
    return entity_damage(static_cast<entity *>(o), amount, source, damage_type,
                         src ? src->uid : -1);
}

} // namespace

float entity_armour_absorb(const entity *e, float damage, int damage_type) {
    if (e->armor <= 0.0f || damage_type == DAMAGE_ELECTRICAL || damage_type == DAMAGE_ENERGY)
        return 0.0f;
    const float c = damage_type == DAMAGE_FIRE ? damage : damage * DAMAGE_ARMOUR_SHARE;
    return c < e->armor ? c : e->armor;
}

float entity_damage(entity *e, float damage, int32_t killer, int damage_type,
                    int32_t responsible_uid) {
    const entity_info &c = *entity_class_of(e);
    const float given = damage;
    const bool server = entity_netgame() && !entity_netgame_client();
    if (server) {
        server_damage(e, damage);
    } else {
        if (damage_type >= 0 && damage_type < DAMAGE_NUM_TYPES)
            damage *= c.damage_factors[damage_type];
        const float dealt = damage;
        if (e->armor > 0.0f) {
            const float absorbed = entity_armour_absorb(e, damage, damage_type);
            e->armor -= absorbed;
            damage -= absorbed;
        }
        e->life -= damage;
        damage = dealt;
    }
    if (e->life >= 0.0f && e->life <= DAMAGE_DEATH_THRESHOLD) e->life = DAMAGE_DEAD_LIFE;

    if (e->life <= 0.0f) {
        if (damage_type == DAMAGE_FIRE && killer == -1)
            e->killer_handle = fire_killer(e, responsible_uid);
        else
            e->killer_handle = killer;
        if (server && e->net_byte == 0xff) {
            object *k = obj_from_handle(killer);
            const entity *ke = k && k->type == OBJ_ENTITY ? static_cast<entity *>(k) : nullptr;
            if (ke && player_body(ke) && ke->player) e->net_byte = ke->player->net_byte;
        }
    }
    if (given > DAMAGE_FLINCH_MIN) entity_flinch(e);

    if (!player_body(e) && e->life > 0.0f) ai_on_hit(e->ai, killer, damage, false);
    return damage;
}

void entity_damage_install() {
    obj_type_table[OBJ_ENTITY].damage = damage_hook;
}
