#pragma once

// The engine world's attach: the world layer's modules register with the
// engine, in a fixed order, between the engine's init and its open. Also the
// world layer's module ids and the id its errors are raised with.
//
// So far the world layer holds materials, meshes and lights; the other world
// modules take their places in the attach table as they are built.

#include <cstdint>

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

struct QvStream;

// Finds the next STRUCT chunk and reads its payload into a zeroed record of
// recordSize bytes (size receives the payload size): a longer payload is
// read up to the record and the rest passed over. False, with the error
// raised, when the chunk is missing or short.
bool _qpStreamReadStructRecord(QvStream* stream, uint8_t* record, uint32_t recordSize,
                               uint32_t* size);

// Registers the world modules with the engine; false when a registration
// failed (the engine's own init is then to be undone by its caller).
bool QpWorldPluginAttach();
