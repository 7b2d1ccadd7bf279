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

// The tick is linked even when no page is made, so SetDisplayTriggers and
// SetDisplayScriptedSequences still work without a menu.
ScriptingDebug::ScriptingDebug() : m_menu(kPageName) {
    // Without a top menu the page would belong to no one: it is not made.
    if (DebugMenu* pPage = m_menu.BeginPage("0 == debugMenuManager.FindSubMenu(\"Scripting\")")) {
        // The items take the addresses of the two switches, so a change made in the menu reaches
        // the next Tick with no callback. The members must therefore outlive the page.
        pPage->AddItem(new DebugMenuItemBool("Display Triggers", &m_displayTriggers, kMenuPriority));
        pPage->AddItem(new DebugMenuItemBool("Display Scripted Sequences", &m_displayScriptedSequences, kMenuPriority));
        m_menu.EndPage(pPage, kMenuPriority);
    }
    LinkMsg(iMsgRunningTick, kTickFormat, kMessagePriority);
}

ScriptingDebug::~ScriptingDebug() { UnLinkMsg(iMsgRunningTick); }

void ScriptingDebug::HandleEvents(const CMsg& msg) {
    if (msg.Id == GetMsgId(iMsgRunningTick)) Tick();
}

void ScriptingDebug::Tick() {
    SimManager* pSim = SimManager::GetSingletonPtr();
    if (pSim == nullptr) return;
    // Two walks, as the switches are independent: triggers first.
    for (int pass = 0; pass < 2; ++pass) {
        // Pass 0 stands for triggers and pass 1 for scripted sequences. A pass that is switched
        // off skips its whole entity walk, so with both off a tick costs two tests.
        if (!(pass == 0 ? m_displayTriggers : m_displayScriptedSequences)) continue;
        SimManager::EntityListIterator it;
        for (pSim->GetEntityListBegin(it); !pSim->IsEntityListEnd(it); ++it) {
            CAttributeHandler* pHandler = SimManager::GetIteratorEntity(it);
            // Only a Base answers interface queries.
            if (pHandler == nullptr || (pHandler->GetAttributeHandlerFlags() & uATTRIBUTEHANDLER_FLAG_BASE) == 0)
                continue;
            // The cast is unchecked and rests on the BASE flag tested above; without that test a
            // handler of another type would be read as a Base.
            Base* pBase = static_cast<Base*>(pHandler);
            if (pass == 0) {
                // The query gives null for an entity that is no trigger, so such entities are
                // passed over.
                if (auto* pTrigger = Base::QueryInterface<TriggerBase>(pBase, TriggerBase::s_classId))
                    pTrigger->DebugDraw();
            } else if (auto* pSequence = Base::QueryInterface<ScriptedSequence>(pBase, ScriptedSequence::s_classId)) {
                pSequence->DebugDraw();
            }
        }
    }
}
