#include "gamesrc/zq/zq.h"

#include "ysdk/os/registry.h"

#include <gtest/gtest.h>

TEST(StartupSettings, SoundcardNoSoundInAnyCaseTurnsSoundOff) {
    reg_set_base_key("Tarnwell", "Settings test");
    struct {
        const char *card;
        int eax;
        bool nosound, eax_on;
    } cases[] = {{"No SOUND", 1, true, false},
                 {"no sound", 0, true, false},
                 {"Default device", 1, false, true},
                 {"Default device", 0, false, false}};
    for (auto c : cases) {
        zq_nosound = zq_eax = false;
        reg_write_string(nullptr, "Soundcard", c.card);
        reg_write_int(nullptr, "EAX", c.eax);
        zq_read_sound_settings();
        EXPECT_EQ(zq_nosound, c.nosound) << c.card;
        EXPECT_EQ(zq_eax, c.eax_on) << c.card << " " << c.eax;
    }
    zq_eax = true; // a switch already set stays set
    zq_read_sound_settings();
    EXPECT_TRUE(zq_eax);
}

TEST(StartupSettings, VideoSettingsComeFromTheRegistryWithDefaults) {
    reg_set_base_key("Tarnwell", "Video settings test");
    zq_read_video_settings();
    EXPECT_EQ(zq_video_choice, 1);
    EXPECT_EQ(zq_screen_width, 640);
    EXPECT_EQ(zq_screen_height, 480);
    EXPECT_EQ(zq_bit_depth, 16);
    EXPECT_EQ(zq_backbuffer_format, -1);
    reg_write_int(nullptr, "Resolution Width", 1024);
    reg_write_int(nullptr, "Resolution Height", 768);
    zq_read_video_settings();
    EXPECT_EQ(zq_screen_width, 1024);
    EXPECT_EQ(zq_screen_height, 768);
}
