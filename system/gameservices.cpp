// The game services' managers, created in order and deleted in reverse.
#include "system/gameservices.h"

#include "common/assert.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/core/scenemanager/scenemanager.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/modules/metamodel/metamodelmgr.h"
#include "framework/toolkits/debugtools/timingsystem.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/qvgfxresource/meshresourcehandler.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/ui/uiscreenmanager.h"
#include "system/gameflowdatabase.h"
#include "system/gameflowmanager.h"
#include "system/levelservices.h"

namespace {
GameServices* s_pServices = nullptr;
MeshResourceHandler* s_pMeshHandler = nullptr;
}  // namespace

GameServices::GameServices() {
    auto* menus = new DebugMenuManager(GetGlobalAllocator());
    menus->SetTopMenu(new DebugMenu("Main"));
    new TimingSystem;
    // Before any stream loads: it is the handler of "MetaModel" resources.
    new MetaModelMgr(GetGlobalAllocator());
    // Every entity joins a group and tells the scene of its moves.
    new GroupManager(512, 5);
    new GroupDebug;
    // Draws every viewport: needs the render camera, which the main loop set.
    CameraManager::Create();
    new SceneManager;
    s_pMeshHandler = new MeshResourceHandler;
    new UIScreenManager;
    new GameFlowDatabase;
    new GameFlowManager;
    RegisterDefaultGroups();
}

GameServices::~GameServices() {
    // A run may stop inside a level: its services and the game time go
    // before the messages they link are taken down.
    DestroyLevelServices();
    ShutdownTime();
    delete GameFlowManager::GetSingletonPtr();
    delete GameFlowDatabase::GetSingletonPtr();
    delete UIScreenManager::GetSingletonPtr();
    delete s_pMeshHandler;
    s_pMeshHandler = nullptr;
    delete SceneManager::GetSingletonPtr();
    CameraManager::Destroy();
    delete GroupDebug::GetSingletonPtr();
    delete GroupManager::GetSingletonPtr();
    delete MetaModelMgr::GetSingletonPtr();
    delete TimingSystem::GetSingletonPtr();
    delete DebugMenuManager::GetSingletonPtr();
}

void CreateGameServices() {
    ZU_ASSERT(!s_pServices);
    if (s_pServices != nullptr) return;
    s_pServices = new GameServices;
}

void DestroyGameServices() {
    ZU_ASSERT(s_pServices);
    delete s_pServices;
    s_pServices = nullptr;
}

GameServices* GetGameServices() { return s_pServices; }

