// The table of the program's global message ids.
#include "system/staticmessageids.h"

#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/core/streammanager/streammanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/videomanager/videomanager.h"
#include "framework/toolkits/animation/animated.h"
#include "framework/toolkits/trigger/triggerbase.h"
#include "framework/toolkits/world/clumphelper.h"
#include "lumo_layer/lumomanager.h"
#include "modules/gun/projectile.h"
#include "modules/item/grenade.h"
#include "modules/npc/npcservices.h"
#include "modules/sentient/aisound.h"
#include "modules/sentient/damagedata.h"
#include "modules/sentient/handtohandmanager.h"
#include "modules/sentient/sentientservices.h"
#include "system/levels.h"

// Returns one constant table that pairs the address of each message id with its registration name.
// The entries point at the ids and do not copy them, so an id that its owner registers later is
// seen through the table with its new value. The array is local to the function, which lets the
// clump helper's id be fetched by a call while the table is filled; later calls return the same
// array. Order and count are both part of the contract: a new id goes in at its place in the
// making order, together with a higher NUM_STATIC_MESSAGE_IDS.
const StaticMessageId* GetStaticMessageIds() {
    // The clump helper keeps its id private and hands it out by reference.
    static const StaticMessageId kIds[NUM_STATIC_MESSAGE_IDS] = {
        {&iMsgStreamSetLoadComplete, "iMsgStreamSetLoadComplete"},
        {&iMsgAISound, "iMsgAISound"},
        {&iMsgDamage, "iMsgDamage"},
        {&iMsgGrenadeLifeOver, "iMsgGrenadeLifeOver"},
        {&iMsgProjectileLifeOver, "iMsgProjectileLifeOver"},
        {&iMsgGunFire, "gun_fire"},
        {&iMsgH2HItemThrow, "h2hitem_throw"},
        {&iMsgGunPullout, "gun_pullout"},
        {&iMsgSwitchHand, "switchhand"},
        {&iMsgCreateImpact, "createimpact"},
        {&iMsgHTHDamageOnly, "hthdamageonly"},
        {&iMsgHTHDamage, "hthdamage"},
        {&iMsgSetHTHCollision, "seththcollision"},
        {&iMsgShowActiveItem, "showactiveitem"},
        {&iMsgSetInterruptable, "setinterruptable"},
        {&iMsgHTHDefend, "iMsgHTHDefend"},
        {&iMsgLumoActivate, "iMsgLumoActivate"},
        {&iMsgLumoTick, "iMsgLumoTick"},
        {&iMsgLumoDeactivate, "iMsgLumoDeactivate"},
        {&CEventHandler::s_nullId, nullptr},
        {&CEventHandler::iMsgDeleteEventHandler, "iMsgDeleteEventHandler"},
        {&CEventHandler::iMsgDeleteEntity, "iMsgDeleteEntity"},
        {&CEventHandler::iMsgOnDeleteEntity, "iMsgOnDeleteEntity"},
        {&iMsgSimManagerUnload, "SimManager_Unload"},
        {&iMsgPostSpawnInitialize, "iMsgPostSpawnInitialize"},
        {&iMsgPreRender, "iMsgPreRender"},
        {&iMsgDoRender, "iMsgDoRender"},
        {&iMsgDoRenderFullScreen, "iMsgDoRenderFullScreen"},
        {&iMsgDoRenderDirectorsCamera, "iMsgDoRenderDirectorsCamera"},
        {&iMsg_SetEnableDirectorsCamera, "iMsg_SetEnableDirectorsCamera"},
        {&iMsg_SetDisableDirectorsCamera, "iMsg_SetDisableDirectorsCamera"},
        {&iMsgPreShowRaster, "iMsgPreShowRaster"},
        {&iMsgRequestCurrentCameraMatrix, "iMsgRequestCurrentCameraMatrix"},
        {&iMsgSetRunningMode, "iMsgSetRunningMode"},
        {&iMsgSetPausedMode, "iMsgSetPausedMode"},
        {&iMsgSetFrozenMode, "iMsgSetFrozenMode"},
        {&iMsgRunningPreTick, "iMsgRunningPreTick"},
        {&iMsgRunningTick, "iMsgRunningTick"},
        {&iMsgRunningPostTick, "iMsgRunningPostTick"},
        {&iMsgPausedPreTick, "iMsgPausedPreTick"},
        {&iMsgPausedTick, "iMsgPausedTick"},
        {&iMsgPausedPostTick, "iMsgPausedPostTick"},
        {&iMsgStreamBeginLoad, "iMsgStreamBeginLoad"},
        {&iMsgStreamLoadComplete, "iMsgStreamLoadComplete"},
        {&iMsgStreamCancel, "iMsgStreamCancel"},
        {&iMsgStreamBeginUnload, "iMsgStreamBeginUnload"},
        {&iMsgStreamUnloading, "iMsgStreamUnloading"},
        {&iMsgStreamUnloadComplete, "iMsgStreamUnloadComplete"},
        {&iMsgStreamIdle, "iMsgStreamIdle"},
        {&iMsgStreamBeginDispatch, "iMsgStreamBeginDispatch"},
        {&iMsgStartSystem, "iMsgStartSystem"},
        {&iMsgStopSystem, "iMsgStopSystem"},
        {&iMsgSystemTick, "iMsgSystemTick"},
        {&QVS::ClumpHelper::GetPreDestroyMsg(), "iMsgPreQpClumpDestroy"},
        {&iMsgAudioPlay, "audio: play"},
        {&iMsgVfxPlay, "vfx: play"},
        {&iMsgVfxStop, "vfx: stop"},
        {&iMsgTrigger, "iMsgTrigger"},
        {&iMsgReverseTrigger, "iMsgReverseTrigger"},
        {&iMsgVideoStart, "Video Start"},
        {&iMsgVideoUnused0, nullptr},
        {&iMsgVideoUnused1, nullptr},
        {&iMsgVideoClose, "VideoClose"},
    };
    // The array is static, so the pointer stays good after the return. It carries no length, so
    // callers count up to NUM_STATIC_MESSAGE_IDS. Too many entries fail to compile, but too few
    // leave entries at the end with both pointers null. A null name does not mark the end:
    // s_nullId and the two unused video ids have one in the middle of the list, so test a name
    // before reading it. Some names differ from the identifier, as "gun_fire" does for
    // iMsgGunFire, and must match the text the owner registers, such as "Video Start" and
    // "VideoClose" in UIVideoInterface.
    return kIds;
}
