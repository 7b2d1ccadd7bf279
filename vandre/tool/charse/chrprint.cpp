// Printing with charsets: strings turned into textured screen quads, drawn
// at once or queued in the one print buffer.
#include <cstdint>
#include <cstring>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvdevice.h"
#include "vandre/src/qvim2d.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/tool/charse/qzcharse.h"
#include "vandre/tool/charse/qzcharsepriv.h"

namespace {

// Turns each character of a string into a textured quad cut from a charset raster laid out as a
// grid of cells, clipped to the current camera's raster. Quads are built in one routine and drawn
// in another as one indexed triangle list. Immediate printing builds into temporary arrays and
// draws piece by piece, while buffered printing appends to one shared buffer that is drawn on a
// flush, on a change of charset or when it fills. The buffer must be opened before buffered
// printing, flushing or closing; immediate printing doesn't use it.
constexpr int32_t kAdvance = QZCHARSET_CHAR_WIDTH;
constexpr int32_t kCellWidth = QZCHARSET_CHAR_WIDTH + 1;
constexpr int32_t kCellHeight = QZCHARSET_CHAR_HEIGHT + 1;
constexpr int32_t kCellsPerRow = 14;
// Four vertices and six 2-byte indices. It only sizes the out-of-memory reports; the allocations
// work out their own sizes.
constexpr int32_t kQuadBytes = 4 * static_cast<int32_t>(sizeof(QvIm2DVertex)) + 6 * 2;
constexpr uint32_t kBufferHint = 0x40180;
constexpr uint32_t kPrintHint = 0x10180;
// The most quads one draw can index with 16-bit numbers.
constexpr size_t kMaxDrawQuads = 65536 / 4 - 1;

// Every queued quad shares charSet, because a draw binds a single texture. Between calls charSet
// is null whenever numChars is 0, and the pointer is borrowed, never freed here.
struct PrintBuffer {
    bool initialised = false;
    const QzCharset* charSet = nullptr;
    int32_t numChars = 0;
    QvIm2DVertex* vertices = nullptr;  // qzCHARSETBUFFERQUADS x 4
    uint16_t* indices = nullptr;       // qzCHARSETBUFFERQUADS x 6
};

PrintBuffer g_buffer;

// Makes the quads of count characters of string at (x, y) into vertices and
// indices, the first vertex numbered first; returns the quads made. None
// without a current camera and camera raster.
int32_t ProcessString(const char* string, size_t count, const QzCharset* charset, int32_t x,
                      int32_t y, QvIm2DVertex* vertices, uint16_t* indices, int32_t first,
                      bool hideSpaces) {
    QvCamera* camera = QvCameraGetCurrentCamera();
    QVCHECK(NULL != camera, 0);
    const QvRaster* dest = QvCameraGetRaster(camera);
    QVCHECK(NULL != dest, 0);
    const float w = static_cast<float>(QvRasterGetWidth(charset));
    const float h = static_cast<float>(QvRasterGetHeight(charset));
    const int64_t dw = QvRasterGetWidth(dest);
    const int64_t dh = QvRasterGetHeight(dest);
    const float z = QvIm2DGetNearScreenZ();
    const float rhw = 1.0f / QvCameraGetNearClipPlane(camera);
    // Codes run from 0 to 255, so -1 matches no character and spaces then get quads like the rest.
    const int32_t skipped = hideSpaces ? ' ' : -1;

    int32_t quads = 0;
    for (size_t i = 0; i < count; ++i) {
        // Going through unsigned char keeps bytes above 127 from turning negative where char is
        // signed.
        int32_t code = static_cast<unsigned char>(string[i]);
        if (code == skipped) continue;
        // 64-bit positions: a far-off x or a long string cannot wrap on screen.
        int64_t left = static_cast<int64_t>(x) + kAdvance * static_cast<int64_t>(i);
        int64_t top = y;
        int64_t right = left + QZCHARSET_CHAR_WIDTH;
        int64_t bottom = top + QZCHARSET_CHAR_HEIGHT;
        // A cell wholly off the raster gives no quad, but the next one still lands correctly
        // because left is worked out from i, not from the quads made.
        if (!(top < dh && bottom > 0 && left < dw && right > 0)) continue;
        // Codes outside the charset, such as a newline, take the space's cell. The hidden-space
        // test has already run on the original byte, so these still get a quad when spaces are
        // hidden.
        if (code < qzCHARSETFIRSTCHAR || code > qzCHARSETLASTCHAR) code = ' ';
        const int32_t g = code - qzCHARSETFIRSTCHAR;
        // With 14 cells a row, g = 15 is column 1 of row 1, so u0 is kCellWidth and v0 is
        // kCellHeight.
        int64_t u0 = (g % kCellsPerRow) * kCellWidth;
        int64_t v0 = (g / kCellsPerRow) * kCellHeight;
        int64_t u1 = u0 + QZCHARSET_CHAR_WIDTH;
        int64_t v1 = v0 + QZCHARSET_CHAR_HEIGHT;
        // Clipping moves the texture edge by as many texels as the screen edge, which keeps one
        // texel per pixel: a top of -3 becomes 0 and v0 grows by 3.
        if (top < 0) {
            v0 -= top;
            top = 0;
        }
        if (bottom > dh - 1) {
            v1 = v0 + (dh - 1 - top);
            bottom = dh - 1;
        }
        if (left < 0) {
            u0 -= left;
            left = 0;
        }
        // This must follow the left clip, since it measures from the adjusted left and u0. On a
        // raster 640 wide with left at 636, a cell reaching past 639 ends at 639 and u1 becomes u0
        // + 3.
        if (right > dw - 1) {
            u1 = u0 + (dw - 1 - left);
            right = dw - 1;
        }
        // Adding half a texel puts coordinates on texel centres: texel 0 of a raster 128 wide maps
        // to 0.5 / 128.
        const auto tu = [w](int64_t t) { return static_cast<float>(t) / w + 0.5f / w; };
        const auto tv = [h](int64_t t) { return static_cast<float>(t) / h + 0.5f / h; };
        const auto vertex = [&](int64_t sx, int64_t sy, int64_t u, int64_t v) {
            return QvIm2DVertex{static_cast<float>(sx), static_cast<float>(sy), z, rhw,
                                0xFFFFFFFFu, tu(u), tv(v)};
        };
        QvIm2DVertex* out = vertices + 4 * quads;
        out[0] = vertex(left, top, u0, v0);
        out[1] = vertex(left, bottom, u0, v1);
        out[2] = vertex(right, bottom, u1, v1);
        out[3] = vertex(right, top, u1, v0);
        // Indices count from the start of the whole vertex array, not from the vertices pointer
        // passed in. With first = 8, the second quad made has base 12 and indices 12, 13, 14, 12,
        // 14, 15.
        const uint16_t base = static_cast<uint16_t>(first + 4 * quads);
        uint16_t* idx = indices + 6 * quads;
        idx[0] = base;
        idx[1] = static_cast<uint16_t>(base + 1);
        idx[2] = static_cast<uint16_t>(base + 2);
        idx[3] = base;
        idx[4] = static_cast<uint16_t>(base + 2);
        idx[5] = static_cast<uint16_t>(base + 3);
        ++quads;
    }
    return quads;
}

// One indexed triangle list with the text's states; the states before it
// come back in the order saved.
void Draw(const QzCharset* charset, QvIm2DVertex* vertices, uint16_t* indices, int32_t quads) {
    static constexpr QvRenderState kSaved[] = {
        qvRENDERSTATEZTESTENABLE,  qvRENDERSTATEZWRITEENABLE,    qvRENDERSTATESRCBLEND,
        qvRENDERSTATEDESTBLEND,    qvRENDERSTATETEXTURERASTER,   qvRENDERSTATETEXTUREFILTER,
        qvRENDERSTATECULLMODE,
    };
    // Pointer-sized: the texture raster's word is a pointer.
    void* saved[7] = {};
    for (int32_t i = 0; i < 7; ++i) {
        if (kSaved[i] == qvRENDERSTATETEXTURERASTER) {
            QvRenderStateGet(kSaved[i], &saved[i]);
        } else {
            // Plain states are read as 32-bit values and widened, so one array of pointer-sized
            // words can hand every state back to QvRenderStateSet.
            int32_t value = 0;
            QvRenderStateGet(kSaved[i], &value);
            saved[i] = reinterpret_cast<void*>(static_cast<intptr_t>(value));
        }
    }
    const auto set = [](QvRenderState state, intptr_t value) {
        QvRenderStateSet(state, reinterpret_cast<void*>(value));
    };
    set(qvRENDERSTATEZTESTENABLE, 0);
    set(qvRENDERSTATEZWRITEENABLE, 0);
    set(qvRENDERSTATETEXTUREFILTER, 1);
    QvRenderStateSet(qvRENDERSTATETEXTURERASTER, const_cast<QzCharset*>(charset));
    set(qvRENDERSTATESRCBLEND, 5);
    set(qvRENDERSTATEDESTBLEND, 6);
    set(qvRENDERSTATECULLMODE, 1);
    QvIm2DRenderIndexedPrimitive(qvPRIMTYPETRILIST, vertices, 4 * quads, indices, 6 * quads);
    for (int32_t i = 0; i < 7; ++i) QvRenderStateSet(kSaved[i], saved[i]);
}

}  // namespace

// Both arrays are allocated or neither is kept, and g_buffer is only set once both exist, so a
// failed open can be tried again.
bool QzCharsetOpen() {
    QVCHECK(g_buffer.initialised == false, false);
    auto* vertices = static_cast<QvIm2DVertex*>(
        QvMalloc(sizeof(QvIm2DVertex) * 4 * qzCHARSETBUFFERQUADS, kBufferHint));
    auto* indices =
        static_cast<uint16_t*>(QvMalloc(sizeof(uint16_t) * 6 * qzCHARSETBUFFERQUADS, kBufferHint));
    if (vertices == nullptr || indices == nullptr) {
        if (vertices != nullptr) QvFree(vertices);
        if (indices != nullptr) QvFree(indices);
        QVERROR(qzCHARSETPLUGINID, E_QV_NOMEM, qzCHARSETBUFFERQUADS * kQuadBytes);
        return false;
    }
    g_buffer = {true, nullptr, 0, vertices, indices};
    return true;
}

// Quads still queued are discarded, not drawn, so flush first if they should appear. Resetting
// g_buffer allows a later open.
void QzCharsetClose() {
    QVCHECK(g_buffer.initialised != false);
    QvFree(g_buffer.vertices);
    QvFree(g_buffer.indices);
    g_buffer = {};
}

// Forgets the quads queued for this charset without drawing them, and returns true only if there
// were some. Call it before destroying a charset, as a later flush would otherwise draw through a
// dangling pointer.
bool _qzCharsetBufferDrop(const QzCharset* charset) {
    if (!g_buffer.initialised || g_buffer.charSet != charset || g_buffer.numChars == 0)
        return false;
    g_buffer.numChars = 0;
    g_buffer.charSet = nullptr;
    return true;
}

// Counts quads, not characters: off-screen characters and hidden spaces add nothing.
int32_t QzCharsetBufferedCount() { return g_buffer.numChars; }

// An empty string returns the charset, but a string with no visible character returns null, as do
// null arguments and a failed allocation.
QzCharset* QzCharsetPrint(QzCharset* charset, const char* string, int32_t x, int32_t y) {
    if (charset == nullptr || string == nullptr) return nullptr;
    const size_t n = std::strlen(string);
    if (n == 0) return charset;
    // Long strings go in pieces that 16-bit indices can number.
    const size_t quads = n < kMaxDrawQuads ? n : kMaxDrawQuads;
    auto* vertices =
        static_cast<QvIm2DVertex*>(QvMalloc(sizeof(QvIm2DVertex) * 4 * quads, kPrintHint));
    auto* indices = static_cast<uint16_t*>(QvMalloc(sizeof(uint16_t) * 6 * quads, kPrintHint));
    if (vertices == nullptr || indices == nullptr) {
        if (vertices != nullptr) QvFree(vertices);
        if (indices != nullptr) QvFree(indices);
        QVERROR(qzCHARSETPLUGINID, E_QV_NOMEM, static_cast<int32_t>(quads) * kQuadBytes);
        return nullptr;
    }
    bool drawn = false;
    // The arrays are reused for each piece, so its vertices are numbered from 0. A string of 20000
    // characters goes as 16383 and then 3617, the second starting 16383 advances further right.
    for (size_t done = 0; done < n; done += quads) {
        const size_t count = n - done < quads ? n - done : quads;
        const int64_t at = static_cast<int64_t>(x) + kAdvance * static_cast<int64_t>(done);
        if (at > INT32_MAX) break;  // every later character is off screen
        const int32_t made = ProcessString(string + done, count, charset, static_cast<int32_t>(at),
                                           y, vertices, indices, 0, false);
        // An empty piece doesn't end the loop: with a negative x the first piece may lie wholly
        // left of the screen and a later one on it.
        if (made == 0) continue;
        Draw(charset, vertices, indices, made);
        drawn = true;
    }
    QvFree(vertices);
    QvFree(indices);
    return drawn ? charset : nullptr;
}

bool QzCharsetBufferFlush() {
    QVCHECK(g_buffer.initialised != false, false);
    if (g_buffer.numChars > 0) {
        QVCHECK(g_buffer.charSet != nullptr, false);
        Draw(g_buffer.charSet, g_buffer.vertices, g_buffer.indices, g_buffer.numChars);
    }
    g_buffer.numChars = 0;
    g_buffer.charSet = nullptr;
    return true;
}

QzCharset* QzCharsetPrintBuffered(QzCharset* charset, const char* string, int32_t x, int32_t y,
                                  bool hideSpaces) {
    QVCHECK(g_buffer.initialised != false, nullptr);
    if (charset == nullptr || string == nullptr || string[0] == '\0') return nullptr;
    // Quads of another charset are drawn first, as they need their own texture; this also keeps
    // the drawing in print order.
    if (g_buffer.numChars > 0 && g_buffer.charSet != charset) QzCharsetBufferFlush();
    g_buffer.charSet = charset;
    size_t remaining = std::strlen(string);
    int64_t at = x;
    while (remaining > 0) {
        const size_t room = static_cast<size_t>(qzCHARSETBUFFERQUADS - g_buffer.numChars);
        // The strict comparison means a string that exactly fills the room is flushed at once. The
        // buffer is therefore never left full, room is at least 1 on entry and each pass makes
        // progress. With room for 10, a string of 25 first takes 10 characters and flushes.
        const bool fits = remaining < room;
        const size_t take = fits ? remaining : room;
        const int32_t first = 4 * g_buffer.numChars;
        if (at <= INT32_MAX)
            g_buffer.numChars += ProcessString(string, take, charset, static_cast<int32_t>(at), y,
                                               g_buffer.vertices + first,
                                               g_buffer.indices + 6 * g_buffer.numChars, first,
                                               hideSpaces);
        if (fits) break;
        QzCharsetBufferFlush();
        // The flush cleared charSet, and the next flush needs it to draw the quads added after
        // this point.
        g_buffer.charSet = charset;
        at += kAdvance * static_cast<int64_t>(take);
        string += take;
        remaining -= take;
    }
    // Reached with no quads when everything was off screen or hidden, or when the last piece was
    // just flushed. The charset is still returned, unlike in QzCharsetPrint.
    if (g_buffer.numChars == 0) g_buffer.charSet = nullptr;
    return charset;
}
