/*
 * Tests random seeding, the date text and the busy callback. The busy tests share busy_calls and a
 * scripted key queue, so each clears the call list first and removes its callback at the end.
 */
#include "ysdk/os/os.h"

#include "ysdk/math/crt_rand.h"

#include <cctype>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The first draw after os_seed_random must equal the fourth draw after a plain crt_srand with the
// same seed.
TEST(OsSeedRandom, SeedsThenDrawsThree) {
    os_seed_random(1234);
    int got = crt_rand();
    crt_srand(1234);
    crt_rand();
    crt_rand();
    crt_rand();
    EXPECT_EQ(got, crt_rand());
}

TEST(OsDate, TwoDigitsEachWithSlashes) {
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    os_get_date_string(buf);
    ASSERT_EQ(std::strlen(buf), 8u);
    for (int i : {0, 1, 3, 4, 6, 7})
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(buf[i])));
    EXPECT_EQ(buf[2], '/');
    EXPECT_EQ(buf[5], '/');
}

std::vector<int> busy_calls;
bool reentered_answer = true;

void busy_cb(int count, int, int) {
    busy_calls.push_back(count);
    // A poll from inside the callback answers false and calls nothing.
    reentered_answer = busy_poll(0, 0);
}

std::vector<int> keys;
bool keys_waiting() {
    return !keys.empty();
}
// Needs a waiting key: front() on an empty vector is undefined, so keys_waiting must be asked
// first.
int key_read() {
    int k = keys.front();
    keys.erase(keys.begin());
    return k;
}

TEST(Busy, CallbackOnInstallEveryHundredMsAndOnRemoval) {
    busy_calls.clear();
    EXPECT_FALSE(busy_poll(0, 0)); // nothing installed
    EXPECT_EQ(busy_set_callback(busy_cb, 0, false), 0);
    ASSERT_EQ(busy_calls.size(), 1u);
    EXPECT_EQ(busy_calls[0], 0);
    EXPECT_FALSE(reentered_answer);
    EXPECT_FALSE(busy_poll(0, 0)); // not due yet
    EXPECT_EQ(busy_calls.size(), 1u);
    os_sleep(110);
    EXPECT_FALSE(busy_poll(0, 0));
    ASSERT_EQ(busy_calls.size(), 2u);
    // Two polls since the install: the early one and this one. The poll made inside the callback
    // does not show in the total.
    EXPECT_EQ(busy_calls[1], 2);
    // Removal returns that total and calls the old callback a last time with -1.
    EXPECT_EQ(busy_set_callback(nullptr, 0, false), 2);
    EXPECT_EQ(busy_calls.back(), -1);
    EXPECT_FALSE(busy_poll(0, 0));
    EXPECT_EQ(busy_calls.size(), 3u);
}

TEST(Busy, CountTriggersWithTotalAndEscAborts) {
    busy_calls.clear();
    // The Esc code 1 sits between two other keys, so the poll must look past the first key and
    // still empty the queue.
    keys = {30, 1, 31};
    busy_hook = {nullptr, keys_waiting, key_read};
    busy_set_callback(busy_cb, 500, true);
    bool aborted = false;
    for (int i = 0; i < 155; ++i)
        aborted = busy_poll(0, 0);
    EXPECT_EQ(busy_calls.size(), 1u);
    EXPECT_FALSE(aborted);
    EXPECT_TRUE(busy_poll(0, 0)); // the 156th call: more than 155 since the last
    EXPECT_EQ(busy_calls.back(), 156);
    EXPECT_TRUE(keys.empty());
    busy_set_callback(nullptr, 0, false);
    busy_hook = {};
}

} // namespace
