#pragma once

// What the 2D toolkit's own files share: the check that reports a caller's
// requirement in the toolkit's words, entries of the toolkit's free lists,
// and the module opens that Qz2dOpen runs in order.

#include <cstdint>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/qvcolor.h"
#include "vandre/src/qvengine.h"

// A requirement whose breach would go through null or past an end, reported
// with the toolkit's assertion text; the call then answers the value after
// the text.
#define QZ2DCHECK(condition, text, ...)                                                      \
    do {                                                                                    \
        if (!(condition)) {                                                                 \
            QVCHECKREPORT_(text);                                                           \
            return __VA_ARGS__;                                                             \
        }                                                                                   \
    } while (0)

// Memory hints of the toolkit's records.
enum : uint32_t {
    qz2dHINTPATHLIST = 0x301A1,    // a locked sub-path's node list
    qz2dHINTPATHAPPEND = 0x30190,  // nodes appended to a list
    qz2dHINTPATHFREELIST = 0x401A1,
    qz2dHINTBRUSH = 0x301A2,
    qz2dHINTBRUSHFREELIST = 0x401A2,
    qz2dHINTOBJECT = 0x301A3,
    qz2dHINTOBJECTFREELIST = 0x401A3,
    qz2dHINTSHAPE = 0x30190,       // representations, geometry work buffers, scene lists
    qz2dHINTSHAPENODES = 0x301A4,
    qz2dHINTSTRING = 0x301A7,
    qz2dHINTSTRINGREAD = 0x101A7,
    qz2dHINTOPEN = 0x40190,        // kept from open to close
    qz2dHINTCALL = 0x10190,        // for one call
};

// A font file that cannot be read or written, reported in every build by
// `function` with the file it concerns (in the format's arguments).
#define QZ2DFONTFILEERROR(function, ...) \
    _qvDebugReport(qvDEBUGERROR, __FILE__, __LINE__, function, _qvDebugFormat(__VA_ARGS__))

// The stream format version of the toolkit's chunks.
constexpr uint32_t FILE_CURRENT_VERSION = 1;
constexpr uint32_t FILE_LAST_SUPPORTED_VERSION = 1;

// A colour channel on the 0..255 scale truncated to a byte; a value outside
// that range (from a stream, or interpolated past a corner) is held to it.
inline uint8_t Qz2dChannelByte(float channel) {
    if (!(channel > 0.0f)) return 0;
    if (channel >= 255.0f) return 255;
    return static_cast<uint8_t>(channel);
}

QvRGBA Qz2dColorBytes(const QvRGBAReal& c);

template <class T>
T* Qz2dAlloc(QvFreeList* freeList, uint32_t hint) {
    if (freeList == nullptr) return nullptr;
    return static_cast<T*>(QVSRCGLOBAL(objectAlloc)(freeList, hint));
}

inline void Qz2dFree(QvFreeList* freeList, void* entry) {
    if (freeList != nullptr && entry != nullptr) QVSRCGLOBAL(objectFree)(freeList, entry);
}

// Module opens and closes, in the order Qz2dOpen runs them.
bool _qz2dTriangulateOpen();
bool _qz2dTriangulateClose();
bool _qz2dPathOpen();
bool _qz2dPathClose();
bool _qz2dBrushOpen();
bool _qz2dBrushClose();
