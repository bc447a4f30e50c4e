#include "ysdk/os/error.h"

#include "platform/os/plat_msgbox.h"

#include <cstdio>
#include <cstdlib>

void error_fatal(const char *source_file, int line, const char *text)
{
    char buf[4096];
    std::snprintf(buf, sizeof buf,
                  "Error: %s\nFile: %s - Line: %d\n\n"
                  "A critical error has occurred and the program cannot continue.\n"
                  "Press OK to exit the program\n",
                  text, source_file, line);
    plat_message_box("Error!", buf);
    std::exit(1);
}
