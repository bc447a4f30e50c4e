/*
 * Maps each event type number to its name, its forwarding rule and a function that creates the
 * right object. The table is indexed by position, so a row's place is its type number, and
 * creation code needs no switch over the types. make supplies one creator per class, all with the
 * same signature, which is what lets them sit in one table. Types with no fields or operations of
 * their own use the plain event class and are acted on by their number, as event_world_act does
 * for Invert. The one operation defined here, the cutscene start, is reached through the virtual
 * turn_on.
 */
#include "gamesrc/event/event_types.h"

#include <new>

#include "gamesrc/event/cutscene_player.h"

namespace {

// Each use in the table yields a separate function that creates a T and returns it as its base, so
// all fit one function pointer type. The default member values from event_types.h apply here, such
// as -1 for a sound handle; whoever reads the level record fills in the rest afterwards. The
// nothrow form gives null when memory runs out instead of throwing, so the result has to be
// checked before use. The new object belongs to the caller. T must derive from event and need no
// constructor arguments.
template <class T> event *make() {
    return new (std::nothrow) T();
}

} // namespace

// The event's own uid names the cutscene to play, so no extra field is needed. Only turn-on is
// replaced; turn-off stays that of the base class. Row 55 in the table has its flag set to true,
// so passing the activation on to the links is left to event_activate and must not be repeated
// here. When changing the table below, keep the rows in order: a row too many does not compile,
// but a missing or swapped one does, and it gives the types concerned the wrong name, rule and
// class.
void event_cutscene::turn_on() {
    cutscene_start(uid);
}

// The 90 types in level-file order: name, whether event_activate passes an
// activation on to the links itself (the others forward in their own
// actions, or not at all), and the class. Alarm_Siren forwards here once;
// its own action must not forward a second time.
const event_type_info event_types[EVENT_NUM_TYPES] = {
    {"Play_Sound", true, make<event_play_sound>},                             // 0
    {"Slay_Object", true, make<event_slay_object>},                           // 1
    {"Remove_Object", false, make<event>},                                    // 2
    {"Invert", false, make<event>},                                           // 3
    {"Teleport", true, make<event>},                                          // 4
    {"Goto", true, make<event_goto>},                                         // 5
    {"Goto_Player", true, make<event_goto_player>},                           // 6
    {"Look_At", true, make<event_look_at>},                                   // 7
    {"Shoot_At", true, make<event>},                                          // 8
    {"Shoot_Once", true, make<event_shoot_once>},                             // 9
    {"Explode", true, make<event_explode>},                                   // 10
    {"Play_Animation", true, make<event_play_animation>},                     // 11
    {"Play_Custom_Animation", true, make<event_play_custom_animation>},       // 12
    {"Heal", true, make<event_heal>},                                         // 13
    {"Armor", true, make<event_armor>},                                       // 14
    {"Message", true, make<event_message>},                                   // 15
    {"When_Dead", true, make<event_when_dead>},                               // 16
    {"Continuous_Damage", true, make<event_continuous_damage>},               // 17
    {"Shake_Player", true, make<event_shake_player>},                         // 18
    {"Give_Item_To_Player", true, make<event_give_item_to_player>},           // 19
    {"Cyclic_Timer", true, make<event_cyclic_timer>},                         // 20
    {"Switch_Model", true, make<event_switch_model>},                         // 21
    {"Load_Level", true, make<event_load_level>},                             // 22
    {"Spawn_Object", true, make<event_spawn_object>},                         // 23
    {"Make_Invulnerable", true, make<event_make_invulnerable>},               // 24
    {"Make_Walk", true, make<event>},                                         // 25
    {"Make_Fly", true, make<event>},                                          // 26
    {"Drop_Point_Marker", true, make<event>},                                 // 27
    {"Follow_Waypoints", true, make<event_follow_waypoints>},                 // 28
    {"Follow_Player", true, make<event>},                                     // 29
    {"Set_Friendliness", true, make<event_set_friendliness>},                 // 30
    {"Set_Light_State", true, make<event_set_light_state>},                   // 31
    {"Switch", false, make<event_switch>},                                    // 32
    {"Swap_Textures", true, make<event_swap_textures>},                       // 33
    {"Set_AI_Mode", true, make<event_set_ai_mode>},                           // 34
    {"Goal_Create", true, make<event_goal_create>},                           // 35
    {"Goal_Check", false, make<event_goal_check>},                            // 36
    {"Goal_Set", true, make<event_goal_set>},                                 // 37
    {"Attack", true, make<event_attack>},                                     // 38
    {"Particle_State", true, make<event>},                                    // 39
    {"Set_Liquid_Depth", true, make<event_set_liquid_depth>},                 // 40
    {"Music_Start", true, make<event_music_start>},                           // 41
    {"Music_Stop", true, make<event_music_stop>},                             // 42
    {"Bolt_State", true, make<event>},                                        // 43
    {"Set_Gravity", true, make<event_set_gravity>},                           // 44
    {"Alarm_Siren", true, make<event_alarm_siren>},                           // 45
    {"Alarm", true, make<event_alarm>},                                       // 46
    {"Go_Undercover", true, make<event_go_undercover>},                       // 47
    {"Delay", true, make<event>},                                             // 48
    {"Monitor_State", true, make<event_monitor_state>},                       // 49
    {"UnHide", true, make<event_unhide>},                                     // 50
    {"Push_Region_State", true, make<event>},                                 // 51
    {"When_Hit", true, make<event>},                                          // 52
    {"Headlamp_State", true, make<event>},                                    // 53
    {"Item_Pickup_State", true, make<event>},                                 // 54
    {"Cutscene", true, make<event_cutscene>},                                 // 55
    {"Strip_Player_Weapons", true, make<event>},                              // 56
    {"Fog_State", true, make<event_fog_state>},                               // 57
    {"Detach", true, make<event_detach>},                                     // 58
    {"Skybox_State", true, make<event_skybox_state>},                         // 59
    {"Force_Monitor_Update", true, make<event>},                              // 60
    {"Black_Out_Player", true, make<event_black_out_player>},                 // 61
    {"Turn_Off_Physics", true, make<event>},                                  // 62
    {"Teleport_Player", true, make<event>},                                   // 63
    {"Holster_Weapon", true, make<event>},                                    // 64
    {"Holster_Player_Weapon", true, make<event>},                             // 65
    {"Modify_Rotating_Mover", false, make<event_modify_rotating_mover>},      // 66
    {"Clear_Endgame_If_Killed", true, make<event>},                           // 67
    {"Win_PS2_Demo", true, make<event>},                                      // 68
    {"Enable_Navpoint", false, make<event_enable_navpoint>},                  // 69
    {"Play_Yclip", true, make<event_play_yclip>},                             // 70
    {"Endgame", true, make<event_endgame>},                                   // 71
    {"Mover_Pause", true, make<event_mover_pause>},                           // 72
    {"Countdown_Begin", true, make<event_countdown_begin>},                   // 73
    {"Countdown_End", true, make<event>},                                     // 74
    {"When_Countdown_Over", true, make<event>},                               // 75
    {"Activate_Vossl_Shield", true, make<event>},                             // 76
    {"When_Enter_Vehicle", true, make<event>},                                // 77
    {"When_Try_Exit_Vehicle", true, make<event>},                             // 78
    {"Fire_Weapon_No_Anim", true, make<event>},                               // 79
    {"Never_Leave_Vehicle", true, make<event>},                               // 80
    {"Drop_Weapon", true, make<event>},                                       // 81
    {"Ignite_Entity", true, make<event>},                                     // 82
    {"When_Cutscene_Over", true, make<event>},                                // 83
    {"When_Countdown_Reaches", true, make<event_when_countdown_reaches>},     // 84
    {"Display_Fullscreen_Image", true, make<event_display_fullscreen_image>}, // 85
    {"Defuse_Nuke", true, make<event>},                                       // 86
    {"When_Life_Reaches", true, make<event_when_life_reaches>},               // 87
    {"When_Armor_Reaches", true, make<event_when_armor_reaches>},             // 88
    {"Reverse_Mover", false, make<event_reverse_mover>},                      // 89
};
