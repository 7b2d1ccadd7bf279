// Light entities and their attribute commands.
#include "framework/modules/lights/baselight.h"

#include <cstring>

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/attributehandler/classfactory.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "framework/toolkits/world/clumphelper.h"
#include "framework/toolkits/world/factory.h"
#include "framework/toolkits/world/helpers/lighthelper.h"
#include "framework/toolkits/world/level.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpwrldobj.h"

const ClassID BaseLight::ClassName = "BaseLight";
const ClassID ColorLight::ClassName = "ColorLight";
const ClassID TOVULight::ClassName = "TOVULight";

namespace {

enum : uint32_t { CMD_Kind = 0, CMD_Cone = 1, CMD_Radius = 2, CMD_Flags = 3, CMD_Colour = 4, CMD_Intensity = 5 };
constexpr int32_t kTypes[6] = {0, qpLIGHTDIRECTIONAL, qpLIGHTAMBIENT, qpLIGHTPOINT, qpLIGHTSPOT, qpLIGHTSPOTSOFT};
constexpr int32_t kFlags[3] = {qpLIGHTLIGHTATOMICS | qpLIGHTLIGHTWORLD, qpLIGHTLIGHTATOMICS, qpLIGHTLIGHTWORLD};
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kDefaultCone = 0.7853982f;
constexpr float kDefaultRadius = 1000.0f;

bool Answers(ClassID own, ClassID asked) { return asked == own || (asked != nullptr && std::strcmp(asked, own) == 0); }

// RGBA bytes, red first, as the packet stores them.
uint32_t Bytes(const AttributeCommand& command) {
    const auto* bytes = static_cast<const uint8_t*>(command.GetAs_void_ptr());
    return bytes == nullptr || command.GetDataSize() < 4 ? 0 : bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24;
}
float Component(uint32_t colour, int index) { return static_cast<float>((colour >> (8 * index)) & 0xFF) / 255.0f; }

}  // namespace

BaseLight::BaseLight(const AttributePacket* pPacket) : Base(pPacket) {
    Guid resource;
    // Only a light placed with a model has one; asking the factory without
    // a resource would report a missing one.
    if (pPacket != nullptr && CSystemCommands::FindResourceId(pPacket, &resource))
        m_pModel = Factory::InitAtomicFrame(pPacket, this);
    CreateLight();
}

BaseLight::BaseLight(const AttributePacket* pPacket, NoModel) : Base(pPacket) { CreateLight(); }

BaseLight::~BaseLight() {
    if (m_pLight != nullptr) QVS::LightHelper::Destroy(m_pLight);
    if (m_pModel != nullptr) QVS::AtomicHelper::DestroyAtomic(m_pModel);
}

void BaseLight::CreateLight() {
    ZU_ASSERT_MSG(m_pLight == nullptr, "!m_pLight");
    QpLight* light = QpLightCreate(static_cast<int32_t>(m_lightType));
    if (light == nullptr) return;
    QvFrame* frame = QvFrameCreate();
    if (frame == nullptr) {
        QpLightDestroy(light);
        return;
    }
    QvFrameSetIdentity(frame);
    QpLightSetFrame(light, frame);
    const QvRGBAReal white = {1.0f, 1.0f, 1.0f, 1.0f};
    QpLightSetColor(light, &white);
    QpLightSetConeAngle(light, kDefaultCone);
    QpLightSetRadius(light, kDefaultRadius);
    QpLightSetFlags(light, kFlags[0]);
    m_pLight = light;
    if (m_lightType != 0) CLevel::AddLight(light);
}

void BaseLight::SetLightType(uint32_t type) {
    m_lightType = type;
    if (m_pLight == nullptr) return;
    if (type == 0) {
        if (QpWorld* world = QpLightGetWorld(m_pLight)) CLevel::WorldRemoveLight(world, m_pLight);
        return;
    }
    QpLight* light = QpLightCreate(static_cast<int32_t>(type));
    if (light == nullptr) return;
    QpWorld* world = QpLightGetWorld(m_pLight);
    if (world != nullptr) CLevel::WorldRemoveLight(world, m_pLight);
    QvFrame* frame = QpLightGetFrame(m_pLight);
    QpLightSetFrame(m_pLight, nullptr);
    QpLightSetFrame(light, frame);
    QpLightSetRadius(light, QpLightGetRadius(m_pLight));
    QpLightSetColor(light, QpLightGetColor(m_pLight));
    QpLightSetConeAngle(light, QpLightGetConeAngle(m_pLight));
    QpLightSetFlags(light, QpLightGetFlags(m_pLight));
    if (world != nullptr) CLevel::WorldAddLight(world, light);
    QVS::LightHelper::Destroy(m_pLight);
    m_pLight = light;
}

void BaseLight::AddToWorld() {
    if (m_lightType != 0 && m_pLight != nullptr && QpLightGetWorld(m_pLight) == nullptr) CLevel::AddLight(m_pLight);
}

void BaseLight::HandleBaseCommands(const AttributePacket* pPacket, ClassID classId,
                                   [[maybe_unused]] const char* illegalText) {
    CAttributeHandler::HandleAttributes(pPacket);
    if (m_pModel != nullptr)
        for (AttributeCommandIterator it(pPacket, CSystemCommands::ClassName); !it.IsFinished(); ++it)
            if (it->GetCommandId() == CSystemCommands::CMD_LoadMatrix)
                if (QvFrame* frame = QpAtomicGetFrame(m_pModel)) CSystemCommands::LoadMatrix(frame, *it);
    QVS::LightHelper::HandleSystemCommands(m_pLight, pPacket);
    for (AttributeCommandIterator it(pPacket, classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
        case CMD_Kind: {
            const uint32_t kind = it->GetAs_QvUInt32();
            ZU_ASSERT_MSG(kind <= 5, "%s", illegalText);
            if (kind <= 5) SetLightType(static_cast<uint32_t>(kTypes[kind]));
            break;
        }
        case CMD_Cone:
            if (m_pLight != nullptr) QpLightSetConeAngle(m_pLight, it->GetAs_QvFloat() * kDegreesToRadians);
            break;
        case CMD_Radius:
            if (m_pLight != nullptr) QpLightSetRadius(m_pLight, it->GetAs_QvFloat());
            break;
        case CMD_Flags: {
            const uint32_t choice = it->GetAs_QvUInt32();
            if (choice <= 2 && m_pLight != nullptr) QpLightSetFlags(m_pLight, kFlags[choice]);
            break;
        }
        default: break;
        }
    }
}

void BaseLight::HandleAttributes(const AttributePacket* pPacket) {
    HandleBaseCommands(pPacket, ClassName, "BaseLight::HandleAttributes illegal parameter value.");
}

bool BaseLight::QueryInterface(ClassID classId, void** ppInterface) {
    if (!Answers(ClassName, classId)) return Base::QueryInterface(classId, ppInterface);
    *ppInterface = this;
    return true;
}

void ColorLight::HandleAttributes(const AttributePacket* pPacket) {
    BaseLight::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, ClassName); !it.IsFinished(); ++it) {
        if (it->GetCommandId() != 0 || m_pLight == nullptr) continue;
        const uint32_t c = Bytes(*it);
        const QvRGBAReal colour = {Component(c, 0), Component(c, 1), Component(c, 2), Component(c, 3)};
        QpLightSetColor(m_pLight, &colour);
    }
    AddToWorld();
}

bool ColorLight::QueryInterface(ClassID classId, void** ppInterface) {
    if (!Answers(ClassName, classId)) return BaseLight::QueryInterface(classId, ppInterface);
    *ppInterface = this;
    return true;
}

TOVULight::TOVULight(const AttributePacket* pPacket) : BaseLight(pPacket, NoModel{}) {}

void TOVULight::HandleAttributes(const AttributePacket* pPacket) {
    HandleBaseCommands(pPacket, ClassName, "TOVULight::HandleAttributes illegal parameter value.");
    for (AttributeCommandIterator it(pPacket, ClassName); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        if (id != CMD_Colour && id != CMD_Intensity) continue;
        float alpha = 1.0f;
        if (id == CMD_Colour) {
            m_colour = Bytes(*it);
            alpha = Component(m_colour, 3);
        } else {
            m_intensity = it->GetAs_QvFloat();
        }
        if (m_pLight == nullptr) continue;
        const QvRGBAReal colour = {Component(m_colour, 0) * m_intensity, Component(m_colour, 1) * m_intensity,
                                   Component(m_colour, 2) * m_intensity, alpha};
        QpLightSetColor(m_pLight, &colour);
    }
    AddToWorld();
}

bool TOVULight::QueryInterface(ClassID classId, void** ppInterface) {
    if (!Answers(ClassName, classId)) return BaseLight::QueryInterface(classId, ppInterface);
    *ppInterface = this;
    return true;
}

void RegisterLightClasses() {
    CClassFactory::Register(BaseLight::ClassName, CreateFromPacket<BaseLight>, sizeof(BaseLight));
    CClassFactory::Register(ColorLight::ClassName, CreateFromPacket<ColorLight>, sizeof(ColorLight));
    CClassFactory::Register(TOVULight::ClassName, CreateFromPacket<TOVULight>, sizeof(TOVULight));
}
