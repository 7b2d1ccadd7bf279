#include "framework/toolkits/debugtools/debugdraw.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

struct DebugFrame {
    std::vector<DebugDrawRecord> records;
    uint32_t lineCount = 0;
    char text[DEBUG_SCREEN_TEXT_SIZE + 1] = {};
    uint32_t textLength = 0;
};

DebugFrame& Frame() {
    static DebugFrame frame;
    return frame;
}

void AddLine(DebugDrawShape shape, const QvV3d* from, const QvV3d* to, uint8_t red, uint8_t green, uint8_t blue) {
    DebugFrame& frame = Frame();
    if (from == nullptr || to == nullptr || frame.lineCount >= DEBUG_DRAW_MAX_LINES) return;
    ++frame.lineCount;
    DebugDrawRecord record{};
    record.shape = shape;
    record.from = *from;
    record.to = *to;
    record.red = red;
    record.green = green;
    record.blue = blue;
    frame.records.push_back(record);
}

}  // namespace

void DebugDrawLine(const QvV3d* from, const QvV3d* to, uint8_t red, uint8_t green, uint8_t blue) {
    AddLine(DebugDrawShape::Line, from, to, red, green, blue);
}

void DebugDrawArrow(const QvV3d* start, const QvV3d* end, uint8_t red, uint8_t green, uint8_t blue) {
    AddLine(DebugDrawShape::Arrow, start, end, red, green, blue);
}

void DebugDrawSphere(const QvMatrix* matrix, uint8_t red, uint8_t green, uint8_t blue) {
    if (matrix == nullptr) return;
    DebugDrawRecord record{};
    record.shape = DebugDrawShape::Sphere;
    record.matrix = *matrix;
    record.red = red;
    record.green = green;
    record.blue = blue;
    Frame().records.push_back(record);
}

void DebugScreenPrintf(const char* format, ...) {
    if (format == nullptr) return;
    char line[DEBUG_SCREEN_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    DebugFrame& frame = Frame();
    if (n < 0 || static_cast<uint32_t>(n) >= sizeof line ||
        frame.textLength + static_cast<uint32_t>(n) >= DEBUG_SCREEN_TEXT_SIZE) {
        return;
    }
    std::memcpy(frame.text + frame.textLength, line, static_cast<size_t>(n) + 1);
    frame.textLength += static_cast<uint32_t>(n);
}

const std::vector<DebugDrawRecord>& GetDebugDrawRecords() { return Frame().records; }
const char* GetDebugScreenText() { return Frame().text; }

void ClearDebugDraw() {
    DebugFrame& frame = Frame();
    frame.records.clear();
    frame.lineCount = 0;
    frame.text[0] = '\0';
    frame.textLength = 0;
}
