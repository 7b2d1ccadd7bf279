// Big-file archives as files: the header loader and the "bf:" device, which
// mounts the archive from a drive and serves its entries.
#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

#include "basaltcore/file/bigfile.h"
#include "basaltcore/file/bigvfs.h"
#include "basaltcore/file/file.h"
#include "basaltcore/file/filesys.h"
#include "common/allocator.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/kernelfixture.h"

namespace {

// One slot is enough because each input closes its archive before the next one opens. Both limits
// size the device's memory block and are passed again to Create, so the two calls must agree.
constexpr uint32_t kArchives = 1;
constexpr uint32_t kFiles = 4;
constexpr uint32_t kMaxEntries = 16;
constexpr const char* kArchivePath = "D:\\fuzz.big";

// Every block aligned as the file library's buffers ask.
class AlignedAllocator : public IAllocator {
public:
    static constexpr std::align_val_t kAlign{128};
    // The nothrow form turns a failed allocation, such as a huge length claimed by a header, into
    // a null return instead of an exception.
    void* Alloc(uint32_t size, AllocParam*) override { return ::operator new(size, kAlign, std::nothrow); }
    // The alignment must match the one given to Alloc. A null block is accepted and does nothing,
    // so load results are freed below without a check.
    void Free(void* block, uint32_t) override { ::operator delete(block, kAlign); }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
};

AlignedAllocator g_allocator;
test::TempDrives* g_drives = nullptr;
BasaltFile::BigVFS* g_vfs = nullptr;

// Takes names from the raw input but loads them through the mounted device, so the archive must be
// open already. A header claiming 500 entries gets 16 loads at most.
void ReadEntries(const uint8_t* data, size_t size) {
    const uint32_t count = std::min(BigFileCount(data, size), kMaxEntries);
    for (uint32_t i = 0; i < count; ++i) {
        char name[BasaltFile::BigVFS::kMaxPathLength];
        if (BigFileEntryNameQuiet(data, size, static_cast<int32_t>(i), name, sizeof name) == nullptr)
            continue;
        const std::string path = std::string("bf:") + name;
        uint32_t loaded = 0;
        g_allocator.Free(FILE_loadquiet(path.c_str(), &loaded, 0), 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    g_drives = new test::TempDrives;
    std::atexit([] { delete g_drives; });
    FILESYSOPTS opts{};
    opts.size = sizeof opts;
    // The defaults are fetched before the allocator is set, so they cannot overwrite it.
    FILESYS_getdefaultopts(&opts);
    opts.allocator = &g_allocator;
    if (!FILE_setopts(&opts) || !FILE_init(nullptr, 0)) fuzz::Fail("the file library did not start");
    void* memory = ::operator new(BasaltFile::BigVFS::GetMemorySize(kArchives, kFiles), std::align_val_t{16});
    g_vfs = BasaltFile::BigVFS::Create(kArchives, kFiles, memory);
    if (g_vfs == nullptr || BasaltFile::AddDevice(g_vfs) < 0) fuzz::Fail("the archive device did not start");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_drives->Write('D', "fuzz.big", fuzz::AsText(data, size))) fuzz::Fail("the archive could not be written");

    uint32_t headerSize = 0;
    // Runs before the mount, so the header loader sees even inputs that the device refuses.
    g_allocator.Free(FILE_loadbigheaderquiet(kArchivePath, 0, &headerSize), 0);

    const int32_t index = g_vfs->OpenArchive(kArchivePath, 0);
    if (index < 0) return 0;
    ReadEntries(data, size);
    g_vfs->CloseArchive(index);
    return 0;
}
