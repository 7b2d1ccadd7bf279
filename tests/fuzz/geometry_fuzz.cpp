// GEOMETRY chunks: the record, the arrays, morph targets, materials and the
// plug-ins' data, user data and skins among them.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/worldfuzz.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/plugin/userdata/qpuserdata.h"
#include "vandre/world/qpgeometry.h"

namespace {

void Register() {
    fuzz::RegisterWorld();
    QpSkinPluginAttach();
    QpUserDataPluginAttach();
}

void Read(QvStream* stream, uint32_t) {
    if (QpGeometry* geometry = QpGeometryStreamRead(stream)) QpGeometryDestroy(geometry);
}

}  // namespace

HALDEN_FUZZ_EXTENDED_CHUNK_READER(qvID_GEOMETRY, Read, Register)
