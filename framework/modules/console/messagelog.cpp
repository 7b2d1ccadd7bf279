// The console's message log: appending, dropping, drawing and copying out.
#include "framework/modules/console/messagelog.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "framework/toolkits/font/fontmanager.h"

namespace {

IAllocator* OrDefault(IAllocator* pAllocator) { return pAllocator != nullptr ? pAllocator : GetDefaultAllocator(); }

float CharWidth(FontManager* pFonts, char c, float scale) {
    return pFonts != nullptr ? pFonts->GetCharWidth(static_cast<unsigned char>(c)) * scale : 0.0f;
}

// The fonts show a tab as nothing: in the log it reaches the next stop, the
// stops standing every four spaces' width from the row's start, so that
// Lua's print keeps its values apart.
constexpr float kTabSpaces = 4.0f;

float TabStop(FontManager* pFonts, float scale) { return CharWidth(pFonts, ' ', scale) * kTabSpaces; }

// The width of a tab that follows `rowWidth` of the row.
float TabWidth(float rowWidth, float stop) { return stop > 0.0f ? stop - std::fmod(rowWidth, stop) : 0.0f; }

// A segment's text (terminated) at `at`, each tab moving on to its stop.
void DrawWithTabs(FontManager& fonts, QvV2d* at, float rowStart, float scale, char* pText) {
    const float stop = TabStop(&fonts, scale);
    for (;;) {
        char* tab = std::strchr(pText, '\t');
        if (tab == nullptr) {
            fonts.DrawText(at, scale, pText);
            return;
        }
        *tab = 0;
        fonts.DrawText(at, scale, pText);
        *tab = '\t';
        at->x += TabWidth(at->x - rowStart, stop);
        pText = tab + 1;
    }
}

}  // namespace

MessageLog::MessageLog(IAllocator* pAllocator, uint32_t bufferSize, int32_t maxSegments)
    : m_pAllocator(OrDefault(pAllocator)),
      m_segments(SegmentList::allocator_type(m_pAllocator)),
      m_maxSegments(maxSegments),
      m_pBuffer(nullptr),
      m_bufferSize(0),
      m_writeEnd(0),
      m_segmentCounter(0),
      m_scroll(0),
      m_rowCount(0) {
    m_pAllocator->AddRef();
    // Without room for a segment the log keeps nothing, as without a buffer.
    if (maxSegments > 0) m_segments.reserve(static_cast<size_t>(maxSegments));
    if (bufferSize != 0 && maxSegments > 0) m_pBuffer = static_cast<char*>(m_pAllocator->Alloc(bufferSize, nullptr));
    if (m_pBuffer != nullptr) {
        m_bufferSize = bufferSize;
        std::memset(m_pBuffer, 0, bufferSize);
    }
}

MessageLog::~MessageLog() {
    if (m_pBuffer != nullptr) m_pAllocator->Free(m_pBuffer, m_bufferSize);
    m_segments = SegmentList(SegmentList::allocator_type(m_pAllocator));
    m_pAllocator->Release();
}

uint32_t MessageLog::EndOfLastSegment() const {
    return m_segments.empty() ? 0 : m_segments.back().offset + m_segments.back().length;
}

void MessageLog::AppendSegment(float width, uint32_t colour) {
    LogSegment s{};
    s.offset = m_writeEnd;
    s.width = width;
    s.index = static_cast<int16_t>(m_segmentCounter++);
    s.colour = colour;
    m_segments.push_back(s);
}

void MessageLog::StartRow(uint32_t colour) {
    if (static_cast<int64_t>(m_segments.size()) >= m_maxSegments) DropFirstRow();
    m_segmentCounter = 0;
    AppendSegment(0.0f, colour);
    ++m_rowCount;
}

bool MessageLog::MakeRoom(uint32_t bytes) {
    for (;;) {
        if (uint64_t{EndOfLastSegment()} + bytes <= m_bufferSize) return true;
        // Only rows older than the one being written may go.
        size_t lastRow = m_segments.size() - 1;
        while (lastRow > 0 && m_segments[lastRow].index != 0) --lastRow;
        if (lastRow == 0) return false;
        DropFirstRow();
    }
}

void MessageLog::AddText(float scale, const char* pText, uint32_t count, uint32_t colour) {
    if (pText == nullptr || count == 0 || m_bufferSize == 0) return;
    if (count >= m_bufferSize) {
        pText += count - m_bufferSize;
        count = m_bufferSize;
    }
    if (!m_segments.empty()) {
        m_writeEnd = EndOfLastSegment();
        while (uint64_t{m_writeEnd} + count > m_bufferSize && DropFirstRow()) {
        }
    }
    if (static_cast<int64_t>(m_segments.size()) >= m_maxSegments) DropFirstRow();
    if (m_segments.empty()) {
        m_writeEnd = 0;
        StartRow(colour);
    } else if (m_segments.back().colour != colour) {
        m_writeEnd = EndOfLastSegment();
        AppendSegment(m_segments.back().width, colour);
    } else if (m_segments.back().length > 0) {
        --m_segments.back().length;  // the new text continues over the terminator
    }

    // The wraps' terminators are not in `count`: room for every byte is
    // made as it is stored, and a character always leaves room for the
    // terminator that may follow it. When the row being written alone
    // fills the buffer, the text is cut there.
    FontManager* pFonts = FontManager::GetSingletonPtr();
    auto store = [this](char c) {
        if (!MakeRoom(c != 0 ? 2 : 1)) return false;
        LogSegment& s = m_segments.back();
        m_pBuffer[s.offset + s.length++] = c;
        return true;
    };
    bool terminated = false;
    for (uint32_t i = 0; i < count && !terminated;) {
        const char c = pText[i];
        const LogSegment& last = m_segments.back();
        const float w = c == '\t' ? TabWidth(last.width, TabStop(pFonts, scale)) : CharWidth(pFonts, c, scale);
        const bool rowEmpty = last.index == 0 && last.length == 0;
        // The terminator takes no room; a character wider than a row takes an
        // empty row alone, and the next one starts a row after it.
        if (c == 0 || last.width + w <= kLineWidth || rowEmpty) {
            if (!store(c)) break;
            LogSegment& s = m_segments.back();
            s.width += w;
            if (c == 0) {
                terminated = true;
            } else if (c == '\n') {
                s.endsLine = 1;
                m_writeEnd = s.offset + s.length;
                StartRow(colour);
            }
            ++i;
        } else {
            if (!store(0)) break;
            m_writeEnd = EndOfLastSegment();
            StartRow(colour);
        }
    }
    if (!terminated) {
        const LogSegment& s = m_segments.back();
        if ((s.length == 0 || m_pBuffer[s.offset + s.length - 1] != 0) && !store(0)) {
            // Not reached (every character left room for this byte); the last one gives way.
            const LogSegment& t = m_segments.back();
            if (t.length != 0) m_pBuffer[t.offset + t.length - 1] = 0;
        }
    }
    m_writeEnd = EndOfLastSegment();
}

bool MessageLog::DropFirstRow() {
    if (m_segments.empty()) return false;
    // The whole row goes in one move: only the text in use moves, and the
    // remaining segments shift once.
    size_t count = 0;
    uint32_t length = 0;
    do {
        const LogSegment& s = m_segments[count++];
        if (s.index == 0) --m_rowCount;
        length += s.length;
    } while (count < m_segments.size() && m_segments[count].index != 0);
    const uint32_t used = std::max(EndOfLastSegment(), m_writeEnd);
    m_segments.erase(m_segments.begin(), m_segments.begin() + static_cast<std::ptrdiff_t>(count));
    m_writeEnd = m_writeEnd >= length ? m_writeEnd - length : 0;
    if (length != 0 && used > length) std::memmove(m_pBuffer, m_pBuffer + length, used - length);
    for (LogSegment& s : m_segments) s.offset -= length;
    return true;
}

void MessageLog::Clear() {
    while (DropFirstRow()) {
    }
}

void MessageLog::Draw(QvV2d* pPosition, float scale) {
    if (pPosition == nullptr) return;
    FontManager* pFonts = FontManager::GetSingletonPtr();
    const float lineHeight = pFonts != nullptr ? pFonts->GetFontHeight() * scale : 0.0f;
    pPosition->y += 2.0f * lineHeight;
    // Without a measurable font no row has a place on screen.
    if (!(lineHeight > 0.0f)) return;
    const float x0 = pPosition->x;
    float y = pPosition->y;
    const float rows = (1.0f - y) / lineHeight;
    const int32_t visible = rows <= 0.0f ? 0 : rows >= 2147483647.0f ? 2147483647 : static_cast<int32_t>(rows);
    if (m_rowCount > visible) {
        if (static_cast<int64_t>(visible) + m_scroll > m_rowCount) m_scroll = m_rowCount - visible;
    } else {
        m_scroll = 0;
    }
    int32_t skip = m_scroll;

    size_t end = m_segments.size();  // one past the row being drawn
    while (end > 0 && y <= 1.0f) {
        size_t start = end - 1;
        while (start > 0 && m_segments[start].index != 0) --start;
        uint32_t drawn = 0;
        QvV2d at = {x0, y};
        for (size_t k = start; k < end; ++k) {
            LogSegment& s = m_segments[k];
            if (s.length == 0 || m_pBuffer[s.offset] == 0) continue;
            if (skip > 0) {
                --skip;
                break;
            }
            pFonts->SetColour(s.colour);
            char* pText = m_pBuffer + s.offset;
            // A segment that ends in a line feed is cut after it for the call
            // (the byte after it always lies in the buffer).
            const uint32_t after = s.offset + s.length;
            if (pText[s.length - 1] != 0 && after < m_bufferSize) {
                const char kept = m_pBuffer[after];
                m_pBuffer[after] = 0;
                DrawWithTabs(*pFonts, &at, x0, scale, pText);
                m_pBuffer[after] = kept;
            } else {
                DrawWithTabs(*pFonts, &at, x0, scale, pText);
            }
            drawn += s.length;
        }
        if (drawn > 0) y += lineHeight;
        end = start;
    }
}

uint32_t MessageLog::CopyText(char* pDestination, uint32_t size) const {
    if (pDestination == nullptr) return 0;
    if (size < 3) {
        if (size > 0) pDestination[0] = 0;
        return 0;
    }
    uint32_t pos = 0;
    size_t k = 0;
    while (k < m_segments.size() && pos < size - 1) {
        bool full = false;
        do {
            const LogSegment& s = m_segments[k];
            if (!full && s.length != 0 && m_pBuffer[s.offset] != 0) {
                if (uint64_t{pos} + s.length - 1 >= size - 3) {
                    full = true;  // the rest of the row is left out
                } else {
                    std::memcpy(pDestination + pos, m_pBuffer + s.offset, s.length - 1);
                    pos += s.length - 1;
                    if (s.endsLine != 0) {
                        pDestination[pos++] = '\r';
                        pDestination[pos++] = '\n';
                    }
                }
            }
            ++k;
        } while (k < m_segments.size() && m_segments[k].index != 0);
    }
    pDestination[pos] = 0;
    return pos;
}
