#pragma once

// An abseil hint node: a level object that marks where an NPC can hook on
// and abseil down. It stands on its placement, with a box 1.2192 m wide
// along x, 1.8288 m deep along z and 1.2192 m high from the node, and a
// launch point 0.6096 m ahead of it along its at-axis. It joins the level's
// AbseilHintNodeManager when it is made and leaves it when destroyed (a
// node that outlives its manager unregisters nothing). A knowledge marks
// it in use while it holds it. Main thread only.

#include "framework/core/entity/base.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvvector.h"

class AbseilHintNode : public Base {
public:
    static const ClassID s_classId;  // "AbseilHintNode"
    // The box's full extent (x, height, z) and the launch point's distance.
    static constexpr float kBoxWidth = 1.2192f;
    static constexpr float kBoxHeight = 1.2192f;
    static constexpr float kBoxDepth = 1.8288f;
    static constexpr float kLaunchDistance = 0.6096f;

    // Identity placement, zero box, free; registers with the manager.
    explicit AbseilHintNode(const AttributePacket* pPacket);
    ~AbseilHintNode() override;

    // Base's commands; then the placement (system command 1) sets the
    // matrix and the box; other commands are ignored; the launch point
    // follows the matrix after every packet.
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;

    const QvV3d& GetPosition() const { return m_matrix.pos; }
    const QvMatrix& GetMatrix() const { return m_matrix; }
    const QvV3d& GetLaunchPoint() const { return m_launchPoint; }
    const QvV3d& GetBoxMin() const { return m_boxMin; }
    const QvV3d& GetBoxMax() const { return m_boxMax; }
    bool InUse() const { return m_inUse; }
    void SetInUse(bool inUse) { m_inUse = inUse; }

private:
    QvMatrix m_matrix;
    QvV3d m_launchPoint{0.0f, 0.0f, 0.0f};
    QvV3d m_boxMin{0.0f, 0.0f, 0.0f};
    QvV3d m_boxMax{0.0f, 0.0f, 0.0f};
    bool m_inUse = false;
};
