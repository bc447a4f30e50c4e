// The joystick polled from its own thread, fed by SDL's virtual joystick.
#include "ysdk/input/joy.h"

#include "platform/input/plat_joystick.h"
#include "platform/os/plat_thread.h"
#include "ysdk/os/registry.h"
#include "ysdk/timer/timer.h"

#include <gtest/gtest.h>

namespace {

// Waits for the poll thread to see a change.
template <class F> bool eventually(F done) {
    for (int i = 0; i < 200; ++i) {
        if (done()) return true;
        plat_sleep(10);
    }
    return false;
}

} // namespace

TEST(Joystick, SelectionPollingButtonsAndHat) {
    timer_init();
    reg_set_base_key("Tarnwell", "Joystick test");

    // No devices: no joystick, no thread.
    EXPECT_EQ(joy_init(), -1);
    EXPECT_EQ(joy_get_current(), -1);
    EXPECT_FALSE(joy_polling());

    // The selected index does not respond: counted, not polled.
    ASSERT_TRUE(plat_joystick_init());
    int dev = plat_joystick_attach_virtual(2, 8, 1);
    ASSERT_EQ(dev, 0);
    reg_write_int(nullptr, "CurrentJoystick", 3);
    EXPECT_EQ(joy_init(), 1);
    EXPECT_FALSE(joy_polling());
    joy_shutdown();

    reg_write_int(nullptr, "CurrentJoystick", 0);
    EXPECT_EQ(joy_init(), 1);
    EXPECT_EQ(joy_get_current(), 0);
    EXPECT_TRUE(joy_polling());

    plat_joystick_set_virtual_button(dev, 3, true);
    EXPECT_TRUE(eventually([] { return joy_get_channel(3).held_time >= 3 * JOY_POLL_MS; }));
    joy_channel_state c = joy_get_channel(3);
    EXPECT_TRUE(c.down);
    EXPECT_EQ(c.down_count, 1);
    EXPECT_EQ(c.held_time % JOY_POLL_MS, 0);
    plat_joystick_set_virtual_button(dev, 3, false);
    EXPECT_TRUE(eventually([] { return joy_get_channel(3).up_count == 1; }));
    EXPECT_FALSE(joy_get_channel(3).down);

    plat_joystick_set_virtual_hat(dev, 4500); // forward-right: no hat channel
    plat_sleep(3 * JOY_POLL_MS);
    for (int ch = 32; ch < 36; ++ch)
        EXPECT_FALSE(joy_get_channel(ch).down) << ch;
    plat_joystick_set_virtual_hat(dev, 0);
    EXPECT_TRUE(eventually([] { return joy_get_channel(33).down; }));
    plat_joystick_set_virtual_hat(dev, 27000);
    EXPECT_TRUE(eventually([] { return joy_get_channel(34).down; }));
    EXPECT_FALSE(joy_get_channel(33).down);

    joy_reset_channels();
    EXPECT_EQ(joy_get_channel(3).down_count, 0);
    joy_shutdown();
    EXPECT_FALSE(joy_polling());
}
