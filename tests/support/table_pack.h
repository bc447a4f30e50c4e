#pragma once

#include "tools/pack_writer.h"
#include "tools/table_writer.h"

#include <string>
#include <vector>

// A text table as a pack entry, with the CR LF line ends the parser counts.
inline pack_item table_pack_item(const std::string &name, const std::string &text) {
    std::string bytes = table_text(text);
    return pack_item{name, std::vector<uint8_t>(bytes.begin(), bytes.end())};
}
