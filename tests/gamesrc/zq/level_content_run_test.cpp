// The program started with "-level quarry01" on the sample content: the
// level opens with its film, the view drawn from the film's cameras shot
// after shot while the player's controls rest, the player's body in the
// picture and no weapon in hand over it; then play goes on from the
// player's body, and the guard, the civilian, the items (each holding what
// its class gives) and the props stand where the level file puts them, with
// the yard's wind region and its marker; the door and the lift have the
// sounds the file names.
// "quit" ends it with exit code 0.
#include "gamesrc/entity/entity_render.h"
#include "gamesrc/event/event.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/player/player_fpgun.h"
#include "tests/support/program_child.h"
#include "tools/levels/sample_level.h"
#include "ysdk/console/console.h"
#include "ysdk/sound/snd.h"
#include "tests/support/level_probes.h"

#include <string>

namespace {

using namespace program_child;

run_log run;

enum phase { START, FILM, PLACED, QUITTING };
phase at = START;
int frames = 0, film_frames = 0;
bool saw_shot[2] = {false, false};

bool stands_at(int32_t uid, const vector &where, const char *what) {
    object *o = obj_find_by_uid(uid);
    if (!o) {
        run.check(false, std::string(what) + " is not in the level");
        return false;
    }
    const float d = vector_distance(o->pos, where);
    run.check(d < 0.5f, std::string(what) + " stands " + std::to_string(d) + " from its place");
    return true;
}

void trace(const char *step) {
    const std::string s = step;
    // A window without focus idles a second a frame.
    if (s == "game_constants_read") game_give_focus();
    if (s == "frametime_do_frame" && ++frames > 4000) {
        run.check(false, "gave up in phase " + std::to_string(at));
        gameseq_set_state(GS_QUIT, true);
    }
    if (s != "game_end_frame" || gameseq_get_state() != GS_GAMEPLAY || !level_is_loaded()) return;
    switch (at) {
    case START:
        run.check(cutscene_is_playing(), "the level does not open with its film");
        at = FILM;
        [[fallthrough]];
    case FILM:
        if (const cutscene *c = cutscene_playing()) {
            saw_shot[c->shot_index] = true;
            // The view is the film camera's, through the player's camera:
            // its body shows and its weapon in hand does not.
            const vector &view = level_get_camera().pos;
            if (vector_distance(view, cutscene_get_camera_pos()) > 0.01f)
                run.check(false, "the view is not the film's camera");
            if (camera_get_mode(local_player->camera) != CAMERA_CUTSCENE)
                run.check(false, "the player's camera is not the film's");
            if (entity *body = player_get_entity(local_player);
                !body || entity_render_hidden_in_view(body))
                run.check(false, "the film leaves the player's body out");
            if (fpgun_render(local_player))
                run.check(false, "the weapon in hand is drawn in the film");
            if (++film_frames > 3000) {
                run.check(false, "the film never ends");
                quit(at);
            }
            break;
        }
        run.check(saw_shot[0] && saw_shot[1], "the film did not show both its shots");
        run.check(camera_get_mode(local_player->camera) == CAMERA_FIRST_PERSON,
                  "the player's camera is not back in the body");
        if (entity *body = player_get_entity(local_player))
            run.check(entity_render_hidden_in_view(body), "the player sees its own body");
        at = PLACED;
        break;
    case PLACED: {
        for (const zql_entity &e : sample_entities())
            if (stands_at(e.uid, e.pos, e.class_name.c_str()))
                run.check(obj_find_by_uid(e.uid)->type == OBJ_ENTITY,
                          e.class_name + " is no entity");
        for (const zql_item &it : sample_items())
            if (stands_at(it.uid, it.pos, it.class_name.c_str())) {
                const item *placed = item_find_by_uid(it.uid);
                run.check(placed != nullptr, it.class_name + " is no item");
                // A kit heals, a weapon comes loaded and a box holds what
                // the class gives.
                if (placed)
                    run.check(placed->count == item_classes[placed->class_index].count,
                              it.class_name + " holds " + std::to_string(placed->count) + ", not " +
                                  std::to_string(item_classes[placed->class_index].count));
            }
        stands_at(SAMPLE_UID_BARREL, SAMPLE_BARREL, "the barrel");
        stands_at(SAMPLE_UID_HALL_LAMP, SAMPLE_HALL_LAMP, "the hall's lamp");
        const level_region *wind = level_find_region(SAMPLE_UID_YARD_WIND);
        run.check(wind && level_find_region_at_point(sample_regions()[0].pos) == wind,
                  "the yard has no wind");
        const event *marker = event_find_by_uid(SAMPLE_UID_YARD_MARKER);
        run.check(marker && marker->type == EVENT_DROP_POINT_MARKER, "the yard has no marker");
        for (const zql_mover &z : sample_movers()) {
            const mover *m = mover_find_by_uid(z.keyframes[0].uid);
            run.check(m != nullptr, "a mover is not in the level");
            for (int i = 0; m && i < MOVER_SOUNDS; i++)
                if (!z.sounds[i].empty() &&
                    (m->sounds[i] < 0 || snd_ensure_loaded(m->sounds[i]) != 0))
                    run.check(false, "the mover's sound " + z.sounds[i] + " does not load");
        }
        run.check(snd_is_enabled(), "the run has no sound");
        quit(at);
        break;
    }
    case QUITTING:
        break;
    }
}

} // namespace

TEST(LevelContentRun, TheFilmPlaysThenEverythingStandsWhereTheFilePutsIt) {
    expect_sample_level_played("cindrath_level_content", 320, 240, trace, at, run.why, true);
}
