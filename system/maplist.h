#pragma once

// The debug map list "map.txt", one map per line (option words in any case):
//   name [/FOLDER folder] [/STREAMLIST a.str b.str ...]
//   * name [options]     the start map; nothing after it is read
//   /--END--             the end of the list
// A carriage return or line feed ends a line; /STREAMLIST takes the rest of
// the line up to the next "/". Main thread only (the tokeniser is shared).

#include <cstdint>
#include <functional>
#include <string>

enum : uint32_t { MAP_LIST_MAX_TOKEN = 256 };

// One map of a map list.
struct MapListEntry {
    std::string name;
    std::string folder;   // the name when the line gives none
    std::string streams;  // empty when the line gives none
    bool start;           // marked "*": picked at once
};

// Parses a map list in place (terminators are written into the text) and
// hands each map to `add`; stops after a start map or at "/--END--".
void ParseMapList(char* text, const std::function<void(const MapListEntry&)>& add);

