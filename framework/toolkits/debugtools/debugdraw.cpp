#include "framework/toolkits/debugtools/debugdraw.h"

namespace {

struct DebugFrame {
    std::vector<DebugDrawRecord> records;
    uint32_t lineCount = 0;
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

const std::vector<DebugDrawRecord>& GetDebugDrawRecords() { return Frame().records; }

void ClearDebugDraw() {
    DebugFrame& frame = Frame();
    frame.records.clear();
    frame.lineCount = 0;
    ClearDebugTexts();
}
