// The screen text, texts at pixel positions, the statistics, the dumps and the direct-print cells.
#include "framework/toolkits/debugtools/debugtools.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <iterator>

#include "framework/core/streamhandler/streamhandler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/toolkits/time/gftime.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvresource.h"
#include "vandre/tool/charse/qzcharse.h"
#include "vandre/src/qvcolor.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dbrush.h"
#include "vandre/tool/2d/qz2dfill.h"
#include "vandre/tool/2d/qz2dpath.h"

#if !defined(HALDEN_FINAL)

namespace {

// The length leaves out the terminator and must match the text, because appending writes at text +
// length without searching for the end. It stays at 2047 or less.
struct ScreenText {
    char text[DEBUG_SCREEN_TEXT_SIZE] = {};
    uint32_t length = 0;
};

// The time and frame count mark the start of the span being measured, while the result belongs to
// the last finished span. A flag of its own marks the first call, since 0 is a possible time.
struct FramesPerSecond {
    bool started = false;
    uint32_t time = 0;
    uint32_t frameCount = 0;
    uint32_t result = 0;
};

// The charset is null outside DebugDrawOpen and DebugDrawClose; text blocks are then still
// measured but not printed.
struct DebugTexts {
    ScreenText screen;
    FramesPerSecond fps;
    QzCharset* screenCharset = nullptr;
    // The render frame the debug menu last drew in, once it has drawn.
    bool covered = false;
    uint32_t coveredFrame = 0;
};

DebugTexts g_texts;
// Made on first use and kept past every other tool: the assert dialog may
// print with it after everything else has closed. The colours are kept beside it for
// the tests' recorder, which cannot read them from the charset's texture.
struct CellCharset {
    QzCharset* charset = nullptr;
    QvRGBA foreground{255, 255, 255, 255};
    QvRGBA background{0, 0, 170, 255};
};
CellCharset g_cells;

// Formats into a local buffer first, so a piece that does not fit leaves the screen text
// untouched.
void AppendScreenText(const char* format, va_list args) {
    char piece[DEBUG_SCREEN_TEXT_SIZE];
    const int n = std::vsnprintf(piece, sizeof piece, format, args);
    if (n < 0) return;
    piece[sizeof piece - 1] = '\0';
    const size_t length = std::strlen(piece);
    // With 2000 characters held, a piece of 47 gives 2047 and is taken, while one of 48 gives 2048
    // and is dropped, as the terminator would have no room.
    if (length + g_texts.screen.length >= DEBUG_SCREEN_TEXT_SIZE) return;
    // The extra byte copies the terminator along, so the text is a complete string after each
    // append.
    std::memcpy(g_texts.screen.text + g_texts.screen.length, piece, length + 1);
    g_texts.screen.length += static_cast<uint32_t>(length);
}

bool SameColour(const QvRGBA& a, const QvRGBA& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

const char* OnOff(uintptr_t value) { return value != 0 ? "On" : "Off"; }

// The engine hands a state's value out through a void pointer, so the pointer's bits are the
// number itself and must not be dereferenced.
uintptr_t StateValue(QvRenderState state) {
    void* value = nullptr;
    QvRenderStateGet(state, &value);
    return reinterpret_cast<uintptr_t>(value);
}

}  // namespace

void DebugScreenPrintf(const char* format, ...) {
    if (format == nullptr || GetSystemFlag(SYSTEM_FLAG_DEBUG_TEXT) == 0) return;
    va_list args;
    va_start(args, format);
    AppendScreenText(format, args);
    va_end(args);
}

void DebugStatsPrintf(const char* format, ...) {
    if (format == nullptr) return;
    va_list args;
    va_start(args, format);
    AppendScreenText(format, args);
    va_end(args);
}

// The observer gets the whole text before it is split into rows. The growing y is this function's
// own copy, so the caller does not learn where the block ended.
void DebugDrawTextf(int32_t x, int32_t y, const char* format, ...) {
    if (format == nullptr) return;
    char text[DEBUG_SCREEN_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return;
    text[sizeof text - 1] = '\0';
    if (DebugDrawObserver* observer = DebugDrawGetObserver()) observer->OnText(x, y, text);
    DebugPrintTextBlock(text, x, &y);
}

// Points into the live buffer: later appends and clears change what the caller sees.
const char* DebugScreenGetText() { return g_texts.screen.text; }

void DebugScreenClear() { g_texts.screen = ScreenText{}; }

// A covered screen's text is dropped, not held back: clearing happens either way, so the next
// frame starts empty.
void DebugScreenFlush() {
    int32_t y = DEBUG_SCREEN_TEXT_Y;
    if (!DebugScreenIsCovered()) DebugPrintTextBlock(g_texts.screen.text, DEBUG_SCREEN_TEXT_X, &y);
    DebugScreenClear();
}

void DebugScreenSetCovered() {
    g_texts.covered = true;
    g_texts.coveredFrame = MainLoop::Render::GetFrameCount();
}

// The menu draws after the texts in a frame: they give way from the frame
// after its first and are back on the second after its last.
bool DebugScreenIsCovered() {
    if (!g_texts.covered) return false;
    // Unsigned subtraction stays right when the frame counter wraps. Covered in frame 10, the
    // answer is true in frames 10 and 11 and false from 12 on.
    const uint32_t since = MainLoop::Render::GetFrameCount() - g_texts.coveredFrame;
    return since <= 1;
}

// Advances y for each row even without a charset, so the layout does not depend on printing. A
// line of 150 characters gives rows of 71, 71 and 8 and moves y by 42. A line feed at the very end
// adds no row, but an empty line in the middle does.
void DebugPrintTextBlock(const char* text, int32_t x, int32_t* y) {
    if (text == nullptr || y == nullptr) return;
    char row[DEBUG_TEXT_ROW_CHARS + 1];
    const char* line = text;
    while (*line != '\0') {
        const char* lineEnd = std::strchr(line, '\n');
        const size_t length = lineEnd != nullptr ? static_cast<size_t>(lineEnd - line) : std::strlen(line);
        // Full rows, then the remainder as a row of its own, empty or not.
        for (size_t offset = 0;; offset += DEBUG_TEXT_ROW_CHARS) {
            // The offset cannot pass the length: the loop goes on only after a full row, so at
            // least 71 characters were left. A line of exactly 71 therefore comes back with a
            // count of 0, takes an empty row and stops.
            const size_t count = std::min<size_t>(DEBUG_TEXT_ROW_CHARS, length - offset);
            std::memcpy(row, line + offset, count);
            row[count] = '\0';
            if (g_texts.screenCharset != nullptr && count > 0)
                QzCharsetPrintBuffered(g_texts.screenCharset, row, x, *y, false);
            *y += DEBUG_TEXT_ROW_HEIGHT;
            if (count < DEBUG_TEXT_ROW_CHARS) break;
        }
        if (lineEnd == nullptr) break;
        line = lineEnd + 1;
    }
}

// Each state is a piece of its own in the screen text, so nothing appears while flag 2 is off, and
// a nearly full buffer loses single lines rather than the whole dump.
void DebugPrintRenderStates() {
    DebugScreenPrintf("qvRENDERSTATETEXTURERASTER 0x%x\n", static_cast<unsigned>(StateValue(qvRENDERSTATETEXTURERASTER)));
    DebugScreenPrintf("qvRENDERSTATETEXTUREPERSPECTIVE %s\n", OnOff(StateValue(qvRENDERSTATETEXTUREPERSPECTIVE)));
    DebugScreenPrintf("qvRENDERSTATEZTESTENABLE %s\n", OnOff(StateValue(qvRENDERSTATEZTESTENABLE)));
    // Only the value 1 is named flat; every other value is printed with the Gouraud name, so the
    // number beside it is what to rely on.
    const uintptr_t shade = StateValue(qvRENDERSTATESHADEMODE);
    DebugScreenPrintf("qvRENDERSTATESHADEMODE 0x%x %s\n", static_cast<unsigned>(shade),
                      shade == 1 ? "qvSHADEMODEFLAT" : "qvSHADEMODEGOURAUD");
    DebugScreenPrintf("qvRENDERSTATEZWRITEENABLE %s\n", OnOff(StateValue(qvRENDERSTATEZWRITEENABLE)));
    DebugScreenPrintf("qvRENDERSTATESRCBLEND %x\n", static_cast<unsigned>(StateValue(qvRENDERSTATESRCBLEND)));
    DebugScreenPrintf("qvRENDERSTATEDESTBLEND %x\n", static_cast<unsigned>(StateValue(qvRENDERSTATEDESTBLEND)));
    DebugScreenPrintf("qvRENDERSTATEVERTEXALPHAENABLE %s\n", OnOff(StateValue(qvRENDERSTATEVERTEXALPHAENABLE)));
    DebugScreenPrintf("qvRENDERSTATEFOGENABLE %s\n", OnOff(StateValue(qvRENDERSTATEFOGENABLE)));
    DebugScreenPrintf("qvRENDERSTATESTENCILENABLE %s\n", OnOff(StateValue(qvRENDERSTATESTENCILENABLE)));
}

void DebugPrintMatrix(const QvMatrix* matrix) {
    if (matrix == nullptr) return;
    DebugScreenPrintf("%f %f %f\n", matrix->right.x, matrix->right.y, matrix->right.z);
    DebugScreenPrintf("%f %f %f\n", matrix->up.x, matrix->up.y, matrix->up.z);
    DebugScreenPrintf("%f %f %f\n", matrix->at.x, matrix->at.y, matrix->at.z);
    DebugScreenPrintf("%f %f %f\n\n", matrix->pos.x, matrix->pos.y, matrix->pos.z);
}

// The first call only starts a span. Later calls return the kept result until more than 1000 ms
// have passed, then compute a new one and start the next span at the current time and frame.
uint32_t DebugGetFramesPerSecond() {
    FramesPerSecond& fps = g_texts.fps;
    const uint32_t now = GFTime::GetTime();
    const uint32_t frames = MainLoop::Render::GetFrameCount();
    if (!fps.started) {
        fps = {true, now, frames, 0};
    } else if (now - fps.time > 1000) {
        // The real span length is the divisor, so a late call does not inflate the rate: 90 frames
        // in 1500 ms give 90 * 1000 / 1500 = 60. The product is taken in 64 bits because 32 would
        // overflow from 4294968 frames on.
        fps.result = static_cast<uint32_t>(static_cast<uint64_t>(frames - fps.frameCount) * 1000 / (now - fps.time));
        fps.time = now;
        fps.frameCount = frames;
    }
    return fps.result;
}

// Clears the started flag too, so the next call begins a new span and the rate reads 0 until that
// span is over.
void DebugResetFramesPerSecond() { g_texts.fps = FramesPerSecond{}; }

void DebugPrintStatistics(const QvMetrics* metrics, uint32_t preTickTime, uint32_t postTickTime) {
    if (metrics == nullptr) return;
    // Measured before the flag is checked, so the spans keep running while the statistics are
    // hidden and the rate is current when they are switched on.
    const uint32_t fps = DebugGetFramesPerSecond();
    // Subtracted as unsigned and then read as signed, which gives the right small difference even
    // when the millisecond clock wraps between the two times.
    const int32_t tickTime = static_cast<int32_t>(postTickTime - preTickTime);
    if (GetSystemFlag(SYSTEM_FLAG_DEBUG_STATISTICS) == 0) return;
    const QvMetrics& m = *metrics;
    DebugStatsPrintf("QvResourcesGetArenaSize %d\n", static_cast<int32_t>(QvResourcesGetArenaSize()));
    DebugStatsPrintf("QvResourcesGetArenaUsage %d\n", static_cast<int32_t>(QvResourcesGetArenaUsage()));
    DebugStatsPrintf("\nCurrent Frame Number %u\nFrames Per Second %u\n", MainLoop::Render::GetFrameCount(), fps);
    DebugStatsPrintf("Triangles per second %lld\nTriangles drawn per second %lld\n",
                     static_cast<long long>(static_cast<uint64_t>(m.numProcTriangles) * fps),
                     static_cast<long long>(static_cast<uint64_t>(m.numTriangles) * fps));
    DebugStatsPrintf("numTriangles %d\nnumProcTriangles %d\n", static_cast<int32_t>(m.numTriangles),
                     static_cast<int32_t>(m.numProcTriangles));
    DebugStatsPrintf("numVertices %d\n", static_cast<int32_t>(m.numVertices));
    DebugStatsPrintf("numTextureUploads %d\nsizeTextureUploads %d\nnumResourceAllocs %d\n",
                     static_cast<int32_t>(m.numTextureUploads), static_cast<int32_t>(m.sizeTextureUploads),
                     static_cast<int32_t>(m.numResourceAllocs));
    // No triangles drawn: the ratio is 0, not a division by zero.
    const double ratio = m.numTriangles != 0 ? static_cast<double>(m.numProcTriangles) / m.numTriangles : 0.0;
    // With 200 triangles drawn and 500 processed this prints 1:2.500000.
    DebugStatsPrintf("numTriangles:numProcTriangles 1:%f\n", ratio);
    DebugStatsPrintf("CPU Time PreTick %d PostTick %d -> %d ms\n", static_cast<int32_t>(preTickTime),
                     static_cast<int32_t>(postTickTime), tickTime);
}

bool DebugDrawOpen() {
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 1);
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_WANTED, 1);
    // Flag 2 is among these, so DebugScreenPrintf takes no text until something switches the flag
    // on again.
    for (uint32_t flag = 2; flag <= 6; ++flag) SetSystemFlag(flag, 0);
    // The charset toolkit has to be open before a charset is created; DebugDrawClose goes the
    // opposite way.
    QzCharsetOpen();
    const QvRGBA foreground{255, 255, 255, 128}, background{0, 0, 0, 128};
    g_texts.screenCharset = QzCharsetCreate(&foreground, &background);
    DebugScreenClear();
    g_texts.covered = false;
    return g_texts.screenCharset != nullptr;
}

void DebugDrawClose() {
    if (g_texts.screenCharset != nullptr) QzCharsetDestroy(g_texts.screenCharset);
    // Nulled so that text blocks printed after the close skip the charset instead of using a
    // destroyed one.
    g_texts.screenCharset = nullptr;
    QzCharsetClose();
}

// The other cell functions reach this before they use the charset. A failed creation leaves the
// pointer null, which is what makes the next call try again.
bool DebugCellInit() {
    if (g_cells.charset == nullptr) g_cells.charset = QzCharsetCreate(&g_cells.foreground, &g_cells.background);
    return g_cells.charset != nullptr;
}

// The kept colours change only after the charset has taken the new ones, so they match what is on
// its texture. The result tells whether there is a charset, not whether it was recoloured.
bool DebugCellSetColors(const QvRGBA* foreground, const QvRGBA* background) {
    if (!DebugCellInit()) return false;
    // Recolouring remakes the charset's texture: skipped when nothing changes.
    if (foreground != nullptr && background != nullptr && SameColour(*foreground, g_cells.foreground) &&
        SameColour(*background, g_cells.background))
        return true;
    if (QzCharsetSetColors(g_cells.charset, foreground, background) != nullptr) {
        g_cells.foreground = *foreground;
        g_cells.background = *background;
    }
    return true;
}

// The two outputs are written only on success; on false they keep the caller's values.
bool DebugCellGetSize(int32_t* cellWidth, int32_t* cellHeight) {
    QzCharsetDesc desc{};
    if (!DebugCellInit() || cellWidth == nullptr || cellHeight == nullptr ||
        QzCharsetGetDesc(g_cells.charset, &desc) == nullptr)
        return false;
    *cellWidth = desc.width;
    *cellHeight = desc.height;
    return true;
}

// Text beyond 127 characters is cut. The observer is told before printing, so it sees the cell
// text even when the print fails.
bool DebugCellPrintf(int32_t column, int32_t row, const char* format, ...) {
    int32_t width = 0, height = 0;
    if (format == nullptr || !DebugCellGetSize(&width, &height)) return false;
    char text[DEBUG_CELL_PRINT_SIZE];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return false;
    text[sizeof text - 1] = '\0';
    if (DebugDrawObserver* observer = DebugDrawGetObserver())
        observer->OnCell(column, row, text, g_cells.foreground, g_cells.background);
    // Cells are turned into pixels here: if a cell is 8 by 14 pixels, column 3 of row 2 starts at
    // pixel (24, 28).
    return QzCharsetPrint(g_cells.charset, text, column * width, row * height) != nullptr;
}

void DebugCellRelease() {
    if (g_cells.charset != nullptr) QzCharsetDestroy(g_cells.charset);
    // Resets the colours along with the pointer, so a charset made later starts from the default
    // colours again.
    g_cells = CellCharset{};
}

#endif  // !HALDEN_FINAL

namespace {

// The shade's path and brush, made by the first shade and kept until the 2D
// toolkit closes, so a frame that shades allocates nothing.
struct ScreenShade {
    Qz2dPath* path = nullptr;
    Qz2dBrush* brush = nullptr;
};
ScreenShade g_shade;

// Accepts a shade with one or both parts missing, and empties it afterwards, so destroying it a
// second time does nothing.
void DestroyShade(ScreenShade& shade) {
    if (shade.brush != nullptr) Qz2dBrushDestroy(shade.brush);
    if (shade.path != nullptr) Qz2dPathDestroy(shade.path);
    shade = ScreenShade{};
}

// The toolkit's close hook. It empties the kept shade, so the first shade after the toolkit opens
// again makes a new path and brush.
void ReleaseScreenShade() { DestroyShade(g_shade); }

// The kept path and brush, made on first use; false while the toolkit cannot
// give them back at its close (its hook taken by another), so nothing
// outlives the toolkit.
bool KeptScreenShade() {
    if (g_shade.path != nullptr && g_shade.brush != nullptr) return true;
    // The hook is taken before anything is created, so there is never a kept path or brush that
    // the close would not release.
    if (!Qz2dSetCloseHook(ReleaseScreenShade)) return false;
    // Each part is checked separately: if only one could be made last time, it is kept and just
    // the other is tried again.
    if (g_shade.path == nullptr) g_shade.path = Qz2dPathCreate();
    if (g_shade.brush == nullptr) g_shade.brush = Qz2dBrushCreate();
    return g_shade.path != nullptr && g_shade.brush != nullptr;
}

}  // namespace

// Draws with the kept path and brush, or with a pair made for this call. When a complete pair
// cannot be had, nothing is filled, but the transformation is still popped and vertex alpha still
// switched off.
void DrawScreenShade(const QvRGBA& colour) {
    constexpr uintptr_t kBlendSrcAlpha = 5;
    constexpr uintptr_t kBlendInvSrcAlpha = 6;
    const auto set = [](QvRenderState state, uintptr_t value) {
        QvRenderStateSet(state, reinterpret_cast<void*>(value));
    };
    // The caller's transformation is set aside so that it cannot move or scale the shade; the pop
    // at the end brings it back.
    Qz2dCTMPush();
    Qz2dCTMSetIdentity();
    // Made for this call alone when none can be kept.
    ScreenShade once;
    if (!KeptScreenShade()) once = ScreenShade{Qz2dPathCreate(), Qz2dBrushCreate()};
    // The temporary pair is used if either part of it was made. If neither was, this falls back to
    // the kept shade, whose missing part makes the check below skip the fill.
    const ScreenShade& shade = once.path != nullptr || once.brush != nullptr ? once : g_shade;
    if (shade.path != nullptr && shade.brush != nullptr) {
        Qz2dDeviceGetClippath(shade.path);
        // One colour for all four corners gives an even shade. An alpha of 128 leaves about half
        // of the picture's brightness showing through.
        Qz2dBrushSetRGBA(shade.brush, &colour, &colour, &colour, &colour);
        set(qvRENDERSTATEZTESTENABLE, 0);
        set(qvRENDERSTATEVERTEXALPHAENABLE, 1);
        set(qvRENDERSTATESRCBLEND, kBlendSrcAlpha);
        set(qvRENDERSTATEDESTBLEND, kBlendInvSrcAlpha);
        Qz2dPathFill(shade.path, shade.brush);
    }
    // Frees whatever was made for this call, even half a pair; it is empty and costs nothing when
    // the kept shade was used.
    DestroyShade(once);
    Qz2dCTMPop();
    set(qvRENDERSTATEVERTEXALPHAENABLE, 0);
}

namespace {

// The 2D layer just beyond the near clip plane, so that nothing of the
// scene's depth range lies in front of it.
constexpr float kLayerDepthFactor = 1.01f;
// The constructor saves these states and the destructor restores them by index, so a state that a
// tool changes inside the scope has to be listed here to be given back.
constexpr QvRenderState kOverlayStates[] = {qvRENDERSTATEZTESTENABLE, qvRENDERSTATEVERTEXALPHAENABLE,
                                            qvRENDERSTATESRCBLEND, qvRENDERSTATEDESTBLEND, qvRENDERSTATECULLMODE};
constexpr uintptr_t kCullNone = 1;

}  // namespace

// Saves each setting before replacing it. The camera pointer is stored only once the raster has
// proved usable, and the destructor takes a null pointer to mean there is nothing to undo.
ScreenOverlayScope::ScreenOverlayScope(QvCamera* camera) {
    // The saved values live in an array sized in the header; this stops the build if the table of
    // states grows or shrinks without it.
    static_assert(std::size(kOverlayStates) == kStates);
    const QvRaster* pRaster = camera != nullptr ? QvCameraGetRaster(camera) : nullptr;
    // A height of 0 would also make the aspect below divide by zero.
    if (pRaster == nullptr || QvRasterGetHeight(pRaster) <= 0) return;
    m_pCamera = camera;
    const QvV2d* pSaved = QvCameraGetViewWindow(camera);
    // The values are kept rather than the pointer, so restoring them does not depend on what it
    // points at after the window is replaced.
    m_viewWindow[0] = pSaved->x;
    m_viewWindow[1] = pSaved->y;
    Qz2dDeviceGetMetric(&m_metric[0], &m_metric[1], &m_metric[2], &m_metric[3]);
    // A raster of 1280 by 720 gives a view window of about 0.889 by 0.5.
    const QvV2d viewWindow{
        0.5f * static_cast<float>(QvRasterGetWidth(pRaster)) / static_cast<float>(QvRasterGetHeight(pRaster)), 0.5f};
    QvCameraSetViewWindow(camera, &viewWindow);
    // The camera first: binding it gives the device the camera's aspect,
    // which the unit square replaces.
    Qz2dDeviceSetCamera(camera);
    Qz2dDeviceSetMetric(0.0f, 0.0f, 1.0f, 1.0f);
    // This may fail. The view window, metric and layer are changed all the same, and the
    // destructor restores them whether or not the update began.
    m_updating = QvCameraBeginUpdate(camera) != nullptr;
    m_layerDepth = Qz2dDeviceGetLayerDepth();
    // A near plane at 0.1 puts the layer at 0.101.
    Qz2dDeviceSetLayerDepth(QvCameraGetNearClipPlane(camera) * kLayerDepthFactor);
    // States are set only inside an update.
    if (!m_updating) return;
    // All five are read before culling is changed, so the saved value is the caller's. The other
    // four are saved for what is drawn inside the scope, such as DrawScreenShade, which leaves
    // them changed.
    for (uint32_t i = 0; i < kStates; ++i) QvRenderStateGet(kOverlayStates[i], &m_states[i]);
    QvRenderStateSet(qvRENDERSTATECULLMODE, reinterpret_cast<void*>(kCullNone));
}

// States are put back while the update is still open, since they can only be set inside one; the
// camera and device settings follow after it has ended.
ScreenOverlayScope::~ScreenOverlayScope() {
    if (m_pCamera == nullptr) return;
    if (m_updating) {
        // Counts down from 4 to 0; testing before the decrement keeps the unsigned index from
        // wrapping.
        for (uint32_t i = kStates; i-- > 0;)
            QvRenderStateSet(kOverlayStates[i], reinterpret_cast<void*>(m_states[i]));
        QvCameraEndUpdate(m_pCamera);
    }
    const QvV2d viewWindow{m_viewWindow[0], m_viewWindow[1]};
    QvCameraSetViewWindow(m_pCamera, &viewWindow);
    // Binding the camera again makes the device take up the restored view window, but it also
    // replaces the metric, so the saved metric has to be set after it.
    Qz2dDeviceSetCamera(m_pCamera);
    Qz2dDeviceSetMetric(m_metric[0], m_metric[1], m_metric[2], m_metric[3]);
    Qz2dDeviceSetLayerDepth(m_layerDepth);
}
