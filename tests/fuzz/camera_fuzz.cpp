// CAMERA chunks: the camera's parameters and its plug-ins' data.
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvcamerastream.h"

namespace {

void Read(QvStream* stream, uint32_t) {
    if (QvCamera* camera = QvCameraStreamRead(stream)) QvCameraDestroy(camera);
}

}  // namespace

HALDEN_FUZZ_CHUNK_READER(qvID_CAMERA, Read)
