#pragma once

// A started engine with the world, the animation toolkit, material effects
// and UV animation attached, and helpers that build UV animations and read
// the transforms they give.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/vandre/world/qpworldfixture.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/plugin/uvanim/qpuvanim.h"
#include "vandre/plugin/uvanim/qpuvanimkey.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/tool/anim/qzanimkeyframes.h"

namespace test {

class UVAnimEngineTest : public WorldEngineTest {
protected:
    void RegisterWorldExtensions() override {
        ASSERT_TRUE(QzAnimInitialize());
        ASSERT_TRUE(QpMatFXPluginAttach());
        ASSERT_TRUE(QpUVAnimPluginAttach());
    }

    static QpUVAnimKeyFrame* Key(QpUVAnim* anim, int32_t index) {
        return reinterpret_cast<QpUVAnimKeyFrame*>(qzanim::KeyFrame(anim, index));
    }

    // Per node two keyframes, at 0 and at duration: data `from` and `to`
    // (six floats each), nodes in the toolkit's order.
    static QpUVAnim* TwoKeyAnim(const char* name, QpUVAnimKeyFrameType type, const std::vector<uint32_t>& map,
                                const std::vector<std::vector<float>>& from, const std::vector<std::vector<float>>& to,
                                float duration = 1.0f) {
        const int32_t nodes = static_cast<int32_t>(map.size());
        QpUVAnim* anim = QpUVAnimCreate(name, nodes, 2 * nodes, duration, map.data(), type);
        if (anim == nullptr) return nullptr;
        for (int32_t n = 0; n < nodes; ++n) {
            QpUVAnimKeyFrame* a = Key(anim, n);
            QpUVAnimKeyFrame* b = Key(anim, nodes + n);
            a->prevFrame = nullptr;
            a->time = 0.0f;
            b->prevFrame = a;
            b->time = duration;
            for (int k = 0; k < 6; ++k) {
                a->data.values[k] = from[size_t(n)][size_t(k)];
                b->data.values[k] = to[size_t(n)][size_t(k)];
            }
        }
        return anim;
    }

    // A material with the UV-transform effect, so that the matrices reach it.
    QpMaterial* UVMaterial() {
        QpMaterial* material = QpMaterialCreate();
        EXPECT_NE(QpMatFXMaterialSetEffects(material, qpMATFXEFFECTUVXFORM), nullptr);
        return material;
    }

    static void MatricesOf(const QpMaterial* material, QvMatrix** base, QvMatrix** dual) {
        *base = *dual = nullptr;
        QpMatFXMaterialGetUVTransformMatrices(material, base, dual);
    }

    // Where the matrix sends the texture coordinate (u, v).
    static QvV2d Map(const QvMatrix* m, float u, float v) {
        return QvV2d{u * m->right.x + v * m->up.x + m->pos.x, u * m->right.y + v * m->up.y + m->pos.y};
    }
};

}  // namespace test
