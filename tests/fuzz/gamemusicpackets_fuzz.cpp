// Music-table packets from outside: tables are made through the sim
// manager's creation and update chunks, activated and stopped by their
// messages, and the selection ticks over them with conditions that change
// per tick. Each input runs on a fresh sim manager, whose destruction frees
// all it made.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "framework/core/attributehandler/classfactory.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/mainloop/mainloop.h"
#include "modules/gamemusic/gamemusicevents.h"
#include "tests/fuzz/dispatchfuzz.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

bool g_ready = false;
uint32_t g_tick = 0;
// The names the seeds give the tables' messages.
const char* const kMessages[] = {"musicon", "musicoff", "musicon"};

template <uint32_t slot>
bool Holds() {
    return (g_tick >> slot & 1u) != 0;
}
bool Posted(const char* event) { return event != nullptr; }

void Send(const char* name) {
    CEventId id;
    CEventHandler::RegisterMsg(id, name, "BasePtrMsgData*");
    CEventHandler::SendMsgIfLinked(CMsg(id, uintptr_t{0}));
    CEventHandler::UnRegisterMsg(id);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    if (!fuzz::OpenDispatchModules()) return 0;
    RegisterLogicMessages();
    GetGlobalAllocator();
    static ClassRegistrar table("SetGameMusicEvents", CreateFromPacket<SetGameMusicEvents>,
                                sizeof(SetGameMusicEvents));
    GameMusicEvents::SetMusicEventPost(Posted);
    std::atexit([] {
        UnRegisterLogicMessages();
        CEventHandler::Close();
    });
    g_ready = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_ready || size > 0xFFFFFFFFu) return 0;
    auto* music = new GameMusicEvents;
    music->SetCondition(1, Holds<1>);
    music->SetCondition(2, Holds<2>);
    music->SetCondition(3, Holds<3>);
    music->SetCondition(4, Holds<4>);
    music->SetCondition(5, Holds<5>);
    auto* sim = new SimManager(256, 256, GetGlobalAllocator());
    fuzz::DispatchInput(data, size);
    for (const char* name : kMessages) {
        Send(name);
        for (int i = 0; i < 8; ++i, ++g_tick) CEventHandler::SendMsgIfLinked(CMsg(iMsgRunningTick, uintptr_t{0}));
    }
    if (sim->GetStackDepth() != 0) fuzz::Fail("a creation left its spawn record behind");
    delete sim;
    CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity);
    if (music->GetTarget() != nullptr) fuzz::Fail("a deleted table is still the music's target");
    delete music;
    return 0;
}
