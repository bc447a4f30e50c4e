/*
 * Checks the settings that start-up reads before the game runs: sound, video and geometry cache
 * values from the registry, and the build number from a file under the root folder. The registry
 * tests first choose a base key, store values beneath it, call a reader and then look at the
 * globals it fills or the value it returns. Those globals outlive a single read, so earlier
 * results can carry over into later checks.
 */
#include "gamesrc/zq/zq.h"

#include "tests/support/temp_dir.h"
#include "ysdk/os/registry.h"
#include "ysdk/yfile/yfile.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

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
        // The reader leaves a set switch alone, so without this reset the EAX turned on by the
        // third row would fail the fourth.
        zq_nosound = zq_eax = false;
        reg_write_string(nullptr, "Soundcard", c.card);
        reg_write_int(nullptr, "EAX", c.eax);
        zq_read_sound_settings();
        EXPECT_EQ(zq_nosound, c.nosound) << c.card;
        EXPECT_EQ(zq_eax, c.eax_on) << c.card << " " << c.eax;
    }
    zq_eax = true; // a switch already set stays set
    // The last row left EAX at 0 in the registry, so only the assignment above can account for a
    // true result.
    zq_read_sound_settings();
    EXPECT_TRUE(zq_eax);
}

TEST(StartupSettings, VideoSettingsComeFromTheRegistryWithDefaults) {
    // A product of its own, so that no earlier run's values are there.
    std::string product = "Video settings test " + std::to_string(getpid());
    reg_set_base_key("Tarnwell", product.c_str());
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

TEST(StartupSettings, GeometryCacheSizeIsKeptWithin2And32Megabytes) {
    std::string product = "Geometry cache test " + std::to_string(getpid());
    reg_set_base_key("Tarnwell", product.c_str());
    EXPECT_EQ(zq_read_geometry_cache_size(), 8);
    // Each pair is the stored value and the expected result: 33 comes down to 32, -5 goes up to 2.
    // A stored 0 also gives 2, unlike a missing value, which gives 8.
    const int cases[][2] = {{0, 2}, {1, 2}, {2, 2}, {16, 16}, {32, 32}, {33, 32}, {-5, 2}};
    for (const auto &c : cases) {
        reg_write_int(nullptr, "Geometry Cache Size", c[0]);
        EXPECT_EQ(zq_read_geometry_cache_size(), c[1]) << c[0];
    }
}

TEST(StartupSettings, BuildNumberFromBuildVer) {
    // Start-up reads it before the file system starts.
    temp_dir dir("zq_build_ver");
    const char *old_root = std::getenv("CINDRATH_ROOT");
    // Copied because setenv may invalidate the pointer getenv returned.
    std::string saved = old_root ? old_root : "";
    setenv("CINDRATH_ROOT", dir.path().c_str(), 1);
    yfile_shutdown();
    zq_read_build_version();
    EXPECT_EQ(zq_build_number, -1);

    // The low bytes make 0x04D2, or 1234, and the top byte sets the sign bit: -2147483648 + 1234.
    const uint8_t bytes[4] = {0xD2, 0x04, 0x00, 0x80}; // -2147482414, little-endian
    std::ofstream(dir.path() + "/build.ver", std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes), 4);
    zq_read_build_version();
    EXPECT_EQ(zq_build_number, -2147482414);
    char *text = nullptr;
    zq_get_version_string(&text);
    EXPECT_STREQ(text, "Version 1.00");
    // A null destination has to be accepted; returning without a crash is the whole check.
    zq_get_version_string(nullptr);
    if (old_root)
        setenv("CINDRATH_ROOT", saved.c_str(), 1);
    else
        unsetenv("CINDRATH_ROOT");
}
