// MATERIAL chunks: the colour and surface record, the texture reference and
// the plug-ins' data with the right-to-render extension, user data and UV
// animation slots (linked to stand-by animations: no dictionary is current).
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/worldfuzz.h"
#include "vandre/plugin/userdata/qpuserdata.h"
#include "vandre/plugin/uvanim/qpuvanim.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/world/qpmaterial.h"

namespace {

void Register() {
    fuzz::RegisterWorld();
    QzAnimInitialize();
    QpUVAnimPluginAttach();
    QpUserDataPluginAttach();
}

}  // namespace

HALDEN_FUZZ_EXTENDED_CHUNK_READER(qvID_MATERIAL, fuzz::ReadMaterialAndClone, Register)
