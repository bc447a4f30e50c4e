// Crater rubble: how many chunks a crater throws, the ring of 80 that takes
// over its oldest, floor-only bounces, the slowing in liquid and a player
// hit once by a chunk big enough to hurt.
#include "effects_fixture.h"
#include "tests/support/effects_probes.h"

#include <vector>

namespace {

using Rubble = EffectsLevel;

// Throws craters in box rooms and checks the chunks they leave in one shared ring, which
// delvecut_debris_init empties between cases. Tests list the chunks through active_chunks, oldest
// first, then often overwrite one chunk's position, velocity and bounces to stage a single event.
// delvecut_debris_do_frame moves the chunks, while fading out happens in
// delvecut_debris_render_room. A chunk with no bounces left is at rest, and only_moving uses this
// to keep the others out of the way.
std::vector<delvecut_debris *> active_chunks() {
    std::vector<delvecut_debris *> out;
    for (delvecut_debris *c = delvecut_debris_first(); c; c = delvecut_debris_next(c))
        out.push_back(c);
    return out;
}

// Every chunk but c lies still.
void only_moving(delvecut_debris *c) {
    // Chunks are thrown with varying speeds and directions, so one left flying could hit the
    // player or a wall and disturb the case under test.
    for (delvecut_debris *o : active_chunks())
        if (o != c) o->bounces = 0;
}

TEST_F(Rubble, TheCountGrowsWithTheFacesAroundTheCrater) {
    const vector up{0, 1, 0};
    struct {
        const char *what;
        vector centre;
        bool chunks;
    } cases[] = {
        {"open space: every probe runs free", {50, 50, 50}, false},
        {"on a floor: the probes below hit it", {50, 0, 50}, true},
        {"in a corner: more probes hit", {0.5f, 0, 0.5f}, true},
    };
    g_room *room = box_room({0, 0, 0}, {100, 100, 100});
    // Each case that throws chunks must beat the one before, so the cases have to stay in rising
    // order: open space 0, then the floor, then the corner.
    int last = -1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        delvecut_debris_init();
        // Creation reports success even in open space, where it throws no chunk at all.
        EXPECT_TRUE(delvecut_debris_create(c.centre, 1.0f, up, -1, room));
        EXPECT_EQ(delvecut_debris_in_use() > 0, c.chunks) << delvecut_debris_in_use();
        EXPECT_LE(delvecut_debris_in_use(), DELVECUT_DEBRIS_MAX_PER_CRATER);
        if (c.chunks) {
            EXPECT_GT(delvecut_debris_in_use(), last);
        }
        last = delvecut_debris_in_use();
    }
    // Open space counts nothing at all.
    EXPECT_EQ(delvecut_debris_count({50, 50, 50}, 1.0f, room), 0);
}

TEST_F(Rubble, ChunksAreMadeByTheirRulesAndFlyOutOfTheCrater) {
    g_room *room = box_room({0, 0, 0}, {10, 10, 10});
    const vector centre{0.5f, 0, 0.5f}, up{0, 1, 0};
    delvecut_debris_create(centre, 1.5f, up, -1, room);
    // The corner and the larger radius give enough probe hits to reach the cap, so the count here
    // is exact.
    ASSERT_EQ(delvecut_debris_in_use(), DELVECUT_DEBRIS_MAX_PER_CRATER);
    for (delvecut_debris *c : active_chunks()) {
        EXPECT_GE(c->size, 0.05f);
        EXPECT_LT(c->size, 0.25f);
        // Chunks below 0.15 never hurt.
        EXPECT_EQ((c->flags & DEBRIS_HARMLESS) != 0, c->size < 0.15f) << c->size;
        EXPECT_GE(c->bounces, 3);
        EXPECT_LE(c->bounces, 5);
        EXPECT_EQ(c->room, room);
        const float speed = vector_length(c->velocity);
        // Chunks from 0.13 up slow down with their largeness: at 0.5 the speed is 6 x 0.5 x 1.4 =
        // 4.2. Smaller ones all leave at 12.
        EXPECT_NEAR(speed, c->size >= 0.13f ? 6.0f * (1.0f - c->largeness) * 1.4f : 12.0f, 1e-3f);
        // Thrown away from the crater's start point, within 60 degrees.
        vector out;
        vector_normalized_safe(out, c->pos - (centre + up * 0.15f));
        // Both vectors have length 1, so the dot product is the cosine of the angle between them,
        // and 0.5 is the cosine of 60 degrees.
        EXPECT_GT(vector_dot(out, c->velocity * (1.0f / speed)), 0.5f - 1e-3f);
    }
}

TEST_F(Rubble, AFullRingTakesOverItsOldestChunks) {
    g_room *room = box_room({0, 0, 0}, {10, 10, 10});
    const vector centre{5, 0, 5}, up{0, 1, 0};
    while (delvecut_debris_in_use() < DELVECUT_DEBRIS_COUNT)
        delvecut_debris_create(centre, 1.5f, up, -1, room);
    // The ring is full: the next crater's chunks reuse the oldest records.
    std::vector<delvecut_debris *> before = active_chunks();
    before.resize(DELVECUT_DEBRIS_COUNT);
    // Asked from the lifted start point that the crater itself uses, and before it is made, so the
    // number matches what the next call will throw.
    const int made = delvecut_debris_count(centre + up * 0.15f, 1.5f, room);
    ASSERT_GT(made, 0);
    delvecut_debris_create(centre, 1.5f, up, -1, room);
    EXPECT_EQ(delvecut_debris_in_use(), DELVECUT_DEBRIS_COUNT);
    // Reused records move from the front of the list to its end. If made were 12, entries 12 to 79
    // would come first and then 0 to 11.
    std::vector<delvecut_debris *> want(before.begin() + made, before.end());
    want.insert(want.end(), before.begin(), before.begin() + made);
    EXPECT_EQ(active_chunks(), want);
}

TEST_F(Rubble, OnlyFloorsCountBounces) {
    g_room *room = box_room({0, 0, 0}, {10, 10, 10});
    struct {
        const char *what;
        vector pos, velocity;
        int bounces_lost;
    } cases[] = {
        {"a wall", {5, 5, 0.3f}, {0, 0, -30}, 0},
        {"the ceiling", {5, 9.7f, 5}, {0, 30, 0}, 0},
        {"the floor", {5, 0.3f, 5}, {0, -30, 0}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        delvecut_debris_init();
        delvecut_debris_create({5, 0, 5}, 1.5f, {0, 1, 0}, -1, room);
        delvecut_debris *chunk = delvecut_debris_first();
        ASSERT_NE(chunk, nullptr);
        only_moving(chunk);
        chunk->pos = c.pos;
        chunk->velocity = c.velocity;
        chunk->bounces = 4;
        // A small chunk is created harmless, so the flag is cleared here; otherwise the check
        // after the step could not tell a landing from a wall hit.
        chunk->flags = 0;
        delvecut_debris_do_frame();
        EXPECT_EQ(chunk->bounces, 4 - c.bounces_lost);
        // It bounced back where it was and turned away from what it hit.
        EXPECT_TRUE(vector_nearly_equal(chunk->pos, c.pos));
        EXPECT_LT(vector_dot(chunk->velocity, c.velocity), 0.0f);
        // Landing makes a chunk harmless; a wall does not.
        EXPECT_EQ((chunk->flags & DEBRIS_HARMLESS) != 0, c.bounces_lost == 1);
    }
}

TEST_F(Rubble, TheLastFloorContactLaysAChunkToRestAndItFadesWhenDrawn) {
    g_room *room = box_room({0, 0, 0}, {10, 10, 10});
    delvecut_debris_create({5, 0, 5}, 1.5f, {0, 1, 0}, -1, room);
    delvecut_debris *chunk = delvecut_debris_first();
    only_moving(chunk);
    chunk->pos = {5, 0.3f, 5};
    chunk->velocity = {0, -30, 0};
    // One bounce left, so the coming floor contact uses it up and must lay the chunk to rest.
    chunk->bounces = 1;
    delvecut_debris_do_frame();
    EXPECT_EQ(chunk->bounces, 0);
    // A fade clock of zero means no fade is running; setting it to fade_start begins one.
    EXPECT_EQ(chunk->fade_clock, chunk->fade_start);
    EXPECT_EQ(chunk->resting_room, nullptr); // an ordinary floor
    // Drawn, it fades out over a second and then goes.
    const int in_use = delvecut_debris_in_use();
    // Each draw gets a new frame number. The limit of 40 ends the loop if the chunk never goes,
    // and the count below then fails.
    for (int i = 0; i < 40 && delvecut_debris_in_use() == in_use; i++) {
        frame_count++;
        delvecut_debris_render_room(room);
    }
    EXPECT_EQ(delvecut_debris_in_use(), in_use - 1);
}

TEST_F(Rubble, AChunkInLiquidCoversAFifthOfItsWay) {
    g_room *room = box_room({0, 0, 0}, {10, 10, 10});
    delvecut_debris_create({5, 0, 5}, 1.5f, {0, 1, 0}, -1, room);
    delvecut_debris *chunk = delvecut_debris_first();
    only_moving(chunk);
    for (bool wet : {false, true}) {
        room->has_liquid = wet;
        // The liquid is 5 deep over a floor at height 0, so a chunk at height 2 is well under the
        // surface.
        room->liquid_depth = 5.0f;
        chunk->pos = {5, 2, 5};
        chunk->velocity = {3, 0, 0};
        chunk->bounces = 4;
        delvecut_debris_do_frame();
        // Only x is compared. At a frame time of 0.1 the chunk would move 0.3 when dry and 0.06
        // when wet.
        EXPECT_NEAR(chunk->pos.x - 5.0f, 3.0f * frametime * (wet ? 0.2f : 1.0f), 1e-5f);
    }
}

TEST_F(Rubble, ABigChunkHurtsAPlayerOnceAndASmallOneNever) {
    g_room *room = box_room({0, 0, 0}, {10, 10, 10});
    delvecut_debris_create({5, 0, 5}, 1.5f, {0, 1, 0}, -1, room);
    delvecut_debris *chunk = delvecut_debris_first();
    only_moving(chunk);
    one_player({5.5f, 5, 5}, room);
    struct {
        float size;
        uint32_t flags;
        int hurts;
    } cases[] = {{0.15f, 0, 1}, {0.149f, DEBRIS_HARMLESS, 0}};
    for (const auto &c : cases) {
        hits.clear();
        chunk->size = c.size;
        chunk->flags = c.flags;
        // Position and velocity are reset every frame to repeat the contact, but size and flags
        // are set once outside the loop, so a mark left by the first hit survives.
        for (int frame = 0; frame < 3; frame++) {
            chunk->pos = {5, 5, 5};
            chunk->velocity = {4, 0, 0};
            chunk->bounces = 4;
            delvecut_debris_do_frame();
        }
        ASSERT_EQ(int(hits.size()), c.hurts) << c.size;
        if (c.hurts) {
            // Speed x size x 0.5, as a bullet.
            EXPECT_EQ(hits[0].target, player_body);
            EXPECT_EQ(hits[0].type, DAMAGE_BULLET);
            // For the 0.15 chunk this is 4 x 0.15 x 0.5 = 0.3.
            EXPECT_NEAR(hits[0].damage, 4.0f * c.size * 0.5f, 0.01f);
        }
    }
}

TEST_F(Rubble, ANewCraterFadesRestingChunksAndRelaunchesFlyingOnes) {
    g_room *room = box_room({0, 0, 0}, {10, 10, 10});
    delvecut_debris_create({5, 0, 5}, 1.5f, {0, 1, 0}, -1, room);
    std::vector<delvecut_debris *> chunks = active_chunks();
    ASSERT_GE(chunks.size(), 2u);
    delvecut_debris *resting = chunks[0], *far = chunks[1];
    resting->pos = {5, 0.1f, 5};
    resting->bounces = 0;
    resting->fade_clock = 0.0f;
    // About 5.7 units from the crater's centre, outside both the fade radius of 2 and the new
    // crater's 1.5, so this chunk must stay untouched throughout.
    far->pos = {9, 0.1f, 9};
    far->bounces = 0;
    far->fade_clock = 0.0f;
    delvecut_debris_fade_near({5, 0, 5}, 2.0f);
    EXPECT_EQ(resting->fade_clock, resting->fade_start);
    EXPECT_EQ(far->fade_clock, 0.0f);
    // A crater beside a chunk lying on an ordinary floor throws it again.
    resting->velocity = {0, 0, 0};
    delvecut_debris_create({5, 0, 5}, 1.5f, {0, 1, 0}, -1, room);
    // Three is the fewest bounces a fresh chunk gets, so the thrown chunk starts over as if new,
    // even though its fade had already begun.
    EXPECT_GE(resting->bounces, 3);
    EXPECT_GT(vector_length(resting->velocity), 0.0f);
    EXPECT_EQ(far->bounces, 0);
}

} // namespace
