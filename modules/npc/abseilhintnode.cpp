// The abseil hint node entity: its placement, box and registration.
#include "modules/npc/abseilhintnode.h"

#include <cstring>

#include "framework/core/attributehandler/attributepacket.h"
#include "modules/npc/abseilhintnodemanager.h"

namespace {
// Gives a level node its geometry from its placement and keeps it listed with the manager for as
// long as it lives. A packet's placement command sets the matrix and the box together, and the
// launch point is worked out from the matrix afterwards.
constexpr char kAbseilHintNodeClassName[] = "AbseilHintNode";
constexpr const char* kSystemCommands = "CSystemCommands";
constexpr uint32_t kCmdLoadMatrix = 1;
}  // namespace

const ClassID AbseilHintNode::s_classId = kAbseilHintNodeClassName;

AbseilHintNode::AbseilHintNode(const AttributePacket* pPacket) : Base(pPacket) {
    QvMatrixSetIdentity(&m_matrix);
    if (AbseilHintNodeManager* pManager = AbseilHintNodeManager::GetSingletonPtr()) pManager->AddNode(this);
}

AbseilHintNode::~AbseilHintNode() {
    if (AbseilHintNodeManager* pManager = AbseilHintNodeManager::GetSingletonPtr()) pManager->RemoveNode(this);
}

bool AbseilHintNode::QueryInterface(ClassID classId, void** ppInterface) {
    // Compares the text, not the pointer, so an equal name stored elsewhere matches too.
    if (classId != nullptr && std::strcmp(classId, s_classId) == 0) {
        *ppInterface = this;
        return true;
    }
    return Base::QueryInterface(classId, ppInterface);
}

void AbseilHintNode::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, kSystemCommands); !it.IsFinished(); ++it) {
        if (it->GetCommandId() != kCmdLoadMatrix) continue;
        QvMatrix m;
        // Reading into a local keeps the old matrix and box when the data cannot be read.
        if (!it->GetAs_QvMatrix(&m)) continue;
        m_matrix = m;
        const QvV3d& p = m_matrix.pos;
        // The node is at the centre of the box's floor, and the box stays aligned to the world
        // axes however the node is turned. A node at (10, 2, 5) gets the corners (9.3904, 2,
        // 4.0856) and (10.6096, 3.2192, 5.9144).
        m_boxMin = {p.x - kBoxWidth * 0.5f, p.y, p.z - kBoxDepth * 0.5f};
        m_boxMax = {p.x + kBoxWidth * 0.5f, p.y + kBoxHeight, p.z + kBoxDepth * 0.5f};
    }
    // Unlike the box, this point turns with the node. It is also set when the packet holds no
    // placement, from the matrix as it stands.
    const QvV3d& at = m_matrix.at;
    const QvV3d& p = m_matrix.pos;
    m_launchPoint = {p.x + at.x * kLaunchDistance, p.y + at.y * kLaunchDistance, p.z + at.z * kLaunchDistance};
}
