// The "Scripting" debug page and its per-tick drawing.
#include "modules/npc/scriptingdebug.h"

#include "common/assert.h"
#include "framework/core/entity/base.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#include "framework/toolkits/trigger/triggerbase.h"
#include "modules/sentient/scriptedsequence.h"

namespace {

constexpr const char* kTickFormat = "QvUInt32";
constexpr const char* kPageName = "Scripting";

}  // namespace

ScriptingDebug::ScriptingDebug() {
    if (DebugMenuManager* pMenus = DebugMenuManager::GetSingletonPtr()) {
        DebugMenu* pTop = pMenus->GetTopMenu();
        ZU_ASSERT_MSG(pTop != nullptr, "pTopMenu");
        ZU_ASSERT_MSG(pMenus->FindSubMenu(kPageName) == nullptr, "0 == debugMenuManager.FindSubMenu(\"Scripting\")");
        auto* pPage = new DebugMenu(kPageName);
        pPage->AddItem(new DebugMenuItemBool("Display Triggers", &m_displayTriggers, kMenuPriority));
        pPage->AddItem(new DebugMenuItemBool("Display Scripted Sequences", &m_displayScriptedSequences, kMenuPriority));
        m_pMenuItem = new DebugMenuItemSubMenu(pPage, kMenuPriority);
        if (pTop != nullptr) pTop->AddItem(m_pMenuItem);
    }
    LinkMsg(iMsgRunningTick, kTickFormat, kMessagePriority);
}

ScriptingDebug::~ScriptingDebug() {
    UnLinkMsg(iMsgRunningTick);
    // Only a line the manager still knows: a tree replaced or deleted
    // meanwhile has taken it along.
    DebugMenuManager* pMenus = DebugMenuManager::GetSingletonPtr();
    if (pMenus != nullptr && pMenus->FindSubMenuItem(kPageName) == m_pMenuItem) delete m_pMenuItem;
}

void ScriptingDebug::HandleEvents(const CMsg& msg) {
    if (msg.Id == GetMsgId(iMsgRunningTick)) Tick();
}

void ScriptingDebug::Tick() {
    SimManager* pSim = SimManager::GetSingletonPtr();
    if (pSim == nullptr) return;
    // Two walks, as the switches are independent: triggers first.
    for (int pass = 0; pass < 2; ++pass) {
        if (!(pass == 0 ? m_displayTriggers : m_displayScriptedSequences)) continue;
        SimManager::EntityListIterator it;
        for (pSim->GetEntityListBegin(it); !pSim->IsEntityListEnd(it); ++it) {
            CAttributeHandler* pHandler = SimManager::GetIteratorEntity(it);
            // Only a Base answers interface queries.
            if (pHandler == nullptr || (pHandler->GetAttributeHandlerFlags() & uATTRIBUTEHANDLER_FLAG_BASE) == 0)
                continue;
            Base* pBase = static_cast<Base*>(pHandler);
            if (pass == 0) {
                if (auto* pTrigger = Base::QueryInterface<TriggerBase>(pBase, TriggerBase::s_classId))
                    pTrigger->DebugDraw();
            } else if (auto* pSequence = Base::QueryInterface<ScriptedSequence>(pBase, ScriptedSequence::s_classId)) {
                pSequence->DebugDraw();
            }
        }
    }
}
