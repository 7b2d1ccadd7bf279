#pragma once

// The console's command line: the line being typed and the history of
// entered lines, back to back in one buffer (history first, oldest first,
// then the current line). Keys of the debug keyboard edit it; Up and Down
// show history entries in place, and the first editing key copies the one
// shown into the current line. Older entries make way when the line needs
// room. Drawing wraps the line at the log's line width through the font
// manager singleton (nothing is measured or drawn without one).
//
// Nothing is reported; keys the line cannot take (a full line, the cursor
// at an end) are ignored, and no call writes outside the buffer. Main
// thread only.

#include <cstdint>
#include <vector>

#include "common/allocator.h"
#include "common/stdallocator.h"
#include "framework/modules/console/keybinding.h"
#include "vandre/src/qvvector.h"

class EditLine {
public:
    struct HistoryEntry {
        uint32_t offset;  // from the start of the buffer
        uint32_t length;  // the terminator included
    };
    using History = std::vector<HistoryEntry, StlIAllocatorAdapter<HistoryEntry>>;

    // A zero-filled buffer of `bufferSize` bytes and room for `maxHistory`
    // entries (0 keeps none), from the allocator, referenced while the line
    // lives. A buffer that cannot be had leaves a line that takes no key.
    EditLine(IAllocator* pAllocator, int32_t bufferSize, int32_t maxHistory);
    ~EditLine();
    EditLine(const EditLine&) = delete;
    EditLine& operator=(const EditLine&) = delete;

    // Applies one key; true only for Enter, after which the console reads
    // the line and calls Commit. Page Up and Page Down step `*pScroll` (the
    // log's). Escape empties the line; on a line already empty it also sets
    // `*pEmptyEscape` to 1.
    bool HandleKey(KeyBinding key, int32_t* pScroll, uint8_t* pEmptyEscape);
    // Files the current line as the newest entry (keeping at most
    // maxHistory - 1 entries) and starts an empty line; nothing with
    // maxHistory 0.
    void Commit();
    // Removes the oldest entry and its text.
    void DropOldestEntry();
    // Makes the entry being shown the current line.
    void EndBrowse();
    // Draws the line wrapped, ending at the position's row (earlier rows of
    // a line of more than two rows move the position down), and answers
    // where the cursor stands.
    void Draw(QvV2d* pPosition, QvV2d* pCursor, float scale);

    // The current line (zero-terminated) and its parts.
    const char* GetLine() const { return m_pBuffer + m_lineOffset; }
    int32_t GetLength() const { return m_length; }  // terminator included
    int32_t GetCursor() const { return m_cursor; }
    int32_t GetFree() const { return m_free; }
    bool IsBrowsing() const { return m_browsing != 0; }
    bool IsInsertMode() const { return m_insertMode == 1; }
    bool KeySeen() const { return m_keySeen != 0; }
    const History& GetHistory() const { return m_history; }
    // The text of history entry `index`, oldest first; null past the end.
    const char* GetEntryText(uint32_t index) const;

private:
    void ShowEntry();
    void InsertCharacter(char c);
    void MoveWordRight();
    void MoveWordLeft();

    IAllocator* m_pAllocator;
    char* m_pBuffer;
    int32_t m_bufferSize;
    uint32_t m_lineOffset;  // of the current line
    int32_t m_cursor;
    int32_t m_length;
    int32_t m_free;  // bytes from the line to the buffer's end
    uint32_t m_insertMode;
    uint8_t m_browsing;
    int32_t m_browseIndex;
    uint32_t m_savedOffset;
    int32_t m_savedLength;
    History m_history;
    int32_t m_maxHistory;
    uint8_t m_keySeen;
};
