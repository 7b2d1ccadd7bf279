#pragma once

// The object factory: the engine atomic or clump of a placed object, made
// from the resource its packet's "CSystemCommands" command 0 names (a
// "qvID_ATOMIC" or "qvID_CLUMP" resource, cloned), optionally owned by an
// event handler, and (the Init* forms) framed and added to the level world.
// A missing or unsuitable resource answers null with a report. Main thread only.

class AttributePacket;
class CEventHandler;
struct QpAtomic;
struct QpClump;

namespace Factory {
QpAtomic* CreateAtomic(const AttributePacket* pPacket, CEventHandler* pOwner = nullptr);
QpAtomic* InitAtomicFrame(const AttributePacket* pPacket, CEventHandler* pOwner = nullptr);
QpClump* CreateClump(const AttributePacket* pPacket, CEventHandler* pOwner = nullptr);
QpClump* InitClumpFrame(const AttributePacket* pPacket, CEventHandler* pOwner = nullptr);
}  // namespace Factory
