#pragma once

#include <string>

// Text tables are stored with CR LF line ends, as the game's own tables are;
// the table reader takes LF alone as well.
std::string table_text(const std::string &text);
bool table_write(const std::string &path, const std::string &text, std::string *error = nullptr);
