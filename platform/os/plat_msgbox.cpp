#include "platform/os/plat_msgbox.h"

#include <cstdio>

void plat_message_box(const char *title, const char *text)
{
    std::fprintf(stderr, "%s\n%s", title, text);
    std::fflush(stderr);
}
