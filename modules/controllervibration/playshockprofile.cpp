// The play-shock-profile level object.
#include "modules/controllervibration/playshockprofile.h"

#include <cstring>
#include <new>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/attributehandler/classfactory.h"
#include "modules/controllervibration/shockmanager.h"

namespace {
// Plays one named vibration profile on controller 0 when a trigger message arrives.
// HandleAttributes links the trigger and stores the profile's name with its hash; HandleEvents
// matches the message and calls Play, which hands the hash to the ShockManager. The name itself is
// kept for the reports, while the hash does the lookup.
enum : uint32_t { kReportSimInfo = 0x1, kReportSimError = 0x40001 };
}

const ClassID PlayShockProfile::s_classId = "PlayShockProfile";

PlayShockProfile::PlayShockProfile(const AttributePacket* pPacket) : Base(pPacket) {}

PlayShockProfile::~PlayShockProfile() {
    ReleaseTrigger();
    delete[] m_shockName;
}

void PlayShockProfile::RegisterClass() {
    CClassFactory::Register("PlayShockProfile", CreateFromPacket<PlayShockProfile>, sizeof(PlayShockProfile));
}

// Does nothing when no trigger was ever set, so the destructor can call it in any state. The link
// goes first, while the id is still registered.
void PlayShockProfile::ReleaseTrigger() {
    if (!m_trigger.IsRegistered()) return;
    UnLinkMsg(m_trigger);
    UnRegisterMsg(m_trigger);
}

void PlayShockProfile::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case kCommandTrigger: {
                const char* name = it->GetAs_QvChar_ptr();
                if (name == nullptr) break;
                // Drops the earlier trigger first: a repeated command replaces it.
                RegisterAndLinkMsg(m_trigger, name, "BasePtrMsgData*");
                break;
            }
            case kCommandProfile: {
                const char* pShock = it->GetAs_QvChar_ptr();
                ZU_ASSERT(pShock);
                if (pShock == nullptr) break;
                const size_t length = std::strlen(pShock);
                // The new copy is complete before the old name is deleted, so a failed allocation
                // leaves the earlier name and hash in use. The extra byte holds the terminator.
                char* copy = new (std::nothrow) char[length + 1];
                ZU_ASSERT_MSG(copy, "m_shockName");
                if (copy == nullptr) break;
                std::memcpy(copy, pShock, length + 1);
                delete[] m_shockName;
                m_shockName = copy;
                // Name and hash change together; Play takes a hash of 0 to mean that there is
                // nothing to play.
                m_hash = ShockProfileHash(m_shockName);
                break;
            }
            default:
                break;
        }
    }
}

void PlayShockProfile::HandleEvents(const CMsg& msg) {
    // The registration test comes first, so that an unset trigger is never compared with a
    // message.
    if (m_trigger.IsRegistered() && msg.Id == GetMsgId(m_trigger)) Play();
}

void PlayShockProfile::Play() {
    // Printing a null pointer with %s is undefined, hence the substitute text here and for the
    // trigger below.
    const char* name = m_shockName != nullptr ? m_shockName : "<null>";
    if (m_hash != 0) {
        // Without a manager the call is skipped. Looking the hash up among the loaded profiles is
        // the manager's work.
        if (ShockManager* pShock = ShockManager::GetSingletonPtr()) pShock->PlayProfile(0, m_hash);
        ReportPrintf(kReportSimInfo, "PlayShockProfile::Profile played: %s\n", name);
        return;
    }
    const char* trigger = m_trigger.GetName();
    ReportPrintf(kReportSimError, "PlayShockProfile \"%s\" could not find shock profile asset %s\n",
                 trigger != nullptr ? trigger : "<null>", name);
}
