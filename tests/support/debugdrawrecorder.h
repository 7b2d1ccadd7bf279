#pragma once

// Records the debug drawing calls that are accepted (flag 0 on), shape by
// shape, and the texts drawn at pixel positions, so that a caller's test
// reads what it asked for rather than the lines a shape becomes, and the
// direct-print cells with their colours. Installed
// for the whole test program by including this header; ClearDebugDraw also
// empties the queues and the screen text.

#include <string>
#include <vector>

#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/toolkits/debugtools/debugtools.h"

struct DebugDrawRecord {
    DebugDrawKind shape;
    QvV3d from;
    QvV3d to;
    QvV3d third;
    QvMatrix matrix;
    QvV3d radii;
    std::string text;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

struct DebugDrawnText {
    int32_t x;
    int32_t y;
    std::string text;
};

struct DebugDrawnCell {
    int32_t column;
    int32_t row;
    std::string text;
    QvRGBA foreground;
    QvRGBA background;
};

namespace test {

class DebugDrawRecorder final : public DebugDrawObserver {
public:
    DebugDrawRecorder() { DebugDrawSetObserver(this); }
    ~DebugDrawRecorder() override {
        if (DebugDrawGetObserver() == this) DebugDrawSetObserver(nullptr);
    }

    void OnShape(const DebugDrawCall& call) override {
        DebugDrawRecord r{};
        r.shape = call.shape;
        if (call.from != nullptr) r.from = *call.from;
        if (call.to != nullptr) r.to = *call.to;
        if (call.third != nullptr) r.third = *call.third;
        if (call.matrix != nullptr) r.matrix = *call.matrix;
        if (call.radii != nullptr) r.radii = *call.radii;
        if (call.text != nullptr) r.text = call.text;
        r.red = call.red;
        r.green = call.green;
        r.blue = call.blue;
        records.push_back(r);
    }
    void OnText(int32_t x, int32_t y, const char* text) override { texts.push_back({x, y, text}); }
    void OnCell(int32_t column, int32_t row, const char* text, const QvRGBA& foreground,
                const QvRGBA& background) override {
        cells.push_back({column, row, text, foreground, background});
    }

    std::vector<DebugDrawRecord> records;
    std::vector<DebugDrawnText> texts;
    std::vector<DebugDrawnCell> cells;
    std::string screenText;
};

inline DebugDrawRecorder g_debugDrawRecorder;

}  // namespace test

inline const std::vector<DebugDrawRecord>& GetDebugDrawRecords() { return test::g_debugDrawRecorder.records; }
inline const std::vector<DebugDrawnText>& GetDebugDrawnTexts() { return test::g_debugDrawRecorder.texts; }
inline const std::vector<DebugDrawnCell>& GetDebugDrawnCells() { return test::g_debugDrawRecorder.cells; }
inline const std::string& GetDebugScreenText() {
    test::g_debugDrawRecorder.screenText = DebugScreenGetText();
    return test::g_debugDrawRecorder.screenText;
}
// The lines as queued, shapes already cut into segments, as records of kind Line.
inline std::vector<DebugDrawRecord> QueuedLines() {
    std::vector<DebugDrawRecord> lines;
    const DebugDrawQueues& q = DebugDrawGetQueues();
    for (uint32_t i = 0; i < q.numLines; ++i) {
        DebugDrawRecord r{};
        r.shape = DebugDrawKind::Line;
        r.from = q.lines[i].start;
        r.to = q.lines[i].end;
        r.red = q.lines[i].red;
        r.green = q.lines[i].green;
        r.blue = q.lines[i].blue;
        lines.push_back(r);
    }
    return lines;
}
inline void ClearDebugTexts() {
    test::g_debugDrawRecorder.texts.clear();
    test::g_debugDrawRecorder.cells.clear();
    DebugScreenClear();
}
inline void ClearDebugDraw() {
    test::g_debugDrawRecorder.records.clear();
    DebugDrawResetQueues();
    ClearDebugTexts();
}
