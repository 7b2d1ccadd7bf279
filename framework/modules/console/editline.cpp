// The console's command line: keys, history and wrapped drawing.
#include "framework/modules/console/editline.h"

#include <cstring>

#include "framework/modules/console/messagelog.h"
#include "framework/toolkits/font/fontmanager.h"

namespace {

// Edits a line of text in place at the tail of a buffer whose front holds the earlier lines, and
// draws it wrapped. Outside browsing, the line's offset plus the free count equals the buffer
// size, and lengths include the terminator. Browsing only points the offset and length at a
// history entry, while the free count still belongs to the typed line, so editing keys end
// browsing before they touch the text. Room is made by dropping the oldest entry, which shifts
// everything behind it and changes the line's offset. After Enter the caller reads the line and
// then commits it.
IAllocator* OrDefault(IAllocator* pAllocator) { return pAllocator != nullptr ? pAllocator : GetDefaultAllocator(); }

constexpr int16_t kNoKey = -1;

}  // namespace

EditLine::EditLine(IAllocator* pAllocator, int32_t bufferSize, int32_t maxHistory)
    : m_pAllocator(OrDefault(pAllocator)),
      m_pBuffer(nullptr),
      m_bufferSize(0),
      m_lineOffset(0),
      m_cursor(0),
      m_length(1),
      m_free(0),
      m_insertMode(1),
      m_browsing(0),
      m_browseIndex(0),
      m_savedOffset(0),
      m_savedLength(0),
      m_history(History::allocator_type(m_pAllocator)),
      m_maxHistory(maxHistory > 0 ? maxHistory : 0),
      m_keySeen(0) {
    m_pAllocator->AddRef();
    // Commit never holds more entries than this, so filing a line does not allocate.
    if (m_maxHistory > 0) m_history.reserve(static_cast<size_t>(m_maxHistory));
    if (bufferSize > 0) m_pBuffer = static_cast<char*>(m_pAllocator->Alloc(static_cast<uint32_t>(bufferSize), nullptr));
    if (m_pBuffer != nullptr) {
        m_bufferSize = m_free = bufferSize;
        std::memset(m_pBuffer, 0, static_cast<size_t>(bufferSize));
    } else {
        // A line without a buffer: GetLine still answers an empty text.
        static char s_empty[1] = {0};
        // The size stays 0, and that marks this state: HandleKey and Commit return early, and the
        // destructor does not free the shared byte.
        m_pBuffer = s_empty;
        m_free = 0;
    }
}

EditLine::~EditLine() {
    if (m_bufferSize > 0) m_pAllocator->Free(m_pBuffer, static_cast<uint32_t>(m_bufferSize));
    // The history's storage comes from the same allocator, so it is replaced by an empty one
    // before the reference is released.
    m_history = History(History::allocator_type(m_pAllocator));
    m_pAllocator->Release();
}

const char* EditLine::GetEntryText(uint32_t index) const {
    return index < m_history.size() ? m_pBuffer + m_history[index].offset : nullptr;
}

// Copies no text. It needs m_browsing set and a valid index, and the typed line's place saved
// beforehand, since it overwrites the offset and length.
void EditLine::ShowEntry() {
    const HistoryEntry& entry = m_history[static_cast<size_t>(m_browseIndex)];
    m_lineOffset = entry.offset;
    m_length = static_cast<int32_t>(entry.length);
    m_cursor = m_length - 1;
}

void EditLine::EndBrowse() {
    if (m_browsing != 1) return;
    // Taken by value, since dropping entries changes the list. Example: a buffer of 16 holds
    // "help" (5) and "print 1" (8), leaving 3 bytes at offset 13. Taking over "print 1" needs 8,
    // so "help" is dropped, the line moves to offset 8 with 8 bytes free, and the copy fits.
    const HistoryEntry entry = m_history[static_cast<size_t>(m_browseIndex)];
    m_lineOffset = m_savedOffset;
    m_length = m_savedLength;
    m_cursor = m_length - 1;
    m_browsing = 0;
    m_browseIndex = 0;
    // The entry may move or go while room is made, so its text is copied
    // first; without a block for the copy the typed line stays.
    char* pCopy = static_cast<char*>(m_pAllocator->Alloc(entry.length, nullptr));
    if (pCopy == nullptr) return;
    std::memcpy(pCopy, m_pBuffer + entry.offset, entry.length);
    while (m_free < static_cast<int32_t>(entry.length) && !m_history.empty()) DropOldestEntry();
    if (m_free >= static_cast<int32_t>(entry.length)) {
        std::memcpy(m_pBuffer + m_lineOffset, pCopy, entry.length);
        m_length = static_cast<int32_t>(entry.length);
        m_cursor = m_length - 1;
    }
    m_pAllocator->Free(pCopy, entry.length);
}

void EditLine::DropOldestEntry() {
    if (m_history.empty()) return;
    const uint32_t length = m_history.front().length;
    m_history.erase(m_history.begin());
    for (HistoryEntry& entry : m_history) entry.offset -= length;
    // The oldest entry starts at offset 0, so one move closes the gap for the remaining entries
    // and the typed line alike.
    std::memmove(m_pBuffer, m_pBuffer + length, static_cast<size_t>(m_bufferSize) - length);
    // If the dropped entry is the one being shown, its offset is 0 and this wraps around; the
    // saved offset replaces it below.
    m_lineOffset -= length;
    m_free += static_cast<int32_t>(length);
    if (m_browsing == 1) {
        // The shown entry and the saved line moved with the rest; when the
        // shown entry was the one dropped, the typed line comes back.
        m_savedOffset -= length;
        if (m_browseIndex == 0) {
            m_browsing = 0;
            m_lineOffset = m_savedOffset;
            m_length = m_savedLength;
            m_cursor = m_length - 1;
        } else {
            --m_browseIndex;
        }
    }
}

void EditLine::Commit() {
    if (m_maxHistory == 0 || m_bufferSize == 0) return;
    EndBrowse();
    // With a maximum of 4, a history of 3 drops one and is back at 3 after the push. A maximum of
    // 1 still keeps one entry.
    if (static_cast<int32_t>(m_history.size()) >= m_maxHistory - 1) DropOldestEntry();
    // The line always fits where it is (its length never passes `free`), so
    // it is filed in place. A line that filled the rest of the buffer leaves
    // the new one at the buffer's end with no room; the next character makes
    // room by dropping entries, and nothing writes there before that.
    m_history.push_back({m_lineOffset, static_cast<uint32_t>(m_length)});
    // In an empty buffer of 64, filing "help" records offset 0 and length 5, and the new line
    // starts at 5 with 59 bytes free.
    m_lineOffset += static_cast<uint32_t>(m_length);
    m_free -= m_length;
    m_length = 1;
    m_cursor = 0;
    // Dropping entries leaves old bytes behind the moved text, so the rest is cleared to give the
    // new line its terminator.
    std::memset(m_pBuffer + m_lineOffset, 0, static_cast<size_t>(m_free));
}

// The caller makes sure the cursor is before the end. In "set fps 60" from 0, the first loop stops
// at the space at 3 and the second goes on to the "f" at 4; from 8 the cursor runs to the end at
// 10.
void EditLine::MoveWordRight() {
    const char* line = m_pBuffer + m_lineOffset;
    const int32_t end = m_length - 1;
    do ++m_cursor;
    while (m_cursor < end && line[m_cursor] != ' ');
    while (m_cursor < end) {
        ++m_cursor;
        if (line[m_cursor] != ' ') break;
    }
}

// Needs a cursor of at least 1. In "set fps 60" from 8, the first loop passes the space and stops
// at 6, the second stops at the space at 3, and the last step returns to the "f" at 4.
void EditLine::MoveWordLeft() {
    const char* line = m_pBuffer + m_lineOffset;
    do --m_cursor;
    while (m_cursor > 0 && line[m_cursor] == ' ');
    // The next loop steps before it tests, so from 0 it would leave the line.
    if (m_cursor == 0) return;
    do --m_cursor;
    while (m_cursor > 0 && line[m_cursor] != ' ');
    if (line[m_cursor] == ' ') ++m_cursor;
}

void EditLine::InsertCharacter(char c) {
    EndBrowse();
    while (m_length > m_free && !m_history.empty()) DropOldestEntry();
    // A line exactly as long as its room has no byte for one more character, so another entry
    // goes. The line's address is taken only afterwards, because each drop moves it.
    if (m_length == m_free && m_free >= 1 && !m_history.empty()) DropOldestEntry();
    if (m_length > m_free) return;
    char* line = m_pBuffer + m_lineOffset;
    if (m_cursor == m_length - 1) {
        if (m_length >= m_free) return;  // full
        line[m_cursor] = c;
        line[m_cursor + 1] = 0;
        ++m_cursor;
        ++m_length;
    } else if (m_insertMode != 1) {
        line[m_cursor++] = c;
    } else {
        // The terminator is not moved; it is written again below. Inserting "c" at 2 in "abd"
        // moves "d" to 3 and ends the line at 4. With only 4 bytes of room the terminator lands on
        // the "d" instead, leaving "abc".
        std::memmove(line + m_cursor + 1, line + m_cursor, static_cast<size_t>(m_length - 1 - m_cursor));
        line[m_cursor] = c;
        if (m_length < m_free) ++m_length;  // a full line loses its last character
        line[m_length - 1] = 0;
        // The cursor follows the character typed, as long as it stays in the line.
        if (m_cursor + 1 < m_length) ++m_cursor;
    }
}

bool EditLine::HandleKey(KeyBinding key, int32_t* pScroll, uint8_t* pEmptyEscape) {
    m_keySeen = 1;
    if (m_bufferSize == 0) return false;
    const bool control = (key.m_modifiers & KEYMOD_CTRL) != 0;
    const int16_t code = static_cast<int16_t>(key.m_key);
    switch (code) {
        case kNoKey:
        case 0:
            m_keySeen = 0;
            return false;
        case KEY_RIGHT:
            EndBrowse();
            // Taking over a history entry puts the cursor at its end, so Right pressed while
            // browsing has nowhere to go, while Left steps back from there.
            if (m_cursor < m_length - 1) {
                if (control)
                    MoveWordRight();
                else
                    ++m_cursor;
            }
            return false;
        case KEY_LEFT:
            EndBrowse();
            if (m_cursor >= 1) {
                if (control)
                    MoveWordLeft();
                else
                    --m_cursor;
            }
            return false;
        case KEY_DOWN:
            if (m_browsing == 1) {
                // Down stops at the newest entry and does not return to the typed line; Escape is
                // the key that leaves browsing without copying the entry.
                if (m_browseIndex + 1 < static_cast<int32_t>(m_history.size())) ++m_browseIndex;
                ShowEntry();
            }
            return false;
        case KEY_UP:
            if (m_browsing == 1) {
                if (m_browseIndex > 0) --m_browseIndex;
            } else if (!m_history.empty()) {
                m_browsing = 1;
                m_browseIndex = static_cast<int32_t>(m_history.size()) - 1;
                m_savedOffset = m_lineOffset;
                m_savedLength = m_length;
            }
            if (m_browsing == 1) ShowEntry();
            return false;
        case KEY_INSERT:
            EndBrowse();
            m_insertMode = m_insertMode != 1 ? 1 : 0;
            return false;
        case KEY_HOME:
            EndBrowse();
            m_cursor = 0;
            return false;
        case KEY_PAGEUP:
            // No upper limit is applied here; the log limits the scroll when it draws.
            if (pScroll != nullptr) ++*pScroll;
            return false;
        case KEY_BACKSPACE:
            EndBrowse();
            if (m_cursor >= 1) {
                char* line = m_pBuffer + m_lineOffset;
                // The count includes the terminator, so the shortened line stays terminated.
                std::memmove(line + m_cursor - 1, line + m_cursor, static_cast<size_t>(m_length - m_cursor));
                --m_cursor;
                --m_length;
            }
            return false;
        case KEY_DELETE:
            EndBrowse();
            if (m_cursor < m_length - 1) {
                char* line = m_pBuffer + m_lineOffset;
                std::memmove(line + m_cursor, line + m_cursor + 1, static_cast<size_t>(m_length - m_cursor - 1));
                --m_length;
            }
            return false;
        case KEY_END:
            EndBrowse();
            m_cursor = m_length - 1;
            return false;
        case KEY_PAGEDOWN:
            if (pScroll != nullptr && *pScroll > 0) --*pScroll;
            return false;
        case KEY_ENTER:
            // Makes a history entry shown at this moment the current line, so that the caller
            // reads and files that text.
            EndBrowse();
            return true;
        case KEY_ESCAPE:
            // The typed line is restored only to be emptied. If it was empty before browsing
            // began, this Escape counts as one on an empty line.
            if (m_browsing == 1) {
                m_browsing = 0;
                m_browseIndex = 0;
                m_lineOffset = m_savedOffset;
                m_length = m_savedLength;
            }
            // A line that sits at the buffer's end (the one before it filled
            // the rest) has no byte to clear.
            if (m_free > 0) m_pBuffer[m_lineOffset] = 0;
            m_cursor = 0;
            if (m_length == 1 && pEmptyEscape != nullptr) *pEmptyEscape = 1;
            m_length = 1;
            return false;
        default:
            break;
    }
    if (code >= KEY_TAB && code <= 28) return false;  // Tab, the function keys, Print, 27 and 28
    InsertCharacter(static_cast<char>(key.m_key & 0xFF));
    return false;
}

// The first pass counts rows and the second draws them, so both must wrap by the same rule. If 40
// characters fit a row, 100 make three rows: y is raised by one line height and the rows stand at
// the old y plus one, plus zero and minus one line height. From two rows on, the last therefore
// keeps its place.
void EditLine::Draw(QvV2d* pPosition, QvV2d* pCursor, float scale) {
    if (pPosition == nullptr) return;
    FontManager* pFonts = FontManager::GetSingletonPtr();
    const float lineHeight = pFonts != nullptr ? pFonts->GetFontHeight() * scale : 0.0f;
    char* line = m_pBuffer + m_lineOffset;
    const int32_t length = m_length;
    // A line at the buffer's end (the one before it filled the rest) has no bytes.
    const bool inBuffer = m_lineOffset < static_cast<uint32_t>(m_bufferSize);
    auto width = [&](int32_t i) {
        if (!inBuffer || i >= length || pFonts == nullptr) return 0.0f;
        return pFonts->GetCharWidth(static_cast<unsigned char>(line[i])) * scale;
    };
    const float wrap = MessageLog::kLineWidth;

    int32_t rows = 0;
    float w = 0.0f;
    for (int32_t i = 0; i <= length; ++i) {
        const float wi = width(i);
        const float n = w + wi;
        if (n > wrap || i == length) {
            ++rows;
            w = wi;
        } else {
            w = n;
        }
    }
    if (rows > 2) pPosition->y += static_cast<float>(rows - 2) * lineHeight;
    if (pCursor != nullptr) *pCursor = *pPosition;
    if (!inBuffer) return;

    w = 0.0f;
    int32_t row = 0;
    int32_t start = 0;
    float y = pPosition->y;
    for (int32_t i = 0; i <= length; ++i) {
        // Set before the wrap test, so a cursor on the first character of a new row is shown at
        // the end of the row before.
        if (i == m_cursor && pCursor != nullptr)
            *pCursor = {pPosition->x + w, pPosition->y - static_cast<float>(row) * lineHeight};
        const float wi = width(i);
        const float n = w + wi;
        if (n > wrap || i == length) {
            // A long line can push its first rows past the edge at 1.0; those are skipped but
            // still counted, which keeps later rows and the cursor in place.
            if (y - lineHeight < 1.0f && pFonts != nullptr) {
                QvV2d at = {pPosition->x, y};
                // The row is cut at i for the call; the last row ends with the
                // line's own terminator.
                if (i < length) {
                    const char kept = line[i];
                    line[i] = 0;
                    pFonts->DrawText(&at, scale, line + start);
                    line[i] = kept;
                } else {
                    pFonts->DrawText(&at, scale, line + start);
                }
            }
            start = i;
            y -= lineHeight;
            ++row;
            w = wi;
        } else {
            w = n;
        }
    }
}
