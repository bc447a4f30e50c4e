// Wave files: what is refused, waves inside packs, the playback format, and
// MS ADPCM decoded against its PCM original.
#include "tests/support/temp_dir.h"
#include "tools/file_writer.h"
#include "tools/pack_writer.h"
#include "tools/wave_writer.h"
#include "ysdk/sound/wave.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Each test opens files through the one handle w and reads the formats and chunks that opening
// leaves in the fixture. After a successful open, data describes the samples still to be read, so
// its size shrinks as a test reads.
class WaveTest : public testing::Test {
  protected:
    temp_dir dir{"cindrath_wave"};
    wave_file w;
    // ff is the format as stored in the file and pf the one its samples are played in. They differ
    // for ADPCM, where pf describes the decoded PCM.
    wave_format ff, pf;
    riff_chunk riff, data;

    // Runs after each test, including those whose last open was refused or that closed w
    // themselves, so wave_close has to accept a handle that is already closed.
    void TearDown() override { wave_close(w); }
    std::string put(const std::string &name, const std::vector<uint8_t> &bytes) {
        std::string path = dir.path() + "/" + name;
        EXPECT_TRUE(file_write(path, bytes.data(), bytes.size()));
        return path;
    }
    // The data search needs the riff chunk that wave_open fills in, so it runs only when wave_open
    // returned 0. A file counts as opened only if both steps succeed.
    bool opens(const std::string &path, int offset = 0, int size = -1) {
        return wave_open(path.c_str(), offset, size, w, ff, pf, riff) == 0 &&
               wave_find_data(w, data, riff) == 0;
    }
};

std::vector<uint8_t> pcm_body(int bytes) {
    return std::vector<uint8_t>(static_cast<size_t>(bytes), 0x11);
}

TEST_F(WaveTest, DamagedOrForeignWavesAreRefused) {
    const std::vector<uint8_t> ima_extra = {0xF9, 0x01};
    const std::vector<uint8_t> good =
        riff_build({{"fmt ", wave_fmt_body(1, 1, 22050, 2, 16)}, {"data", pcm_body(400)}});
    // The header was written for 400 bytes of samples, but cutting the last 100 leaves only 300 of
    // them in the file.
    std::vector<uint8_t> truncated(good.begin(), good.end() - 100);
    const std::vector<uint8_t> fmt = wave_fmt_body(1, 1, 22050, 2, 16);
    // A PCM fmt body is 16 bytes long. The first 14 stop just before the bits-per-sample field, so
    // the sample width is unknown.
    const std::vector<uint8_t> fmt14(fmt.begin(), fmt.begin() + 14);
    const struct {
        const char *why;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"truncated", truncated},
        {"fmt of 14 bytes", riff_build({{"fmt ", fmt14}, {"data", pcm_body(40)}})},
        {"IMA ADPCM", riff_build({{"fmt ", wave_fmt_body(0x11, 1, 22050, 256, 4, &ima_extra)},
                                  {"data", pcm_body(512)}})},
        {"data past the file",
         riff_build({{"fmt ", wave_fmt_body(1, 1, 22050, 2, 16)}, {"data", pcm_body(40), 4000}})},
        {"no channels",
         riff_build({{"fmt ", wave_fmt_body(1, 0, 22050, 2, 16)}, {"data", pcm_body(40)}})},
        {"rate past the device's range",
         riff_build({{"fmt ", wave_fmt_body(1, 1, 200000000, 2, 16)}, {"data", pcm_body(40)}})},
        {"rate below it",
         riff_build({{"fmt ", wave_fmt_body(1, 1, 50, 2, 16)}, {"data", pcm_body(40)}})},
        {"24-bit PCM",
         riff_build({{"fmt ", wave_fmt_body(1, 1, 22050, 3, 24)}, {"data", pcm_body(42)}})},
        {"not a wave", std::vector<uint8_t>{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}},
        {"no data chunk", riff_build({{"fmt ", wave_fmt_body(1, 1, 22050, 2, 16)}})},
        {"empty file", {}},
    };
    // The intact file comes last and goes through the same handle, which shows that the refusals
    // come from the damage and that a refused open leaves w usable.
    for (const auto &c : cases)
        EXPECT_FALSE(opens(put("bad.wav", c.bytes))) << c.why;
    EXPECT_TRUE(opens(put("good.wav", good)));
}

TEST_F(WaveTest, AWaveInsideAPackOpensAtItsBlockOffset) {
    std::vector<uint8_t> a = wave_build(wave_tone(11025, 300, 0.1, 0.5), 1, 11025, WAVE_CODEC_PCM8);
    std::vector<uint8_t> b =
        wave_build(wave_tone(22050, 300, 0.2, 0.5), 1, 22050, WAVE_CODEC_PCM16);
    std::vector<pack_item> items = {{"first.wav", a}, {"second.wav", b}};
    const std::string pack = dir.path() + "/audio.ypp";
    ASSERT_TRUE(pack_write(pack, items));
    // pack_layout gives positions in blocks, not bytes, so the index must be multiplied by 2048
    // before it serves as a file offset.
    const int block = pack_layout(items)[1];
    ASSERT_TRUE(opens(pack, block * 2048));
    EXPECT_EQ(pf.rate, 22050u);
    // 0.2 s at 22050 Hz is 4410 mono frames of 2 bytes, so 8820 bytes. The first wave differs in
    // rate and sample width, so opening it by mistake would fail these checks.
    EXPECT_EQ(data.size, 2u * 4410u);
    EXPECT_EQ(wave_frames(w, data), 4410);
}

TEST_F(WaveTest, PlaybackFormatIsSixteenBitPcmForAdpcm) {
    const std::string path =
        put("ad.wav", wave_build(wave_tone(22050, 440, 0.3, 0.5), 1, 22050, WAVE_CODEC_MS_ADPCM));
    ASSERT_TRUE(opens(path));
    EXPECT_EQ(ff.tag, WAVE_FORMAT_MS_ADPCM);
    EXPECT_EQ(pf.tag, WAVE_FORMAT_PCM);
    EXPECT_EQ(pf.bits, 16);
    EXPECT_EQ(pf.block_align, 2);
    // 22050 frames a second times the 2-byte block gives 44100, so the rate comes from the decoded
    // format and not from the compressed one.
    EXPECT_EQ(pf.avg_bytes, 44100u);
}

TEST_F(WaveTest, ReadsStopAtTheEndOfTheData) {
    ASSERT_TRUE(opens(put("p.wav", riff_build({{"fmt ", wave_fmt_body(1, 1, 8000, 1, 8)},
                                               {"data", pcm_body(600)}}))));
    std::vector<uint8_t> buf(1000);
    int got = 0;
    ASSERT_EQ(wave_read(w, 1000, buf.data(), data, &got), 0);
    EXPECT_EQ(got, 600);
    EXPECT_EQ(data.size, 0u);
    // Reading at the end is not an error: the call still returns 0, and only the count of 0 tells
    // the caller that nothing is left.
    EXPECT_EQ(wave_read(w, 1000, buf.data(), data, &got), 0);
    EXPECT_EQ(got, 0);
}

TEST_F(WaveTest, AdpcmDecodesToItsPcmOriginalWithinTheCodecsError) {
    for (int channels : {1, 2}) {
        const std::vector<int16_t> original = wave_tone(22050, 1000, 0.5, 0.5, channels);
        const std::string path =
            put("ad.wav", wave_build(original, channels, 22050, WAVE_CODEC_MS_ADPCM));
        ASSERT_TRUE(opens(path)) << channels;
        const uint32_t stored = data.size;
        // Decoding yields whole blocks, so it can run past the original length. The 4096 spare
        // samples give 8192 bytes of room for that padding.
        std::vector<int16_t> decoded(original.size() + 4096);
        int bytes = 0, n;
        // Each call appends after the bytes already decoded and is told only the space that
        // remains. A result of zero or below ends the loop.
        while ((n = wave_read_playback(w, reinterpret_cast<uint8_t *>(decoded.data()) + bytes,
                                       static_cast<int>(decoded.size() * 2) - bytes, data)) > 0)
            bytes += n;
        // The end is padded out to whole blocks.
        ASSERT_GE(static_cast<size_t>(bytes), original.size() * 2) << channels;
        ASSERT_LT(static_cast<size_t>(bytes), original.size() * 2 + 8192) << channels;
        EXPECT_EQ(data.size, 0u) << "every stored block used, of " << stored;
        double err = 0, sig = 0;
        for (size_t i = 0; i < original.size(); ++i) {
            err += std::pow(decoded[i] - original[i], 2);
            sig += std::pow(original[i], 2);
        }
        // The ratio compares error energy with signal energy, so -20 dB means the error holds less
        // than a hundredth of the signal's energy.
        EXPECT_LT(10 * std::log10(err / sig), -20.0) << channels;
        // w is opened again for the next channel count, so the current file is closed first.
        wave_close(w);
    }
}

} // namespace
