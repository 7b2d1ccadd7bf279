// The map list's lines: "name /FOLDER folder /STREAMLIST a.str ...".
#include "system/maplist.h"

#include <cstring>

#include "common/tokeniser.h"

namespace {

constexpr const char* kStartMark = "*";
constexpr const char* kOptionDelimiters = "()<>{};,";

bool IsLineEnd(char c) { return c == '\0' || c == '\r' || c == '\n'; }

// The next line of the block, cut off with a terminator; null at the end.
char* NextLine(char** pAt) {
    // Reads from *pAt and moves it on only when a line is found, so once null is returned, further
    // calls return null too. Skipping a whole run of line ends drops blank lines and makes "\r\n"
    // count as one break.
    char* at = *pAt;
    while (*at == '\r' || *at == '\n') ++at;
    if (*at == '\0') return nullptr;
    char* line = at;
    while (!IsLineEnd(*at)) ++at;
    // At the end of the text the position stays on the final terminator; stepping past it would
    // make the next call read beyond the block.
    if (*at != '\0') *at++ = '\0';
    *pAt = at;
    return line;
}

std::string TrimEnd(const char* begin, const char* end) {
    while (end > begin && IsWhiteChar(end[-1])) --end;
    return std::string(begin, end);
}

}  // namespace

void ParseMapList(char* text, const std::function<void(const MapListEntry&)>& add) {
    char token[MAP_LIST_MAX_TOKEN];
    constexpr uint32_t kMax = MAP_LIST_MAX_TOKEN;
    char* at = text;
    while (char* line = NextLine(&at)) {
        const char* pos = line;
        if (!Tokeniser::GetTokenOnLineDelims(token, &pos, kStartMark, kMax)) continue;
        if (CompareNoCase(token, "/--END--") == 0) return;
        MapListEntry entry{{}, {}, {}, false};
        if (std::strcmp(token, kStartMark) == 0) {
            // A "*" with no name after it is skipped like a blank line, and the search for a start
            // map goes on.
            if (!Tokeniser::GetTokenOnLineDelims(token, &pos, kStartMark, kMax)) continue;
            entry.start = true;
        }
        entry.name = token;
        entry.folder = entry.name;
        while (Tokeniser::GetTokenOnLineDelims(token, &pos, kOptionDelimiters, kMax)) {
            if (CompareNoCase(token, "/FOLDER") == 0) {
                if (Tokeniser::GetTokenOnLineDelims(token, &pos, kOptionDelimiters, kMax))
                    entry.folder = token;
            } else if (CompareNoCase(token, "/STREAMLIST") == 0) {
                // The rest of the line up to the next option.
                const char* begin = *pos != '\0' ? pos + 1 : pos;
                const char* end = std::strchr(begin, '/');
                if (end == nullptr) end = begin + std::strlen(begin);
                entry.streams = TrimEnd(begin, end);
                // Parsing resumes at the "/" itself, so the next option word is read whole. "tube
                // /STREAMLIST a.str b.str /FOLDER mp" gives streams "a.str b.str", trimmed of the
                // blank before the slash, and then folder "mp".
                pos = end;
            }
        }
        add(entry);
        if (entry.start) return;
    }
}

