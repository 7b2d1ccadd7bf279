// Light helper: destroy a light with its frame.
#include "framework/toolkits/world/helpers/lighthelper.h"

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "framework/toolkits/world/helpers/framehelper.h"
#include "framework/toolkits/world/level.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpwrldobj.h"

// Takes a light apart in dependency order, and applies a packet's matrix commands to a light's
// frame. Destroy unhooks the frame from its children and parent, then from the light, because a
// frame can be destroyed only once its object list is empty; the light leaves its world before it
// is destroyed.
bool QVS::LightHelper::Destroy(QpLight* light) {
    ZU_CHECK_MSG(light != nullptr, false, "pLight");
    if (QvFrame* frame = QpLightGetFrame(light)) {
        FrameHelper::DetachFromHierarchy(frame);
        QpLightSetFrame(light, nullptr);
        // The answer is ignored: a frame still holding another object survives, now without parent
        // or children.
        FrameHelper::Destroy(frame);
    }
    if (QpWorld* world = QpLightGetWorld(light)) CLevel::WorldRemoveLight(world, light);
    return QpLightDestroy(light);
}

void QVS::LightHelper::HandleSystemCommands(QpLight* light, const AttributePacket* pPacket) {
    if (light == nullptr || pPacket == nullptr) return;
    for (AttributeCommandIterator it(pPacket, CSystemCommands::ClassName); !it.IsFinished(); ++it) {
        if (it->GetCommandId() != CSystemCommands::CMD_LoadMatrix) continue;
        if (QvFrame* frame = QpLightGetFrame(light)) CSystemCommands::LoadMatrix(frame, *it);
    }
}
