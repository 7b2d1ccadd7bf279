/*
 * Hands frames to a model's bump-mapped and environment-mapped materials once, in the constructor,
 * and from then on moves only the environment frame. Each render message rewrites that one frame,
 * and the materials pointing at it follow without another walk. The destructor undoes this in
 * reverse: it stops the messages, detaches the frame from the materials, then destroys the frame
 * and the clump.
 */
#include "modules/fx/materialfx/matfx.h"

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/world/bumplight.h"
#include "framework/toolkits/world/clumphelper.h"
#include "framework/toolkits/world/factory.h"
#include "modules/fx/materialfx/materialwalk.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/qplight.h"

const ClassID MatFX::s_classId = "MatFX";

namespace {

enum : uint32_t { EFFECT_BUMP = 1, EFFECT_ENV = 2, EFFECT_BUMP_ENV = 3 };

// Compares whole values because the effect numbers are not pure bit flags: 5 and 6 also occur, as
// UV transform effects, and 5 & 1 or 6 & 2 would wrongly pass a bit test.
bool HasBump(uint32_t effects) { return effects == EFFECT_BUMP || effects == EFFECT_BUMP_ENV; }
bool HasEnvironment(uint32_t effects) { return effects == EFFECT_ENV || effects == EFFECT_BUMP_ENV; }

// Builds without reports compile the warning out, and the arguments with it.
void Report([[maybe_unused]] const Base& entity, [[maybe_unused]] const char* what) {
#if !defined(HALDEN_FINAL)
    guidstr_t name;
    entity.InqInstanceId()->ToString(name);
    ZU_WARNING(false, "MatFX %s: %s", name.c_str(), what);
#endif
}

}  // namespace

MatFX::MatFX(const AttributePacket* pPacket) : Base(pPacket) {
    materialfx::ReplaceRenderMessage(*this, m_renderMsg, iMsgDoRender.GetName());
    m_clump.Set(Factory::InitClumpFrame(pPacket));
    ZU_ASSERT_MSG(!m_clump.IsNull(), "Failed to create clump");

    // Without a bump light the bump frames stay as they are.
    BumpLight* bumpLight = BumpLight::GetInstance();
    QvFrame* bumpFrame = bumpLight != nullptr && bumpLight->GetLight() != nullptr
                             ? QpLightGetFrame(bumpLight->GetLight())
                             : nullptr;
    m_environmentFrame = QvFrameCreate();
    // Failures are gathered in flags, so a model with many bad materials gives one report of each
    // kind and the walk still reaches the remaining materials.
    bool bumpFailed = false, environmentFailed = false;
    const bool walked = materialfx::ForEachMaterial(m_clump.Get(), [&](QpMaterial* material) {
        const uint32_t effects = QpMatFXMaterialGetEffects(material);
        if (bumpFrame != nullptr && HasBump(effects) && QpMatFXMaterialSetBumpMapFrame(material, bumpFrame) == nullptr)
            bumpFailed = true;
        if (HasEnvironment(effects) && QpMatFXMaterialSetEnvMapFrame(material, m_environmentFrame) == nullptr)
            environmentFailed = true;
    });
    // A null clump also makes the walk answer false; it has already been asserted above, so this
    // reports only a walk that failed on a real clump.
    if (!m_clump.IsNull() && !walked) Report(*this, "Failed to set env map frame");
    if (bumpFailed) Report(*this, "Failed to setup bump map");
    if (environmentFailed) Report(*this, "Failed to setup env map");
    materialfx::BindHierarchy(m_clump.Get());
}

MatFX::~MatFX() {
    // Goes first, so that no render message reaches the entity while its frame and clump are being
    // taken down.
    materialfx::ReleaseRenderMessage(*this, m_renderMsg);
    // The materials outlive the entity when the model stays loaded: they
    // must not keep the frame destroyed here.
    materialfx::ForEachMaterial(m_clump.Get(), [&](QpMaterial* material) {
        // Only materials still pointing at this entity's frame are cleared. Another entity on the
        // same shared model may have put its own frame there since, and that one has to stay.
        if (HasEnvironment(QpMatFXMaterialGetEffects(material)) &&
            QpMatFXMaterialGetEnvMapFrame(material) == m_environmentFrame)
            QpMatFXMaterialSetEnvMapFrame(material, nullptr);
    });
    if (m_environmentFrame != nullptr) QvFrameDestroy(m_environmentFrame);
    if (!m_clump.IsNull()) QVS::ClumpHelper::DestroyClump(m_clump.Get());
}

void MatFX::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    if (!m_clump.IsNull()) QVS::ClumpHelper::HandleSystemCommands(m_clump.Get(), pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_RenderMessage:
                // A command without a name keeps the current message.
                if (const char* pName = it->GetAs_QvChar_ptr()) materialfx::ReplaceRenderMessage(*this, m_renderMsg, pName);
                break;
            // Stored unchecked; HandleEvents ignores values it does not know, which leaves the
            // frame at its last position.
            case CMD_Mode: mode = it->GetAs_QvInt32(); break;
            default: break;
        }
    }
}

void MatFX::HandleEvents(const CMsg& msg) {
    if (msg.Id != GetMsgId(m_renderMsg) || m_environmentFrame == nullptr) return;
    if (mode == MODE_FIXED) {
        // Set on every message, so a switch from following the camera back to fixed takes effect
        // at the next render message.
        QvFrameSetIdentity(m_environmentFrame);
    } else if (mode == MODE_FOLLOW_CAMERA && msg.Data != 0) {
        QvFrame* cameraFrame = QvCameraGetFrame(reinterpret_cast<QvCamera*>(msg.Data));
        // Replacing, not combining, keeps the camera's matrix from piling up on that of the
        // previous message.
        if (cameraFrame != nullptr) QvFrameTransform(m_environmentFrame, QvFrameGetMatrix(cameraFrame), qvCOMBINE_REPLACE);
    }
}
