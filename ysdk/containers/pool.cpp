/*
 * Prints each free a pool refuses and adds it to one total shared by pools of every type and size.
 */
#include "ysdk/containers/pool.h"

#include <atomic>
#include <cstdio>

// In a sanitizer build the report names the caller's stack.
#if defined(__SANITIZE_ADDRESS__)
#define POOL_STACK_TRACE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POOL_STACK_TRACE 1
#endif
#endif
#ifdef POOL_STACK_TRACE
#include <sanitizer/common_interface_defs.h>
#endif

namespace {
// Atomic so that refusals on different threads are not lost from the total.
std::atomic<int32_t> bad_frees{0};
} // namespace

void pool_report_bad_free(const char *pool_name, const void *record, int32_t index,
                          const char *why) {
    bad_frees++;
    // A pointer outside the pool's records comes with index -1.
    std::fprintf(stderr, "pool \"%s\": record %d (%p) %s; the free is refused\n",
                 pool_name ? pool_name : "?", (int)index, record, why);
#ifdef POOL_STACK_TRACE
    __sanitizer_print_stack_trace();
#endif
}

int32_t pool_bad_free_count() {
    return bad_frees.load();
}
