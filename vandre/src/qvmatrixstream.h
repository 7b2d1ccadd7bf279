#pragma once

// One QvMatrix in an engine stream: a MATRIX chunk holding a STRUCT chunk
// with the 52-byte record below, every word little-endian. Writing and
// reading are not symmetric: the writer emits the MATRIX header, while the
// reader is called after the caller has found that header, with the stream
// at its payload.

#include <cstdint>

#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvstream.h"

// The STRUCT payload: the four rows, then the flags word AND 3 (3 =
// orthonormal). In a stream it is 13 little-endian words, read and written
// field by field.
struct QvMatrixChunkInfo {
    QvV3d right;
    QvV3d up;
    QvV3d at;
    QvV3d pos;
    uint32_t type;
};

// The bytes of the record in a stream.
constexpr uint32_t qvMATRIXCHUNKINFOSIZE = 52;

// The MATRIX chunk's payload length (the STRUCT header and the record): 64.
uint32_t QvMatrixStreamGetSize(const QvMatrix* matrix);
// An orthonormal matrix is written orthonormalised; the caller's matrix is
// not changed.
const QvMatrix* QvMatrixStreamWrite(const QvMatrix* matrix, QvStream* stream);
// matrix null: a new one is created. The matrix is only written once the
// whole record has arrived; on failure it is left alone and the result is null.
QvMatrix* QvMatrixStreamRead(QvStream* stream, QvMatrix* matrix);
// Reads the STRUCT chunk's record only; *bytesRead receives the chunk's
// length with its header.
QvMatrixChunkInfo* QvMatrixChunkInfoRead(QvStream* stream, QvMatrixChunkInfo* matrixChunkInfo,
                                         int32_t* bytesRead);
