#include "ysdk/os/hook.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace {

struct noted {
    const char *filler;
    uintptr_t value; // what the slot held when noted
};

std::unordered_map<const void *, noted> &names() {
    static std::unordered_map<const void *, noted> all;
    return all;
}

uintptr_t value_at(const void *slot) {
    uintptr_t v;
    std::memcpy(&v, slot, sizeof v);
    return v;
}

} // namespace

void hook_note(const void *slot, const char *filler) {
    names()[slot] = {filler, value_at(slot)};
}

const char *hook_filler(const void *slot) {
    auto it = names().find(slot);
    // A slot written since, without HOOK, holds something else.
    if (it == names().end() || it->second.value != value_at(slot)) return nullptr;
    return it->second.filler;
}
