/*
 * Passes null to one setter after another, each belonging to a different game module, so that
 * calls which tests had redirected reach the game's own functions again. No state is kept here:
 * what is installed lives behind the setters, and the includes are there to declare them. The list
 * is written out by hand, so a module that gains a setter of this kind needs its header and a line
 * here as well.
 */
#include "tests/support/real_code.h"

#include "gamesrc/ai/ai_frame.h"
#include "gamesrc/clutter/monitor.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/effects/glass.h"
#include "gamesrc/entity/class_fx.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_frame.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/entity/fpgun_action.h"
#include "gamesrc/gamewide/chat_line.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/gamewide/team_scores.h"
#include "gamesrc/entity/player_camera.h"
#include "gamesrc/gameplay/game_save.h"
#include "gamesrc/gamewide/endgame_request.h"
#include "gamesrc/interface/saveload.h"
#include "gamesrc/level/level_sound.h"
#include "gamesrc/level/material.h"
#include "gamesrc/multi_rules/multi_ctf.h"
#include "gamesrc/multi_screens/multimenu.h"
#include "gamesrc/multi_game/serverlist.h"
#include "gamesrc/effects/debris.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/object/obj_render.h"
#include "gamesrc/object/obj_ymesh.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/particle/particle_hooks.h"
#include "gamesrc/player/player_controls.h"
#include "gamesrc/player/player_fpgun.h"
#include "gamesrc/trigger/trigger.h"
#include "gamesrc/weapon/weapon_obj.h"

void tests_put_real_code_back() {
    glare_switch_headlamp_use_for_tests(nullptr);
    glass_weapon_hit_use_for_tests(nullptr);
    glass_process_broken_use_for_tests(nullptr);
    entity_inherit_support_velocity_use_for_tests(nullptr);
    ctf_frame_use_for_tests(nullptr);
    class_fx_use_for_tests(nullptr);
    entity_coronas_use_for_tests(nullptr);
    entity_player_placed_use_for_tests(nullptr);
    entity_squash_damage_use_for_tests(nullptr);
    entity_frame_use_for_tests(nullptr);
    entity_ai_use_for_tests(nullptr);
    ai_do_frame_use_for_tests(nullptr);
    entity_use_points_use_for_tests(nullptr);
    entity_body_use_for_tests(nullptr);
    entity_camera_view_use_for_tests(nullptr);
    entity_camera_shake_use_for_tests(nullptr);
    gameplay_save_use_for_tests(nullptr);
    // Opening the chat input and asking whether it is open are replaced separately, so both are
    // cleared; with one left, the two could disagree.
    chat_input_open_use_for_tests(nullptr);
    chat_input_is_open_use_for_tests(nullptr);
    game_team_score_add_use_for_tests(nullptr);
    endgame_fade_use_for_tests(nullptr);
    monitor_use_targets_use_for_tests(nullptr);
    saveload_use_for_tests(nullptr);
    level_sound_switch_use_for_tests(nullptr);
    material_values_use_for_tests(nullptr);
    multimenu_characters_use_for_tests(nullptr);
    serverlist_on_game_info_use_for_tests(nullptr);
    debris_from_entity_use_for_tests(nullptr);
    debris_spawn_use_for_tests(nullptr);
    mover_move_contents_use_for_tests(nullptr);
    // Undoes script_movers_reset, which installs its table through this same setter. The members a
    // test filled in script_movers are not emptied here.
    mover_script_use_for_tests(nullptr);
    collide_line_level_use_for_tests(nullptr);
    obj_apply_damage_use_for_tests(nullptr);
    obj_interaction_remove_use_for_tests(nullptr);
    obj_render_queue_use_for_tests(nullptr);
    obj_mesh_use_for_tests(nullptr);
    // The region lookup for objects and the one for particles have a setter each, so clearing one
    // does not stand for the other.
    obj_level_region_at_use_for_tests(nullptr);
    particle_region_at_use_for_tests(nullptr);
    player_actions_use_for_tests(nullptr);
    game_player_holds_item_use_for_tests(nullptr);
    game_player_mark_item_use_for_tests(nullptr);
    game_player_weapon_order_index_use_for_tests(nullptr);
    fpgun_view_use_for_tests(nullptr);
    fpgun_custom_use_for_tests(nullptr);
    fpgun_action_is_playing_use_for_tests(nullptr);
    trigger_world_use_for_tests(nullptr);
    remote_charge_detonate_use_for_tests(nullptr);
}
