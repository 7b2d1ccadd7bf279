/*
 * Turns a matrix into a fixed record of 13 little-endian words inside two nested chunks, and turns
 * such a record back into a matrix. The writer works on a local copy, emits the outer and the
 * inner header and then the encoded bytes. Both readers search for the inner chunk, fill a zeroed
 * buffer from it and decode that, so the caller's object is touched only after the stream has
 * delivered. An orthonormal matrix is orthonormalised on the way out and again on the way in. No
 * state is kept between calls.
 */
#include "vandre/src/qvmatrixstream.h"

#include <cstring>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvmatrixinv.h"
#include "vandre/src/plcore/qvbytes.h"

namespace {

// The STRUCT header and the record.
constexpr uint32_t matrixPayloadSize = 12 + qvMATRIXCHUNKINFOSIZE;

// A matrix read back as orthonormal is checked against this fixed tolerance,
// not the engine's, since the engine's may have been tightened since writing.
#define _ORTHONORMAL_TOL 0.01f

// One tolerance serves both measures, and an error that is not a number fails the comparison.
inline bool qvMatrixIsOrthonormal(const QvMatrix* matrix, float tolerance) {
    return _qvMatrixNormalError(matrix) <= tolerance &&
           _qvMatrixOrthogonalError(matrix) <= tolerance;
}



// The bit pattern is stored, not a converted value: 1.0f is 0x3F800000 and goes out as 00 00 80 3F
// on any host.
void StoreV3d(uint8_t* bytes, const QvV3d& vector) {
    const float components[3] = {vector.x, vector.y, vector.z};
    for (int i = 0; i < 3; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &components[i], sizeof bits);
        StoreLE32(bytes + 4 * i, bits);
    }
}

// The bits are taken as they come, so infinities and values that are not numbers pass through
// unchecked.
QvV3d LoadV3d(const uint8_t* bytes) {
    float components[3];
    for (int i = 0; i < 3; ++i) {
        const uint32_t bits = LoadLE32(bytes + 4 * i);
        std::memcpy(&components[i], &bits, sizeof bits);
    }
    return {components[0], components[1], components[2]};
}

// Three rows of 12 bytes put pos at 36 and the type word at 48, which ends the record at 52. Going
// field by field keeps the layout independent of padding in the struct.
void EncodeChunkInfo(const QvMatrixChunkInfo& info, uint8_t* bytes) {
    StoreV3d(bytes + 0, info.right);
    StoreV3d(bytes + 12, info.up);
    StoreV3d(bytes + 24, info.at);
    StoreV3d(bytes + 36, info.pos);
    StoreLE32(bytes + 48, info.type);
}

// Needs all 52 bytes. The type word is returned whole; QvMatrixStreamRead masks it,
// QvMatrixChunkInfoRead does not.
QvMatrixChunkInfo DecodeChunkInfo(const uint8_t* bytes) {
    QvMatrixChunkInfo info;
    info.right = LoadV3d(bytes + 0);
    info.up = LoadV3d(bytes + 12);
    info.at = LoadV3d(bytes + 24);
    info.pos = LoadV3d(bytes + 36);
    info.type = LoadLE32(bytes + 48);
    return info;
}

}  // namespace

// The size is the same for every matrix: 12 + 52 = 64. The argument is only asserted.
uint32_t QvMatrixStreamGetSize(const QvMatrix* matrix) {
    QVASSERT(matrix);
    return matrixPayloadSize;
}

const QvMatrix* QvMatrixStreamWrite(const QvMatrix* matrix, QvStream* stream) {
    QVASSERT(matrix);
    QVASSERT(stream);
    if (matrix == nullptr || stream == nullptr) return nullptr;

    // An orthonormal matrix goes out with its drift taken away; the caller's
    // matrix keeps its own rows.
    QvMatrix copy = {};
    // Both bits of the type are needed; a matrix with just one of them is copied as it is.
    if ((matrix->flags & qvMATRIXTYPEORTHONORMAL) == qvMATRIXTYPEORTHONORMAL) {
        // QvMatrixOrthoNormalize keeps bits that its target already has, so the target starts from
        // 0.
        copy.flags = 0;
        QvMatrixOrthoNormalize(&copy, matrix);
    } else {
        QvMatrixCopy(&copy, matrix);
    }

    // Lengths are fixed, so the headers go out first and need no patching later. Bytes written
    // before a failure stay in the stream.
    if (_qvStreamWriteVersionedChunkHeader(stream, qvID_MATRIX, QvMatrixStreamGetSize(&copy),
                                           qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr) {
        QVERROR(qvMATRIXPLUGINID, E_QV_WRITE);
        return nullptr;
    }
    if (_qvStreamWriteVersionedChunkHeader(stream, qvID_STRUCT, qvMATRIXCHUNKINFOSIZE,
                                           qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr) {
        QVERROR(qvMATRIXPLUGINID, E_QV_WRITE);
        return nullptr;
    }

    QvMatrixChunkInfo info;
    info.right = copy.right;
    info.up = copy.up;
    info.at = copy.at;
    info.pos = copy.pos;
    // Other bits, such as the internal identity one, describe the matrix in memory and stay out of
    // the stream.
    info.type = copy.flags & qvMATRIXTYPEORTHONORMAL;
    uint8_t record[qvMATRIXCHUNKINFOSIZE];
    EncodeChunkInfo(info, record);
    if (QvStreamWrite(stream, record, sizeof record) == nullptr) {
        QVERROR(qvMATRIXPLUGINID, E_QV_WRITE);
        return nullptr;
    }
    return matrix;
}

QvMatrix* QvMatrixStreamRead(QvStream* stream, QvMatrix* matrix) {
    QVASSERT(stream);
    if (stream == nullptr) return nullptr;

    uint32_t size = 0;
    uint32_t version = 0;
    if (!QvStreamFindChunk(stream, qvID_STRUCT, &size, &version)) {
        QVERROR(qvMATRIXPLUGINID, E_QV_READ);
        return nullptr;
    }

    uint8_t mat[qvMATRIXCHUNKINFOSIZE] = {};
    QVASSERT(size <= sizeof(mat));
    if (!_qvStreamReadChunkRecord(stream, size, mat, qvMATRIXCHUNKINFOSIZE)) {
        QVERROR(qvMATRIXPLUGINID, E_QV_READ);
        return nullptr;
    }
    const QvMatrixChunkInfo info = DecodeChunkInfo(mat);

    // Created only now, so a failed read leaves no new matrix behind.
    if (matrix == nullptr) {
        matrix = QvMatrixCreate();
        if (matrix == nullptr) return nullptr;
    }

    QvV3d* right = QvMatrixGetRight(matrix);
    QvV3d* up = QvMatrixGetUp(matrix);
    QvV3d* at = QvMatrixGetAt(matrix);
    QvV3d* pos = QvMatrixGetPos(matrix);
    // All four rows are checked before the first is written, so the matrix is not left half
    // filled.
    if (right == nullptr || up == nullptr || at == nullptr || pos == nullptr) return nullptr;

    const uint32_t flags = info.type & qvMATRIXTYPEORTHONORMAL;
    matrix->flags = 0;
    *right = info.right;
    *up = info.up;
    *at = info.at;
    *pos = info.pos;
    // The whole word: whatever else the matrix had claimed no longer holds.
    matrix->flags = flags;

    // Source and target may be the same, since the rows are read into locals first.
    if (flags == qvMATRIXTYPEORTHONORMAL) QvMatrixOrthoNormalize(matrix, matrix);

    QVASSERT(( (qvMATRIXTYPEORTHONORMAL & flags) != (qvMATRIXTYPEORTHONORMAL) ) ||
             qvMatrixIsOrthonormal(matrix, _ORTHONORMAL_TOL));
    return matrix;
}

QvMatrixChunkInfo* QvMatrixChunkInfoRead(QvStream* stream, QvMatrixChunkInfo* matrixChunkInfo,
                                         int32_t* bytesRead) {
    QVASSERT(stream);
    QVASSERT(matrixChunkInfo);
    if (stream == nullptr || matrixChunkInfo == nullptr) return nullptr;

    uint32_t size = 0;
    if (!QvStreamFindChunk(stream, qvID_STRUCT, &size, nullptr)) {
        QVERROR(qvMATRIXPLUGINID, E_QV_READ);
        return nullptr;
    }

    // A short payload is taken as far as it goes (the rest of the record
    // zero) rather than read on into whatever follows the chunk.
    uint8_t mat[qvMATRIXCHUNKINFOSIZE] = {};
    QVASSERT(size >= sizeof(mat));
    if (!_qvStreamReadChunkRecord(stream, size, mat, qvMATRIXCHUNKINFOSIZE)) {
        QVERROR(qvMATRIXPLUGINID, E_QV_READ);
        return nullptr;
    }

    *matrixChunkInfo = DecodeChunkInfo(mat);
    if (bytesRead != nullptr) {
        // Added in 64 bits: a size of 0xFFFFFFFF plus 12 would wrap to 11 in 32. The usual 52
        // gives 64, and larger sums than fit are held at INT32_MAX.
        const uint64_t chunkBytes = static_cast<uint64_t>(size) + 12;
        *bytesRead = chunkBytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(chunkBytes);
    }
    return matrixChunkInfo;
}
