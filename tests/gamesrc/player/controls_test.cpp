// What the player's controls do: each control action, the dead and
// level-end controls, firing with its waits and refusals, the switch away
// from an empty weapon, the best usable weapon, weapon selection with its
// messages, and the keys read into the body's control input.
#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity_weapon_hooks.h"
#include "gamesrc/player/control_input.h"
#include "gamesrc/save_restore/save_restore.h"
#include "gamesrc/save_restore/save_slots.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/multi_net/multi.h"
#include "platform/window/plat_window.h"
#include "tests/gamesrc/player/player_fixture.h"
#include "tests/support/stand_ins.h"
#include "tests/ysdk/timer/fake_clock.h"
#include "ysdk/input/key.h"
#include "tests/support/player_probes.h"

namespace {

using namespace player_fixture;

// Each test starts with a spawned body that has the handgun current, a rifle with 60 rounds and a
// shotgun with 10. Tests press controls through act or call the player functions directly, then
// compare the calls and sounds logs and the body's own fields with what they expect.
class Controls : public PlayerWorld {
  protected:
    void SetUp() override {
        PlayerWorld::SetUp();
        spawn();
        give(RIFLE, 60);
        give(SHOTGUN, 10);
        // Tests compare the whole log, so whatever spawning and giving weapons recorded must be
        // gone before the first press.
        calls.clear();
    }
    // The netgame and server switches live outside the fixture, so they are put back here even
    // when a test stops with them on.
    void TearDown() override {
        multi_set_in_netgame(false);
        multi_set_server(false);
        PlayerWorld::TearDown();
    }
    // pressed_now true is a fresh press; false is the same control still held from an earlier
    // frame, a difference the firing tests depend on.
    static void act(int control, bool pressed_now = true) {
        player_do_control_action(me(), control, pressed_now);
    }
    static void advance_ms(int ms) { timestamp_advance_clocks(ms); }
};

TEST_F(Controls, EachControlReachesWhatItDrives) {
    struct {
        int control;
        std::vector<std::string> want;
    } cases[] = {
        {CONTROL_USE, {"use"}},     {CONTROL_JUMP, {"jump"}},
        {CONTROL_CROUCH, {}}, // crouch acts while held unless it toggles
        {CONTROL_CHAT, {"chat 0"}}, {CONTROL_TEAM_CHAT, {"chat 1"}},
        {CONTROL_SCORES, {}},       {CONTROL_FORWARD, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.control);
        // Each case compares the full list, so the calls of the case before must not carry over.
        calls.clear();
        act(c.control);
        EXPECT_EQ(calls, c.want);
    }
    // Holstering puts the weapon away and takes it out again; a reload
    // needs it out.
    entity *e = body();
    e->ai.clip[HANDGUN] = 5;
    act(CONTROL_HOLSTER);
    EXPECT_TRUE(e->flags & EF_HOLSTERED);
    act(CONTROL_RELOAD);
    EXPECT_FALSE(e->flags & EF_RELOADING) << "no reload while holstered";
    act(CONTROL_HOLSTER);
    EXPECT_FALSE(e->flags & EF_HOLSTERED);
    act(CONTROL_RELOAD);
    EXPECT_TRUE(e->flags & EF_RELOADING);
    // No frames run here to finish the reload, so it is ended by hand before the later controls
    // are tried.
    e->flags &= ~EF_RELOADING;

    // The quick save and quick load keys ask for them at the frame's end.
    act(CONTROL_QUICK_SAVE);
    EXPECT_TRUE(save_quicksave_pending());
    act(CONTROL_QUICK_LOAD);
    EXPECT_TRUE(save_quickload_pending());

    // A weapon-slot control selects that slot's weapon.
    act(CONTROL_WEAPON_SLOT_0 + int(SHOTGUN));
    EXPECT_EQ(body()->ai.weapon, SHOTGUN);
}

TEST_F(Controls, NoQuickSaveIsAskedForWhileTheBodyIsDying) {
    // Requests outlive a test, and a save and a load can both be pending, as the test above leaves
    // them. Hence two calls, here and again at the end, where both kinds have been asked for once
    // more.
    save_take_quick_request();
    save_take_quick_request();
    body()->flags |= EF_DYING;
    act(CONTROL_QUICK_SAVE);
    EXPECT_FALSE(save_quicksave_pending());
    // A dying body blocks the save but not the load, so a dead player can still go back to a saved
    // game.
    act(CONTROL_QUICK_LOAD);
    EXPECT_TRUE(save_quickload_pending());
    body()->flags &= ~EF_DYING;
    act(CONTROL_QUICK_SAVE);
    EXPECT_TRUE(save_quicksave_pending());
    save_take_quick_request();
    save_take_quick_request();
}

TEST_F(Controls, TheCrouchControlTogglesWhenTheOptionSaysSo) {
    // With the option on, one press flips crouch_toggled and the next flips it back, with the
    // speed call following each change of stance.
    me()->options[PLAYER_OPT_CROUCH_TOGGLES] = 1;
    act(CONTROL_CROUCH);
    EXPECT_EQ(calls, (std::vector<std::string>{"crouch", "speed 0"}));
    EXPECT_TRUE(me()->crouch_toggled);
    calls.clear();
    act(CONTROL_CROUCH);
    EXPECT_EQ(calls, (std::vector<std::string>{"stand", "speed 1"}));
    EXPECT_FALSE(me()->crouch_toggled);
    // No room to stand: the body stays down.
    act(CONTROL_CROUCH);
    // The press before this one put the body down again, so the next press tries to stand and is
    // refused; crouch_toggled must then stay set to match the body.
    actions.stand_up = [](entity *) { return false; };
    act(CONTROL_CROUCH);
    EXPECT_TRUE(me()->crouch_toggled);
}

TEST_F(Controls, ANetgameRefusesHolsteringAndAClientAsksToReload) {
    entity_weapon_hook.send_reload_request = [](int w) { call("ask " + std::to_string(w)); };
    // In a netgame without the server switch, this player is a client.
    multi_set_in_netgame(true);
    act(CONTROL_HOLSTER);
    EXPECT_FALSE(body()->flags & EF_HOLSTERED);
    // The flag is set directly because the control has just refused to set it. Holstered is the
    // state in which a local reload is turned down, so the request shows that the client asks
    // before any such check stops it.
    body()->flags |= EF_HOLSTERED;
    act(CONTROL_RELOAD);
    EXPECT_EQ(calls, std::vector<std::string>{"ask " + std::to_string(HANDGUN)})
        << "a client asks even when it cannot";
}

TEST_F(Controls, DeadPlayersRespawnOnFireAndOnlyChatWorksAtALevelEnd) {
    multi_set_in_netgame(true);
    multi_set_server(true);
    // Static, because a lambda that captures nothing can still reach it and convert to the plain
    // function pointer of the hook. The separate assignment resets it if the test runs more than
    // once in one process.
    static int respawns;
    respawns = 0;
    player_hook.respawn = [](player *) { ++respawns; };
    body()->flags |= EF_DYING;
    act(CONTROL_PRIMARY_FIRE);
    advance_ms(300);
    act(CONTROL_PRIMARY_FIRE);
    EXPECT_EQ(respawns, 1) << "two presses within a second";
    // This press comes 1300 ms after the one that respawned, past the one-second wait, and shows
    // that the alternate fire control respawns as well.
    advance_ms(1000);
    act(CONTROL_SECONDARY_FIRE);
    EXPECT_EQ(respawns, 2);
    act(CONTROL_USE);
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "use") == calls.end());
    act(CONTROL_CHAT);
    EXPECT_EQ(calls.back(), "chat 0");

    body()->flags &= ~EF_DYING;
    // Setting the state only queues it; the commit makes it current, so both are needed before the
    // controls are tried.
    gameseq_set_state(GS_MULTI_LEVEL_END, true);
    gameseq_commit();
    calls.clear();
    // Of these four controls just the team chat may leave a call, which proves the other three
    // were dropped.
    for (int c : {CONTROL_USE, CONTROL_JUMP, CONTROL_RELOAD, CONTROL_TEAM_CHAT})
        act(c);
    EXPECT_EQ(calls, std::vector<std::string>{"chat 1"});
    // The game state is shared with later tests, which must not begin at a level's end.
    gameseq_reset();
}

TEST_F(Controls, SemiAutomaticWeaponsFireOncePerPressAndOthersWaitTheirTurn) {
    const std::string handgun = "shot " + std::to_string(HANDGUN);
    const std::string rifle = "shot " + std::to_string(RIFLE);
    // The handgun is current: held, it does not fire again; each press does.
    act(CONTROL_PRIMARY_FIRE, true);
    // The clock stands still across these three calls, so the handgun's second shot comes from the
    // fresh press and not from a wait running out.
    act(CONTROL_PRIMARY_FIRE, false);
    act(CONTROL_PRIMARY_FIRE, true);
    EXPECT_EQ(calls, (std::vector<std::string>{handgun, handgun}));
    for (entity *e = entity_first(); e; e = entity_next(e))
        EXPECT_TRUE(e->ai.flags & 0x80000) << "every AI hears the player fire";

    // A rifle's fire timer holds the next shot until its wait has passed.
    player_select_weapon(me(), RIFLE, true, false);
    // Half a second lets any wait left by the handgun's shots or by the switch run out, so that
    // the next press is judged by the rifle's own timer.
    advance_ms(500);
    calls.clear();
    act(CONTROL_PRIMARY_FIRE);
    act(CONTROL_PRIMARY_FIRE, false);
    EXPECT_EQ(calls, std::vector<std::string>{rifle}) << "within the fire wait";
    advance_ms(500);
    // The control is still held, not pressed again: unlike the handgun, the rifle fires on once
    // its wait is over.
    act(CONTROL_PRIMARY_FIRE, false);
    EXPECT_EQ(calls, (std::vector<std::string>{rifle, rifle}));

    // Alternate fire needs a weapon that has it.
    advance_ms(500);
    calls.clear();
    // The rifle's alternate shot is logged like its ordinary one, so the player flag is what tells
    // the two apart.
    act(CONTROL_SECONDARY_FIRE);
    EXPECT_EQ(calls, std::vector<std::string>{rifle});
    EXPECT_TRUE(me()->flags & PLAYER_FLAG_ALT_SHOT);
    player_select_weapon(me(), SHOTGUN, true, false);
    advance_ms(500);
    calls.clear();
    act(CONTROL_SECONDARY_FIRE);
    // No time passes after the alternate press. The log must hold two shots in total, and the flag
    // left by the rifle's alternate shot must be gone.
    act(CONTROL_PRIMARY_FIRE);
    const std::string shotgun = "shot " + std::to_string(SHOTGUN);
    EXPECT_EQ(calls, (std::vector<std::string>{shotgun, shotgun})) << "its double shot";
    EXPECT_FALSE(me()->flags & PLAYER_FLAG_ALT_SHOT);
}

TEST_F(Controls, NoShotWhileHolsteredReloadingOrHidden) {
    // The unary plus turns each lambda into a plain function pointer, giving the list one element
    // type to loop over.
    for (auto set : {+[](entity *e) { e->flags |= EF_HOLSTERED; },
                     +[](entity *e) { e->flags |= EF_RELOADING; },
                     +[](entity *e) { e->object::flags |= OF_HIDDEN; }}) {
        entity *e = body();
        // The entity's flags hide the object's member of the same name, so the two words are saved
        // separately and the object's is named through its base. Restoring both lets each state be
        // tried alone.
        const uint32_t flags = e->flags, oflags = e->object::flags;
        set(e);
        act(CONTROL_PRIMARY_FIRE);
        EXPECT_TRUE(calls.empty());
        e->flags = flags;
        e->object::flags = oflags;
    }
}

TEST_F(Controls, AnEmptyWeaponRefusesAndTheSwitchFollowsTheOption) {
    player_select_weapon(me(), RIFLE, true, false);
    // Clip and reserve must both be zero for the weapon to count as empty. The handgun's clip goes
    // too, which leaves the shotgun as the one weapon with rounds.
    body()->ai.clip[RIFLE] = 0;
    body()->ai.ammo[entity_weapon_class_get(RIFLE)->ammo_type] = 0;
    body()->ai.clip[HANDGUN] = 0; // handgun and rifle share their rounds
    act(CONTROL_PRIMARY_FIRE);
    EXPECT_TRUE(calls.empty()) << "no shot";
    EXPECT_EQ(sounds, std::vector<std::string>{"refused"});
    // A refused shot sets a wait of at most 200 ms, so a held control does not repeat the refusal
    // without pause.
    EXPECT_LE(timestamp_time_left(body()->ai.next_shot_timer), 200);

    // After a shot: switched to the best weapon left when the option is on.
    player_check_ammo(me(), false);
    EXPECT_EQ(body()->ai.weapon, SHOTGUN);

    // With it off an empty weapon stays, but a spent grenade is put away.
    me()->options[PLAYER_OPT_AUTO_SWITCH] = 0;
    // Rockets are owned but have neither reserve nor clip, so staying on them shows that the
    // option is obeyed, not that the weapon was usable.
    give(ROCKETS, 0);
    body()->ai.clip[ROCKETS] = 0;
    player_select_weapon(me(), ROCKETS, true, false);
    player_check_ammo(me(), false);
    EXPECT_EQ(body()->ai.weapon, ROCKETS);
    give(GRENADE, 1);
    player_select_weapon(me(), GRENADE, true, false);
    // Emptying the reserve stands for throwing the last grenade; the shotgun is again the weapon
    // with rounds left.
    body()->ai.ammo[entity_weapon_class_get(GRENADE)->ammo_type] = 0;
    player_check_ammo(me(), false);
    EXPECT_EQ(body()->ai.weapon, SHOTGUN);
}

TEST_F(Controls, TheBestUsableWeaponFollowsThePreferenceOrder) {
    entity *e = body();
    // The reserve belongs to the ammunition type, not the weapon: emptying the rifle also takes
    // the handgun's reserve and leaves the handgun just its clip.
    auto empty = [e](int w) {
        e->ai.clip[w] = 0;
        e->ai.ammo[entity_weapon_class_get(w)->ammo_type] = 0;
    };
    EXPECT_EQ(player_best_usable_weapon(me()), RIFLE) << "first in the order";
    empty(RIFLE);
    EXPECT_EQ(player_best_usable_weapon(me()), SHOTGUN) << "the handgun comes after it";
    empty(SHOTGUN);
    empty(HANDGUN);
    // With every owned weapon empty the answer is -1, which callers must not use as a weapon
    // index.
    EXPECT_EQ(player_best_usable_weapon(me()), -1);
    give(DRILL, 0);
    EXPECT_EQ(player_best_usable_weapon(me()), -1) << "limited ammunition, none left";
    give(ROCKETS, 3);
    give(GRENADE, 2);
    // Both have rounds, and the grenade comes before the rockets in the order.
    EXPECT_EQ(player_best_usable_weapon(me()), GRENADE);
    // A weapon that hurts its user is only the fallback when asked.
    entity_weapon_class_get(GRENADE)->flags2 |= WIF2_DAMAGE_SELF;
    EXPECT_EQ(player_best_usable_weapon(me()), GRENADE);
    // The self-damage flag alone changed nothing. With this option on, the grenade is passed over
    // for the rockets, then returned once they are empty, as a fallback rather than -1.
    me()->options[PLAYER_OPT_SAFE_SWITCH] = 1;
    EXPECT_EQ(player_best_usable_weapon(me()), ROCKETS);
    empty(ROCKETS);
    EXPECT_EQ(player_best_usable_weapon(me()), GRENADE);
    // The flag sits on the weapon class, not on this player's weapon, so it is taken off again.
    entity_weapon_class_get(GRENADE)->flags2 &= ~WIF2_DAMAGE_SELF;
}

TEST_F(Controls, SelectionTellsWhatItRefuses) {
    player_select_weapon(me(), HANDGUN, false, false);
    EXPECT_EQ(calls, std::vector<std::string>{"hud 12mm handgun already selected"});
    calls.clear();
    player_select_weapon(me(), DRILL, false, false);
    EXPECT_TRUE(calls.empty()) << "a weapon not owned, unforced";
    player_select_weapon(me(), -1, false, true);
    EXPECT_EQ(calls, std::vector<std::string>{"hud no weapon"});
    EXPECT_EQ(sounds, std::vector<std::string>{"refused"});
    // Owned with no rounds: an unforced selection must leave the handgun in hand.
    give(GRENADE, 0);
    player_select_weapon(me(), GRENADE, false, false);
    EXPECT_EQ(body()->ai.weapon, HANDGUN) << "no grenades left";

    // A netgame client asks the server instead.
    static int asked = -1;
    player_hook.send_select_weapon_request = [](int w) { asked = w; };
    multi_set_in_netgame(true);
    // The request goes out through the hook and the weapon in hand stays the same; the client does
    // not switch ahead of the server.
    player_select_weapon(me(), RIFLE, false, false);
    EXPECT_EQ(asked, RIFLE);
    EXPECT_EQ(body()->ai.weapon, HANDGUN);
    multi_set_in_netgame(false);

    // With a first-person view the switch waits for it.
    static int pending = -1;
    view.switch_to = [](player *, int w, bool) { pending = w; };
    // The view's hook receives the weapon, and the body keeps the handgun because this hook does
    // nothing but record the number.
    player_select_weapon(me(), RIFLE, false, false);
    EXPECT_EQ(pending, RIFLE);
    EXPECT_EQ(body()->ai.weapon, HANDGUN);
}

TEST_F(Controls, SelectingTheRemoteChargeShowsItInHand) {
    // The grenade stands in for the charge this table lacks.
    const int saved = weapon_fixed_type[WEAPON_REMOTE_CHARGE];
    // The table is shared, so the old entry is saved above and put back at the end; otherwise
    // later tests would treat the grenade as the charge.
    weapon_fixed_type[WEAPON_REMOTE_CHARGE] = GRENADE;
    give(GRENADE, 2);
    // Cleared first, so that the 1 below can come from the selection alone.
    me()->fp_charge_in_hand = 0;
    player_select_weapon(me(), GRENADE, true, false);
    EXPECT_EQ(me()->fp_charge_in_hand, 1);
    EXPECT_EQ(body()->ai.weapon, GRENADE);
    weapon_fixed_type[WEAPON_REMOTE_CHARGE] = saved;
}

TEST_F(Controls, DisplayedAmmunition) {
    // The number shown is reserve plus clip: the 10 rounds given in SetUp and 6 in the clip make
    // 16.
    EXPECT_EQ(player_displayed_ammo(me(), SHOTGUN), 10 + 6);
    give(RIOT_STICK, 0);
    body()->ai.clip[RIOT_STICK] = 0;
    EXPECT_EQ(player_displayed_ammo(me(), RIOT_STICK), 1) << "the stick never shows 0";
    EXPECT_EQ(player_displayed_ammo(nullptr, SHOTGUN), -1);
    // The index counts from 0: the rifle is first in the preference order, so the shotgun is at 1.
    EXPECT_EQ(player_weapon_order_index(me(), SHOTGUN), 1);
}

// Keys arrive as the window thread hands them over; the timer is a fake one
// so that every key counts as held for the whole frame.
class HeldKeys : public Controls {
  protected:
    // The fake clock goes in before the keys are set up, so key times are measured on it from the
    // start. Keys and turn ramps keep state between tests and are cleared here.
    void SetUp() override {
        Controls::SetUp();
        fake_clock::install();
        key_init(0, 1, 0);
        key_flush();
        controls_reset_ramps();
    }
    // After the real counter is put back the timer is started again, so later tests do not run on
    // the fake clock.
    void TearDown() override {
        key_flush();
        timer_use_counter(nullptr, 0, nullptr);
        timer_init();
        Controls::TearDown();
    }
    static void key(int code, bool down) {
        key_message_handler(down ? PLAT_MSG_KEY_DOWN : PLAT_MSG_KEY_UP, code, 0);
    }
    // One frame of 33 ms: the clock moves first, so a key pressed since the last frame has been
    // down for its full length when the controls are read.
    static control_input frame() {
        fake_clock::now_us += 33000;
        player_update_controls(me());
        return control_input_of(body());
    }
};

TEST_F(HeldKeys, TurnKeysRampAndDropAtOnce) {
    constexpr int turn_right = 77, turn_left = 75, forward = 17;
    key(turn_right, true);
    key(forward, true);
    // Turning gains 0.125 a frame and reaches 0.5 on the fourth, while forward movement is at full
    // value from the first.
    for (float want : {0.125f, 0.25f, 0.375f, 0.5f}) {
        const control_input in = frame();
        EXPECT_FLOAT_EQ(in.rot.y, want);
        EXPECT_FLOAT_EQ(in.move.z, 1.0f);
    }
    key(turn_left, true);
    EXPECT_FLOAT_EQ(frame().rot.y, 0.0f) << "the other key drops the ramp";
    key(turn_left, false);
    // The ramp begins anew at 0.125 instead of going on to 0.625, although the right key was held
    // throughout.
    EXPECT_FLOAT_EQ(frame().rot.y, 0.125f);
    key(turn_right, false);
    key(forward, false);
    const control_input in = frame();
    EXPECT_FLOAT_EQ(in.rot.y, 0.0f);
    EXPECT_FLOAT_EQ(in.move.z, 0.0f);
}

TEST_F(HeldKeys, AFreeOrSteeredCameraTakesTheControlsFromTheBody) {
    constexpr int forward = 17;
    camera cam;
    entity view;
    cam.entity = &view;
    me()->camera = &cam;
    key(forward, true);
    for (int mode : {CAMERA_FREE, CAMERA_STEERED}) {
        cam.mode = mode;
        // frame returns the body's input, which must be zero, while the same key moves the
        // camera's own entity.
        EXPECT_FLOAT_EQ(frame().move.z, 0.0f) << "mode " << mode;
        EXPECT_FLOAT_EQ(control_input_of(&view).move.z, 1.0f) << "mode " << mode;
    }
    cam.mode = CAMERA_FIRST_PERSON;
    EXPECT_FLOAT_EQ(frame().move.z, 1.0f);
    key(forward, false);
    // The camera is a local of this test, so the player must let go of it before it goes out of
    // scope and TearDown runs.
    me()->camera = nullptr;
}

TEST_F(HeldKeys, CrouchActsWhileHeldAndJumpOncePerPress) {
    constexpr int crouch = 46, space = 57;
    key(crouch, true);
    frame();
    EXPECT_TRUE(me()->crouch_toggled);
    // A second held frame must add no second crouch call; releasing the key is what brings the
    // stand.
    frame();
    key(crouch, false);
    frame();
    EXPECT_FALSE(me()->crouch_toggled);
    EXPECT_EQ(calls, (std::vector<std::string>{"crouch", "speed 0", "stand", "speed 1"}));
    calls.clear();
    key(space, true);
    frame();
    frame();
    EXPECT_EQ(calls, std::vector<std::string>{"jump"});
    key(space, false);
}

TEST_F(HeldKeys, TheOpenChatLineTakesTheKeysAndUsesUpTheirPresses) {
    constexpr int forward = 17, space = 57;
    static bool chatting;
    chatting = true;
    STAND_IN_SET(chat_input_is_open, [] { return chatting; });
    key(space, true);
    key(forward, true);
    const control_input typing = frame();
    EXPECT_FLOAT_EQ(typing.move.z, 0.0f);
    chatting = false;
    // Neither key was released. Jump needs a fresh press, which the open line used up, while
    // forward just needs its key down, so only forward comes back.
    const control_input after = frame();
    EXPECT_TRUE(calls.empty()) << "a space typed into the line jumped once it closed";
    EXPECT_FLOAT_EQ(after.move.z, 1.0f) << "a key still held acts again";
    key(space, false);
    key(forward, false);
}

TEST_F(HeldKeys, TheChatLineTakesOnlyTheTypingKeys) {
    constexpr int left_ctrl = 29, forward = 17;
    static bool chatting;
    chatting = true;
    STAND_IN_SET(chat_input_is_open, [] { return chatting; });
    control_config &c = me()->settings.controls;
    c.controls[CONTROL_PRIMARY_FIRE].key1 = left_ctrl;
    key(left_ctrl, true);
    key(forward, true);
    // The controls are queried directly here without frame(), so the clock is moved by hand.
    fake_clock::now_us += 33000;
    bool fresh = false;
    EXPECT_TRUE(control_is_down(c, CONTROL_PRIMARY_FIRE, &fresh)) << "Ctrl types nothing";
    EXPECT_TRUE(fresh);
    EXPECT_FALSE(control_is_down(c, CONTROL_FORWARD));
    EXPECT_FLOAT_EQ(control_get_value(c, CONTROL_FORWARD), 0.0f);
    chatting = false;
    // Fails only if the control is both down and fresh: W may still count as held after the line
    // closes, but not as newly pressed.
    EXPECT_FALSE(control_is_down(c, CONTROL_FORWARD, &fresh) && fresh) << "W's press was typed";
    key(left_ctrl, false);
    key(forward, false);
}

} // namespace
