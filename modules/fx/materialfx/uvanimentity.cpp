/*
 * Clones a model, adds one more animation to those of its materials that are already animated, and
 * steps them by the game clock when the render message arrives. CreateClump resolves the packet's
 * resources and passes the dictionary's first entry to AttachAnimation, which notes in m_added
 * each slot it fills. The destructor works from that list, so slots filled by others stay.
 * Everything after construction depends on m_clump being set: attributes and events both test it
 * first.
 */
#include "modules/fx/materialfx/uvanimentity.h"

#include <cstring>

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/time/gametime.h"
#include "framework/toolkits/world/clumphelper.h"
#include "framework/toolkits/world/level.h"
#include "modules/fx/materialfx/materialwalk.h"
#include "vandre/plugin/uvanim/qpuvanim.h"
#include "vandre/plugin/uvanim/qpuvanimmodule.h"
#include "vandre/src/qvframe.h"
#include "vandre/tool/dict/qzdict.h"
#include "vandre/world/qpclump.h"

const ClassID UvAnimEntity::s_classId = "UvAnimEntity";

namespace {

constexpr int32_t kSlots = QP_UVANIM_MAXSLOTS;

// The null return ends the dictionary walk. For an empty dictionary this is not called, so the
// caller's pointer stays null, which is how CreateClump detects that case.
void* FirstEntry(void* entry, void* data) {
    *static_cast<void**>(data) = entry;
    return nullptr;  // stop after the first
}

// Guards both attaching and stepping, so a material without UV animation is left untouched by this
// entity.
bool HasAnimation(QpMaterial* material) { return QpMaterialUVAnimExists(material); }

}  // namespace

UvAnimEntity::UvAnimEntity(const AttributePacket* pPacket) : Base(pPacket) {
    // Starts on the default render message, so the entity animates even if its packet names none;
    // HandleAttributes can replace it later.
    materialfx::ReplaceRenderMessage(*this, m_renderMsg, iMsgDoRender.GetName());
    CreateClump(pPacket);
    ZU_ASSERT_MSG(!m_clump.IsNull(), "m_clump != 0");
    materialfx::BindHierarchy(m_clump.Get());
}

UvAnimEntity::~UvAnimEntity() {
    materialfx::ReleaseRenderMessage(*this, m_renderMsg);
    // Only the slots this entity filled, and only while they still hold its
    // interpolator: another user of the model may have changed them.
    for (const Added& a : m_added)
        if (QpMaterialUVAnimGetInterpolator(a.material, a.slot) == a.interpolator)
            _qpMaterialUVAnimReleaseSlot(a.material, a.slot);
    // Comes last because m_added holds bare material pointers with no reference of their own: the
    // slots must be released while the clump still stands.
    if (!m_clump.IsNull()) QVS::ClumpHelper::DestroyClump(m_clump.Get());
}

bool UvAnimEntity::CreateClump(const AttributePacket* pPacket) {
    QpClump* clump = nullptr;
    QzDict* dictionary = nullptr;
    CSystemCommands::ForEachResourceId(pPacket, [&](const Guid& id) {
        const char* pType = nullptr;
        void* pObject = CResourceManager::Find(&id, &pType, nullptr, nullptr);
        ZU_ASSERT_MSG(pType != nullptr, "resourceType");
        // An unresolved resource is skipped here; if it was the model or the dictionary, the tests
        // after the walk catch it.
        if (pObject == nullptr || pType == nullptr) return false;
        const bool atomic = std::strcmp(pType, "qvID_ATOMIC") == 0;
        if (atomic || std::strcmp(pType, "qvID_CLUMP") == 0) {
            ZU_ASSERT_MSG(clump == nullptr, "More than one geometry attached to UvAnimEntity");
            // The later model is the one used.
            if (clump != nullptr) QpClumpDestroy(clump);
            // A lone atomic is wrapped in a new clump. Atomic and clump share one frame, so
            // placing the clump places the atomic.
            if (atomic) {
                clump = QpClumpCreate();
                QpAtomic* newAtomic = clump != nullptr ? QpAtomicClone(static_cast<QpAtomic*>(pObject)) : nullptr;
                QvFrame* newFrame = newAtomic != nullptr ? QvFrameCreate() : nullptr;
                ZU_ASSERT_MSG(clump != nullptr, "theClump");
                ZU_ASSERT_MSG(newAtomic != nullptr, "newAtomic");
                ZU_ASSERT_MSG(newFrame != nullptr, "newFrame");
                // Each step is tried only if the one before succeeded, so a null frame covers all
                // three failures, and whatever was made is destroyed again.
                if (newFrame == nullptr) {
                    if (newAtomic != nullptr) QpAtomicDestroy(newAtomic);
                    if (clump != nullptr) QpClumpDestroy(clump);
                    clump = nullptr;
                    return false;
                }
                QpAtomicSetFrame(newAtomic, newFrame);
                QpClumpAddAtomic(clump, newAtomic);
                QpClumpSetFrame(clump, newFrame);
            } else {
                clump = QpClumpClone(static_cast<QpClump*>(pObject));
            }
        } else if (std::strcmp(pType, "UVA") == 0) {
            ZU_ASSERT_MSG(dictionary == nullptr, "More than one UV animation attached to UvAnimEntity");
            // Borrowed from the resource manager and not destroyed here. As with models, the last
            // one named wins.
            dictionary = static_cast<QzDict*>(pObject);
        }
        return false;
    });
    ZU_ASSERT_MSG(clump != nullptr, "No geometry attached to UvAnimEntity");
    ZU_ASSERT_MSG(dictionary != nullptr, "No UVA dictionary attached to UvAnimEntity");
    void* animation = nullptr;
    if (dictionary != nullptr) QzDictForAllEntries(dictionary, FirstEntry, &animation);
    ZU_ASSERT_MSG(dictionary == nullptr || animation != nullptr, "No UV animations in dictionary");
    // Nothing has been attached yet, so giving up costs only the clone; m_clump and the shared
    // materials are unchanged.
    if (clump == nullptr || animation == nullptr) {
        if (clump != nullptr) QpClumpDestroy(clump);
        return false;
    }
    // Must be set before AttachAnimation, which walks the materials of m_clump.
    m_clump.Set(clump);
    AttachAnimation(animation);
    // Only a cloned clump can lack a frame here; it gets one before it joins the level.
    if (QpClumpGetFrame(clump) == nullptr) {
        QvFrame* newFrame = QvFrameCreate();
        ZU_ASSERT_MSG(newFrame != nullptr, "newFrame");
        if (newFrame != nullptr) QpClumpSetFrame(clump, newFrame);
    }
    CLevel::AddClump(clump);
    return true;
}

void UvAnimEntity::AttachAnimation(void* animation) {
    materialfx::ForEachMaterial(m_clump.Get(), [&](QpMaterial* material) {
        if (!HasAnimation(material)) return;
        // Slots are searched from the bottom: with interpolators in 0 and 1, the animation goes
        // into 2. If all are taken the material is skipped and the walk goes on.
        int32_t slot = 0;
        while (slot < kSlots && QpMaterialUVAnimGetInterpolator(material, slot) != nullptr) ++slot;
        if (slot == kSlots) {
            ZU_ASSERT_MSG(false, "Too many UV animations attached to material");
            return;
        }
        // Noted only on success, together with the interpolator the slot received, so the
        // destructor can tell whether the slot is still this entity's.
        if (QpMaterialSetUVAnim(material, static_cast<QpUVAnim*>(animation), slot) != nullptr)
            m_added.push_back({material, slot, QpMaterialUVAnimGetInterpolator(material, slot)});
    });
}

void UvAnimEntity::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    if (!m_clump.IsNull()) QVS::ClumpHelper::HandleSystemCommands(m_clump.Get(), pPacket);
    // A render message command with null text keeps the message already in use.
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it)
        if (it->GetCommandId() == CMD_RenderMessage)
            if (const char* pName = it->GetAs_QvChar_ptr()) materialfx::ReplaceRenderMessage(*this, m_renderMsg, pName);
}

void UvAnimEntity::HandleEvents(const CMsg& msg) {
    if (msg.Id != GetMsgId(m_renderMsg) || m_clump.IsNull()) return;
    const float dt = GetGameDeltaSeconds();
    materialfx::ForEachMaterial(m_clump.Get(), [dt](QpMaterial* material) {
        if (!HasAnimation(material)) return;
        // The time is advanced before the update is applied, so the material shows the new time
        // and not the previous one.
        QpMaterialUVAnimAddAnimTime(material, dt);
        QpMaterialUVAnimApplyUpdate(material);
    });
}
