#pragma once

// The screens' manager alone over a started UI player, for tests of the
// game code that calls it (objective messages, multiplayer overlays): the
// HUD's "obj_text" box it writes to, the UI tick it runs on, and the
// overlays it opens, read back as its children. On destruction the
// manager closes, its queue runs dry and it is released before the player
// stops.

#include <memory>
#include <string>
#include <vector>

#include "lumo_layer/lumomanager.h"
#include "modules/hud/display2dmanager.h"
#include "modules/hud/hudelement.h"
#include "modules/ui/uimpstatsscreen.h"
#include "modules/ui/uiscreenmanager.h"
#include "tests/support/lumo_host.h"

namespace test {

class UIManagerStage {
public:
    explicit UIManagerStage(int32_t mode = UIScreenManager::MODE_NONE) {
        if (!iMsgLumoTick.IsRegistered()) {
            CEventHandler::RegisterMsg(iMsgLumoTick, "iMsgLumoTick", nullptr);
            m_registeredTick = true;
        }
        box = std::make_unique<HudTextBoxElement>("obj_text", 0.0f, 0.0f, 0);
        display.AddElement(box.get());
        manager = new UIScreenManager;
        manager->AddRef();
        manager->RegisterScriptMethods();
        if (mode != UIScreenManager::MODE_NONE) manager->SetMode(mode);
    }
    ~UIManagerStage() {
        manager->Close(LumoScreen::CLOSE_UNLOAD);
        Drain();
        manager->Release();
        display.RemoveElement(box.get());
        if (m_registeredTick) CEventHandler::UnRegisterMsg(iMsgLumoTick);
    }
    UIManagerStage(const UIManagerStage&) = delete;
    UIManagerStage& operator=(const UIManagerStage&) = delete;

    // Runs UI ticks until every screen's queue is empty, each movie load
    // reported at once; each objective text that appeared is kept.
    void Drain() {
        for (int i = 0; i < 4096; ++i) {
            const Array<LumoScreen*>& all = LumoScreen::GetAllScreens();
            bool clear = true;
            for (uint32_t s = 0; s < all.Size(); ++s) {
                if (all[s]->GetSequence().IsStalled()) all[s]->GetSequence().Unstall();
                clear = clear && all[s]->GetSequence().IsClear();
            }
            if (clear) return;
            CEventHandler::SendMsgIfLinked(CMsg(iMsgLumoTick));
            const bool visible = (box->GetFlags() & 1u) != 0;
            if (visible && !m_wasVisible) shown.emplace_back(box->GetText() != nullptr ? box->GetText() : "");
            m_wasVisible = visible;
        }
    }
    // The overlays open under the manager, in order.
    std::vector<UIMPStatsScreen*> Overlays() const {
        std::vector<UIMPStatsScreen*> out;
        for (LumoScreen* child : manager->GetChildren())
            if (auto* overlay = dynamic_cast<UIMPStatsScreen*>(child)) out.push_back(overlay);
        return out;
    }

    LumoHost lumo;
    Display2DManager display;
    std::unique_ptr<HudTextBoxElement> box;
    UIScreenManager* manager = nullptr;
    std::vector<std::string> shown;

private:
    bool m_registeredTick = false;
    bool m_wasVisible = false;
};

}  // namespace test
