// DDS files, written to a temporary D: drive and read back by name. Texture
// memory is outside the heap, so the allocation cap does not see it: a read
// may not keep more of it than the file could fill, and a refused file
// leaves none behind.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/kernel/file.h"
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "vandre/driver/xbox/xbmemory.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/dds/qvxbdds.h"
#include "vandre/tool/fsyst/qzfsmgr.h"
#include "vandre/tool/fsyst/xbox/qzfsxxbx.h"

namespace {

// Level rounding, row alignment and cube squaring beside the file's pixels.
constexpr uint64_t kVideoSlack = 64 * 1024;

std::filesystem::path driveRoot;

uint32_t VideoMemoryInUse() { return _qvXbMemoryGetCounters().BytesReserved; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    if (!fuzz::StartEngine(nullptr)) fuzz::Fail("the engine did not start");
    std::random_device random;
    driveRoot = std::filesystem::temp_directory_path() /
                ("halden-dds-fuzz-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(driveRoot);
    platform::kernel::SetDriveRoot('D', driveRoot.c_str());
    QzFSManagerOpen(-1);
    QzFileSystem* console = QzXboxFSystemInit(20, "d:", "xbox");
    if (console == nullptr || !QzFSManagerRegister(console)) fuzz::Fail("no file system");
    QzFSManagerSetDefaultFileSystem(console);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream file(driveRoot / "fuzz.dds", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const uint32_t before = VideoMemoryInUse();
    QvTexture* texture = XboxDXTTextureRead("fuzz", "fuzz.dds");
    fuzz::ClearEngineError();
    const uint32_t now = VideoMemoryInUse();
    if (texture == nullptr && now != before) fuzz::Fail("a refused DDS file left texture memory behind");
    // 888 files widen 3 bytes a pixel to 4.
    if (now > before && now - before > 2 * uint64_t{size} + kVideoSlack)
        fuzz::Fail("a DDS texture took more texture memory than its file could fill");
    if (texture != nullptr) QvTextureDestroy(texture);
    return 0;
}
