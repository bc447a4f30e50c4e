/*
 * Describes the sample levels in code: a quarry, the lower workings it leads to, and deathmatch
 * and flag versions derived from the quarry. Geometry is built as a working solid, given its
 * textures and room properties, and turned into a zql_solid; the rest starts as plain records. The
 * describe functions serialise these into chunks, using the level's version. Records refer to one
 * another by uid or by name, so both ends of a link must change together. Another group of
 * functions draws the pictures that the solids name.
 */
#include "tools/levels/sample_level.h"
#include "tools/levels/sample_paths.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "g_solid/face.h"
#include "g_solid/face_group.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"
#include "tools/images/image_writers.h"
#include "tools/solid_builder/solid_builder.h"

namespace {

// These values double as indices into the solid's room list and into k_looks, so the order is
// shared by all three. Detail rooms such as the pillar are made after the box rooms and have no
// value here.
enum room_id { HALL, CORRIDOR, STAIR, YARD, SKY, WATER, ROOM_COUNT };

// Textures of the solid, by their index in its texture list.
enum texture_id {
    T_ROCK_WALL,
    T_ROCK_FLOOR,
    T_METAL_WALL,
    T_METAL_FLOOR,
    T_SAND,
    T_SKY,
    T_WATER,
    T_PILLAR,
    T_ICE,
    T_GLASS,
};
// Keeps the order of texture_id: a face stores only the number, and this list gives
// zql_describe_solid the name. A texture added in the middle of one must go to the same place in
// the other, and its picture belongs in sample_level_textures.
const std::vector<std::string> k_textures = {
    "rock_wall01.tga",   "rock_floor01.tga",   "metal_wall01.tga",    "metal_floor01.tga",
    "sand_ground01.tga", "sky_clouds01.tga",   "water_surface01.tga", "stone_pillar01.tga",
    "ice_wall01.tga",    "glass_window01.tga",
};

// Ties the floor faces of the flooded room to the face group that dress_rooms adds at its end;
// both sides use this id.
constexpr int k_water_group = 7;

// Air of each room as boxes; boxes of one room that touch are open to each
// other, boxes of two rooms that touch are joined by a portal there.
std::vector<sb_box> room_boxes() {
    // Each row is the lowest corner, the highest corner and the room. Yard and sky meet over their
    // whole extent at y = 10, so the yard is open to the sky. The doorway fills z 16 to 17 between
    // the hall and the flooded room and counts as part of the latter.
    std::vector<sb_box> b = {
        {{0, 0, 0}, {16, 8, 16}, HALL},
        {{16, 0, 6}, {28, 4, 10}, CORRIDOR},
        {{28, 0, 4}, {30, 10, 12}, STAIR},
        {{36, 4, 0}, {56, 10, 20}, YARD},
        {{36, 10, 0}, {56, 30, 20}, SKY},
        {{6, 0, 16}, {10, 4, 17}, WATER}, // doorway from the hall
        {{0, 0, 17}, {16, 8, 29}, WATER},
    };
    // Eight steps of 0.5 x 0.75 up to the yard's floor: each is low enough
    // for a jump to clear.
    for (int k = 0; k < 8; k++) {
        // Step 0 starts at x = 30 with its floor at 0.5. Step 7 runs from 35.25 to 36 with its
        // floor at 4, which meets the yard's edge and floor exactly, so moving the yard means
        // changing these numbers too.
        float x = 30.0f + 0.75f * (float)k;
        b.push_back({{x, 0.5f * (float)k + 0.5f, 4}, {x + 0.75f, 10, 12}, STAIR});
    }
    return b;
}

// Floor, wall and ceiling textures of each room.
struct room_look {
    int floor, wall, ceiling;
};
// Looked up by room index, so the rows follow room_id. Detail rooms have no row, which is why
// callers deal with them before or during the lookup.
const room_look k_looks[ROOM_COUNT] = {
    {T_ROCK_FLOOR, T_ROCK_WALL, T_ROCK_WALL},
    {T_METAL_FLOOR, T_METAL_WALL, T_METAL_WALL},
    {T_ROCK_FLOOR, T_ROCK_WALL, T_ROCK_WALL},
    {T_SAND, T_ROCK_WALL, T_SKY},
    {T_SKY, T_SKY, T_SKY},
    {T_ROCK_FLOOR, T_ICE, T_ROCK_WALL},
};

// Glass shows its texture once over three units, whichever way it faces.
void map_glass(g_face *f) {
    int axis, i, j;
    // Picks two axes from the face's normal and uses world positions along them, so a corner 1.5
    // units further along one of them has a coordinate 0.5 higher. The mapping does not depend on
    // where the pane's own corners start.
    vector_projection_axes(f->pl.normal, axis, i, j);
    FOR_CORNERS(f, c) {
        c->u = c->vertex->pos[i] / 3.0f;
        c->v = c->vertex->pos[j] / 3.0f;
    }
}

// Fills in room ids, face textures and flags, the liquid, the detail rooms and the face group. It
// needs the finished solid, since it walks the final face list, and must run before
// zql_describe_solid reads the result. The order of the tests in the face loop matters: portals
// first, then the two detail rooms, and only then the table lookup, which has rows for the box
// rooms alone.
void dress_rooms(g_solid *s, g_room *pillar, g_room *pane) {
    // Ids are the index plus one, so the first room has id 1 and none has id 0.
    for (g_room *r : s->rooms)
        r->id = r->index + 1;
    for (g_face *f = s->faces.first; f; f = f->solid_next) {
        // A portal face is an opening between two rooms, so it gets no entry of k_textures and
        // skips the lookup below.
        if (f->attr.portal > 0) {
            f->attr.texture = -1;
            continue;
        }
        if (f->room == pillar) {
            f->attr.texture = T_PILLAR;
            f->attr.flags |= GF_DETAIL;
            continue;
        }
        if (f->room == pane) {
            f->attr.texture = T_GLASS;
            f->attr.flags |= GF_DETAIL | GF_SEE_THROUGH;
            map_glass(f);
            continue;
        }
        const room_look &look = k_looks[f->room->index];
        float ny = f->pl.normal.y;
        // Faces look into the room's air, so a normal of (0, 1, 0) is a floor, (0, -1, 0) a
        // ceiling and (1, 0, 0) a wall. The limit of 0.7 is close to the cosine of 45 degrees, so
        // a face steeper than that would count as a wall.
        f->attr.texture = ny > 0.7f ? look.floor : ny < -0.7f ? look.ceiling : look.wall;
        if (f->room->index == WATER && ny > 0.7f) f->attr.group = k_water_group;
    }
    g_room *hall = s->rooms.data[HALL];
    g_room_set_ambient(hall, {60, 60, 70, 255});
    std::snprintf(hall->name, sizeof hall->name, "hall");
    std::snprintf(s->rooms.data[YARD]->name, sizeof hall->name, "yard");
    s->rooms.data[SKY]->sky = 1;

    g_room *water = s->rooms.data[WATER];
    // Liquid belongs to the room as a whole, so the doorway box is flooded along with the large
    // one, because both are WATER.
    water->has_liquid = 1;
    water->liquid_depth = 2.5f;
    water->liquid_color = {40, 70, 110, 200};
    water->liquid_texture = T_WATER;
    water->liquid_visibility = 40.0f;
    water->liquid_alpha = 120;
    water->liquid_tiling_u = water->liquid_tiling_v = 64;
    water->liquid_angle = 180.0f;
    water->liquid_scroll_u = 0.1f;

    // The pillar's box lies inside the hall's air and is joined to it by no portal, so the hall
    // has to list it. The pane is listed in the corridor in the same way.
    varray_add(hall->detail_rooms, pillar);

    // A window across the corridor: a pane of glass that breaks.
    pane->alpha_detail = 1;
    pane->life = 10.0f;
    pane->unbreakable = 0;
    varray_add(s->rooms.data[CORRIDOR]->detail_rooms, pane);

    g_face_group *g = g_face_group_new();
    g->id = k_water_group;
    g->u_speed = 0.05f;
    varray_add(s->face_groups, g);
}

// Runs the whole path from boxes to description. The box rooms must be added first, since the rest
// of the code takes their indices to match room_id, and the pillar and the pane follow. The
// solid's name is set before the description is taken, and the working solid is deleted only after
// that, so pillar, pane and s must not be used past that point.
zql_solid describe_geometry() {
    solid_builder b;
    sb_begin(b);
    std::vector<sb_box> boxes = room_boxes();
    sb_add_rooms(b, boxes.data(), (int)boxes.size());
    const vector pmin{7, 0, 7}, pmax{9, 6, 9};
    g_room *pillar = g_room_new(b.solid, pmin, pmax);
    // Marked as detail before its block is added, and kept as a pointer because dress_rooms tells
    // the pillar's faces apart by comparing rooms.
    g_room_set_detail(pillar, b.solid, true);
    sb_add_block(b, pillar, pmin, pmax);
    // Its first face looks back down the corridor at the hall.
    g_room *pane = g_room_new(b.solid, SAMPLE_PANE_MIN, SAMPLE_PANE_MAX);
    g_room_set_detail(pane, b.solid, true);
    sb_add_block(b, pane, SAMPLE_PANE_MIN, SAMPLE_PANE_MAX);
    g_solid *s = sb_finish(b);
    dress_rooms(s, pillar, pane);
    std::snprintf(s->name, sizeof s->name, "quarry01");
    zql_solid d = zql_describe_solid(s, k_textures);
    g_solid_delete(s, 1);
    return d;
}

// The lower workings: a cavern (the hall's look) with a ledge of rock in its
// far corner, and a tunnel off it (the corridor's).
zql_solid describe_lower_geometry() {
    // Uses HALL and CORRIDOR for its two box rooms, which puts them at indices 0 and 1, so k_looks
    // serves this level as well without a table of its own. The steps and their order are those of
    // describe_geometry, with the dressing done in place.
    solid_builder b;
    sb_begin(b);
    const sb_box boxes[] = {{{0, 0, 0}, {14, 5, 14}, HALL}, {{14, 0, 5}, {24, 4, 9}, CORRIDOR}};
    sb_add_rooms(b, boxes, 2);
    g_room *ledge = g_room_new(b.solid, SAMPLE_LEDGE_MIN, SAMPLE_LEDGE_MAX);
    g_room_set_detail(ledge, b.solid, true);
    sb_add_block(b, ledge, SAMPLE_LEDGE_MIN, SAMPLE_LEDGE_MAX);
    g_solid *s = sb_finish(b);
    for (g_room *r : s->rooms)
        r->id = r->index + 1;
    for (g_face *f = s->faces.first; f; f = f->solid_next) {
        if (f->attr.portal > 0) {
            f->attr.texture = -1;
            continue;
        }
        // The ledge's own index does not stand for a look of its own, so it borrows the cavern's
        // row. Its top therefore gets the rock floor and its sides the rock wall.
        const room_look &look = k_looks[f->room == ledge ? HALL : f->room->index];
        const float ny = f->pl.normal.y;
        f->attr.texture = ny > 0.7f ? look.floor : ny < -0.7f ? look.ceiling : look.wall;
        if (f->room == ledge) f->attr.flags |= GF_DETAIL;
    }
    varray_add(s->rooms.data[HALL]->detail_rooms, ledge);
    std::snprintf(s->rooms.data[HALL]->name, sizeof s->rooms.data[HALL]->name, "cavern");
    std::snprintf(s->name, sizeof s->name, "quarry02");
    zql_solid d = zql_describe_solid(s, k_textures);
    g_solid_delete(s, 1);
    return d;
}

// The rows are right, up and forward. Forward points straight down, so up cannot be the y axis and
// lies along z instead. The rows stay perpendicular, and right cross up still gives forward, as in
// the identity.
matrix facing_down() {
    return matrix{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
}

// Fields not set here keep the defaults of zql_light. The uids matter beyond this list: the groups
// in sample_level_describe, the first hall lamp and the event that lights the spare lamp all refer
// to them.
std::vector<zql_light> kept_lights() {
    std::vector<zql_light> lights(6);
    zql_light &hall = lights[0];
    hall.uid = SAMPLE_UID_HALL_LIGHT;
    hall.pos = {8, 7, 8};
    hall.radius = 14;
    hall.squared = true;
    // Only green and blue are set; channel 0 keeps the record's default.
    hall.color[1] = 230, hall.color[2] = 200;

    zql_light &spot = lights[1];
    spot.uid = SAMPLE_UID_CORRIDOR_SPOT;
    spot.kind = 2;
    // Hangs 0.2 below the corridor's ceiling at y = 4 and points at the floor, so its cone needs
    // the orientation set above the defaults.
    spot.pos = {22, 3.8f, 8};
    spot.orient = facing_down();
    spot.radius = 8;
    spot.inner = 40;
    spot.margin = 20;
    spot.spot_value = 0.2f;

    zql_light &tube = lights[2];
    tube.uid = SAMPLE_UID_STAIR_TUBE;
    tube.kind = 3;
    // Set 0.5 below the stair's ceiling at y = 10, over the lower steps, which begin at x = 30.
    tube.pos = {32, 9.5f, 8};
    tube.tube_length = 6;
    tube.radius = 6;
    tube.cosine = true;
    tube.color[0] = 200, tube.color[1] = 220;

    zql_light &flicker = lights[3];
    flicker.uid = SAMPLE_UID_WATER_FLICKER;
    flicker.pos = {8, 6, 23};
    flicker.radius = 12;
    flicker.state = 4;
    flicker.fade = true;
    // This light and the yard lamp are the two that set on and off times; each time has a spread
    // beside it.
    flicker.on_time = 0.5f, flicker.on_spread = 0.3f;
    flicker.off_intensity = 0.2f, flicker.off_time = 0.2f, flicker.off_spread = 0.1f;
    flicker.color[0] = 150, flicker.color[1] = 200;

    zql_light &lamp = lights[4];
    lamp.uid = SAMPLE_UID_YARD_LAMP;
    lamp.pos = {46, 9, 10};
    lamp.radius = 20;
    lamp.state = 3;
    lamp.on_time = 2, lamp.on_spread = 1, lamp.off_time = 0.3f, lamp.off_spread = 0.1f;

    zql_light &spare = lights[5];
    spare.uid = SAMPLE_UID_SPARE_LIGHT;
    spare.pos = {22, 3, 7};
    spare.radius = 4;
    spare.state = 1;
    // Starts switched off. The goal chain in way_on_events turns it on through its uid.
    spare.on = false;
    return lights;
}

std::vector<zql_crater_region> crater_regions() {
    // Two regions are given by a radius and two, of kind 4, by a size. The sizes are full extents
    // about the centre: 12 by 4 by 4 about (22, 2, 8) covers x 16 to 28, y 0 to 4 and z 6 to 10,
    // which is exactly the corridor's box in room_boxes. The last one covers the large flooded box
    // in the same way, without the doorway, so a change to those boxes has to be carried over
    // here.
    std::vector<zql_crater_region> r(4);
    r[0].centre = {8, 4, 8}; // soft rock in the hall
    r[0].radius = 10;
    r[0].hardness = 30;
    r[1].kind = 4; // the corridor cannot be cut
    r[1].centre = {22, 2, 8};
    r[1].size = {12, 4, 4};
    r[1].hardness = 100;
    r[2].centre = {46, 4, 10}; // the yard's floor gives way downwards
    r[2].radius = 8;
    r[2].hardness = 60;
    r[2].directed = true;
    r[2].strength = 1.5f;
    r[3].kind = 4; // the flooded room is ice
    r[3].centre = {8, 4, 23};
    r[3].size = {16, 8, 12};
    r[3].hardness = 20;
    r[3].ice = true;
    return r;
}

// Sets the fields that events share. What i1, i2, f1, s1 and the flags mean depends on the type
// string, so the caller fills them in, together with the links and any delay.
zql_event named_event(int32_t uid, const char *type, const char *name, vector pos) {
    zql_event e;
    e.uid = uid;
    e.type = type;
    e.script = name;
    e.pos = pos;
    return e;
}

// A sphere trigger that fires once, into its links.
zql_trigger sphere_trigger(int32_t uid, const char *name, vector pos, float radius,
                           std::vector<int32_t> links) {
    // Callers change the returned record where they need something else: the live cable raises the
    // limit of one activation with -1, the charge case asks for the use key, and several set
    // auto_fire to start with the level.
    zql_trigger t;
    t.uid = uid;
    t.script = name;
    t.pos = pos;
    t.radius = radius;
    t.max_activations = 1;
    t.links = std::move(links);
    return t;
}

// The radio: speaker n of hud_personas.tbl says line `line` of the level's
// text table (its words and its voice).
zql_event radio_message(int32_t uid, const char *name, vector pos, int line, int speaker) {
    zql_event e = named_event(uid, "Message", name, pos);
    e.i1 = line;
    e.f1 = float(speaker);
    e.b1 = true; // through the radio box
    return e;
}

// The way on from the yard: its goal counted, then a light, the guard and
// the next level.
std::vector<zql_event> way_on_events() {
    // The chain starts at the yard_exit trigger, which links to count_yard; that links to
    // yard_counted, which links to the four events after it. The goal itself is found by name and
    // not by uid: its script name and the s1 of both other events must be the same string,
    // SAMPLE_YARD_GOAL.
    zql_event goal =
        named_event(SAMPLE_UID_YARD_GOAL, "Goal_Create", SAMPLE_YARD_GOAL, {50, 5, 12});
    goal.i2 = 0;
    goal.b1 = true; // kept in the goal list
    zql_event count = named_event(SAMPLE_UID_COUNT_YARD, "Goal_Set", "count_yard", {51, 5, 12});
    count.s1 = SAMPLE_YARD_GOAL;
    count.links = {SAMPLE_UID_CHECK_YARD};
    zql_event check = named_event(SAMPLE_UID_CHECK_YARD, "Goal_Check", "yard_counted", {52, 5, 12});
    check.s1 = SAMPLE_YARD_GOAL;
    check.i1 = 1;
    check.links = {SAMPLE_UID_SPARE_LIGHT_ON, SAMPLE_UID_GUARD_TO_STEPS, SAMPLE_UID_GUARD_FRIENDLY,
                   SAMPLE_UID_TO_LOWER_WORKINGS};
    zql_event light =
        named_event(SAMPLE_UID_SPARE_LIGHT_ON, "Set_Light_State", "spare_light_on", {22, 3, 6});
    light.i1 = 1;
    light.links = {SAMPLE_UID_SPARE_LIGHT};
    // This event and the next act on the guard of sample_entities through his uid. The event's
    // position is the place he is sent to.
    zql_event go =
        named_event(SAMPLE_UID_GUARD_TO_STEPS, "Goto", "guard_to_steps", SAMPLE_GUARD_ORDER);
    go.b1 = false, go.b2 = true; // runs there
    go.links = {SAMPLE_UID_GUARD};
    zql_event friendly =
        named_event(SAMPLE_UID_GUARD_FRIENDLY, "Set_Friendliness", "guard_friendly", {26, 1, 9});
    friendly.i1 = 2;
    friendly.links = {SAMPLE_UID_GUARD};
    // The script name is the arrival marker and s1 the level to load. lower_events gives its
    // Drop_Point_Marker the same name, so the two must stay equal or the player has no matching
    // place to arrive at.
    zql_event leave =
        named_event(SAMPLE_UID_TO_LOWER_WORKINGS, "Load_Level", SAMPLE_ARRIVAL_MARKER,
                    {SAMPLE_EXIT_TRIGGER.x, SAMPLE_EXIT_TRIGGER.y - 1, SAMPLE_EXIT_TRIGGER.z});
    leave.s1 = SAMPLE_LEVEL2_NAME;
    leave.b1 = false; // what stands by the player goes along
    // The other three links of the check have no delay set, so they get a second to act before the
    // level changes.
    leave.delay = 1.0f;
    return {goal, count, check, light, go, friendly, leave};
}

// When the film ends, the commander speaks over the radio (the first line
// of the level's text).
std::vector<zql_event> film_radio_events() {
    // No trigger links to film_over: the end of the film starts it, and it passes control to the
    // radio message, which waits another half second.
    zql_event over =
        named_event(SAMPLE_UID_FILM_OVER, "When_Cutscene_Over", "film_over", {3, 2, 4});
    over.links = {SAMPLE_UID_FILM_RADIO};
    zql_event radio = radio_message(SAMPLE_UID_FILM_RADIO, "film_radio", {3, 2, 5}, 0, 0);
    radio.delay = 0.5f;
    return {over, radio};
}

// The door of the corridor opens half a second after the player walks up
// to it; the hall's ambience starts with the level.
std::vector<zql_event> script_events() {
    zql_event open;
    open.uid = SAMPLE_UID_OPEN_DOOR_EVENT;
    open.type = "Delay";
    open.script = "open_corridor_door";
    open.pos = {15, 2, 8};
    open.delay = 0.5f;
    open.links = {SAMPLE_UID_CORRIDOR_DOOR};
    // The event has the same uid as the film in sample_cutscenes, and the intro_film_start trigger
    // links to that uid, so all three use the one constant.
    zql_event film;
    film.uid = SAMPLE_UID_INTRO_CUTSCENE;
    film.type = "Cutscene";
    film.script = "intro_film";
    film.pos = {3, 2, 3};
    // The two events built here come first and the chains are appended. They point at each other
    // by uid, so a link may name an event that stands later in the list.
    std::vector<zql_event> events{open, film};
    for (const zql_event &e : way_on_events())
        events.push_back(e);
    for (const zql_event &e : film_radio_events())
        events.push_back(e);
    return events;
}

// Each trigger starts one thing by uid: the door goes through a delaying event, the lift and the
// sound are linked directly, the film through its event, and the exit starts the goal chain.
std::vector<zql_trigger> script_triggers() {
    zql_trigger door;
    door.uid = SAMPLE_UID_DOOR_TRIGGER;
    door.script = "corridor_door_trigger";
    // The door's is the only trigger here with a size in place of a radius. It is also the only
    // one not made by sphere_trigger, so it is not limited to one activation there, and its reset
    // time of 2 lets the door be opened again.
    door.shape = 1;
    door.pos = SAMPLE_DOOR_TRIGGER_CENTRE;
    door.size = SAMPLE_DOOR_TRIGGER_SIZE;
    door.reset_time = 2.0f;
    door.links = {SAMPLE_UID_OPEN_DOOR_EVENT};

    zql_trigger lift =
        sphere_trigger(SAMPLE_UID_LIFT_TRIGGER, "lift_start", SAMPLE_LIFT_BOTTOM + vector{0, 1, 0},
                       1.0f, {SAMPLE_UID_LIFT});
    // Fires without anyone walking in, so the lift is moving from the start of the level. The
    // ambience and the film below do the same.
    lift.auto_fire = true;
    zql_trigger ambience = sphere_trigger(SAMPLE_UID_HALL_SOUND_TRIGGER, "hall_ambience_start",
                                          {4, 1, 4}, 1.0f, {SAMPLE_UID_HALL_SOUND});
    ambience.auto_fire = true;
    zql_trigger film = sphere_trigger(SAMPLE_UID_INTRO_TRIGGER, "intro_film_start", {3, 1, 3}, 1.0f,
                                      {SAMPLE_UID_INTRO_CUTSCENE});
    film.auto_fire = true;
    zql_trigger exit = sphere_trigger(SAMPLE_UID_EXIT_TRIGGER, "yard_exit", SAMPLE_EXIT_TRIGGER,
                                      SAMPLE_EXIT_TRIGGER_RADIUS, {SAMPLE_UID_COUNT_YARD});
    return {door, ambience, lift, film, exit};
}

// A closed box about the brush's origin, its faces out, in one texture.
zql_solid brush_solid(const vector &half, int texture, const char *name) {
    // Spans -half to half, so the brush's position in the level is the centre of the box: a half
    // size of 2 gives a side of 4. No room is passed for the block, as a brush has none, and so
    // the faces are textured directly, without k_looks.
    solid_builder b;
    sb_begin(b);
    sb_add_block(b, nullptr, half * -1.0f, half);
    g_solid *s = sb_finish(b);
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        f->attr.texture = texture;
    // Goes through %s so that a percent sign in a name is not read as a format.
    std::snprintf(s->name, sizeof s->name, "%s", name);
    zql_solid d = zql_describe_solid(s, k_textures);
    g_solid_delete(s, 1);
    return d;
}

zql_keyframe keyframe(int32_t uid, const vector &pos, float pause, float time, float ease) {
    // One time serves both directions and one ease both ends of the move, so a mover made from
    // these runs the same way out and back.
    zql_keyframe k;
    k.uid = uid;
    k.pos = pos;
    k.pause = pause;
    k.forward_time = k.back_time = time;
    k.accel = k.decel = ease;
    return k;
}

// Emitter and particle flag bits as the file keeps them.
constexpr int32_t k_initially_on = 0x10;
constexpr int32_t k_glow = 0x2, k_clr_change = 0x4, k_gravity = 0x8, k_collide = 0x10,
                  k_random_orient = 0x200, k_collide_liquid = 0x400;

// The arrays fix the count at four bytes with alpha last, as the two copies into the record need.
// An end alpha of 0 lets a particle fade out and not vanish at once. The emitters whose two
// colours differ also set k_clr_change; the drips use one colour twice and do not.
void set_colours(zql_emitter &e, const std::array<uint8_t, 4> &from,
                 const std::array<uint8_t, 4> &to) {
    std::copy(from.begin(), from.end(), e.color);
    std::copy(to.begin(), to.end(), e.dest_color);
}

std::vector<zql_emitter> emitters() {
    std::vector<zql_emitter> e(3);
    // A smouldering crack in the hall's far corner beside the lift, rising
    // along its walls: seen across the hall from the start, never in the eye.
    zql_emitter &smoke = e[0];
    smoke.uid = SAMPLE_UID_HALL_SMOKE;
    smoke.pos = SAMPLE_HALL_SMOKE;
    smoke.spawn_radius = 0.2f;
    smoke.bitmap = "smoke01.tga";
    smoke.delay = 0.2f, smoke.delay_variance = 0.05f;
    smoke.speed = 0.8f, smoke.speed_variance = 0.3f;
    smoke.life = 3.0f, smoke.life_variance = 0.5f;
    smoke.radius = 0.5f, smoke.radius_variance = 0.15f;
    smoke.growth = 0.3f;
    smoke.gravity_scale = -0.03f;
    smoke.spread_degrees = 20;
    set_colours(smoke, {110, 105, 100, 150}, {80, 80, 80, 0});
    smoke.emitter_flags = k_initially_on;
    smoke.particle_flags = k_clr_change | k_random_orient | k_collide;

    zql_emitter &drips = e[1]; // water dripping from the flooded room's ceiling
    drips.uid = SAMPLE_UID_WATER_DRIPS;
    // Starts 0.3 below the ceiling at y = 8, so a drop does not begin inside the face it would
    // collide with, and the orientation sends it down.
    drips.pos = {8, 7.7f, 23};
    drips.orient = facing_down();
    drips.bitmap = "drop01.tga";
    drips.delay = 0.6f, drips.delay_variance = 0.3f;
    drips.speed = 0.2f;
    drips.life = 3.0f;
    drips.radius = 0.06f, drips.radius_variance = 0.02f;
    drips.gravity_scale = 1.0f;
    set_colours(drips, {190, 210, 255, 220}, {190, 210, 255, 220});
    drips.emitter_flags = k_initially_on;
    drips.particle_flags = k_gravity | k_collide | k_collide_liquid;

    zql_emitter &steam = e[2]; // a vent in the yard that puffs on and off
    steam.uid = SAMPLE_UID_YARD_STEAM;
    // Sits 0.1 above the yard's floor at y = 4, for the same reason as the drips.
    steam.pos = {50, 4.1f, 16};
    steam.spawn_radius = 0.1f;
    steam.bitmap = "smoke01.tga";
    steam.delay = 0.06f, steam.delay_variance = 0.03f;
    steam.speed = 3.0f, steam.speed_variance = 0.8f;
    steam.life = 1.0f, steam.life_variance = 0.3f;
    steam.radius = 0.2f, steam.radius_variance = 0.05f;
    steam.growth = 0.9f;
    steam.gravity_scale = -0.05f;
    steam.spread_degrees = 12;
    set_colours(steam, {235, 235, 240, 170}, {235, 235, 240, 0});
    steam.emitter_flags = k_initially_on;
    steam.particle_flags = k_clr_change | k_random_orient | k_glow;
    // These times make the steam come in puffs: it blows for about 2 and rests for about 1.5, each
    // varied by 0.5. The smoke and the drips leave them at their defaults.
    steam.on_time = 2.0f, steam.on_variance = 0.5f;
    steam.off_time = 1.5f, steam.off_variance = 0.5f;
    return e;
}

// A prop facing into the hall from its north wall.
matrix facing_south() {
    // The north wall is the one at z = 16, so a prop there must look along -z. Right turns over
    // together with forward, which makes this a half turn about the y axis and not a mirror image.
    return matrix{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
}

std::vector<zql_clutter> hall_props() {
    // Sets the fields the props share; links and script names are added to single entries
    // afterwards.
    auto prop = [](int32_t uid, const char *cls, const vector &pos, const matrix &orient) {
        zql_clutter c;
        c.uid = uid;
        c.class_name = cls;
        c.pos = pos;
        c.orient = orient;
        return c;
    };
    // The first entry is changed by index below, so the lamp that carries the hall's light has to
    // stay in front. The two coils are the ends of the arc in bolts, and the crate is the one that
    // the lift in sample_movers carries by uid.
    std::vector<zql_clutter> p = {
        prop(SAMPLE_UID_HALL_LAMP, "lamp", SAMPLE_HALL_LAMP, zql_identity),
        prop(SAMPLE_UID_HALL_LAMP_2, "lamp", {13, 0, 13}, zql_identity),
        prop(SAMPLE_UID_YARD_LAMP_PROP, "lamp", {40, 4, 16}, zql_identity),
        prop(SAMPLE_UID_BARREL, "barrel_explosive", SAMPLE_BARREL, zql_identity),
        prop(SAMPLE_UID_CLOCK, "clock", SAMPLE_CLOCK, facing_south()),
        prop(SAMPLE_UID_MONITOR, "monitor", SAMPLE_MONITOR, facing_south()),
        prop(SAMPLE_UID_COIL, "coil", SAMPLE_BOLT_START, zql_identity),
        prop(SAMPLE_UID_COIL_TARGET, "coil", SAMPLE_BOLT_END, zql_identity),
        // The crate the lift carries, standing on its platform.
        prop(SAMPLE_UID_LIFT_RIDER, "crate", SAMPLE_LIFT_RIDER, zql_identity),
    };
    // The first lamp carries the hall's light.
    p[0].light_links = {SAMPLE_UID_HALL_LIGHT};
    p[0].script = "hall_lamp";
    return p;
}

std::vector<zql_bolt> bolts() {
    // The arc starts where the first coil stands and ends at the second, which it finds by uid.
    // Moving a coil through its SAMPLE_BOLT constant moves the arc's start too, and removing the
    // target from hall_props leaves the arc without an end.
    zql_bolt b;
    b.uid = SAMPLE_UID_BOLT;
    b.script = "coil_arc";
    b.pos = SAMPLE_BOLT_START;
    b.target_uid = SAMPLE_UID_COIL_TARGET;
    b.length = 1.0f;
    b.end_offset = 1.0f;
    b.width = 0.12f;
    b.jitter = 0.08f;
    b.points = 10;
    b.delay = 0.15f, b.delay_variance = 0.1f;
    b.life = 0.5f, b.life_variance = 0.1f;
    b.color[0] = 170, b.color[1] = 200, b.color[2] = 255;
    b.bitmap = "bolt01.tga";
    b.flags = 0x1 | 0x2 | 0x4; // at once, fading, bright
    return {b};
}

// Warm light around the lamps' heads.
std::vector<zql_layer_light> layer_lights() {
    std::vector<zql_layer_light> l(2);
    l[0].pos = SAMPLE_HALL_LAMP + vector{0, 2.15f, 0};
    // Repeats the place of the second hall lamp in hall_props, raised by the same 2.15 as the
    // first, so the two must be moved together. The yard lamp has no such light.
    l[1].pos = {13, 2.15f, 13};
    for (zql_layer_light &x : l) {
        x.radius = 5;
        x.color[1] = 220, x.color[2] = 170;
        x.intensity = 0.8f;
    }
    return l;
}

// --- textures

struct texture_maker {
    // A square canvas filled one pixel at a time and then wrapped as a 24-bit TGA. The size and
    // the buffer's length must agree, since put works out its offset from size alone and expects x
    // and y from 0 to 63.
    int size = 64;
    std::vector<uint8_t> bgr = std::vector<uint8_t>(64 * 64 * 3);
    void put(int x, int y, int r, int g, int b) {
        // Rows follow one another with three bytes a pixel: x = 1, y = 2 starts at (2 * 64 + 1) *
        // 3 = 387.
        uint8_t *p = &bgr[(size_t)(y * size + x) * 3];
        // Stored as blue, green, red, though the arguments come in the usual order. Clamping lets
        // the callers add grain and shadows freely: -5 becomes 0, where a plain cast would wrap it
        // to 251.
        p[0] = (uint8_t)std::clamp(b, 0, 255);
        p[1] = (uint8_t)std::clamp(g, 0, 255);
        p[2] = (uint8_t)std::clamp(r, 0, 255);
    }
    std::vector<uint8_t> tga() const {
        tga_fixture f;
        f.width = f.height = size;
        f.bpp = 24;
        f.pixels = bgr;
        return tga_fixture_bytes(f);
    }
};

// A repeatable grain of -n..n.
int grain(int x, int y, int n) {
    // Mixes the coordinates alone and leaves the shared random stream untouched, so the pictures
    // are the same on each run. The arithmetic is unsigned because its products overflow, which is
    // defined only there.
    uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // With n = 10 the remainder by 21 is 0 to 20, and taking 10 away gives -10 to 10. An n of 0
    // gives 0.
    return (int)((h >> 16) % (uint32_t)(2 * n + 1)) - n;
}

std::vector<uint8_t> bricks(int r, int g, int b) {
    texture_maker t;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            // Bricks are 32 wide and 16 high, and odd rows move by half a brick. At y = 20 the row
            // is 1 and the shift 16, so the upright joints fall at x = 16 and 48. Four rows and
            // two bricks fill the picture exactly, so the joints still meet where it repeats.
            int row = y / 16, shift = row % 2 ? 16 : 0;
            bool mortar = y % 16 == 0 || (x + shift) % 32 == 0;
            int n = grain(x, y, 10);
            if (mortar)
                t.put(x, y, r / 2 + n, g / 2 + n, b / 2 + n);
            else
                t.put(x, y, r + n, g + n, b + n);
        }
    return t.tga();
}

std::vector<uint8_t> tiles(int r, int g, int b, int cell) {
    texture_maker t;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            int n = grain(x, y, 8);
            // Darkens one line along the top and one down the left of each cell. The callers pass
            // 8, 16 and 32, which divide 64, so the grid carries on across repeats; a cell of 0
            // would divide by zero.
            int edge = (x % cell == 0 || y % cell == 0) ? -40 : 0;
            t.put(x, y, r + n + edge, g + n + edge, b + n + edge);
        }
    return t.tga();
}

std::vector<uint8_t> noise(int r, int g, int b, int amount) {
    texture_maker t;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            // The same step goes to all three channels, so the grain changes the brightness and
            // hardly the colour.
            int n = grain(x, y, amount);
            t.put(x, y, r + n, g + n, b + n);
        }
    return t.tga();
}

std::vector<uint8_t> sky() {
    texture_maker t;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            // The product of the sines lies within -1 to 1, so c stays between 0.25 and 0.75 and w
            // between 20 and 60. Blue takes only half of w: at 60 the colour is (150, 190, 230),
            // paler and greyer than (110, 150, 210) at 20.
            float c = 0.5f + 0.25f * std::sin(x * 0.3f) * std::sin(y * 0.2f + 1.0f);
            int w = (int)(c * 80.0f);
            t.put(x, y, 90 + w, 130 + w, 200 + w / 2);
        }
    return t.tga();
}

std::vector<uint8_t> water() {
    texture_maker t;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            // Two waves along the diagonals cross to make ripples. The product keeps w between -20
            // and 20, so red runs from 10 to 50 and no channel is clamped.
            int w = (int)(20.0f * std::sin((x + y) * 0.2f) * std::cos((x - y) * 0.15f));
            t.put(x, y, 30 + w, 70 + w, 120 + w);
        }
    return t.tga();
}

// The start's frame on the hall's floor: units ahead of the player start
// and to its right.
struct floor_spot {
    float ahead, right;
};

// Works on a copy of the constant, because normalising changes the vector in place. The result
// also turns the items, the guard, the civilian, the flags and the lower level's player start, so
// a new facing turns all of them.
matrix start_orient() {
    vector facing = SAMPLE_PLAYER_FACING;
    vector_normalize(facing);
    matrix m;
    matrix_from_fvec(m, facing);
    return m;
}

// Measures in the start's frame and then drops the point to y = 0, the hall's floor. A spot with
// ahead 2 and right -1.5 lies two units in front and one and a half to the left. It does not fit
// rooms with a higher floor, such as the yard.
vector on_floor(floor_spot p) {
    const matrix m = start_orient();
    vector at = SAMPLE_PLAYER_START + m.fvec * p.ahead + m.rvec * p.right;
    at.y = 0.0f;
    return at;
}

// An item the level places: its class, where it lies and what it holds.
zql_item placed_item(int32_t uid, const char *name, const vector &pos, int32_t count,
                     const matrix &orient = zql_identity) {
    zql_item it;
    it.uid = uid;
    it.class_name = name;
    it.pos = pos;
    it.orient = orient;
    it.count = count;
    return it;
}

// A level's item table: each row placed as it stands, facing one way.
struct item_row {
    int32_t uid;
    const char *name;
    vector pos;
    int32_t count;
};
// Puts the same orientation on all rows, the identity if none is given. lower_items relies on that
// default, while sample_ctf_items passes the start's orientation.
std::vector<zql_item> placed_items(std::initializer_list<item_row> rows,
                                   const matrix &orient = zql_identity) {
    std::vector<zql_item> items;
    for (const item_row &r : rows)
        items.push_back(placed_item(r.uid, r.name, r.pos, r.count, orient));
    return items;
}

} // namespace

std::vector<zql_item> sample_items() {
    // What each holds is what its class gives: a kit's health or armour, a
    // weapon's full clip, a box's rounds.
    struct placed {
        const char *name;
        floor_spot at;
        int32_t count;
    };
    static const placed rows[] = {
        {"Medical Kit", {2.0f, 0.0f}, 25},
        {"Assault Rifle", {3.5f, 0.0f}, 30},
        {"Suit Repair", {2.0f, -1.5f}, 25},
        {"Rifle Ammo", {3.5f, -1.5f}, 60},
        {"12mm handgun", {2.0f, 1.5f}, 12},
        {"12mm Ammo", {3.5f, 1.5f}, 24},
        {"Shotgun", {5.0f, -1.5f}, 6},
        {"Shotgun Ammo", {5.0f, 1.5f}, 12},
        {"Grenade Launcher", {2.0f, -3.0f}, 4},
        {"Grenade Ammo", {3.5f, -3.0f}, 4},
        {"Drill", {2.0f, 3.0f}, 50},
        {"Drill Charge", {3.5f, 3.0f}, 50},
    };
    std::vector<zql_item> items;
    // Uids count up in row order, so the twelve rows take SAMPLE_UID_FIRST_ITEM to that plus 11,
    // and a row put in the middle renumbers those after it. The film's second shot names the first
    // of them, the medical kit.
    int32_t uid = SAMPLE_UID_FIRST_ITEM;
    for (const placed &p : rows)
        items.push_back(placed_item(uid++, p.name, on_floor(p.at), p.count, start_orient()));
    return items;
}

// Both stand relative to the player start, so they move with it. The guard's uid is used by the
// film's first shot and by two events of way_on_events; nothing links to the civilian here.
std::vector<zql_entity> sample_entities() {
    zql_entity guard;
    guard.uid = SAMPLE_UID_GUARD;
    guard.class_name = "guard";
    guard.script = "guard";
    guard.pos = on_floor({6.0f, 3.0f});
    guard.orient = start_orient();
    guard.primary = "12mm handgun";
    guard.ai_mode_code = 1; // waiting
    zql_entity civilian;
    civilian.uid = SAMPLE_UID_CIVILIAN;
    civilian.class_name = "civilian";
    civilian.script = "civilian";
    civilian.pos = on_floor({7.0f, -3.0f});
    civilian.orient = start_orient();
    civilian.ai_mode_code = 1;
    return {guard, civilian};
}

// Only the shapes and where they stand. sample_movers moves them and finds them by these uids, and
// its first keyframes use the same positions, so a brush does not jump when its mover starts.
std::vector<zql_mover_brush> sample_mover_brushes() {
    zql_mover_brush door;
    door.uid = SAMPLE_UID_CORRIDOR_DOOR_BRUSH;
    door.pos = SAMPLE_DOOR_CLOSED;
    // Half sizes: the door is 0.2 thick and 4 by 4 across, which fills the corridor's section of y
    // 0 to 4 and z 6 to 10.
    door.solid = brush_solid({0.1f, 2.0f, 2.0f}, T_METAL_WALL, "corridor_door");
    zql_mover_brush lift;
    lift.uid = SAMPLE_UID_LIFT_BRUSH;
    lift.pos = SAMPLE_LIFT_BOTTOM;
    lift.solid =
        brush_solid({SAMPLE_LIFT_HALF_SIZE, SAMPLE_LIFT_HALF_HEIGHT, SAMPLE_LIFT_HALF_SIZE},
                    T_METAL_FLOOR, "hall_lift");
    return {door, lift};
}

std::vector<zql_mover> sample_movers() {
    zql_mover door;
    // A mover has no uid of its own set here; the door event links to the uid of the first
    // keyframe, which therefore stands for the whole door. The door waits 3 at the open end, and
    // each way takes 1.
    door.keyframes = {keyframe(SAMPLE_UID_CORRIDOR_DOOR, SAMPLE_DOOR_CLOSED, 0, 1, 0),
                      keyframe(SAMPLE_UID_CORRIDOR_DOOR_OPEN,
                               SAMPLE_DOOR_CLOSED + vector{0, SAMPLE_DOOR_RISE, 0}, 3, 1, 0)};
    door.path_mode = 2; // open, wait, close, rest
    door.brush_uids = {SAMPLE_UID_CORRIDOR_DOOR_BRUSH};
    door.sounds[0] = "door_open.wav"; // start, loop, stop, close
    door.sounds[1] = "door_slide_loop.wav";
    door.sounds[2] = "door_stop.wav";
    door.sounds[3] = "door_close.wav";
    zql_mover lift;
    lift.keyframes = {keyframe(SAMPLE_UID_LIFT, SAMPLE_LIFT_BOTTOM, 2, 3, 0.5f),
                      keyframe(SAMPLE_UID_LIFT_TOP,
                               SAMPLE_LIFT_BOTTOM + vector{0, SAMPLE_LIFT_RISE, 0}, 2, 3, 0.5f)};
    lift.waits_trigger = 0;
    lift.path_mode = 3; // up and down for ever
    lift.brush_uids = {SAMPLE_UID_LIFT_BRUSH};
    // The crate of hall_props, named so that it travels with the platform.
    lift.carried_uids = {SAMPLE_UID_LIFT_RIDER};
    lift.sounds[0] = "lift_start.wav";
    lift.sounds[1] = "lift_hum_loop.wav";
    lift.sounds[2] = "lift_stop.wav";
    return {door, lift};
}

// Collects the quarry's records and turns them into chunks. The version goes into the level first
// and is then passed to the body writers, so that the layout of each body agrees with the version
// the level states; only the player start takes none. The multiplayer levels start from this
// result and replace chunks in it.
zql_level sample_level_describe(int version) {
    zql_level lv;
    lv.version = version;
    lv.title = "Quarry";
    lv.info.caption1 = "The old quarry";
    lv.info.caption2 = "Cindrath sample level";
    const int v = lv.version;

    zql_properties props;
    props.crater_texture = "rock01.tga";
    props.hardness = 40;
    props.light[0] = 70, props.light[1] = 70, props.light[2] = 80;
    props.fog[0] = 90, props.fog[1] = 100, props.fog[2] = 110;
    props.fog_near = 20;
    props.fog_far = 120;
    lv.chunks.push_back({ZQL_PROPERTIES, zql_properties_body(props, v)});
    lv.chunks.push_back({ZQL_GEOMETRY, zql_solid_body(describe_geometry(), v)});

    lv.chunks.push_back({ZQL_CRATER_REGIONS, zql_crater_regions_body(crater_regions(), v)});
    lv.chunks.push_back({ZQL_LIGHTS, zql_lights_body(kept_lights(), v)});
    // Goes into a chunk of its own, apart from the kept lights, and so is not in kept_lights.
    // sample_level_uids has to name its uid by hand for that reason.
    zql_light editor_only;
    editor_only.uid = SAMPLE_UID_EDITOR_ONLY_LIGHT;
    editor_only.pos = {8, 2, 8};
    lv.chunks.push_back({ZQL_DROPPED_LIGHTS, zql_lights_body({editor_only}, v)});

    // Members are uids: the first two groups list lights from kept_lights, and the third comes
    // ready made.
    std::vector<zql_group> groups(3);
    groups[0].name = "hall_lights";
    groups[0].members = {SAMPLE_UID_HALL_LIGHT, SAMPLE_UID_CORRIDOR_SPOT, SAMPLE_UID_STAIR_TUBE};
    groups[1].name = "yard_lights";
    groups[1].members = {SAMPLE_UID_YARD_LAMP};
    groups[2] = sample_patrol_group();
    lv.chunks.push_back({ZQL_NAVPOINTS, zql_navpoints_body(sample_navpoints(), v)});
    lv.chunks.push_back({ZQL_GROUPS, zql_groups_body(groups, v)});
    lv.chunks.push_back({ZQL_MOVER_BRUSHES, zql_mover_brushes_body(sample_mover_brushes(), v)});
    lv.chunks.push_back({ZQL_MOVERS, zql_movers_body(sample_movers(), v)});
    lv.chunks.push_back({ZQL_EVENTS, zql_events_body(script_events(), v)});
    lv.chunks.push_back({ZQL_TRIGGERS, zql_triggers_body(script_triggers(), v)});
    lv.chunks.push_back(
        {ZQL_PLAYER_START, zql_player_start_body(SAMPLE_PLAYER_START, start_orient())});
    lv.chunks.push_back({ZQL_EMITTERS, zql_emitters_body(emitters(), v)});
    lv.chunks.push_back({ZQL_LAYER_LIGHTS, zql_layer_lights_body(layer_lights(), v)});
    lv.chunks.push_back({ZQL_BOLT_EMITTERS, zql_bolts_body(bolts(), v)});
    lv.chunks.push_back({ZQL_CLUTTER, zql_clutter_body(hall_props(), v)});
    lv.chunks.push_back({ZQL_SOUNDS, zql_sounds_body(sample_sounds(), v)});
    lv.chunks.push_back({ZQL_REGIONS, zql_regions_body(sample_regions(), v)});
    lv.chunks.push_back({ZQL_MARKERS, zql_markers_body(sample_markers(), v)});
    // A plate on the hall's north wall, beside the monitor.
    zql_decal plate;
    plate.pos = {8, 2, 16};
    plate.width = 2;
    plate.height = 1;
    plate.depth = 0.5f;
    plate.texture = "metal_wall01.tga";
    lv.chunks.push_back({ZQL_DECALS, zql_decals_body({plate}, v)});
    lv.chunks.push_back({ZQL_CAMERAS, zql_cameras_body(sample_cameras(), v)});
    lv.chunks.push_back({ZQL_PATH_NODES, zql_path_nodes_body(sample_path_nodes(), v)});
    // Lists the same four consecutive uids that sample_path_nodes hands out, in travelling order.
    // A node added there also needs the count here raised.
    std::vector<int32_t> path;
    for (int i = 0; i < 4; i++)
        path.push_back(SAMPLE_UID_INTRO_PATH_NODE + i);
    lv.chunks.push_back({ZQL_PATHS, zql_paths_body({{SAMPLE_INTRO_PATH, path}}, v)});
    lv.chunks.push_back({ZQL_CUTSCENES, zql_cutscenes_body(sample_cutscenes(), v)});
    lv.chunks.push_back({ZQL_ITEMS, zql_items_body(sample_items(), v)});
    lv.chunks.push_back({ZQL_ENTITIES, zql_entities_body(sample_entities(), v)});
    return lv;
}

// The hall_ambience_start trigger links to this uid and starts the hum.
std::vector<zql_sound> sample_sounds() {
    zql_sound hum;
    hum.uid = SAMPLE_UID_HALL_SOUND;
    hum.pos = {8, 2, 8};
    hum.file = "amb_hum.wav";
    hum.min_distance = 4;
    hum.volume = 0.6f;
    return {hum};
}

std::vector<zql_region> sample_regions() {
    zql_region wind;
    wind.uid = SAMPLE_UID_YARD_WIND;
    wind.pos = {40, 6, 10};
    wind.shape = 2;
    // Taken about its position this spans x 36 to 44 and y 4 to 8, from the top of the stair into
    // the yard and up from its floor.
    wind.size = {8, 4, 8};
    wind.strength = 2;
    return {wind};
}

std::vector<zql_marker> sample_markers() {
    zql_marker m;
    m.uid = SAMPLE_UID_YARD_MARKER;
    m.pos = {42, 4, 12};
    m.name = "yard_drop";
    return {m};
}

std::vector<zql_camera> sample_cameras() {
    // Written as plain directions for reading and brought to unit length before matrix_from_fvec
    // builds an orientation from them.
    vector ahead{1, -0.3f, 1}, back{-1, -0.2f, 0};
    vector_normalize(ahead);
    vector_normalize(back);
    matrix high, low;
    matrix_from_fvec(high, ahead);
    matrix_from_fvec(low, back);
    return {{SAMPLE_UID_INTRO_CAMERA, {2, 3.5f, 2}, high},
            {SAMPLE_UID_INTRO_CAMERA_2, {11, 2, 4}, low}};
}

std::vector<zql_camera> sample_path_nodes() {
    // The first node is also where the first camera stands, so the shot that follows the path
    // begins without a jump. The nodes drop from 3.5 to 2.5 as they cross the hall.
    const vector at[4] = {{2, 3.5f, 2}, {5, 3.5f, 3}, {8, 3, 5}, {9, 2.5f, 8}};
    std::vector<zql_camera> nodes;
    for (int i = 0; i < 4; i++)
        nodes.push_back({SAMPLE_UID_INTRO_PATH_NODE + i, at[i], zql_identity});
    return nodes;
}

std::vector<zql_cutscene> sample_cutscenes() {
    zql_cutscene film;
    film.uid = SAMPLE_UID_INTRO_CUTSCENE;
    film.fov = 75;
    // Shots name their camera and the thing they show by uid. The first uses the intro path and
    // the guard, the second the first item of sample_items, so removing any of these breaks the
    // film.
    film.shots = {
        {SAMPLE_UID_INTRO_CAMERA, 0.2f, 1.5f, 0.3f, SAMPLE_UID_GUARD, -1, SAMPLE_INTRO_PATH},
        {SAMPLE_UID_INTRO_CAMERA_2, 0, 0, 1, SAMPLE_UID_FIRST_ITEM, -1, ""}};
    return {film};
}

std::vector<zql_respawn_point> sample_respawn_points() {
    // The heights are 0.1 above the floor beneath: 0 in the hall and corridor, 4 in the yard. The
    // names matter as well, since sample_ctf_respawn_points picks the team by them.
    const struct {
        const char *name;
        vector pos;
        vector facing;
    } spots[] = {{"hall_west", {2, 0.1f, 14}, {1, 0, -1}},
                 {"hall_east", {14, 0.1f, 14}, {-1, 0, -1}},
                 {"corridor", {24, 0.1f, 8}, {-1, 0, 0}},
                 {"yard", {50, 4.1f, 16}, {-1, 0, -1}}};
    std::vector<zql_respawn_point> points;
    for (const auto &p : spots) {
        zql_respawn_point r;
        r.name = p.name;
        r.pos = p.pos;
        // Copied because the table is const and normalising works in place.
        vector f = p.facing;
        vector_normalize(f);
        matrix_from_fvec(r.orient, f);
        points.push_back(r);
    }
    return points;
}

namespace {

// Four chains start from lower_triggers: the charge case opens the puzzle, the tunnel's end counts
// the goal and leads through the check to the end of the game, the cage shows the closing
// pictures, and the cable shocks. The radio message is started by a fifth trigger that fires by
// itself.
std::vector<zql_event> lower_events() {
    zql_event arrival = named_event(SAMPLE_UID_LOWER_ARRIVAL, "Drop_Point_Marker",
                                    SAMPLE_ARRIVAL_MARKER, SAMPLE_LOWER_ARRIVAL);
    zql_event radio = radio_message(SAMPLE_UID_ARRIVAL_RADIO, "arrival_radio", {4, 2, 5}, 0, 1);
    radio.delay = 2.0f;
    // The charge case's use key opens the puzzle.
    zql_event defuse = named_event(SAMPLE_UID_DEFUSE, "Defuse_Nuke", "defuse_charge",
                                   SAMPLE_CHARGE_TRIGGER + vector{0, 1, 0});
    // The tunnel's end counts its goal, and the goal counted ends the game
    // with the end-game text of that name.
    zql_event goal =
        named_event(SAMPLE_UID_WORKINGS_GOAL, "Goal_Create", SAMPLE_WORKINGS_GOAL, {22, 2, 6});
    goal.i2 = 0;
    goal.b1 = true; // kept in the goal list
    zql_event count =
        named_event(SAMPLE_UID_COUNT_WORKINGS, "Goal_Set", "count_workings", {22, 2, 7});
    // As in the quarry, the goal is found by name, so both s1 fields repeat the script name of the
    // goal event, while the links go by uid.
    count.s1 = SAMPLE_WORKINGS_GOAL;
    count.links = {SAMPLE_UID_CHECK_WORKINGS};
    zql_event check =
        named_event(SAMPLE_UID_CHECK_WORKINGS, "Goal_Check", "workings_counted", {22, 2, 8});
    check.s1 = SAMPLE_WORKINGS_GOAL;
    check.i1 = 1;
    check.links = {SAMPLE_UID_ENDGAME};
    zql_event end = named_event(SAMPLE_UID_ENDGAME, "Endgame", SAMPLE_ENDGAME_NAME, {23, 2, 8});
    // The old cage up to daylight ends the demo with its closing pictures.
    zql_event pictures =
        named_event(SAMPLE_UID_CLOSING_PICTURES, "Win_PS2_Demo", "closing_pictures", SAMPLE_CAGE);
    pictures.delay = 0.5f;
    // The cable shocks whoever stands at it, a little every frame; the
    // shock passes armour by.
    zql_event shock = named_event(SAMPLE_UID_LIVE_CABLE_SHOCK, "Continuous_Damage", "cable_shock",
                                  SAMPLE_LIVE_CABLE + vector{0, 1, 0});
    shock.i1 = 20; // per second
    shock.i2 = 6;  // electrical
    return {arrival, radio, defuse, goal, count, check, end, pictures, shock};
}

// The uids in the links are those of lower_events. The last two triggers keep the settings of
// sphere_trigger and fire once.
std::vector<zql_trigger> lower_triggers() {
    zql_trigger radio = sphere_trigger(SAMPLE_UID_ARRIVAL_RADIO_TRIGGER, "arrival_radio_start",
                                       {4, 0.5f, 4}, 1.0f, {SAMPLE_UID_ARRIVAL_RADIO});
    radio.auto_fire = true;
    zql_trigger charge = sphere_trigger(SAMPLE_UID_CHARGE_TRIGGER, "charge_case",
                                        SAMPLE_CHARGE_TRIGGER, 1.5f, {SAMPLE_UID_DEFUSE});
    charge.use_key = true;
    zql_trigger cable = sphere_trigger(SAMPLE_UID_LIVE_CABLE_TRIGGER, "live_cable",
                                       SAMPLE_LIVE_CABLE, 1.0f, {SAMPLE_UID_LIVE_CABLE_SHOCK});
    cable.max_activations = -1; // again every frame while someone stands in it
    return {radio, charge, cable,
            sphere_trigger(SAMPLE_UID_TUNNEL_END_TRIGGER, "tunnel_end", SAMPLE_TUNNEL_END, 1.2f,
                           {SAMPLE_UID_COUNT_WORKINGS}),
            sphere_trigger(SAMPLE_UID_CAGE_TRIGGER, "cage", SAMPLE_CAGE, 1.2f,
                           {SAMPLE_UID_CLOSING_PICTURES})};
}

std::vector<zql_light> lower_lights() {
    zql_light lamp;
    lamp.uid = SAMPLE_UID_LOWER_LIGHT;
    // Half a unit below the cavern's ceiling at y = 5; the tunnel's light hangs as far below its
    // ceiling at 4. Both set only the blue channel and leave the others at the defaults.
    lamp.pos = {7, 4.5f, 7};
    lamp.radius = 12;
    lamp.color[2] = 210;
    zql_light tunnel;
    tunnel.uid = SAMPLE_UID_TUNNEL_LIGHT;
    tunnel.pos = {20, 3.5f, 7};
    tunnel.radius = 7;
    tunnel.color[2] = 180;
    return {lamp, tunnel};
}

// Sparks falling from the live cable's broken end.
std::vector<zql_emitter> lower_emitters() {
    zql_emitter sparks;
    sparks.uid = SAMPLE_UID_LIVE_CABLE_SPARKS;
    // Follows the cable's place in x and z, so the sparks stay over the trigger that shocks. Only
    // the height is fixed here.
    sparks.pos = {SAMPLE_LIVE_CABLE.x, 2.2f, SAMPLE_LIVE_CABLE.z};
    sparks.bitmap = "spark01.tga";
    sparks.delay = 0.08f, sparks.delay_variance = 0.05f;
    sparks.speed = 1.5f, sparks.speed_variance = 0.5f;
    sparks.life = 0.6f, sparks.life_variance = 0.2f;
    sparks.radius = 0.04f, sparks.radius_variance = 0.01f;
    sparks.gravity_scale = 1.0f;
    sparks.spread_degrees = 60;
    set_colours(sparks, {255, 230, 150, 255}, {255, 120, 40, 0});
    sparks.emitter_flags = k_initially_on;
    sparks.particle_flags = k_glow | k_clr_change | k_gravity | k_collide;
    sparks.on_time = 0.6f, sparks.on_variance = 0.3f;
    sparks.off_time = 0.8f, sparks.off_variance = 0.4f;
    return {sparks};
}

// A scoped rifle and its rounds on a line ahead of the start, a medical kit
// behind it.
std::vector<zql_item> lower_items() {
    return placed_items({
        {SAMPLE_UID_LOWER_SNIPER, "Sniper Rifle", SAMPLE_LOWER_SNIPER, 5},
        {SAMPLE_UID_LOWER_SNIPER_AMMO, "Sniper Ammo", {7.5f, 0, 7.5f}, 10},
        {SAMPLE_UID_LOWER_KIT, "Medical Kit", SAMPLE_LOWER_KIT, 25},
    });
}

// The guard down the tunnel, facing the cavern behind its riot shield.
std::vector<zql_entity> lower_entities() {
    zql_entity guard;
    guard.uid = SAMPLE_UID_SHIELD_GUARD;
    guard.class_name = "riot_guard";
    guard.script = "shield_guard";
    guard.pos = SAMPLE_SHIELD_GUARD;
    // The tunnel runs from x = 14 to 24 and the cavern lies below that, so facing it means looking
    // along -x. The vector already has length 1 and needs no normalising.
    matrix_from_fvec(guard.orient, vector{-1, 0, 0});
    guard.primary = "riot shield";
    guard.ai_mode_code = 1; // waiting
    return {guard};
}

// The charge case against the south wall, and a lamp by the old cage.
std::vector<zql_clutter> lower_props() {
    zql_clutter charge;
    charge.uid = SAMPLE_UID_CHARGE_CASE;
    charge.class_name = "crate";
    charge.script = "charge_case";
    // Takes x from the trigger, so the case stays in front of the spot where the use key works; z
    // puts it near the wall at 0.
    charge.pos = {SAMPLE_CHARGE_TRIGGER.x, 0, 0.6f};
    zql_clutter lamp;
    lamp.uid = SAMPLE_UID_CAGE_LAMP;
    lamp.class_name = "lamp";
    lamp.script = "cage_lamp";
    lamp.pos = {0.6f, 0, 13.4f};
    return {charge, lamp};
}

} // namespace

zql_level sample_level2_describe() {
    zql_level lv;
    lv.title = "Lower Workings";
    lv.info.caption1 = "The lower workings";
    lv.info.caption2 = "Cindrath sample level";
    // No version is passed in, so this level uses the one that zql_level starts with, for its
    // header and for the bodies alike.
    const int v = lv.version;
    zql_properties props;
    props.hardness = 40;
    props.light[0] = 60, props.light[1] = 60, props.light[2] = 70;
    lv.chunks.push_back({ZQL_PROPERTIES, zql_properties_body(props, v)});
    lv.chunks.push_back({ZQL_GEOMETRY, zql_solid_body(describe_lower_geometry(), v)});
    lv.chunks.push_back({ZQL_LIGHTS, zql_lights_body(lower_lights(), v)});
    lv.chunks.push_back({ZQL_EVENTS, zql_events_body(lower_events(), v)});
    lv.chunks.push_back({ZQL_TRIGGERS, zql_triggers_body(lower_triggers(), v)});
    lv.chunks.push_back({ZQL_PLAYER_START, zql_player_start_body({3, 1.7f, 3}, start_orient())});
    lv.chunks.push_back({ZQL_EMITTERS, zql_emitters_body(lower_emitters(), v)});
    lv.chunks.push_back({ZQL_CLUTTER, zql_clutter_body(lower_props(), v)});
    lv.chunks.push_back({ZQL_ITEMS, zql_items_body(lower_items(), v)});
    lv.chunks.push_back({ZQL_CLIMB_REGIONS, zql_climb_regions_body({sample_ladder()}, v)});
    lv.chunks.push_back({ZQL_ENTITIES, zql_entities_body(lower_entities(), v)});
    return lv;
}

zql_climb_region sample_ladder() {
    zql_climb_region ladder;
    ladder.pos = SAMPLE_LADDER_CENTRE;
    ladder.extent = SAMPLE_LADDER_SIZE;
    ladder.kind = 0; // the climbing footsteps of "ladder"
    return ladder;
}

std::vector<int32_t> sample_level_uids() {
    // Gathers the uids of both levels and of the flag items into one list. The film is left out on
    // purpose, as its uid is already there through the Cutscene event and would appear twice. A
    // new list of records with uids needs a line here.
    std::vector<int32_t> uids{SAMPLE_UID_EDITOR_ONLY_LIGHT};
    // Generic, because the record types have nothing in common but a uid member.
    auto add = [&uids](const auto &records) {
        for (const auto &r : records)
            uids.push_back(r.uid);
    };
    add(kept_lights());
    add(sample_navpoints());
    add(sample_mover_brushes());
    // Movers are reached through their keyframes, which hold the uids; the brushes were added just
    // before.
    for (const zql_mover &m : sample_movers())
        add(m.keyframes);
    add(script_events());
    add(script_triggers());
    add(emitters());
    add(bolts());
    add(hall_props());
    add(sample_items());
    add(sample_ctf_items());
    add(sample_entities());
    add(sample_sounds());
    add(sample_regions());
    add(sample_markers());
    add(sample_cameras());
    add(sample_path_nodes());
    add(lower_events());
    add(lower_triggers());
    add(lower_lights());
    add(lower_items());
    add(lower_entities());
    add(lower_props());
    add(lower_emitters());
    return uids;
}

zql_level sample_dm_level_describe(int n) {
    zql_level lv = sample_level_describe();
    // The guard and the film stay in the campaign level; a deathmatch has
    // the items, which come back, and places to respawn in each room.
    std::erase_if(lv.chunks, [](const zql_chunk &c) {
        // Items are removed as well, although the level keeps them, because an altered list is
        // added below and the old chunk would otherwise stay beside it.
        return c.id == ZQL_ENTITIES || c.id == ZQL_CUTSCENES || c.id == ZQL_ITEMS;
    });
    // A chunk already holds serialised bytes, so the respawn time cannot be set in it. The items
    // are made again, changed and written anew.
    std::vector<zql_item> items = sample_items();
    for (zql_item &it : items)
        it.respawn_seconds = -1; // the class's time
    lv.chunks.push_back({ZQL_ITEMS, zql_items_body(items, lv.version)});
    lv.chunks.push_back(
        {ZQL_RESPAWN_POINTS, zql_respawn_points_body(sample_respawn_points(), lv.version)});
    // Its cameras watch the hall while a dead player waits to come back.
    lv.info.fixed_cameras = true;
    // Only the title and the second caption depend on n: 0 gives the first pair and any other
    // value the second.
    lv.title = n == 0 ? "Quarry Deathmatch" : "Quarry at Dusk";
    lv.info.caption1 = "Deathmatch";
    lv.info.caption2 = n == 0 ? "The old quarry" : "The old quarry at dusk";
    return lv;
}

std::vector<zql_item> sample_ctf_items() {
    // A power-up's count is how many seconds it lasts.
    std::vector<zql_item> items = placed_items(
        {
            {SAMPLE_UID_RED_FLAG, "flag_red", {2, 0.1f, 12}, 1},
            {SAMPLE_UID_RED_BASE, "base_red", {2, 0.1f, 10}, 1},
            {SAMPLE_UID_BLUE_FLAG, "flag_blue", {50, 4.1f, 12}, 1},
            {SAMPLE_UID_BLUE_BASE, "base_blue", {48, 4.1f, 12}, 1},
            {SAMPLE_UID_INVULNERABILITY, "Multi Invulnerability", {26, 0.1f, 8}, 20},
            {SAMPLE_UID_DAMAGE_AMP, "Multi Damage Amplifier", {30, 0.1f, 8}, 20},
        },
        start_orient());
    // The same mark as in the deathmatch levels, here for the flags and bases as well as the
    // power-ups.
    for (zql_item &it : items)
        it.respawn_seconds = -1;
    return items;
}

std::vector<zql_respawn_point> sample_ctf_respawn_points() {
    std::vector<zql_respawn_point> points = sample_respawn_points();
    // The hall is red, the corridor and the yard blue.
    for (zql_respawn_point &p : points) {
        // A search from the end limited to position 0 is a test for the prefix: hall_west and
        // hall_east are red, corridor and yard blue. A new spot counts as blue unless its name
        // begins with "hall".
        const bool red = p.name.rfind("hall", 0) == 0;
        p.team = red ? 0 : 1;
        // The two flags repeat the team, one for each side, so exactly one of them is set.
        p.flags[0] = red;
        p.flags[1] = !red;
    }
    return points;
}

zql_level sample_ctf_level_describe() {
    // Builds on the first deathmatch level and so keeps its fixed cameras and its lack of entities
    // and film. Items and respawn points are taken out and written again, since both differ here.
    zql_level lv = sample_dm_level_describe(0);
    std::erase_if(lv.chunks, [](const zql_chunk &c) {
        return c.id == ZQL_ITEMS || c.id == ZQL_RESPAWN_POINTS;
    });
    // Starts from the plain items once more, because the deathmatch list exists only as bytes in
    // the chunk just removed. The flag items already have their respawn time when they are
    // appended.
    std::vector<zql_item> items = sample_items();
    for (zql_item &it : items)
        it.respawn_seconds = -1;
    for (const zql_item &it : sample_ctf_items())
        items.push_back(it);
    lv.chunks.push_back({ZQL_ITEMS, zql_items_body(items, lv.version)});
    lv.chunks.push_back(
        {ZQL_RESPAWN_POINTS, zql_respawn_points_body(sample_ctf_respawn_points(), lv.version)});
    lv.title = "Quarry Flags";
    lv.info.caption1 = "Capture the flag";
    lv.info.caption2 = "Red holds the hall, blue the yard";
    return lv;
}

// Holds a picture for all ten names in k_textures, and also for rock01.tga, the crater texture set
// in sample_level_describe, and misc-static.tga. The names must match to the letter, since the
// solids refer to a texture by name.
std::vector<sample_picture> sample_level_textures() {
    return {
        {"rock_wall01.tga", bricks(120, 108, 96)},
        {"rock_floor01.tga", tiles(100, 92, 84, 16)},
        {"metal_wall01.tga", tiles(110, 115, 125, 32)},
        {"metal_floor01.tga", tiles(90, 95, 100, 8)},
        {"sand_ground01.tga", noise(170, 150, 110, 18)},
        {"sky_clouds01.tga", sky()},
        {"water_surface01.tga", water()},
        {"stone_pillar01.tga", bricks(140, 135, 125)},
        {"ice_wall01.tga", noise(170, 200, 230, 10)},
        {"misc-static.tga", noise(128, 128, 128, 60)},
        {"rock01.tga", noise(110, 100, 90, 25)},
        {"glass_window01.tga", sample_glass_picture(90)},
    };
}
