#pragma once

// The attacher: a level helper that binds a child entity to a parent so the
// child moves with it, optionally at named frames of either, and undoes the
// binding on demand, driven by its attach, detach and toggle messages. Both
// entities are found once, after spawning; the binding itself lives in the
// child. Main thread only.

#include <cstdint>

#include "common/guid.h"
#include "common/safeptr.h"
#include "framework/core/entity/base.h"
#include "framework/core/entity/entity.h"
#include "framework/core/eventhandler/eventhandler.h"

class Attacher : public Base {
public:
    static const ClassID s_classId;  // "Attacher"

    enum : uint32_t {
        CMD_AttachMsg = 0,
        CMD_DetachMsg = 1,
        CMD_ToggleMsg = 2,
        CMD_ChildGuid = 3,
        CMD_ChildTag = 4,
        CMD_ParentGuid = 5,
        CMD_ParentTag = 6,
    };
    // Tags hold at most this many characters.
    static constexpr uint32_t kMaxTagLength = 63;

    explicit Attacher(const AttributePacket* pPacket);
    ~Attacher() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void HandleEvents(const CMsg& msg) override;

    Entity* GetChild() const { return m_pChild.Get(); }
    Entity* GetParent() const { return m_pParent.Get(); }
    const char* GetChildTag() const { return m_childTag; }
    const char* GetParentTag() const { return m_parentTag; }
    FrameQuery GetChildFrame() const { return m_childFrame; }
    FrameQuery GetParentFrame() const { return m_parentFrame; }

private:
    // The entity with the GUID (null for the null GUID or none), its frame
    // for the tag into `frame` (the whole entity for an empty or unknown tag).
    static Entity* Resolve(const Guid& guid, const char* tag, FrameQuery& frame);
    void Attach();
    void ReadMsgName(const AttributeCommand& command, CEventId& id);

    CEventId m_attachMsg;
    CEventId m_detachMsg;
    CEventId m_toggleMsg;
    Guid m_childGuid{0, 0, 0, 0};
    char m_childTag[kMaxTagLength + 1] = {};
    SafePtr<Entity> m_pChild;
    FrameQuery m_childFrame = 0;
    Guid m_parentGuid{0, 0, 0, 0};
    char m_parentTag[kMaxTagLength + 1] = {};
    SafePtr<Entity> m_pParent;
    FrameQuery m_parentFrame = 0;
    bool m_postSpawnLinked = false;
};
