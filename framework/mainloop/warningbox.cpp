// The warning box's message, its fade and its drawing.
#include "framework/mainloop/warningbox.h"

#include <cstring>

#include "framework/toolkits/debugtools/debugtools.h"
#include "framework/toolkits/time/gftime.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/renderstatescope.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dbrush.h"
#include "vandre/tool/2d/qz2dfill.h"
#include "vandre/tool/2d/qz2dpath.h"

namespace {

// Holds one warning message with an expiry time and paints it over a camera's picture until that
// time is reached. ShowWarningBox fills the shared g_box; DrawWarningBox reads it, takes the
// alphas from the clock and runs the text through PrintWrappedText twice, first to count the lines
// that size the box, then to print them. Expiry only stops the drawing: the text stays stored
// until the next warning or a reset.
constexpr uint8_t kBoxAlpha = 192;
constexpr uint8_t kTextAlpha = 255;
constexpr float kCornerRadius = 0.05f;
constexpr uintptr_t kBlendSrcAlpha = 5;
constexpr uintptr_t kBlendInvSrcAlpha = 6;

struct WarningBox {
    char text[WARNINGBOX_TEXT_SIZE] = {};
    uint32_t expiry = 0;
};

WarningBox g_box;

// Full alpha, falling linearly to 0 over the fade before expiry.
uint8_t FadedAlpha(uint8_t full, uint32_t now, uint32_t expiry) {
    // This wraps when expiry is below the fade time, so the next line tests for that before it
    // relies on fadeStart. With expiry 8000 the fade starts at 6000; at 7500 f is 0.75 and a full
    // alpha of 192 gives 192 - 144 = 48.
    const uint32_t fadeStart = expiry - WARNINGBOX_FADE_MS;
    if (expiry < WARNINGBOX_FADE_MS || now < fadeStart) return full;
    const float f = static_cast<float>(now - fadeStart) / static_cast<float>(WARNINGBOX_FADE_MS);
    int32_t alpha = full - static_cast<int32_t>(full * f);
    if (alpha < 0) alpha = 0;
    if (alpha > full) alpha = full;
    return static_cast<uint8_t>(alpha);
}

void FillBox(float x, float y, float width, float height, const QvRGBA& colour) {
    Qz2dPath* path = Qz2dPathCreate();
    Qz2dBrush* brush = Qz2dBrushCreate();
    if (path != nullptr && brush != nullptr) {
        Qz2dBrushSetRGBA(brush, &colour, &colour, &colour, &colour);
        Qz2dPathRoundRect(path, x, y, width, height, kCornerRadius);
        // The rectangle is in fractions of the raster, so the current transform is set aside for
        // the fill and put back afterwards.
        Qz2dCTMPush();
        Qz2dCTMSetIdentity();
        Qz2dPathFill(path, brush);
        Qz2dCTMPop();
    }
    Qz2dBrushDestroy(brush);
    Qz2dPathDestroy(path);
}

}  // namespace

void ShowWarningBox(const AssertRecord*, const char*, const char* text) {
    if (text == nullptr) text = "";
    // The bound leaves room for the terminator and keeps the scan from running past 511 characters
    // of a longer message.
    const size_t length = strnlen(text, WARNINGBOX_TEXT_SIZE - 1);
    std::memcpy(g_box.text, text, length);
    g_box.text[length] = '\0';
    // Before the framework clock runs there is no frame to show it in.
    if (GFTime::IsInited()) g_box.expiry = GFTime::GetTime() + WARNINGBOX_SHOW_MS;
}

const char* GetWarningBoxText() { return g_box.text; }
uint32_t GetWarningBoxExpiry() { return g_box.expiry; }
void ResetWarningBox() { g_box = WarningBox{}; }

uint32_t PrintWrappedText(int32_t column, int32_t row, const char* text, uint32_t length,
                          uint32_t lineWidth, bool print, uint32_t maxLines) {
    // Below 3 the scan length lineWidth - 2 would be zero or wrap round.
    if (text == nullptr || lineWidth < 3) return 0;
    if (lineWidth > WARNINGBOX_MAX_LINE_WIDTH) lineWidth = WARNINGBOX_MAX_LINE_WIDTH;
    uint32_t position = 0;
    uint32_t line = 0;
    while (position < length && line < maxLines) {
        const uint32_t take = lineWidth - 1;
        const uint32_t scan = lineWidth - 2;
        uint32_t breakAt = 0;
        // Finds the break: a newline or the end of the text ends the scan at once, otherwise the
        // last space seen wins. With lineWidth 10, "hello world" breaks at 5; the next line starts
        // at 6 and meets the end of the text after "world", giving two lines.
        for (uint32_t k = 0; k < scan; ++k) {
            if (position + k >= length || text[position + k] == '\n') {
                breakAt = k;
                break;
            }
            if (text[position + k] == ' ') breakAt = k;
        }
        const char* start = text + position;
        uint32_t count;
        if (breakAt > 0) {
            count = breakAt;
            // The extra 1 steps over the space or newline; at the end of the text it only carries
            // position past length, which ends the loop.
            position += breakAt + 1;
        } else {
            count = take < length - position ? take : length - position;
            position += take;
        }
        while (count > 0 && *start == ' ') {
            ++start;
            --count;
        }
        if (print) {
            // count is at most lineWidth - 1, so 127 characters and the terminator just fit.
            char piece[WARNINGBOX_MAX_LINE_WIDTH];
            std::memcpy(piece, start, count);
            piece[count] = '\0';
            DebugCellPrintf(column, row + static_cast<int32_t>(line), "%s", piece);
        }
        ++line;
    }
    return line;
}

void DrawWarningBox(QvCamera* camera) {
    if (!GFTime::IsInited()) return;
    const uint32_t now = GFTime::GetTime();
    // An expiry of 0 ends here at any time, so nothing is drawn before the first warning.
    if (camera == nullptr || now >= g_box.expiry) return;
    int32_t charWidth = 0;
    int32_t charHeight = 0;
    if (!DebugCellGetSize(&charWidth, &charHeight)) return;
    const QvRaster* raster = QvCameraGetRaster(camera);
    if (raster == nullptr || charWidth <= 0 || charHeight <= 0) return;
    const float rasterWidth = static_cast<float>(QvRasterGetWidth(raster));
    const float rasterHeight = static_cast<float>(QvRasterGetHeight(raster));
    // From here on there must be no early return, or QvCameraEndUpdate would be missed.
    if (QvCameraBeginUpdate(camera) == nullptr) return;

    RenderStateScope textStates({{qvRENDERSTATEVERTEXALPHAENABLE, 0}, {qvRENDERSTATEFOGENABLE, 0}});

    const QvRGBA box = {0, 0, 0, FadedAlpha(kBoxAlpha, now, g_box.expiry)};
    const QvRGBA text = {255, 255, 255, FadedAlpha(kTextAlpha, now, g_box.expiry)};
    const QvRGBA textBackground = {0, 0, 170, 0};
    DebugCellSetColors(&text, &textBackground);

    // Eight columns are kept free for margins: a raster 640 wide with cells 8 wide gives 80 - 8 =
    // 72.
    int32_t lineWidth = static_cast<int32_t>(rasterWidth) / charWidth - 8;
    if (lineWidth > static_cast<int32_t>(WARNINGBOX_MAX_LINE_WIDTH))
        lineWidth = WARNINGBOX_MAX_LINE_WIDTH;
    if (lineWidth >= 3) {
        const uint32_t length = static_cast<uint32_t>(std::strlen(g_box.text));
        // Both passes must get the same length and width, or the lines would not match the box
        // measured here.
        const uint32_t lines = PrintWrappedText(0, 0, g_box.text, length, static_cast<uint32_t>(lineWidth), false);
        const float textHeight = static_cast<float>(lines) * static_cast<float>(charHeight);
        const float cw = static_cast<float>(charWidth);
        const float ch = static_cast<float>(charHeight);

        RenderStateScope boxStates({{qvRENDERSTATEZTESTENABLE, 0},
                                    {qvRENDERSTATESRCBLEND, kBlendSrcAlpha},
                                    {qvRENDERSTATEDESTBLEND, kBlendInvSrcAlpha}});
        SetRenderStateValue(qvRENDERSTATEVERTEXALPHAENABLE, 1);
        // The box starts two cells in and two rows down, and the text at column 4, row 3, which
        // leaves one row of padding above and below.
        FillBox(2.0f * cw / rasterWidth, 1.0f - (4.0f * ch + textHeight) / rasterHeight,
                static_cast<float>(lineWidth + 2) * cw / rasterWidth, (textHeight + 2.0f * ch) / rasterHeight,
                box);
        boxStates.Restore();
        // Vertex alpha is not in the list given to boxStates, so it is put back by hand.
        SetRenderStateValue(qvRENDERSTATEVERTEXALPHAENABLE, 0);

        PrintWrappedText(WARNINGBOX_TEXT_COLUMN, WARNINGBOX_TEXT_ROW, g_box.text, length,
                         static_cast<uint32_t>(lineWidth), true);
    }

    textStates.Restore();
    QvCameraEndUpdate(camera);
}
