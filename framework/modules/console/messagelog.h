#pragma once

// The console's message log: coloured output text kept in one buffer as
// runs of one colour (segments) grouped into screen rows, wrapped at the
// log's line width, scrolled, drawn newest row first and copied out as
// plain text. Measuring and drawing go through the font manager singleton;
// without one nothing is measured (every character has width 0) and
// nothing is drawn.
//
// Nothing is reported: text longer than the buffer keeps its tail, and a
// row that no longer fits is dropped, oldest first. No call writes outside
// the buffer. Main thread only.

#include <cstdint>
#include <vector>

#include "common/allocator.h"
#include "common/stdallocator.h"
#include "vandre/src/qvvector.h"

// One run of text of one colour inside one row. Its last byte is a zero
// terminator or a line feed.
struct LogSegment {
    uint32_t offset;  // of its text from the start of the buffer
    uint32_t length;  // bytes, the last byte included
    float width;      // of the row from its start to this segment's end
    int16_t index;    // in its row; 0 starts a row
    int16_t endsLine; // 1 when the last byte is a line feed
    uint32_t colour;  // font manager palette index
};

class MessageLog {
public:
    // The text a row may hold before it wraps, in screen units.
    static constexpr float kLineWidth = 0.877f;

    using SegmentList = std::vector<LogSegment, StlIAllocatorAdapter<LogSegment>>;

    // A zero-filled buffer of `bufferSize` bytes and room for `maxSegments`
    // segments, from the allocator (which is referenced while the log
    // lives). A buffer that cannot be allocated, a size of 0 or no segments
    // leave the log with size 0: it then keeps nothing.
    MessageLog(IAllocator* pAllocator, uint32_t bufferSize, int32_t maxSegments);
    ~MessageLog();
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    // Appends `count` bytes of text (its zero terminator included) in the
    // palette colour, measured at `scale`. A line feed ends a row; a
    // character that would take the row past the line width starts the
    // next one; a character wider than the line width takes a row alone.
    void AddText(float scale, const char* pText, uint32_t count, uint32_t colour);
    // Draws the rows that fit below y = 1.0, newest first, two line heights
    // below the position, skipping `scroll` rows (clamped to the rows that
    // do not fit, or reset to 0 when all fit). Adds two line heights to the
    // position's y.
    void Draw(QvV2d* pPosition, float scale);
    // The log as text with CR LF line ends, wrapped rows joined; a zero
    // after it. Answers the bytes written, the zero not counted; 0 for a
    // null destination or a size below 3. Never writes `size` bytes or more.
    uint32_t CopyText(char* pDestination, uint32_t size) const;
    uint32_t GetBufferSize() const { return m_bufferSize; }
    // Removes the oldest row; false when the log was empty.
    bool DropFirstRow();
    void Clear();
    // Called after every key the console takes; nothing to do.
    void OnKey() {}

    // The rows the view is scrolled back; the edit line's Page Up and Page
    // Down change it.
    int32_t& Scroll() { return m_scroll; }
    int32_t GetRowCount() const { return m_rowCount; }
    const SegmentList& GetSegments() const { return m_segments; }
    const char* GetBuffer() const { return m_pBuffer; }

private:
    // Starts a row at the write end: drops the oldest row first when the
    // list is full.
    void StartRow(uint32_t colour);
    void AppendSegment(float width, uint32_t colour);
    // Makes `bytes` bytes of room after the last segment by dropping rows
    // older than the last one; false when even that is not enough.
    bool MakeRoom(uint32_t bytes);
    uint32_t EndOfLastSegment() const;

    IAllocator* m_pAllocator;
    SegmentList m_segments;  // oldest first, back to back in the buffer
    int32_t m_maxSegments;
    char* m_pBuffer;
    uint32_t m_bufferSize;
    uint32_t m_writeEnd;  // offset where the next row's text goes
    int32_t m_segmentCounter;
    int32_t m_scroll;
    int32_t m_rowCount;
};
