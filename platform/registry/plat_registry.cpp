/*
 * Keeps typed settings in one text file per root and parses that file afresh on every get and set,
 * with no copy held in memory between calls. A set loads the sections, changes one value, then
 * formats and saves the whole list; a get loads and searches. store_lock keeps this process's
 * threads apart, while file_lock covers a set from load to save against writers in other
 * processes. Since the file is rebuilt from what was parsed, hand-written ';' lines and malformed
 * lines disappear at the next set.
 */
#include "platform/registry/plat_registry.h"

#include "platform/fs/plat_fs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *kMaker = "Tarnwell";
constexpr const char *kProduct = "Cindrath Multiplayer Test";
constexpr const char *kRootFiles[] = {"classes_root.ini", "registry.ini", "local_machine.ini",
                                      "users.ini"};

// The data is raw bytes whatever the type: an INT32 is four bytes in the machine's own order, and
// a string includes its terminating zero if the caller stored one.
struct value {
    std::string name;
    int type;
    std::string data;
};
struct section {
    std::string key;
    std::vector<value> values;
};

std::mutex store_lock;

// Folds ASCII letters only, whatever the locale; bytes above 0x7F must match exactly.
bool same_ignoring_case(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb) return false;
    }
    return true;
}

// Gives a key one spelling before it is compared or stored: "Software/Game/" becomes
// "Software\Game". Null becomes the empty key, and a leading separator stays.
std::string normal_key(const char *key) {
    std::string k = key ? key : "";
    for (char &c : k)
        if (c == '/') c = '\\';
    while (!k.empty() && k.back() == '\\')
        k.pop_back();
    return k;
}

std::string config_dir() {
    std::string base;
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) {
        base = xdg;
    } else {
        const char *home = std::getenv("HOME");
        // An empty result means there is nowhere to keep settings; plat_reg_file_path turns it
        // into a failure.
        if (!home || !*home) return {};
        base = std::string(home) + "/.config";
    }
    return base + "/" + kMaker + "/" + kProduct;
}

bool make_dirs(const std::string &path) {
    // Starts at 1 so that the leading '/' is not taken for an empty part: "/a/b" makes "/a", then
    // "/a/b". A part that already exists is no failure.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// ---- text form ----

// Special bytes become '%' and two hex digits; everything else, the key
// paths' backslashes too, stays as it is so the file reads and edits easily.
std::string escape(const std::string &s) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    // Unsigned, so that c >> 4 stays within the 16 digits for bytes above 0x7F. A newline becomes
    // "%0a", which keeps each value on one line, and '%' itself becomes "%25".
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F || c == '%' || c == '"' || c == ']') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads an escaped text up to the closing quote (or ']' for a section);
// false on a malformed one.
bool unescape(const std::string &line, size_t &pos, char end, std::string &out) {
    // On success pos is left just past the end character, where the caller goes on reading.
    out.clear();
    while (pos < line.size()) {
        char c = line[pos++];
        if (c == end) return true;
        if (c != '%') {
            out += c;
            continue;
        }
        if (pos + 2 > line.size()) return false;
        int hi = hex_digit(line[pos]), lo = hex_digit(line[pos + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        pos += 2;
    }
    return false;
}

// Malformed lines are skipped: a damaged file loses those settings only.
void parse_value(const std::string &line, section &sec) {
    // Skips the opening quote, which load has already checked.
    size_t pos = 1;
    value v;
    if (!unescape(line, pos, '"', v.name) || line.compare(pos, 1, "=") != 0) return;
    ++pos;
    size_t colon = line.find(':', pos);
    if (colon == std::string::npos) return;
    std::string kind = line.substr(pos, colon - pos);
    pos = colon + 1;
    if (kind == "int") {
        char *end = nullptr;
        const char *start = line.c_str() + pos;
        long long n = std::strtoll(start, &end, 10);
        // Accepts both the signed and the unsigned spelling of 32 bits: 4294967295 and -1 give the
        // same four bytes, and format writes them back as -1.
        if (end == start || n < -2147483648LL || n > 4294967295LL) return;
        uint32_t u = static_cast<uint32_t>(n);
        v.type = PLAT_REG_INT32;
        v.data.assign(reinterpret_cast<const char *>(&u), 4);
    } else if (kind == "str" || kind == "rawstr") {
        if (line.compare(pos, 1, "\"") != 0) return;
        ++pos;
        if (!unescape(line, pos, '"', v.data)) return;
        // Puts back the terminating zero that format left out; "rawstr" marks text that had none.
        if (kind == "str") v.data += '\0';
        v.type = PLAT_REG_STRING;
    } else if (kind == "bytes") {
        v.type = PLAT_REG_BYTES;
        // Takes digits in pairs and ignores an odd one at the end: "0aff1" gives the bytes 0a and
        // ff. A character that is no hex digit drops the whole value.
        for (; pos + 1 < line.size(); pos += 2) {
            int hi = hex_digit(line[pos]), lo = hex_digit(line[pos + 1]);
            if (hi < 0 || lo < 0) return;
            v.data += static_cast<char>(hi * 16 + lo);
        }
    } else {
        return;
    }
    // When a name appears twice in a section the later value wins, in the earlier one's place.
    for (value &old : sec.values)
        if (same_ignoring_case(old.name, v.name)) {
            old = v;
            return;
        }
    sec.values.push_back(v);
}

// Reads the file into out. No file is an empty store; any other failure to
// read is false, so that no write replaces settings it could not see.
bool load(const std::string &path, std::vector<section> &out) {
    out.clear();
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return errno == ENOENT;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    // fread returns 0 both at the end and on an error. Without this check a partly read file would
    // pass for the whole, and the next set would write it back shortened.
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return false;
    section *current = nullptr;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t pos = 1;
            std::string key;
            // Cleared before the header is parsed, so that values under a malformed header are
            // dropped and do not land in the section above.
            current = nullptr;
            if (!unescape(line, pos, ']', key)) continue;
            key = normal_key(key.c_str());
            // A section that appears twice is merged into one. The pointer into out stays good
            // because out grows only here, and current is set anew right after.
            for (section &s : out)
                if (same_ignoring_case(s.key, key)) current = &s;
            if (!current) {
                out.push_back(section{key, {}});
                current = &out.back();
            }
        } else if (line[0] == '"' && current) {
            parse_value(line, *current);
        }
    }
    return true;
}

std::string format(const std::vector<section> &secs) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (const section &s : secs) {
        // Appended piece by piece: "literal" + string trips a GCC 12 warning.
        out += '[';
        out += escape(s.key);
        out += "]\n";
        for (const value &v : s.values) {
            out += '"';
            out += escape(v.name);
            out += "\"=";
            if (v.type == PLAT_REG_INT32 && v.data.size() == 4) {
                int32_t n;
                std::memcpy(&n, v.data.data(), 4);
                out += "int:";
                out += std::to_string(n);
            } else if (v.type == PLAT_REG_STRING) {
                // Text stored with its terminating zero reads as plain text.
                bool terminated = !v.data.empty() && v.data.back() == '\0';
                // The stored bytes "ab\0" are written as str:"ab", and "ab" without the zero as
                // rawstr:"ab", so both read back at their exact length. Only the last zero is
                // taken off; earlier ones are escaped as "%00".
                std::string body = terminated ? v.data.substr(0, v.data.size() - 1) : v.data;
                out += terminated ? "str:\"" : "rawstr:\"";
                out += escape(body);
                out += '"';
            } else {
                out += "bytes:";
                for (unsigned char c : v.data) {
                    out += hex[c >> 4];
                    out += hex[c & 15];
                }
            }
            out += "\n";
        }
        out += "\n";
    }
    return out;
}

bool save(const std::string &path, const std::vector<section> &secs) {
    std::string text = format(secs);
    return plat_replace_host_file(path.c_str(), text.data(), text.size(), true);
}

// Serialises writers across processes too (dedicated servers may share it).
struct file_lock {
    int fd = -1;
    explicit file_lock(const std::string &dir) {
        // The lock has its own file because the settings files are replaced on each write, and one
        // lock serves all four roots.
        fd = open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) flock(fd, LOCK_EX);
    }
    ~file_lock() {
        if (fd >= 0) close(fd); // releases the lock
    }
};

} // namespace

bool plat_reg_file_path(plat_reg_root root, char *dst, int size) {
    std::string dir = config_dir();
    if (dir.empty() || root < 0 || root > 3 || size <= 0) return false;
    int n = std::snprintf(dst, static_cast<size_t>(size), "%s/%s", dir.c_str(), kRootFiles[root]);
    // snprintf returns the length it needed, so n >= size means the path was cut short and must
    // not be used.
    return n > 0 && n < size;
}

int plat_reg_set(plat_reg_root root, const char *key, const char *name, int type, const void *data,
                 int size) {
    char path[4096];
    if (!plat_reg_file_path(root, path, sizeof path) || size < 0 || (size > 0 && !data)) return -1;
    // Unknown types, and an INT32 that is not four bytes long, are stored as plain bytes. This way
    // the data is kept as given and format can count on an INT32's size.
    if (type != PLAT_REG_STRING && type != PLAT_REG_INT32) type = PLAT_REG_BYTES;
    if (type == PLAT_REG_INT32 && size != 4) type = PLAT_REG_BYTES;
    std::lock_guard<std::mutex> g(store_lock);
    std::string dir = config_dir();
    if (!make_dirs(dir)) return -1;
    // The folder must exist before the lock file can be made in it. The lock is held until return,
    // so no other process's set can slip in between load and save and have its change overwritten.
    file_lock lock(dir);
    std::vector<section> secs;
    if (!load(path, secs)) return -1;
    std::string k = normal_key(key);
    section *sec = nullptr;
    for (section &s : secs)
        if (same_ignoring_case(s.key, k)) sec = &s;
    if (!sec) {
        secs.push_back(section{k, {}});
        sec = &secs.back();
    }
    // Size 0 stores an empty value, and data may then be null. A null name stands for the empty
    // name.
    value v{name ? name : "", type,
            size ? std::string(static_cast<const char *>(data), static_cast<size_t>(size))
                 : std::string()};
    bool replaced = false;
    for (value &old : sec->values)
        if (same_ignoring_case(old.name, v.name)) {
            old = v;
            replaced = true;
        }
    if (!replaced) sec->values.push_back(v);
    return save(path, secs) ? 0 : -1;
}

int plat_reg_get(plat_reg_root root, const char *key, const char *name, int *type, void *buffer,
                 int *size) {
    char path[4096];
    if (!plat_reg_file_path(root, path, sizeof path)) return -1;
    std::lock_guard<std::mutex> g(store_lock);
    std::vector<section> secs;
    if (!load(path, secs)) return -1;
    std::string k = normal_key(key);
    std::string n = name ? name : "";
    for (const section &s : secs) {
        if (!same_ignoring_case(s.key, k)) continue;
        for (const value &v : s.values) {
            if (!same_ignoring_case(v.name, n)) continue;
            if (type) *type = v.type;
            int need = static_cast<int>(v.data.size());
            // Saved before *size is overwritten, since the needed size is reported even when the
            // buffer is too small. A caller can pass size 0, read *size, then call again with
            // enough room; for a missing value *size is left untouched.
            int room = *size;
            *size = need;
            if (need > room || (need > 0 && !buffer)) return -1;
            std::memcpy(buffer, v.data.data(), v.data.size());
            return 0;
        }
    }
    return -1;
}
