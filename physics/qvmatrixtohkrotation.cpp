// The engine matrix's axes as a physics kit rotation.
#include "common/assert.h"
#include "physics/physicsconversions.h"

void QvMatrixToHkRotation(const QvMatrix& in, PhysicsKit::Rotation& out) {
    const QvV3d* axes[3] = {&in.right, &in.up, &in.at};
    bool isOk = true;
    for (int i = 0; i < 3; ++i) {
        out.col[i] = PhysicsKit::Vector4(axes[i]->x, axes[i]->y, axes[i]->z).Normalized3();
        // A zero or non-finite axis gives no rotation the kit can use.
        isOk = isOk && out.col[i].IsFinite3() && out.col[i].Length3() > 0.0f;
    }
    const struct {
        bool ok;
        bool isOk() const { return ok; }
    } hkRot{isOk};
    ZU_ASSERT(hkRot.isOk());
    if (!hkRot.isOk()) out = PhysicsKit::Rotation::Identity();
}
