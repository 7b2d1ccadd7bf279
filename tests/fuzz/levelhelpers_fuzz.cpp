// Creation packets from outside for the level's placed helpers: the
// attacher, the equip command and the spawn entity are made through the sim
// manager's creation and update chunks, read their sections and are then
// triggered by their messages once each. Each input runs on a fresh sim
// manager, whose destruction frees all it made.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "framework/core/attributehandler/classfactory.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/core/simmanager/simmanager.h"
#include "modules/spawners/funcspawn.h"
#include "modules/utils/attacher.h"
#include "modules/utils/equipcommand.h"
#include "tests/fuzz/dispatchfuzz.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

bool g_ready = false;
// The names the seeds give the helpers' messages.
const char* const kMessages[] = {"attach", "detach", "toggle", "equip", "spawn"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    if (!fuzz::OpenDispatchModules()) return 0;
    GetGlobalAllocator();
    static ClassRegistrar attacher("Attacher", CreateFromPacket<Attacher>, sizeof(Attacher));
    static ClassRegistrar equip("EquipCommand", CreateFromPacket<EquipCommand>, sizeof(EquipCommand));
    static ClassRegistrar spawn("FuncSpawn", CreateFromPacket<FuncSpawn>, sizeof(FuncSpawn));
    std::atexit([] { CEventHandler::Close(); });
    g_ready = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_ready || size > 0xFFFFFFFFu) return 0;
    auto* sim = new SimManager(256, 256, GetGlobalAllocator());
    fuzz::DispatchInput(data, size);
    CEventHandler::SendEventIfLinked(iMsgPostSpawnInitialize);
    for (const char* name : kMessages) {
        CEventId id;
        CEventHandler::RegisterMsg(id, name, nullptr);
        CEventHandler::SendMsgIfLinked(CMsg(id, uintptr_t{0}));
        CEventHandler::UnRegisterMsg(id);
    }
    if (sim->GetStackDepth() != 0) fuzz::Fail("a creation left its spawn record behind");
    delete sim;
    CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity);
    return 0;
}
