#pragma once

// Vertex formats of the instanced vertex buffers: a 32-bit descriptor says
// which components a vertex has (position, normal, pre-light colour, up to
// four texture-coordinate sets, a binormal-tangent pair) and the compression
// type of each; the writers encode components into an interleaved buffer and
// the readers decode one element again. The encodings are exact and
// little-endian whatever the host: the graphics chip expands them.
//
// Main thread only. Scaled types clamp their input to the range they can hold
// (bytes 0 to 1, normalised shorts and packed fields -1 to 1, shorts to 16
// bits) so that a value never wraps into the sign bits. An out-of-range type,
// set index or count is reported by its assertion and the request ignored.

#include <cstdint>

struct QvV3d;
struct QvTexCoords;
struct QvRGBA;
struct QxXboxInstancedHeader;

// Bits 0-3 position type, 4-7 normal type, 8-23 four texture-coordinate set
// types (set 0 lowest), 24 pre-lit, 25-27 binormal-tangent (0 none, else 1 +
// the set it is computed from), 28-31 reserved. Equal when the words are.
using QpXboxVtxFmtDesc = uint32_t;

enum QpXboxCompType : int32_t {
    qpCOMPTYPENONE = 0,
    qpCOMPTYPEBYTE = 1,        // unsigned, x 255
    qpCOMPTYPESHORT = 2,       // signed, unscaled
    qpCOMPTYPENORMSHORT = 3,   // signed, x 32767
    qpCOMPTYPEPACKED = 4,      // one word: 11, 11 and 10 signed bits
    qpCOMPTYPEFLOAT = 5,
    qpCOMPTYPEMAX = 6,
};

constexpr uint32_t qpXBVTXFMTPOSSHIFT = 0;
constexpr uint32_t qpXBVTXFMTNORMSHIFT = 4;
constexpr uint32_t qpXBVTXFMTTEXCOORDSHIFT = 8;
constexpr uint32_t qpXBVTXFMTPRELITSHIFT = 24;
constexpr uint32_t qpXBVTXFMTBNTSHIFT = 25;
constexpr uint32_t qpXBVTXFMTTYPEMASK = 0xF;
constexpr uint32_t qpXBVTXFMTBNTMASK = 0x7;
constexpr uint32_t qpXBVTXFMTRESERVEDMASK = 0xF0000000u;
constexpr int32_t qpXBMAXTEXCOORDSETS = 4;
// Bytes of the binormal-tangent pair: two packed words.
constexpr uint32_t qpXBBNTSIZE = 8;

// The fields of a descriptor.
inline int32_t QpXboxVtxFmtGetPosition(QpXboxVtxFmtDesc d) { return static_cast<int32_t>((d >> qpXBVTXFMTPOSSHIFT) & qpXBVTXFMTTYPEMASK); }
inline int32_t QpXboxVtxFmtGetNormal(QpXboxVtxFmtDesc d) { return static_cast<int32_t>((d >> qpXBVTXFMTNORMSHIFT) & qpXBVTXFMTTYPEMASK); }
inline int32_t QpXboxVtxFmtGetTexCoord(QpXboxVtxFmtDesc d, int32_t set) { return static_cast<int32_t>((d >> (qpXBVTXFMTTEXCOORDSHIFT + 4 * set)) & qpXBVTXFMTTYPEMASK); }
inline bool QpXboxVtxFmtGetPreLight(QpXboxVtxFmtDesc d) { return ((d >> qpXBVTXFMTPRELITSHIFT) & 1) != 0; }
inline int32_t QpXboxVtxFmtGetBinormalTangent(QpXboxVtxFmtDesc d) { return static_cast<int32_t>((d >> qpXBVTXFMTBNTSHIFT) & qpXBVTXFMTBNTMASK); }

// The vertex-format module's open count; the setters, the stride and the
// writers expect it above 0.
struct QpVtxFmtModule {
    int32_t numInstances;
};
extern QpVtxFmtModule _QpVtxFmtModule;

// The default: float positions, packed normals with flag 0x10, float sets for
// the first numTexCoordSets sets when textured (0x04 or 0x80), pre-lit with
// 0x08, no binormal-tangent pair.
void QpXboxVtxFmtInit(QpXboxVtxFmtDesc* desc, uint32_t flags, int32_t numTexCoordSets);
void QpXboxVtxFmtSetPosition(QpXboxVtxFmtDesc* desc, int32_t type);
void QpXboxVtxFmtSetNormal(QpXboxVtxFmtDesc* desc, int32_t type);
// index 1 to 4 names sets 0 to 3.
void QpXboxVtxFmtSetTexCoord(QpXboxVtxFmtDesc* desc, int32_t index, int32_t type);
void QpXboxVtxFmtSetPreLight(QpXboxVtxFmtDesc* desc, bool prelit);
void QpXboxVtxFmtSetBinormalTangent(QpXboxVtxFmtDesc* desc, bool enable, int32_t texCoordSet);

// Bytes of n elements of a type (4 for packed, whatever n).
uint32_t _qpXboxVtxFmtGetSize(int32_t type, uint32_t numElements);
// Bytes per vertex; texture sets count up to the first set of type none.
uint32_t _qpXboxVtxFmtGetStride(QpXboxVtxFmtDesc desc);

// Writers: count elements, one every stride bytes from dest; each returns
// the bytes of one element (0 for none, which writes nothing).
uint32_t _qpXboxVtxFmtInstV3d(int32_t type, uint8_t* dest, const QvV3d* src, uint32_t count,
                              uint32_t stride);
// Packed byte normals: 4 bytes each, signed x, y, z over 128, one unused.
uint32_t _qpXboxVtxFmtInstV3dComp(int32_t type, uint8_t* dest, const uint8_t* src, uint32_t count,
                                  uint32_t stride);
uint32_t _qpXboxVtxFmtInstV3dMorph(int32_t type, uint8_t* dest, const QvV3d* srcA,
                                   const QvV3d* srcB, float t, uint32_t count, uint32_t stride);
uint32_t _qpXboxVtxFmtInstV2d(int32_t type, uint8_t* dest, const QvTexCoords* src,
                              uint32_t count, uint32_t stride);
// Device colours (alpha, red, green, blue from the top byte down); true when
// some alpha is below 255.
bool _qpXboxVtxFmtInstColor(uint8_t* dest, const QvRGBA* src, uint32_t count, uint32_t stride);

// Readers of one element; none or an unknown type gives zeros.
void _qpXboxVtxFmtUnInstV3d(int32_t type, QvV3d* dest, const uint8_t* src);
void _qpXboxVtxFmtUnInstV2d(int32_t type, QvTexCoords* dest, const uint8_t* src);

// Encodings of the packed word, shared with the binormal-tangent writer.
uint32_t _qpXboxVtxFmtPack(float x, float y, float z);

// Binormal-tangent pair of every vertex from positions, normals and one
// texture-coordinate set, over the header's index lists (triangle lists, or
// strips for any other type): T then B as two packed words. Answers 8; when
// its scratch arrays cannot be had it raises E_QV_NOMEM and writes zero words.
uint32_t _qpXboxVtxFmtInstBNT(uint8_t* dest, const QvV3d* positions, const QvV3d* normals,
                              const QvTexCoords* texCoords, const QxXboxInstancedHeader* header,
                              uint32_t numVertices, uint32_t stride);
uint32_t _qpXboxVtxFmtInstBNTComp(uint8_t* dest, const QvV3d* positions,
                                  const uint8_t* packedNormals, const QvTexCoords* texCoords,
                                  const QxXboxInstancedHeader* header, uint32_t numVertices,
                                  uint32_t stride);
// The approximate reciprocal square root the pair is normalised with.
float _qpXboxVtxFmtRSqrt(float value);

// Fills (or refills) the header's vertex buffer in the descriptor's layout,
// initialising an all-zero descriptor from the flags. Only the components
// whose lock bits are set are written, unless the device may still read the
// buffer: it then gets fresh memory and every component. False when no
// buffer could be made, and for a null header or descriptor, a vertex count
// outside 1 to 65535 or both normal arrays (reported).
bool _qpXboxDefaultInstance(QpXboxVtxFmtDesc* desc, uint32_t flags, QxXboxInstancedHeader* header,
                            const QvV3d* positions, const QvV3d* normals,
                            const uint8_t* packedNormals, const QvRGBA* preLight,
                            int32_t numTexCoordSets, const QvTexCoords* const* texCoords,
                            uint32_t lockFlags);
