#pragma once

// The engine world's attach: the world layer's modules register with the
// engine, in a fixed order, between the engine's init and its open. Also the
// world layer's module ids and the id its errors are raised with.
//
// So far the world layer holds materials, meshes, geometry, clumps with their
// atomics, and lights; the other world modules take their places in the
// attach table as they are built.

#include <cstdint>

#include "vandre/src/plcore/qverror.h"

enum QpWorldModuleId : uint32_t {
    qpMATERIALMODULEID = 0x501,
    qpMESHMODULEID = 0x502,
    qpGEOMETRYMODULEID = 0x503,
    qpCLUMPMODULEID = 0x504,
    qpLIGHTMODULEID = 0x505,
    qpWORLDMODULEID = 0x507,
};

// Stream extensions the world layer writes inside EXTENSION chunks.
enum QpWorldExtensionId : uint32_t {
    qpRIGHTTORENDERID = 0x1F,
    qpMESHHEADEREXTENSIONID = 0x50E,
};

// Errors of the world layer are raised with this id.
constexpr uint32_t qpWORLDERRORID = 2;

// The world layer's own error codes (recorded as {2, code}).
enum QpWorldErrorCode : int32_t {
    E_QP_WORLD_INVSPHERE = 0,
    E_QP_WORLD_INVINTERSECTION,
    E_QP_WORLD_MATRANGE,
    E_QP_WORLD_CLUMPINWORLD,
    E_QP_WORLD_CLUMPNOTINWORLD,
    E_QP_WORLD_ATOMICNOFRAME,
    E_QP_WORLD_TOOMANYVERTICES,
    E_QP_WORLD_LAST,
};

// "NAME : message" for a world code, in one static buffer of the module that
// holds until the next call; an unknown code gives an empty text.
const char* _qpWorldErrorFormat(int32_t code, ...);

// Raises a world error or a basic one (bit 31 set) with plug-in id 2; the
// report text comes from the table the code belongs to.
#if QVDEBUG
#define QPWORLDERROR(...)                                                                    \
    do {                                                                                     \
        QvError qpRaised_;                                                                   \
        qpRaised_.pluginId = qpWORLDERRORID;                                                 \
        qpRaised_.errorCode = _qvErrorCode(__VA_ARGS__);                                     \
        QvErrorSet(&qpRaised_);                                                              \
        _qvDebugReport(qvDEBUGERROR, __FILE__, __LINE__, __func__,                           \
                       qpRaised_.errorCode >= 0 ? _qpWorldErrorFormat(__VA_ARGS__)           \
                                                : _qvPlCoreErrorFormat(__VA_ARGS__));        \
    } while (0)
#else
#define QPWORLDERROR(...) QVERROR(qpWORLDERRORID, __VA_ARGS__)
#endif

struct QvStream;

// Finds the next STRUCT chunk and reads its payload into a zeroed record of
// recordSize bytes (size receives the payload size): a longer payload is
// read up to the record and the rest passed over. False, with the error
// raised, when the chunk is missing or short.
bool _qpStreamReadStructRecord(QvStream* stream, uint8_t* record, uint32_t recordSize,
                               uint32_t* size);

// Registers the world modules with the engine, then the world layer's
// extensions of other engine objects; false when a registration failed (the
// engine's own init is then to be undone by its caller).
bool QpWorldPluginAttach();
