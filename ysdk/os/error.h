#pragma once

// The single exit for every error the program detects itself.
[[noreturn]] void error_fatal(const char *source_file, int line, const char *text);

#define ERROR_FATAL(text) error_fatal(__FILE__, __LINE__, (text))
