// The statistics text and the snapshot tool's place in the render poll.
#include "framework/toolkits/debugtools/debugtools.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "framework/core/streamhandler/streamhandler.h"
#include "vandre/src/qvcolor.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dbrush.h"
#include "vandre/tool/2d/qz2dfill.h"
#include "vandre/tool/2d/qz2dpath.h"

namespace {

struct StatisticsText {
    char text[STATISTICS_TEXT_SIZE + 1] = {};
    uint32_t length = 0;
};

StatisticsText g_statistics;

}  // namespace

void AddStatisticsText(const char* format, ...) {
    if (format == nullptr) return;
    char line[STATISTICS_TEXT_SIZE + 1];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0 || g_statistics.length + static_cast<uint32_t>(n) > STATISTICS_TEXT_SIZE) return;
    std::memcpy(g_statistics.text + g_statistics.length, line, static_cast<size_t>(n) + 1);
    g_statistics.length += static_cast<uint32_t>(n);
}

const char* GetStatisticsText() { return g_statistics.text; }
void ClearStatisticsText() { g_statistics = StatisticsText{}; }

namespace {

std::string g_screenText;
std::vector<DebugDrawnText> g_drawnTexts;

std::string FormatV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return {};
    std::string text(static_cast<size_t>(n), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

}  // namespace

void DebugScreenPrintf(const char* format, ...) {
    // The text shows only while the debug text display (system flag 2) is on.
    if (format == nullptr || GetSystemFlag(SYSTEM_FLAG_DEBUG_TEXT) == 0) return;
    char line[DEBUG_SCREEN_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n <= 0) return;
    const size_t length = std::strlen(line);  // a longer text is cut at the buffer
    if (g_screenText.size() + length >= DEBUG_SCREEN_TEXT_SIZE) return;
    g_screenText.append(line, length);
}

void DebugDrawTextf(int32_t x, int32_t y, const char* format, ...) {
    if (format == nullptr) return;
    va_list args;
    va_start(args, format);
    g_drawnTexts.push_back({x, y, FormatV(format, args)});
    va_end(args);
}

const std::string& GetDebugScreenText() { return g_screenText; }
const std::vector<DebugDrawnText>& GetDebugDrawnTexts() { return g_drawnTexts; }
void ClearDebugTexts() {
    g_screenText.clear();
    g_drawnTexts.clear();
}

bool SnapshotTool::IsTakingSnapshot() { return false; }
void SnapshotTool::SetNextTileOffset(QvCamera*) {}
bool SnapshotTool::CaptureTile(QvCamera*) { return false; }

void DrawScreenShade(const QvRGBA& colour) {
    constexpr uintptr_t kBlendSrcAlpha = 5;
    constexpr uintptr_t kBlendInvSrcAlpha = 6;
    const auto set = [](QvRenderState state, uintptr_t value) {
        QvRenderStateSet(state, reinterpret_cast<void*>(value));
    };
    Qz2dCTMPush();
    Qz2dCTMSetIdentity();
    Qz2dPath* pPath = Qz2dPathCreate();
    Qz2dBrush* pBrush = Qz2dBrushCreate();
    if (pPath != nullptr && pBrush != nullptr) {
        Qz2dDeviceGetClippath(pPath);
        Qz2dBrushSetRGBA(pBrush, &colour, &colour, &colour, &colour);
        set(qvRENDERSTATEZTESTENABLE, 0);
        set(qvRENDERSTATEVERTEXALPHAENABLE, 1);
        set(qvRENDERSTATESRCBLEND, kBlendSrcAlpha);
        set(qvRENDERSTATEDESTBLEND, kBlendInvSrcAlpha);
        Qz2dPathFill(pPath, pBrush);
    }
    if (pBrush != nullptr) Qz2dBrushDestroy(pBrush);
    if (pPath != nullptr) Qz2dPathDestroy(pPath);
    Qz2dCTMPop();
    set(qvRENDERSTATEVERTEXALPHAENABLE, 0);
}
