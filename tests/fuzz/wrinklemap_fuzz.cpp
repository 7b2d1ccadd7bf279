// Wrinkle-map records and "Blend" arrays in a MATERIAL chunk's user data:
// every array read as a record (and its points and factor worked out) and
// the blend modes of the first textures asked for.
#include <cmath>
#include <cstring>

#include "framework/core/graphics/wrinklemap.h"
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/worldfuzz.h"
#include "vandre/plugin/userdata/qpuserdata.h"
#include "vandre/world/qpmaterial.h"

namespace {

void Register() {
    fuzz::RegisterWorld();
    QpUserDataPluginAttach();
}

void ReadWrinkles(QvStream* stream, uint32_t) {
    QpMaterial* material = QpMaterialStreamRead(stream);
    if (material == nullptr) return;
    const int32_t count = QpMaterialGetUserDataArrayCount(material);
    for (int32_t i = 0; i < count; ++i) {
        ShaderWrinkleMapRecord record;
        QpUserDataArray* array = QpMaterialGetUserDataArray(material, i);
        if (!ShaderWrinkleMapReadRecord(array, &record)) continue;
        float a[3], b[3];
        ShaderWrinkleMapLocatorPoint(nullptr, record.sets[0], a);
        ShaderWrinkleMapLocatorPoint(nullptr, record.sets[1], b);
        const float d = std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) +
                                  (b[2] - a[2]) * (b[2] - a[2]));
        // A factor is a fraction and a name fits its field, whatever the bytes.
        const float t = ShaderWrinkleMapFactor(record, d);
        if (!(t >= 0.0f && t <= 1.0f)) fuzz::Fail("wrinkle factor outside 0..1");
        if (std::strlen(record.sets[1].locatorNames[3]) > SHADERWRINKLEMAPLOCATORNAMESIZE) fuzz::Fail("name too long");
        ShaderWrinkleMapWriteBinding(array, record);
    }
    for (int32_t texture = -1; texture < 9; ++texture) {
        const int32_t mode = ShaderWrinkleMapBlendMode(material, texture);
        if (mode < 0 || mode > 3) fuzz::Fail("blend mode outside 0..3");
    }
    QpMaterialDestroy(material);
}

}  // namespace

HALDEN_FUZZ_EXTENDED_CHUNK_READER(qvID_MATERIAL, ReadWrinkles, Register)
