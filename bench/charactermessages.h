#pragma once

// What a benchmark of characters opens before its first handler exists and
// closes after its last: the event-handler system with the messages
// characters use, and the world plug-ins their clumps' frames come from.

#include "framework/core/eventhandler/eventhandler.h"
#include "framework/mainloop/mainloop.h"
#include "modules/sentient/damagedata.h"
#include "modules/sentient/sentient.h"
#include "modules/sentient/sentientservices.h"
#include "vandre/plugin/userdata/qpuserdata.h"
#include "vandre/world/qpworld.h"

namespace bench {

struct CharacterMessages {
    CharacterMessages() {
        ok = CEventHandler::Open(0, 0);
        RegisterSystemMessages();
        RegisterLogicMessages();
        Animated::RegisterEventMessages();
        RegisterDamageMsg();
        RegisterSentientMessages();
    }
    ~CharacterMessages() {
        UnregisterSentientMessages();
        UnregisterDamageMsg();
        Animated::UnregisterEventMessages();
        UnRegisterLogicMessages();
        UnRegisterSystemMessages();
        CEventHandler::Close();
    }
    CharacterMessages(const CharacterMessages&) = delete;
    CharacterMessages& operator=(const CharacterMessages&) = delete;
    bool ok = false;
};

inline bool AttachCharacterPlugins() { return QpWorldPluginAttach() && QpUserDataPluginAttach(); }

}  // namespace bench
