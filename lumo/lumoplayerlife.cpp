// The player core's start-up and shutdown over the host callbacks.
#include <new>

#include "lumo/lumoarray.h"
#include "lumo/lumogc.h"
#include "lumo/lumoloader.h"
#include "lumo/lumodisplaylist.h"
#include "lumo/lumomath.h"
#include "lumo/lumoplayerstage.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumo_stage.h"
#include "lumo/lumosavedinput.h"
#include "lumo/lumostacks.h"
#include "lumo/lumostring.h"
#include "lumo/lumovalue.h"
#include "lumo/lumovaluepools.h"
#include "lumo/string/stringpool.h"
#include "lumo/string/zustring.h"

LumoValueVector* gpZombieVector = nullptr;

namespace {

constexpr uint32_t kTransformStackSize = 128;

struct CoreState {
    bool bShuttingDown = false;
    bool bDumpZombieReferences = false;
};
CoreState g_core;
LumoPlayerStage g_stage;

}  // namespace

bool LumoIsShuttingDown() { return g_core.bShuttingDown; }
bool LumoDumpZombieReferences() { return g_core.bDumpZombieReferences; }

void LumoInit(const LumoInitParms* pParms) {
    LUMO_CHECK_MSG(!LumoIsCoreInitialized(), , "!bInitialized");
    const LumoInitParms defaults;
    const LumoInitParms& initParms = pParms ? *pParms : defaults;
    LUMO_ASSERT((initParms.iRegArraySize > 4) && "Register Array Size must be at least 4. Movies regularly use these");
    ZuString::StaticInit();
    g_core = CoreState{};
    g_core.bDumpZombieReferences = initParms.bDumpZombieReferences != 0;
    // Without memory nothing below can start; the other slots are reported
    // and the player goes on, as the host's own checks decide.
    LumoCheckFuncs();
    LUMO_CHECK(gLumoFuncs.pfnMemAlloc && gLumoFuncs.pfnMemFree && gpNonGCPoolManager, );
    StringPool::Init(initParms.iStringPoolSize);
    gpReleaseAtEndVector = new LumoValueVector(static_cast<uint32_t>(initParms.iNewValueListSize));
    if (initParms.iMaxZombies != 0) gpZombieVector = new LumoValueVector(static_cast<uint32_t>(initParms.iMaxZombies));
    LumoValue::StaticInit();
    gLumoActionInterpreter.Init(initParms);
    gpLumoLoader = new LumoLoader;
    LumoSetStageServices(&g_stage);
    LumoSetMovieVersion(0);
    LUMO_ASSERT(gpPool == nullptr);
    if (!gpPool) gpPool = new LumoAnimationPoolData();
    // Without a queue the player runs and drops input.
    LUMO_ASSERT(initParms.iMaxQueuedInputs != 0 && "m_iMaxQueuedInputs != 0");
    if (gpPool && initParms.iMaxQueuedInputs != 0) gpPool->CreateInputQueue(initParms.iMaxQueuedInputs);
    if (gpPool) gpPool->actionPool.Init(initParms.iActionPoolSize);
    LUMO_ASSERT(initParms.iMaxIntervalTimers != 0 && "aIntervalTimers != 0");
    if (gpPool) gpPool->CreateIntervalTimers(initParms.iMaxIntervalTimers);
    if (gpPool) gpPool->CreateButtonInstanceList(initParms.iMaxButtonInstances);
    if (gpPool) gpPool->CreateNewInstanceList(initParms.iMaxNewMovieClips);
    if (gpPool) gpPool->CreateSets(initParms.iButtonSetSize, initParms.iInputSetSize, initParms.iListenerSetSize);
    if (gpPool) gpPool->CreateRootList();
    LumoMath::InitTransformStack(kTransformStackSize);
    LumoDisplayList::ResetReports();
    LumoSetCoreInitialized(true);
}

void LumoShutdown() {
    LUMO_CHECK_MSG(LumoIsCoreInitialized(), , "bInitialized");
    LUMO_ASSERT(gpPool);
    g_core.bShuttingDown = true;
    LumoMath::ShutdownTransformStack();
    if (gpPool) gpPool->Clear();
    LumoRemoveZombies(true);
    // Targets first, then the files: a movie goes back to the host before
    // the values its streams made are destroyed.
    LumoClearRootList();
    delete gpLumoLoader;
    gpLumoLoader = nullptr;
    LumoSetStageServices(nullptr);
    LumoStopSavedInputs();
    LumoRecordSavedInputs(false);
    LumoString::ReleaseStatics();
    LumoArray::ReleaseStatics();
    LumoValue::StaticShutdown();
    // The register block holds the undefined value in every slot it hands
    // back; it goes before the primitives it checks against.
    gLumoActionInterpreter.Shutdown();
    LumoGC::CleanAll();
    LumoValue::DestroyPrimitives();
    if (gpReleaseAtEndVector) gpReleaseAtEndVector->ReleaseAll();
    delete gpPool;
    gpPool = nullptr;
    if (gpZombieVector) gpZombieVector->ReleaseAll();
    delete gpZombieVector;
    gpZombieVector = nullptr;
    ZuString::StaticShutdown();
    StringPool::Shutdown();
    delete gpReleaseAtEndVector;
    gpReleaseAtEndVector = nullptr;
    DrainIntegerPool();
    DrainBooleanPool();
    DrainFloatPool();
    DrainStringPool();
    g_core = CoreState{};
    LumoSetCoreInitialized(false);
}
