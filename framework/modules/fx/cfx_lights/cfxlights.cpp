// Effect lights and their attribute commands.
#include "framework/modules/fx/cfx_lights/cfxlights.h"

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "framework/modules/lights/lightslot.h"
#include "framework/toolkits/world/clumphelper.h"
#include "framework/toolkits/world/factory.h"
#include "framework/toolkits/world/helpers/lighthelper.h"

// Makes a model atomic and an engine light for one placed object and applies attribute packets to
// both. Each class reads only the commands filed under its own ClassName: the derived handler runs
// the base handler first, then its own loop, and lets the light join the world last.
const char* const CFXBaseLight::ClassName = "CFXBaseLight";
const char* const CFXColorLight::ClassName = "CFXColorLight";

CFXBaseLight::CFXBaseLight(const AttributePacket* pPacket) {
    m_pAtomic.Set(Factory::InitAtomicFrame(pPacket));
    ZU_ASSERT_MSG(m_pAtomic.Get(), "Failed to create atomic");
    ZU_ASSERT_MSG(m_pLight == nullptr, "!m_pLight");
    // A light without a frame is kept: the object lives on unplaced.
    m_pLight = LightSlot::Create(m_lightType, true);
}

CFXBaseLight::~CFXBaseLight() {
    // Light and atomic are tested apart, since either one may be missing after a failed creation.
    if (m_pLight != nullptr) QVS::LightHelper::Destroy(m_pLight);
    m_pLight = nullptr;
    if (!m_pAtomic.IsNull()) QVS::AtomicHelper::DestroyAtomic(m_pAtomic.Get());
    m_pAtomic.Set(nullptr);
}

void CFXBaseLight::HandleAttributes(const AttributePacket* pPacket) {
    CAttributeHandler::HandleAttributes(pPacket);
    if (QpAtomic* atomic = m_pAtomic.Get()) QVS::AtomicHelper::HandleSystemCommands(atomic, pPacket);
    if (m_pLight != nullptr) QVS::LightHelper::HandleSystemCommands(m_pLight, pPacket);
    for (AttributeCommandIterator it(pPacket, ClassName); !it.IsFinished(); ++it)
        LightSlot::HandleCommand(m_pLight, m_lightType, *it, "CFXBaseLight::HandleAttributes illegal parameter value.");
}

void CFXColorLight::HandleAttributes(const AttributePacket* pPacket) {
    CFXBaseLight::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, ClassName); !it.IsFinished(); ++it)
        if (it->GetCommandId() == 0) LightSlot::SetColour(m_pLight, *it);
    // Comes after both loops, so the light enters the world with the kind and colour from this
    // packet already set.
    LightSlot::AddToWorld(m_pLight, m_lightType);
}
