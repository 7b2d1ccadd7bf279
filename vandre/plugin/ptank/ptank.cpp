// Generic particle-tank instancing: the position, texture-coordinate, colour
// and normal callbacks, their selection and the instancing step.
#include "vandre/plugin/ptank/ptank.h"

#include <cmath>
#include <cstring>

#include "vandre/src/plcore/qvdebug.h"

namespace {

// Indexes the pieces array of QpPTankPublicData, so the order here must match the order in which
// that array is laid out; inserting a value in the middle shifts the source of the callbacks that
// read the later ones.
enum Piece { kPosition, kMatrix, kNormal, kSize, kColor, kVtxColor, kRotate, kUV2, kUV4 };

// Every particle's quads are written in one pass straight into the
// (write-combined) vertex memory, so the small helpers are forced inline.
#define PTANK_INLINE [[gnu::always_inline]] inline

// The element of particle i of a piece.
template <typename T>
PTANK_INLINE const T* At(const QpPTankPublicData* pub, Piece piece, int32_t i) {
    const QpPTankLockRecord& r = pub->pieces[piece];
    // The stride is in bytes and the index is widened before the multiplication, so a large tank
    // does not overflow 32 bits. The result points into the tank's own data and is valid as long
    // as that data is.
    return reinterpret_cast<const T*>(r.data + static_cast<intptr_t>(i) * r.stride);
}

// Vertex v of particle i in a destination.
PTANK_INLINE uint8_t* Vertex(const QpPTankLockRecord* dst, int32_t i, int32_t v) {
    // Four consecutive vertices belong to a particle. With a stride of 24, vertex 3 of particle 2
    // lies at (2 * 4 + 3) * 24 = 264 bytes from the start.
    return dst->data + (static_cast<intptr_t>(i) * 4 + v) * dst->stride;
}

// Copies bytes instead of assigning through a cast pointer, so the destination needs no particular
// alignment, and bytes of the vertex beyond sizeof(T) stay untouched for the other interleaved
// elements.
template <typename T>
PTANK_INLINE void Put(uint8_t* at, const T& value) {
    std::memcpy(at, &value, sizeof(T));
}

PTANK_INLINE QvV3d Add(QvV3d a, QvV3d b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
PTANK_INLINE QvV3d Sub(QvV3d a, QvV3d b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
PTANK_INLINE QvV3d Scale(QvV3d a, float s) { return {a.x * s, a.y * s, a.z * s}; }

// The quad at `at` (its vertex 0), `stride` bytes a vertex.
PTANK_INLINE void WriteQuad(uint8_t* at, intptr_t stride, QvV3d q, QvV3d hr, QvV3d hu) {
    // hr and hu are half extents. The corners go round the perimeter from -right -up, and are
    // written at rising addresses, which suits write-combined memory. With q at the origin, hr =
    // (1, 0, 0) and hu = (0, 2, 0) they are (-1, -2), (1, -2), (1, 2) and (-1, 2).
    Put(at, Sub(Sub(q, hr), hu));
    Put(at + stride, Sub(Add(q, hr), hu));
    Put(at + 2 * stride, Add(Add(q, hr), hu));
    Put(at + 3 * stride, Add(Sub(q, hr), hu));
}

// One template for the eight basis forms: centre offset, per-particle size,
// per-particle rotation.
template <bool kCentre, bool kPerSize, bool kPerRotate>
void InsPos(QpPTankLockRecord* dst, const QvV3d* right, const QvV3d* up, int32_t count,
            const QpPTankPublicData* pub) {
    // Local copies, because stores through a byte pointer may alias other objects and would
    // otherwise make the compiler reload these values after the vertex writes.
    const QvV3d r0 = *right, u0 = *up;
    const QvV2d cSize = pub->cSize, centre = pub->cCenter;
    const QpPTankLockRecord& pos = pub->pieces[kPosition];
    const QpPTankLockRecord& rot = pub->pieces[kRotate];
    const QpPTankLockRecord& sizes = pub->pieces[kSize];
    const intptr_t stride = dst->stride;
    uint8_t* at = dst->data;
    // Rotations are worked a chunk ahead: the sine calls then leave the
    // writing loop's registers alone.
    constexpr int32_t chunk = kPerRotate ? 64 : 1;
    float sines[chunk], cosines[chunk];
    // With rotation, 150 particles are worked as 0 to 64, 64 to 128 and 128 to 150. Without it the
    // chunk is 1 and the arrays go unused. The write pointer runs on across chunks, and a count of
    // zero writes nothing.
    for (int32_t first = 0; first < count; first += chunk) {
        const int32_t end = count - first < chunk ? count : first + chunk;
        if constexpr (kPerRotate)
            for (int32_t i = first; i < end; ++i) {
                float a;
                std::memcpy(&a, rot.data + static_cast<intptr_t>(i) * rot.stride, sizeof a);
                sines[i - first] = std::sin(a);
                cosines[i - first] = std::cos(a);
            }
        for (int32_t i = first; i < end; ++i, at += 4 * stride) {
            QvV3d r = r0, u = u0;
            if constexpr (kPerRotate) {
                const float s = sines[i - first], c = cosines[i - first];
                // Turns both axes in their own plane by an angle in radians. For pi / 2, s = 1 and
                // c = 0 give r = -u0 and u = r0, a clockwise quarter turn when right points right
                // and up points up. Both lines read r0 and u0, so the first result does not leak
                // into the second.
                r = Sub(Scale(r0, c), Scale(u0, s));
                u = Add(Scale(r0, s), Scale(u0, c));
            }
            QvV2d size = cSize;
            if constexpr (kPerSize)
                std::memcpy(&size, sizes.data + static_cast<intptr_t>(i) * sizes.stride, sizeof size);
            QvV3d q;
            std::memcpy(&q, pos.data + static_cast<intptr_t>(i) * pos.stride, sizeof q);
            // The offset follows the rotated axes, so the quad swings about the particle's
            // position instead of spinning about its own middle. It is not multiplied by the
            // particle's size.
            if constexpr (kCentre) q = Add(q, Add(Scale(r, centre.x), Scale(u, centre.y)));
            // Sizes are full widths and heights, hence the halving: a size of (4, 2) reaches 2
            // along r and 1 along u on either side.
            WriteQuad(at, stride, q, Scale(r, size.x * 0.5f), Scale(u, size.y * 0.5f));
        }
    }
}

// Takes axes, extent and position from the particle's matrix, so the basis passed in and the
// tank's sizes are not read. The lengths of right and up are the quad's full width and height.
template <bool kCentre>
void InsPosPM(QpPTankLockRecord* dst, const QvV3d*, const QvV3d*, int32_t count, const QpPTankPublicData* pub) {
    for (int32_t i = 0; i < count; ++i) {
        const QvMatrix* m = At<QvMatrix>(pub, kMatrix, i);
        // Half diagonals of the quad: opposite corners differ just in sign, so the four corners
        // cost one addition or subtraction each.
        const QvV3d a = Scale(Add(m->right, m->up), 0.5f);
        const QvV3d b = Scale(Sub(m->right, m->up), 0.5f);
        QvV3d q = m->pos;
        if constexpr (kCentre) q = Add(q, Add(Scale(m->right, pub->cCenter.x), Scale(m->up, pub->cCenter.y)));
        Put(Vertex(dst, i, 0), Add(q, b));
        Put(Vertex(dst, i, 1), Sub(q, a));
        Put(Vertex(dst, i, 2), Sub(q, b));
        Put(Vertex(dst, i, 3), Add(q, a));
    }
}

// The ten position callbacks by name: NC/CC without or with the centre
// offset, CS/PS constant or per-particle size, NR/PR no or per-particle
// rotation, PM per-particle matrix.
constexpr QpPTankInsPosCallBack qpPTankGENInsPosNCCSNR = InsPos<false, false, false>;
constexpr QpPTankInsPosCallBack qpPTankGENInsPosCCCSNR = InsPos<true, false, false>;
constexpr QpPTankInsPosCallBack qpPTankGENInsPosNCCSPR = InsPos<false, false, true>;
constexpr QpPTankInsPosCallBack qpPTankGENInsPosCCCSPR = InsPos<true, false, true>;
constexpr QpPTankInsPosCallBack qpPTankGENInsPosNCPSNR = InsPos<false, true, false>;
constexpr QpPTankInsPosCallBack qpPTankGENInsPosCCPSNR = InsPos<true, true, false>;
constexpr QpPTankInsPosCallBack qpPTankGENInsPosNCPSPR = InsPos<false, true, true>;
constexpr QpPTankInsPosCallBack qpPTankGENInsPosCCPSPR = InsPos<true, true, true>;
constexpr QpPTankInsPosCallBack qpPTankGENInsPosNCPM = InsPosPM<false>;
constexpr QpPTankInsPosCallBack qpPTankGENInsPosCCPM = InsPosPM<true>;

// Two corners (u0, v0), (u1, v1) become vertex 0 (u0, v1), 1 (u1, v1), 2 (u1, v0), 3 (u0, v0).
void PutUV2(const QpPTankLockRecord* dst, int32_t i, const QvV2d* c) {
    // Vertex 0 is written from c[0].x and c[1].y: corners (0, 0) and (0.5, 0.25) give it (0,
    // 0.25), and vertex 2 gets (0.5, 0).
    Put(Vertex(dst, i, 0), QvV2d{c[0].x, c[1].y});
    Put(Vertex(dst, i, 1), QvV2d{c[1].x, c[1].y});
    Put(Vertex(dst, i, 2), QvV2d{c[1].x, c[0].y});
    Put(Vertex(dst, i, 3), QvV2d{c[0].x, c[0].y});
}

void PutUV4(const QpPTankLockRecord* dst, int32_t i, const QvV2d* c) {
    // The four pairs are already in vertex order and are copied without rearranging.
    for (int32_t v = 0; v < 4; ++v) Put(Vertex(dst, i, v), c[v]);
}

void qpPTankGENInsUV2(QpPTankLockRecord* dst, int32_t count, const QpPTankPublicData* pub) {
    for (int32_t i = 0; i < count; ++i) PutUV2(dst, i, At<QvV2d>(pub, kUV2, i));
}
void qpPTankGENInsUV4(QpPTankLockRecord* dst, int32_t count, const QpPTankPublicData* pub) {
    for (int32_t i = 0; i < count; ++i) PutUV4(dst, i, At<QvV2d>(pub, kUV4, i));
}

void qpPTankGENInsColorPP(QpPTankLockRecord* dst, int32_t count, const QpPTankPublicData* pub) {
    const QpPTankLockRecord& src = pub->pieces[kColor];
    const intptr_t stride = dst->stride;
    uint8_t* at = dst->data;
    for (int32_t i = 0; i < count; ++i, at += 4 * stride) {
        QvRGBA rgba;
        std::memcpy(&rgba, src.data + static_cast<intptr_t>(i) * src.stride, sizeof rgba);
        // Converted once per particle and stored four times, where the per-vertex form below has
        // to convert four times.
        const uint32_t c = _qpPTankDeviceColor(rgba);
        Put(at, c);
        Put(at + stride, c);
        Put(at + 2 * stride, c);
        Put(at + 3 * stride, c);
    }
}
void qpPTankGENInsColorPV(QpPTankLockRecord* dst, int32_t count, const QpPTankPublicData* pub) {
    for (int32_t i = 0; i < count; ++i) {
        // Four colours lie side by side at the particle's element, one per vertex.
        const QvRGBA* c = At<QvRGBA>(pub, kVtxColor, i);
        for (int32_t v = 0; v < 4; ++v) Put(Vertex(dst, i, v), _qpPTankDeviceColor(c[v]));
    }
}
void qpPTankGENInsColorPVC(QpPTankLockRecord* dst, int32_t count, const QpPTankPublicData* pub) {
    uint32_t c[4];
    // The colours are the same for the whole tank, so they are converted before the loop.
    for (int32_t v = 0; v < 4; ++v) c[v] = _qpPTankDeviceColor(pub->cVtxColor[v]);
    for (int32_t i = 0; i < count; ++i)
        for (int32_t v = 0; v < 4; ++v) Put(Vertex(dst, i, v), c[v]);
}
void qpPTankGENInsColorPPC(QpPTankLockRecord* dst, int32_t count, const QpPTankPublicData* pub) {
    const uint32_t c = _qpPTankDeviceColor(pub->cColor);
    for (int32_t i = 0; i < count; ++i)
        for (int32_t v = 0; v < 4; ++v) Put(Vertex(dst, i, v), c);
}

void qpPTankGENInsNormals(QpPTankLockRecord* dst, int32_t count, const QpPTankPublicData* pub) {
    for (int32_t i = 0; i < count; ++i) {
        // One normal is repeated unchanged on the four vertices; no rotation or matrix is applied
        // to it.
        const QvV3d n = *At<QvV3d>(pub, kNormal, i);
        for (int32_t v = 0; v < 4; ++v) Put(Vertex(dst, i, v), n);
    }
}

}  // namespace

void qpPTankGENInsUV2C(QpPTankLockRecord* dst, int32_t count, const QpPTankPublicData* pub) {
    for (int32_t i = 0; i < count; ++i) PutUV2(dst, i, pub->cUV);
}
void qpPTankGENInsUV4C(QpPTankLockRecord* dst, int32_t count, const QpPTankPublicData* pub) {
    for (int32_t i = 0; i < count; ++i) PutUV4(dst, i, pub->cUV);
}

bool _qpPTankGENInstance(QpAtomic* atomic, QpPTankPublicData* publicData, int32_t activePCount,
                         uint32_t instFlags) {
    QpPTankAtomicData* tank = QPATOMICPTANKPLUGINDATA(atomic);
    QVCHECK(tank != nullptr, false);
    // Zeroed so that a stream the setup callback leaves alone has null data and is skipped below.
    // Setup must therefore run first, as it is what supplies the destinations and the right and up
    // axes; without one, no stream is written and the function still returns true.
    QpPTankInstanceData instance = {};
    if (tank->insSetup) tank->insSetup(&instance, atomic, publicData, activePCount, instFlags);
    if (tank->insPosition && instance.positions.data)
        tank->insPosition(&instance.positions, &instance.right, &instance.up, activePCount, publicData);
    if (tank->insUV && instance.uvs.data) tank->insUV(&instance.uvs, activePCount, publicData);
    if (tank->insColor && instance.colors.data) tank->insColor(&instance.colors, activePCount, publicData);
    if (tank->insNormal && instance.normals.data) tank->insNormal(&instance.normals, activePCount, publicData);
    // Runs last, after the streams are written, and is called even when some or all of them were
    // skipped.
    if (tank->insEnding) tank->insEnding(&instance, atomic, publicData, activePCount, instFlags);
    return true;
}

void _qpPTankGENInstanceSelectCB(QpAtomic* atomic) {
    QpPTankAtomicData* tank = QPATOMICPTANKPLUGINDATA(atomic);
    QVCHECK(tank != nullptr);
    const uint32_t f = tank->publicData.format.dataFlags;
    const bool cc = (f & qpPTANKDFLAGCENTEROFFSET) != 0;
    const bool rotate = (f & qpPTANKDFLAG2DROTATE) != 0, size = (f & qpPTANKDFLAGSIZE) != 0;
    // The order of the tests is the precedence. A per-particle matrix wins over rotation and size,
    // and a constant matrix also ignores both, using the constant-size form. Matrix, size and
    // centre offset together thus select the CCPM callback, and the size piece is never read.
    if (f & qpPTANKDFLAGMATRIX)
        tank->insPosition = cc ? qpPTankGENInsPosCCPM : qpPTankGENInsPosNCPM;
    else if (f & qpPTANKDFLAGCNSMATRIX)
        tank->insPosition = cc ? qpPTankGENInsPosCCCSNR : qpPTankGENInsPosNCCSNR;
    else if (rotate && size)
        tank->insPosition = cc ? qpPTankGENInsPosCCPSPR : qpPTankGENInsPosNCPSPR;
    else if (rotate)
        tank->insPosition = cc ? qpPTankGENInsPosCCCSPR : qpPTankGENInsPosNCCSPR;
    else if (size)
        tank->insPosition = cc ? qpPTankGENInsPosCCPSNR : qpPTankGENInsPosNCPSNR;
    else
        tank->insPosition = cc ? qpPTankGENInsPosCCCSNR : qpPTankGENInsPosNCCSNR;

    // Per-particle coordinates win over constant ones, and two corners over four within each
    // group. With none of these flags the callback is null and the step is skipped.
    tank->insUV = f & qpPTANKDFLAGVTX2TEXCOORDS      ? qpPTankGENInsUV2
                  : f & qpPTANKDFLAGVTX4TEXCOORDS    ? qpPTankGENInsUV4
                  : f & qpPTANKDFLAGCNSVTX2TEXCOORDS ? qpPTankGENInsUV2C
                  : f & qpPTANKDFLAGCNSVTX4TEXCOORDS ? qpPTankGENInsUV4C
                                                     : nullptr;
    // Unlike coordinates and normals, colour has a fallback: with no colour flag the tank's single
    // cColor is used.
    tank->insColor = f & qpPTANKDFLAGPARTCOLOR     ? qpPTankGENInsColorPP
                     : f & qpPTANKDFLAGVTXCOLOR    ? qpPTankGENInsColorPV
                     : f & qpPTANKDFLAGCNSVTXCOLOR ? qpPTankGENInsColorPVC
                                                   : qpPTankGENInsColorPPC;
    tank->insNormal = f & qpPTANKDFLAGPARTNORMAL ? qpPTankGENInsNormals : nullptr;
    // Selection clears both hooks, so a setup or ending callback has to be installed after this
    // call, and again whenever selection is repeated.
    tank->insSetup = nullptr;
    tank->insEnding = nullptr;
}
