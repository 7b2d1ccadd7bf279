// Light entities and their attribute commands.
#include "framework/modules/lights/baselight.h"

#include "framework/modules/lights/lightslot.h"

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

// Three light entities that differ in which packet commands they read, while the work on the
// engine light is done by LightSlot. A packet runs through HandleBaseCommands first, then through
// the colour commands of the derived class, and AddToWorld comes last, when the type is settled.
// BaseLight's own handler does not call AddToWorld. A kind command can replace the object behind
// m_pLight, so a pointer from GetLight must not be kept across packets or type changes.
const ClassID BaseLight::ClassName = "BaseLight";
const ClassID ColorLight::ClassName = "ColorLight";
const ClassID TOVULight::ClassName = "TOVULight";

namespace {

// These ids follow the shared commands 0 to 3. TOVULight reads both groups under one class name,
// so the two ranges must not overlap.
enum : uint32_t { CMD_Colour = 4, CMD_Intensity = 5 };

bool Answers(ClassID own, ClassID asked) { return asked == own || (asked != nullptr && std::strcmp(asked, own) == 0); }

using LightSlot::ColourBytes;
float Component(uint32_t colour, int index) { return LightSlot::ColourComponent(colour, index); }

}  // namespace

BaseLight::BaseLight(const AttributePacket* pPacket) : Base(pPacket) {
    Guid resource;
    // Only a light placed with a model has one; asking the factory without
    // a resource would report a missing one.
    if (pPacket != nullptr && CSystemCommands::FindResourceId(pPacket, &resource))
        m_pModel = Factory::InitAtomicFrame(pPacket, this);
    CreateLight();
}

// The empty NoModel tag only selects this overload, which leaves m_pModel null even when the
// packet names a resource.
BaseLight::BaseLight(const AttributePacket* pPacket, NoModel) : Base(pPacket) { CreateLight(); }

BaseLight::~BaseLight() {
    if (m_pLight != nullptr) QVS::LightHelper::Destroy(m_pLight);
    if (m_pModel != nullptr) QVS::AtomicHelper::DestroyAtomic(m_pModel);
}

// m_lightType is still 0 when the constructors call this, so the new light joins no world yet.
// Passing false means a light whose frame can't be made is destroyed, and m_pLight is then null.
void BaseLight::CreateLight() {
    ZU_ASSERT_MSG(m_pLight == nullptr, "!m_pLight");
    m_pLight = LightSlot::Create(m_lightType, false);
}

void BaseLight::SetLightType(uint32_t type) { LightSlot::SetType(m_pLight, m_lightType, type); }

void BaseLight::AddToWorld() { LightSlot::AddToWorld(m_pLight, m_lightType); }

void BaseLight::HandleBaseCommands(const AttributePacket* pPacket, ClassID classId,
                                   [[maybe_unused]] const char* illegalText) {
    // This names CAttributeHandler's handler directly instead of going through
    // Base::HandleAttributes. The model's matrix is loaded by the loop below.
    CAttributeHandler::HandleAttributes(pPacket);
    if (m_pModel != nullptr)
        for (AttributeCommandIterator it(pPacket, CSystemCommands::ClassName); !it.IsFinished(); ++it)
            if (it->GetCommandId() == CSystemCommands::CMD_LoadMatrix)
                if (QvFrame* frame = QpAtomicGetFrame(m_pModel)) CSystemCommands::LoadMatrix(frame, *it);
    // The light has a frame of its own, apart from the model's, so it is given the same packet's
    // system commands separately.
    QVS::LightHelper::HandleSystemCommands(m_pLight, pPacket);
    // Commands apply in packet order, and m_pLight is passed by reference. A cone or radius
    // command that follows a kind command therefore reaches the replacement light.
    for (AttributeCommandIterator it(pPacket, classId); !it.IsFinished(); ++it)
        LightSlot::HandleCommand(m_pLight, m_lightType, *it, illegalText);
}

void BaseLight::HandleAttributes(const AttributePacket* pPacket) {
    HandleBaseCommands(pPacket, ClassName, "BaseLight::HandleAttributes illegal parameter value.");
}

bool BaseLight::QueryInterface(ClassID classId, void** ppInterface) {
    if (!Answers(ClassName, classId)) return Base::QueryInterface(classId, ppInterface);
    *ppInterface = this;
    return true;
}

// The packet is walked once for commands under BaseLight's name and again for those under
// ColorLight's, so command 0 can mean the kind in one and the colour in the other. The colour
// comes after any type swap and so lands on the light that stays.
void ColorLight::HandleAttributes(const AttributePacket* pPacket) {
    BaseLight::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, ClassName); !it.IsFinished(); ++it) {
        if (it->GetCommandId() != 0 || m_pLight == nullptr) continue;
        LightSlot::SetColour(m_pLight, *it);
    }
    AddToWorld();
}

bool ColorLight::QueryInterface(ClassID classId, void** ppInterface) {
    if (!Answers(ClassName, classId)) return BaseLight::QueryInterface(classId, ppInterface);
    *ppInterface = this;
    return true;
}

TOVULight::TOVULight(const AttributePacket* pPacket) : BaseLight(pPacket, NoModel{}) {}

// The shared commands are looked up under TOVULight's name here, so commands addressed to
// BaseLight are not applied by this class.
void TOVULight::HandleAttributes(const AttributePacket* pPacket) {
    HandleBaseCommands(pPacket, ClassName, "TOVULight::HandleAttributes illegal parameter value.");
    for (AttributeCommandIterator it(pPacket, ClassName); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        if (id != CMD_Colour && id != CMD_Intensity) continue;
        // Alpha is not scaled by the intensity. A colour command passes its own alpha byte, and an
        // intensity command passes 1.
        float alpha = 1.0f;
        if (id == CMD_Colour) {
            m_colour = ColourBytes(*it);
            alpha = Component(m_colour, 3);
        } else {
            m_intensity = it->GetAs_QvFloat();
        }
        // The new value is already stored at this point, so it counts in later calculations even
        // if there is no light now.
        if (m_pLight == nullptr) continue;
        // Colour and intensity are both kept, so changing one recomputes the result from the two.
        // A red byte of 128 at intensity 2 gives 128 / 255 * 2, about 1.004; nothing is clamped
        // here.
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

// In each row the name, the creator and the size must belong to the same class. A new light class
// needs its own row.
void RegisterLightClasses() {
    CClassFactory::Register(BaseLight::ClassName, CreateFromPacket<BaseLight>, sizeof(BaseLight));
    CClassFactory::Register(ColorLight::ClassName, CreateFromPacket<ColorLight>, sizeof(ColorLight));
    CClassFactory::Register(TOVULight::ClassName, CreateFromPacket<TOVULight>, sizeof(TOVULight));
}
