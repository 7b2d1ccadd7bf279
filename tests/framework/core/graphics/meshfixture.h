#pragma once

// A started engine with the world, skin, animation toolkit, material-effects,
// UV-animation, render-data and
// display-list extensions attached, and helpers that write "TOVU_MESH"
// bytes and load meshes from them.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/core/graphics/displaylist.h"
#include "framework/core/graphics/geometryrenderdata.h"
#include "framework/core/graphics/mesh.h"
#include "tests/vandre/world/qpworldfixture.h"
#include "tools/models/meshresource.h"
#include "tools/models/qpmodels.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/plugin/uvanim/qpuvanim.h"
#include "vandre/src/qvstream.h"
#include "vandre/tool/anim/qzanim.h"

namespace test {

class MeshEngineTest : public WorldEngineTest {
protected:
    void RegisterWorldExtensions() override {
        ASSERT_TRUE(GeometryRenderDataPluginAttach());
        ASSERT_TRUE(QpSkinPluginAttach());
        ASSERT_TRUE(QzAnimInitialize());
        ASSERT_TRUE(QpMatFXPluginAttach());
        ASSERT_TRUE(QpUVAnimPluginAttach());
        ASSERT_TRUE(TOVU::QpDisplayListPluginAttach());
        RegisterMeshExtensions();
    }
    virtual void RegisterMeshExtensions() {}

    // A mesh read from the bytes (all of them unless `size` says less).
    static std::unique_ptr<TOVU::Mesh> Load(const Bytes& bytes, bool* ok, uint32_t size = UINT32_MAX) {
        auto mesh = std::make_unique<TOVU::Mesh>();
        QvMemoryBlock block = {const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        *ok = stream != nullptr &&
              mesh->Load(stream, size == UINT32_MAX ? static_cast<uint32_t>(bytes.size()) : size);
        if (stream != nullptr) QvStreamClose(stream, nullptr);
        return mesh;
    }

    // The bytes of a unit-cube clump (wrapped in a group when named).
    static Bytes CubeBytes(const char* groupName = nullptr) {
        QpClump* clump = models::UnitCubeClump();
        Bytes bytes = models::MeshResourceBytes(clump, groupName);
        QpClumpDestroy(clump);
        return bytes;
    }
};

}  // namespace test
