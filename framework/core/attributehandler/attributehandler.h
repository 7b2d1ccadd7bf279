#pragma once

// The attribute-handler part of every configured object: a packet configures
// it through HandleAttributes, and the sim manager registers it under its
// instance id. The destructor takes it out of the sim manager's records.
//
// Also here, kept with the packet code: the sim manager's conveniences for
// code that finds or creates objects by packet.
//
// Main thread only.

#include <cstdint>

#include "common/guid.h"
#include "framework/core/attributehandler/attributepacket.h"

enum : uint32_t {
    // Set or cleared by command 0 of the "CAttributeHandler" section.
    uATTRIBUTEHANDLER_FLAG_CONFIGURED = 1,
    // The object outlives the exit of a main loop.
    uATTRIBUTEHANDLER_FLAG_KEEP = 2,
    // The object is a Base: casts by class id may ask it.
    uATTRIBUTEHANDLER_FLAG_BASE = 4,

    ATTRIBUTEHANDLER_COMMAND_FLAG = 0,
};

class CAttributeHandler {
public:
    static const ClassID s_classId;  // "CAttributeHandler"

    CAttributeHandler();
    virtual ~CAttributeHandler();
    virtual void HandleAttributes(const AttributePacket* pPacket);

    CAttributeHandler(const CAttributeHandler&) = delete;
    CAttributeHandler& operator=(const CAttributeHandler&) = delete;

    const Guid* InqInstanceId() const { return &m_instanceId; }
    uint32_t GetAttributeHandlerFlags() const { return m_attributeHandlerFlags; }

    // For the sim manager, which names and marks the objects it registers.
    void SetInstanceId(const Guid& id) { m_instanceId = id; }
    void SetAttributeHandlerFlags(uint32_t flags) { m_attributeHandlerFlags |= flags; }
    void ClearAttributeHandlerFlags(uint32_t flags) { m_attributeHandlerFlags &= ~flags; }

private:
    uint32_t m_attributeHandlerFlags;
    Guid m_instanceId;
};

// The first handler registered under the id, or null.
CAttributeHandler* FindAttributeHandlerById(const Guid& id);

// Creates the object of a packet that code built (stream handle 0), after
// checking the packet's `size` bytes. A bad packet is reported and creates
// nothing; a creation that throws is reported with the instance id and
// answers null.
CAttributeHandler* CreateEntityGuarded(const AttributePacket* pPacket, uint32_t size);
