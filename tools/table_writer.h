#pragma once

#include <string>

// Text tables are stored with CR LF line ends: the table reader counts lines
// by carriage returns, so LF-only text would put every error on line 1.
std::string table_text(const std::string &text);
bool table_write(const std::string &path, const std::string &text, std::string *error = nullptr);
