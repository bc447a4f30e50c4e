/*
 * Tests reading and writing values through yfile and yfile_stream. Several TypedTest cases write
 * t.dat, switch the same handle to reading with reopen, and read the values back in the order they
 * were written, since the data carries no field names or types. The cases also fix what a caller
 * gets when the file version is too low, the data ends early or a buffer is too small. The
 * MemoryStream cases check the same kinds of value on a byte array.
 */
#include "fs_fixture.h"

#include "ysdk/strings/string.h"
#include "ysdk/yfile/yfile_stream.h"

#include <cstring>

namespace {

// Writes a file through the typed writers, then opens it for reading.
class TypedTest : public FsTest {
  protected:
    yfile f;
    void SetUp() override {
        FsTest::SetUp();
        yfile_add_path_type("", ".dat", true);
        // Files made after start-up are found through the current folder.
        std::filesystem::current_path(root);
    }
    void reopen() {
        yfile_close(f);
        ASSERT_EQ(yfile_open(f, "t.dat", YFILE_READ, 0), YFILE_OK);
    }
    void create() { ASSERT_EQ(yfile_open(f, "t.dat", YFILE_WRITE, 0), YFILE_OK); }
};

} // namespace

TEST_F(TypedTest, RoundTripLittleEndian) {
    create();
    yfile_write_bool(f, true);
    yfile_write_u8(f, 0xAB);
    yfile_write_short(f, -2);
    yfile_write_u16(f, 0xBEEF);
    yfile_write_int(f, -100000);
    yfile_write_uint(f, 0xDEADBEEF);
    yfile_write_float(f, 1.5f);
    yfile_write_string(f, "hello", -1);
    yfile_write_string(f, nullptr, 5);
    // The result is the total written so far, not the two bytes of this call: 18 bytes of numbers,
    // 2 + 5 for hello, 2 for the null text and 2 here make 29.
    EXPECT_EQ(yfile_write(f, "c\0", 2), 29);
    reopen();
    // -2 is stored as FE FF, 0xBEEF as EF BE, and -100000, which is 0xFFFE7960, starts with 60 79.
    EXPECT_EQ(get("t.dat").substr(0, 8), std::string("\x01\xAB\xFE\xFF\xEF\xBE\x60\x79", 8));
    EXPECT_TRUE(yfile_read_bool(f, 0, false));
    EXPECT_EQ(yfile_read_u8(f, 0, 0), 0xAB);
    EXPECT_EQ(yfile_read_short(f, 0, 0), -2);
    EXPECT_EQ(yfile_read_u16(f, 0, 0), 0xBEEF);
    EXPECT_EQ(yfile_read_int(f, 0, 0), -100000);
    EXPECT_EQ(yfile_read_uint(f, 0, 0), 0xDEADBEEFu);
    EXPECT_EQ(yfile_read_float(f, 0, 0), 1.5f);
    string s;
    yfile_read_string(f, s, 0, nullptr);
    EXPECT_STREQ(s.c_str(), "hello");
    yfile_read_string(f, s, 0, nullptr);
    EXPECT_TRUE(string_is_empty(s));
    char cs[8];
    // The length counts characters without the NUL, so 7 of the 8 bytes are offered.
    yfile_read_cstring_buf(f, cs, sizeof cs - 1, 0, nullptr);
    EXPECT_STREQ(cs, "c");
    EXPECT_TRUE(yfile_eof(f));
    EXPECT_EQ(yfile_error(f), 0);
}

// A value is read when the file's version is at least the number passed with the read. At version
// 3, reads that need 4 give the default and leave the position at 0, so the last read still finds
// the 7.
TEST_F(TypedTest, VersionGateYieldsDefaultsWithoutReading) {
    create();
    yfile_write_int(f, 7);
    reopen();
    yfile_set_version(f, 3);
    EXPECT_TRUE(yfile_version_at_least(f, 3));
    EXPECT_EQ(yfile_read_int(f, 4, 99), 99);
    EXPECT_EQ(yfile_read_float(f, 4, 2.5f), 2.5f);
    EXPECT_EQ(yfile_read_bool(f, 4, true), true);
    string s;
    yfile_read_string(f, s, 4, "dflt");
    EXPECT_STREQ(s.c_str(), "dflt");
    char buf[4] = "xx";
    yfile_read_string_buf(f, buf, sizeof buf, 4, "longer");
    // Four bytes hold three characters and a NUL. With no default text, the next call leaves the
    // buffer as it was.
    EXPECT_STREQ(buf, "lon");
    yfile_read_string_buf(f, buf, sizeof buf, 4, nullptr);
    EXPECT_STREQ(buf, "lon");
    EXPECT_EQ(yfile_tell(f), 0);
    EXPECT_EQ(yfile_read_int(f, 3, 99), 7);
}

// The file holds 2 bytes, so a 4-byte read returns 2 and sets the error. Seeking back succeeds but
// does not clear it, so the stored 5 is not returned.
TEST_F(TypedTest, ShortReadSetsErrorAndLaterReadsGiveDefaults) {
    create();
    yfile_write_short(f, 5);
    reopen();
    char buf[4] = {};
    EXPECT_EQ(yfile_read(f, buf, 4, 0), 2);
    EXPECT_EQ(yfile_error(f), YFILE_ERR_SHORT_READ);
    EXPECT_EQ(yfile_read_u8(f, 0, 42), 42);
    EXPECT_EQ(yfile_seek(f, 0, SEEK_SET), 0);
    EXPECT_EQ(yfile_read_short(f, 0, -1), -1); // the error stays until closed
}

// A string is stored as a 2-byte length and its text. The buffer keeps 255 characters and a NUL,
// but the position moves past all 300: 2 + 300 = 302, then 304 after the empty string.
TEST_F(TypedTest, CountedStrings) {
    create();
    std::string long_text(300, 'q');
    yfile_write_string(f, long_text.c_str(), -1);
    yfile_write_string(f, "", 0);
    yfile_write_int(f, 77);
    reopen();
    char buf[256];
    yfile_read_string_buf(f, buf, sizeof buf, 0, nullptr);
    EXPECT_EQ(strlen(buf), 255u);
    EXPECT_EQ(yfile_tell(f), 302);
    yfile_read_string_buf(f, buf, sizeof buf, 0, nullptr);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(yfile_tell(f), 304);
    EXPECT_EQ(yfile_read_int(f, 0, 0), 77);
}

// The length of 4 leaves out the NUL, so five bytes are written and buf[5] keeps its #. The rest
// of the text is still consumed, which puts the position at 6 + 1 = 7, where the 77 starts.
TEST_F(TypedTest, CStringsKeepLengthCharactersAndANul) {
    create();
    yfile_write(f, "abcdef\0", 7);
    yfile_write_int(f, 77);
    reopen();
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    yfile_read_cstring_buf(f, buf, 4, 0, nullptr);
    EXPECT_EQ(std::string(buf, 6), std::string("abcd\0#", 6)); // four characters, then the NUL
    EXPECT_EQ(yfile_tell(f), 7);
    EXPECT_EQ(yfile_read_int(f, 0, 0), 77);
    yfile_read_cstring_buf(f, buf, 4, 1, "longer"); // version 0 < 1: the default
    EXPECT_STREQ(buf, "long");
    yfile_read_cstring_buf(f, buf, 4, 0, nullptr); // at the end: the text ends
    EXPECT_STREQ(buf, "");
}

TEST_F(TypedTest, SeekInsideTheWindowAndLargeReads) {
    std::string bytes(100000, '\0');
    // The pattern repeats every 251 bytes, and 32768 % 251 is 138, so a read shifted by one window
    // would give other bytes.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i % 251);
    put("t.dat", bytes);
    restart();
    yfile_add_path_type("", ".dat", true);
    ASSERT_EQ(yfile_open(f, "t.dat", YFILE_READ, 0), YFILE_OK);
    EXPECT_EQ(yfile_read_u8(f, 0, 0), 0);
    const yfile_slot *s = yfile_get_slot(f);
    EXPECT_EQ(s->window_start, 0);
    EXPECT_EQ(s->buffer_count, 32768);
    // 1000 lies inside the 32768 bytes already buffered, so the window stays. The large read below
    // starts at 1001 and is longer than the window.
    EXPECT_EQ(yfile_seek(f, 1000, SEEK_SET), 0);
    EXPECT_EQ(s->window_start, 0); // no refill
    EXPECT_EQ(yfile_read_u8(f, 0, 0), 1000 % 251);
    std::vector<char> big(40000);
    ASSERT_EQ(yfile_read(f, big.data(), 40000, 0), 40000);
    EXPECT_EQ(std::memcmp(big.data(), bytes.data() + 1001, 40000), 0);
    EXPECT_EQ(yfile_seek(f, -10, SEEK_END), 0);
    char tail[10];
    ASSERT_EQ(yfile_read(f, tail, 10, 0), 10);
    EXPECT_EQ(std::memcmp(tail, bytes.data() + 99990, 10), 0);
    EXPECT_TRUE(yfile_eof(f));
    int16_t shorts[3];
    yfile_seek(f, 2, SEEK_SET);
    EXPECT_EQ(yfile_read_short_array(f, shorts, 3), 0);
    EXPECT_EQ(shorts[0], 2 | 3 << 8);
}

TEST_F(TypedTest, SerializeReadsOrWritesByMode) {
    create();
    bool b = true;
    char c = 'z';
    int32_t i = -9;
    float fl = 0.25f;
    string s("text");
    char raw[3] = {1, 2, 3};
    vector v(1, 2, 3);
    matrix m(vector(1, 0, 0), vector(0, 0, 1), vector(0, -1, 0));
    // The same routine saves and restores.
    auto all = [&] {
        yfile_serialize_bool(f, b, 0, false);
        yfile_serialize_char(f, c, 0, 0);
        yfile_serialize_int(f, i, 0, 0);
        yfile_serialize_float(f, fl, 0, 0);
        yfile_serialize_string(f, s, 0, nullptr);
        yfile_serialize_bytes(f, raw, 3, 0);
        yfile_serialize_vector(f, v, 0);
        yfile_serialize_matrix(f, m, 0);
    };
    all();
    reopen();
    // The values are cleared so that the checks below pass only if the second run of all took them
    // from the file.
    b = false, c = 0, i = 0, fl = 0, s = "", raw[0] = raw[1] = raw[2] = 0;
    v = zero_vector;
    m = yfile_default_matrix;
    all();
    EXPECT_EQ(v.z, 3);
    EXPECT_EQ(m.fvec.y, -1);
    EXPECT_TRUE(b);
    EXPECT_EQ(c, 'z');
    EXPECT_EQ(i, -9);
    EXPECT_EQ(fl, 0.25f);
    EXPECT_STREQ(s.c_str(), "text");
    EXPECT_EQ(raw[2], 3);
}

TEST_F(TypedTest, WriteFailureReportsAtOnce) {
    create();
    yfile_close(f);
    put("t.dat", "abc");
    restart();
    yfile_add_path_type("", ".dat", true);
    ASSERT_EQ(yfile_open(f, "t.dat", YFILE_READ, 0), YFILE_OK);
    // The handle is open for reading, so both writers fail, each in its own way: yfile_write with
    // an error code, file_write_line with 0.
    EXPECT_EQ(yfile_write(f, "x", 1), YFILE_ERR_WRITE);
    EXPECT_EQ(file_write_line(f, "x", 1), 0);
}

TEST(MemoryStream, ReadsUpToTheLastByte) {
    const uint8_t data[] = {1, 2, 3, 4, 5};
    yfile_stream s;
    yfile_stream_init_memory(s, data, sizeof data, "chunk");
    EXPECT_STREQ(yfile_stream_get_name(s), "chunk");
    EXPECT_EQ(yfile_stream_read_int(s), 0x04030201);
    uint8_t last = 0;
    EXPECT_TRUE(yfile_stream_read(s, &last, 1)); // the last byte is readable
    EXPECT_EQ(last, 5);
    EXPECT_FALSE(yfile_stream_read(s, &last, 1));
    EXPECT_EQ(s.error, -1);
    EXPECT_EQ(s.position, 5);

    // Starting the stream again makes it usable after the failed read. A skip of 0 is refused, but
    // the skip after it still works.
    yfile_stream_init_memory(s, data, sizeof data, nullptr);
    EXPECT_EQ(yfile_stream_skip(s, 0), -1);
    EXPECT_EQ(yfile_stream_skip(s, 4), 0);
    EXPECT_EQ(yfile_stream_read_u8(s), 5);
    yfile_stream_init_memory(s, data, sizeof data, nullptr);
    // A skip may land right at the end but not beyond it, and a read there gives 0 without moving.
    EXPECT_EQ(yfile_stream_skip(s, 5), 0);
    EXPECT_EQ(yfile_stream_skip(s, 1), -1);
    EXPECT_EQ(yfile_stream_read_u16(s), 0);
    EXPECT_EQ(s.position, 5);
}

TEST(MemoryStream, VersionGatesAndFailures) {
    // The bytes are the int 9, a true bool, the length 4 and abcd, 11 in all. The buffer keeps ab
    // and a NUL while the position moves past the whole text.
    const uint8_t data[] = {9, 0, 0, 0, 1, 4, 0, 'a', 'b', 'c', 'd'};
    yfile_stream s;
    yfile_stream_init_memory(s, data, sizeof data, nullptr);
    yfile_stream_set_version(s, 2);
    EXPECT_EQ(yfile_stream_read_int_versioned(s, 3, -1), -1);
    EXPECT_EQ(yfile_stream_read_int_versioned(s, 2, -1), 9);
    EXPECT_TRUE(yfile_stream_read_bool(s, 0, false));
    char buf[3];
    yfile_stream_read_string_buf(s, buf, sizeof buf, 0, nullptr);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(s.position, 11);
    EXPECT_EQ(yfile_stream_read_float(s, 0, 1.0f), 0.0f); // past the end: 0
    EXPECT_EQ(s.error, -1);
    EXPECT_TRUE(yfile_stream_read_bool(s, 0, true)); // default when unreadable
}

TEST_F(TypedTest, FileStreamPassesThrough) {
    create();
    yfile_write_int(f, 5);
    yfile_write_u8(f, 6);
    reopen();
    yfile_stream s;
    yfile_stream_init_file(s, &f);
    // The version set on the stream lands on the file behind it. A gated read gives 33 and takes
    // no bytes, so the next read finds the 5.
    yfile_stream_set_version(s, 1);
    EXPECT_EQ(yfile_get_version(f), 1);
    EXPECT_STREQ(yfile_stream_get_name(s), "t.dat");
    EXPECT_EQ(yfile_stream_read_int_versioned(s, 2, 33), 33);
    EXPECT_EQ(yfile_stream_read_int(s), 5);
    EXPECT_EQ(yfile_stream_read_u8(s), 6);
}

namespace {
struct rgba {
    uint8_t r, g, b, a;
};
} // namespace

TEST_F(TypedTest, MathValuesAndColours) {
    create();
    matrix m(vector(1, 2, 3), vector(4, 5, 6), vector(7, 8, 9));
    yfile_write_matrix(f, m);
    yfile_write_quat(f, quat{0.5f, -0.5f, 0.25f, 1});
    yfile_write_color(f, rgba{1, 2, 3, 4});
    yfile_write_vector(f, vector(-1, 0, 1));
    yfile_write_u8(f, 9);
    reopen();
    float first;
    std::memcpy(&first, get("t.dat").data(), 4);
    EXPECT_EQ(first, 7.0f); // fvec comes first on disk
    matrix back;
    yfile_read_matrix(f, back, 0);
    EXPECT_EQ(back.rvec.x, 1);
    EXPECT_EQ(back.uvec.z, 6);
    EXPECT_EQ(back.fvec.y, 8);
    quat q;
    yfile_read_quat(f, q, 0);
    EXPECT_EQ(q.y, -0.5f);
    rgba c{}, def{9, 9, 9, 9};
    yfile_read_color(f, c, 0, def);
    EXPECT_EQ(c.a, 4);
    vector v;
    yfile_read_vector(f, v, 1, vector(5, 5, 5)); // version 0 < 1
    EXPECT_EQ(v.x, 5);
    yfile_read_matrix(f, back, 1);
    EXPECT_EQ(back.rvec.x, 1.0f); // identity default
    EXPECT_EQ(back.fvec.x, 0.0f);
    yfile_read_quat(f, q, 1);
    EXPECT_EQ(q.w, 1.0f);
    yfile_read_vector(f, v, 0);
    EXPECT_EQ(v.x, -1.0f);
    yfile_read_color(f, c, 0, def); // one byte left: the others read as 255
    // The 9 is the last byte of the file. The default was not used, or the other parts would be 9
    // too.
    EXPECT_EQ(c.r, 9);
    EXPECT_EQ(c.g, 255);
    EXPECT_EQ(c.a, 255);
}

TEST(MemoryStream, MathValues) {
    // Thirteen floats are 52 bytes: 36 for a matrix stored as fvec, rvec, uvec, then 16 more.
    float raw[13] = {7, 8, 9, 1, 2, 3, 4, 5, 6, 0.5f, 0, 0, 0};
    yfile_stream s;
    yfile_stream_init_memory(s, raw, sizeof raw, nullptr);
    matrix m;
    yfile_stream_read_matrix(s, m, 0, yfile_default_matrix);
    EXPECT_EQ(m.fvec.x, 7);
    EXPECT_EQ(m.rvec.x, 1);
    quat q{9, 9, 9, 9};
    yfile_stream_set_version(s, 1);
    vector v(3, 3, 3);
    yfile_stream_read_vector(s, v, 2, vector(1, 1, 1));
    EXPECT_EQ(v.x, 1); // gated: default, nothing read
    EXPECT_EQ(s.position, 36);
    yfile_stream_read_quat(s, q, 2, identity_quat);
    EXPECT_EQ(q.w, 1);
    // 16 bytes left: a vector fits, then a quaternion does not even when gated.
    yfile_stream_read_vector(s, v, 0, zero_vector);
    EXPECT_EQ(v.x, 0.5f);
    q = quat{9, 9, 9, 9};
    // 36 + 12 = 48, so 4 bytes are left where a quaternion needs 16. q keeps its 9s, since not
    // even the default is stored.
    yfile_stream_read_quat(s, q, 2, identity_quat);
    EXPECT_EQ(q.w, 9);
    EXPECT_EQ(s.error, -1);
    rgba c{};
    yfile_stream_read_color(s, c, 0, rgba{});
    EXPECT_EQ(c.r, 0);
    EXPECT_EQ(s.position, 52);
}
