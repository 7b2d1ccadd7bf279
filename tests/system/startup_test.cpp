/*
 * Drives Startup and Shutdown over the real engine and checks what stands after each: engine
 * status, clock, file systems, plug-ins and memory blocks. Most of this state is process-wide, so
 * the fixture ends a run that a test left open, and the tests call Shutdown before starting again.
 * Failures are provoked from below, by device requests that are refused, memory that runs out or a
 * list of video modes put in front of the driver. The reports caught by the recording assert
 * handler then show which step gave up.
 */
#include "system/startup.h"
#include "vandre/world/qpworld.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "framework/core/debug/asserthandler.h"
#include "framework/core/filesystem/basaltfilesystem.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/toolkits/time/gftime.h"
#include "platform/gfx/d3d.h"
#include "platform/gfx/softdevice.h"
#include "tools/streamwriter/bigfilewriter.h"
#include "tests/support/configuration.h"
#include "tests/support/fontfiles.h"
#include "tests/support/kernelfixture.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvdevicedouble.h"
#include "tests/vandre/qvdoubles.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvimagepath.h"
#include "vandre/src/qvtexture.h"
#include "vandre/world/qpworld.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/tool/fsyst/qzfsmgr.h"

namespace {

// A device with the given modes in each sub-system, in front of the driver
// for everything else; it notes which sub-system and mode were chosen.
class ModesDevice {
public:
    // Keeps the handler found in the device as m_next before putting its own in place, so requests
    // it does not know still reach the driver. It needs at least one sub-system, though that one
    // may have no modes.
    explicit ModesDevice(std::vector<std::vector<QvVideoMode>> subSystems)
        : m_subSystems(std::move(subSystems)), m_next(_qvDeviceGetHandle()->fpSystemRequest) {
        // The device calls a plain function pointer that carries no object, so Request finds its
        // instance through this static. Only one ModesDevice may therefore live at a time.
        current = this;
        _qvDeviceGetHandle()->fpSystemRequest = Request;
    }
    ~ModesDevice() {
        _qvDeviceGetHandle()->fpSystemRequest = m_next;
        current = nullptr;
    }

    // Both stay at -1 until a request is accepted, and a later accepted one overwrites the
    // earlier. After start-up they hold the final choice, not the steps of the search.
    int32_t usedSubSystem = -1;
    int32_t usedMode = -1;

private:
    // Answers the mode and sub-system queries from the lists and passes the rest on. A number out
    // of range returns false and changes nothing.
    static bool Request(int32_t request, void* out, void* inOut, int32_t number) {
        ModesDevice& self = *current;
        const int32_t numSubSystems = static_cast<int32_t>(self.m_subSystems.size());
        // Read on each request, even those passed on, so m_subSystem must always index a real
        // list. It starts at 0 and changes only after the range check below.
        const std::vector<QvVideoMode>& modes = self.m_subSystems[self.m_subSystem];
        const int32_t numModes = static_cast<int32_t>(modes.size());
        switch (request) {
            case qvDEVICEREQUESTNUMSUBSYSTEMS:
                *static_cast<int32_t*>(out) = numSubSystems;
                return true;
            case qvDEVICEREQUESTUSESUBSYSTEM:
                if (number < 0 || number >= numSubSystems) return false;
                // Later mode counts and mode infos are answered for this sub-system, which is how
                // a search can look at one list after another.
                self.m_subSystem = self.usedSubSystem = number;
                return true;
            case qvDEVICEREQUESTNUMVIDEOMODES:
                *static_cast<int32_t*>(out) = numModes;
                return true;
            case qvDEVICEREQUESTVIDEOMODEINFO:
                if (number < 0 || number >= numModes) return false;
                *static_cast<QvVideoMode*>(out) = modes[number];
                return true;
            case qvDEVICEREQUESTUSEVIDEOMODE:
                if (number < 0 || number >= numModes) return false;
                self.usedMode = number;
                return true;
            case qvDEVICEREQUESTSUBSYSTEMINFO:
                // Says only whether the sub-system exists; the caller's name buffer is left as it
                // was.
                return number >= 0 && number < numSubSystems;
            default:
                return self.m_next(request, out, inOut, number);
        }
    }

    static ModesDevice* current;
    std::vector<std::vector<QvVideoMode>> m_subSystems;
    int32_t m_subSystem = 0;
    QvSystemFunc m_next;
};
ModesDevice* ModesDevice::current = nullptr;

// Keeps the tests independent of one another: the engine's globals and the thread's floating-point
// control word outlive a test, so both are put back at its end.
class StartupTest : public ::testing::Test {
protected:
    // Opening the device sets flush-to-zero on this thread: put back after.
    void SetUp() override {
        m_mxcsr = _mm_getcsr();
        ASSERT_TRUE(test::WriteStartupFonts(fontRoot));
    }
    void TearDown() override {
        // A test that stops at a failed ASSERT never reaches its own Shutdown; the engine status
        // tells whether one is still due.
        if (QVSRCGLOBAL(engineStatus) != qvENGINESTATUSNOTINIT) Shutdown();
        // Startup installs EngineDebugHandler here. It is cleared after Shutdown, so that the
        // handler is still in place while the engine closes.
        QVSRCGLOBAL(debugHandler) = nullptr;
        _mm_setcsr(m_mxcsr);
    }

    // The data root the services' fonts load from.
    test::TempDrives fontRoot;
    test::RecordingAssertHandler asserts;
    test::RecordingDebugMonitor monitor;
    // What is asked for on the way in; Startup may write the chosen mode's size back into it.
    VideoParams video = {640, 480, 32, qvVIDEOMODEEXCLUSIVE};
    unsigned m_mxcsr = 0;
};

TEST_F(StartupTest, StartsTheEngineOverTheGlobalHeap) {
    // With no memory table given, the engine must take the global heap's four functions, checked
    // below. The second argument is the arena size, 0x800000 bytes or 8 MiB, which has to arrive
    // unchanged in arenaSizeAtInit.
    ASSERT_TRUE(Startup(nullptr, 0x800000, &video, 32, 0));
    EXPECT_TRUE(GFTime::IsInited());
    EXPECT_EQ(QVSRCGLOBAL(engineStatus), qvENGINESTATUSSTARTED);
    EXPECT_EQ(QVSRCGLOBAL(arenaSizeAtInit), 0x800000u);
    EXPECT_EQ(QVSRCGLOBAL(memoryTable).qvmalloc, GlobalHeapMalloc);
    EXPECT_EQ(QVSRCGLOBAL(memoryTable).qvfree, GlobalHeapFree);
    EXPECT_EQ(QVSRCGLOBAL(memoryTable).qvresize, GlobalHeapResize);
    EXPECT_EQ(QVSRCGLOBAL(memoryTable).qvcalloc, GlobalHeapCalloc);
    EXPECT_EQ(QVSRCGLOBAL(objectAlloc), _qvFreeListAllocReal);
    EXPECT_EQ(QVSRCGLOBAL(debugHandler), EngineDebugHandler);
    EXPECT_EQ(QvEngineGetCurrentVideoMode(), 0);
    EXPECT_EQ(video.width, 640);
    EXPECT_EQ(video.height, 480);
    QvVideoMode mode = {};
    ASSERT_NE(QvEngineGetVideoModeInfo(&mode, 0), nullptr);
    EXPECT_EQ(mode.depth, 32);
    QvSubSystemName name = {};
    ASSERT_NE(QvEngineGetSubSystemInfo(&name, 0), nullptr);
    EXPECT_STREQ(name.name, "Xbox");
    EXPECT_TRUE(asserts.reports.empty());

    Shutdown();
    EXPECT_EQ(QVSRCGLOBAL(engineStatus), qvENGINESTATUSNOTINIT);
    EXPECT_FALSE(GFTime::IsInited());
}

TEST_F(StartupTest, FilesOpenThroughTheHostFileSystemAndImagesAsBmpAndPng) {
    test::TempDrives drives;
    ASSERT_TRUE(Startup(nullptr, 0, &video, 32, 0));
    QzFileSystem* host = QzFSManagerGetDefaultFileSystem();
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host->name, "zuh");
    EXPECT_STREQ(host->deviceName, "zuh:");
    EXPECT_EQ(host->maxNbFiles, 20);
    QzFileSystem* console = QzFSManagerGetFileSystemFromName("xbox");
    ASSERT_NE(console, nullptr);
    EXPECT_STREQ(console->deviceName, "d:");
    // No archive was written to the drive, so start-up succeeds without mounting one.
    EXPECT_FALSE(BasaltFileSystem::GetBigVFS());

    QvImage* image = QvImageCreate(2, 1, 32);
    ASSERT_NE(QvImageAllocatePixels(image), nullptr);
    const QvRGBA colours[2] = {{10, 20, 30, 255}, {40, 50, 60, 255}};
    // A single row of two 32-bit pixels is eight bytes, so the copy need not care about the
    // image's stride.
    std::memcpy(image->cpPixels, colours, sizeof colours);
    // One name has no drive and the other names it, so both ways of reaching D: are used. Neither
    // format loses colour, so the pixels must come back byte for byte.
    for (const char* name : {"shot.bmp", "d:\\shot.png"}) {
        EXPECT_EQ(QvImageWrite(image, name), image) << name;
        QvImage* read = QvImageRead(name);
        ASSERT_NE(read, nullptr) << name;
        EXPECT_EQ(std::memcmp(read->cpPixels, colours, sizeof colours), 0) << name;
        QvImageDestroy(read);
    }
    QvImageDestroy(image);
    EXPECT_TRUE(drives.Exists('D', "shot.bmp"));

    Shutdown();
    EXPECT_FALSE(_qzGetFSManager()->isOpened);
    EXPECT_FALSE(BasaltFileSystem::GetSingleton().IsOpen());
}

TEST_F(StartupTest, TheGameArchiveIsMountedWhenTheDiscHoldsIt) {
    test::TempDrives drives;
    test::BigFileWriter writer(test::BigFileKind::BigF);
    writer.Add("only.bin", std::string_view("archived"));
    // An empty entry, there only for its 55-character name, which lengthens the archive's header.
    writer.Add("a-name-long-enough-that-the-header-reaches-64-bytes.txt", std::string_view(""));
    const test::BigFileImage image = writer.Build();
    // The archive has to be on the drive before Startup, which is what mounts it.
    ASSERT_TRUE(drives.Write('D', "HALDEN.ZPK", std::string(image.bytes.begin(), image.bytes.end())));
    ASSERT_TRUE(Startup(nullptr, 0, &video, 32, 0));
    EXPECT_TRUE(BasaltFileSystem::GetBigVFS());
    EXPECT_TRUE(QvFexist("only.bin"));
    Shutdown();
    EXPECT_FALSE(BasaltFileSystem::GetBigVFS());
}

TEST_F(StartupTest, TheEngineWorldIsAttachedBeforeTheEngineOpens) {
    ASSERT_TRUE(Startup(nullptr, 0, &video, 32, 0));
    // A plug-in that was attached has a place in the engine's data, and so a positive offset.
    for (uint32_t id : {qpMATERIALMODULEID, qpSECTORMODULEID, qpWORLDMODULEID, qpWORLDOBJMODULEID})
        EXPECT_GT(QvEngineGetPluginOffset(id), 0) << id;
    const QvBBox box = {{1, 1, 1}, {0, 0, 0}};
    QpWorld* world = QpWorldCreate(&box);
    EXPECT_NE(world, nullptr);
    QpWorldDestroy(world);
    Shutdown();
}

TEST_F(StartupTest, TheAnimationToolkitIsAttachedBeforeTheEngineOpens) {
    // The hierarchy plug-in registers the standard keyframes (type 1) at
    // every start; a scheme of the test's own (type 0x7E) does not outlive
    // its run of the engine.
    constexpr int32_t kOwnScheme = 0x7E;
    ASSERT_TRUE(Startup(nullptr, 0, &video, 32, 0));
    EXPECT_GT(QvEngineGetPluginOffset(qzANIMPLUGINID), 0);
    EXPECT_NE(QzAnimGetInterpolatorInfo(1), nullptr);
    QzAnimInterpInfo scheme = {};
    scheme.typeID = kOwnScheme;
    EXPECT_TRUE(QzAnimRegisterInterpolationScheme(&scheme));
    Shutdown();

    ASSERT_TRUE(Startup(nullptr, 0, &video, 32, 0));
    EXPECT_NE(QzAnimGetInterpolatorInfo(1), nullptr);
    EXPECT_EQ(QzAnimGetInterpolatorInfo(kOwnScheme), nullptr);
    Shutdown();
    // The one report comes from looking up type 0x7E in the second run, where it is no longer
    // registered. Registering it and finding type 1 report nothing.
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_NE(asserts.reports[0].message.find("E_QZ_ANIM_INTERP_IDUNKNOWN"), std::string::npos)
            << asserts.reports[0].message;
    }
}

TEST_F(StartupTest, AFailureTakesDownWhatWasBroughtUp) {
    struct Case {
        int32_t refused;
        bool closes;  // the device was open when start-up failed
    };
    // The cases follow the order of start-up. When the open itself is refused there is nothing to
    // close; when choosing the mode or starting is refused, the device is already open and a close
    // request must be seen.
    for (const Case c : {Case{qvDEVICEREQUESTOPEN, false}, Case{qvDEVICEREQUESTUSEVIDEOMODE, true},
                         Case{qvDEVICEREQUESTSTART, true}}) {
        // Made anew for each case, so its list of requests holds that case's alone.
        test::DeviceRequestDouble device;
        device.refuse = {c.refused};
        EXPECT_FALSE(Startup(nullptr, 0, &video, 32, 0)) << c.refused;
        EXPECT_EQ(QVSRCGLOBAL(engineStatus), qvENGINESTATUSNOTINIT) << c.refused;
        EXPECT_EQ(_qvGetNumEngineInstances(), 0);
        EXPECT_FALSE(GFTime::IsInited()) << c.refused;
        const bool closed = std::find(device.requests.begin(), device.requests.end(),
                                      int32_t{qvDEVICEREQUESTCLOSE}) != device.requests.end();
        EXPECT_EQ(closed, c.closes) << c.refused;
    }
}

// Every allocation start-up makes may be the one that fails: each failure
// takes down exactly what was brought up, leaving no engine, clock, file
// systems or blocks behind.
TEST_F(StartupTest, AnAllocationFailureAnywhereUnwindsStartUp) {
    test::RecordingEngineDebugHandler engineReports;
    bool started = false;
    int32_t allowed = 0;
    // Allows one allocation more each round until start-up gets through. The increment also runs
    // after the round that succeeds: if 45 allocations were enough, the loop ends with 46. The
    // bound of 400 ends a run that would never succeed, which the check on started then catches.
    for (; !started && allowed < 400; ++allowed) {
        test::RecordingMemoryTable memory;
        memory.allowed = allowed;
        started = Startup(&memory.table, 0, &video, 32, 0);
        if (started) {
            // Must come before memory goes out of scope, since the engine frees its blocks through
            // that table.
            Shutdown();
        } else {
            EXPECT_EQ(QVSRCGLOBAL(engineStatus), qvENGINESTATUSNOTINIT) << allowed;
            EXPECT_FALSE(GFTime::IsInited()) << allowed;
            EXPECT_FALSE(_qzGetFSManager()->isOpened) << allowed;
        }
        // Holds for both outcomes: a failed start must free what it took, and a successful one
        // must have given all back in Shutdown.
        EXPECT_TRUE(memory.live.empty()) << allowed << ": " << memory.live.size() << " blocks left";
        QVSRCGLOBAL(debugHandler) = nullptr;
    }
    EXPECT_TRUE(started);
    EXPECT_GT(allowed, 20);  // every step that allocates was refused once
}

// A host without the memory for the graphics device: the report says what
// could not be had and how much, not only which request failed.
TEST_F(StartupTest, NoMemoryForTheDeviceIsNamed) {
    platform::gfx::InstalledSoftDevice()->FailCreateDevice(1);
    EXPECT_FALSE(Startup(nullptr, 0, &video, 32, 0));
    EXPECT_EQ(QVSRCGLOBAL(engineStatus), qvENGINESTATUSNOTINIT);
    if constexpr (test::kReportsChecks) {
        ASSERT_FALSE(asserts.reports.empty());
        EXPECT_NE(asserts.reports[0].message.find(
                      "The graphics device could not get the memory for a 640 x 480 frame buffer"),
                  std::string::npos)
            << asserts.reports[0].message;
    }
}

TEST_F(StartupTest, WithoutAnyModeStartUpFails) {
    ModesDevice device(std::vector<std::vector<QvVideoMode>>(1));  // one sub-system, no modes
    EXPECT_FALSE(Startup(nullptr, 0, &video, 32, 0));
    EXPECT_EQ(QVSRCGLOBAL(engineStatus), qvENGINESTATUSNOTINIT);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        // With no mode to score, the search never picks a sub-system and its index is still
        // negative.
        EXPECT_EQ(asserts.reports[0].expression, "bestSubSystem >= 0");
        EXPECT_EQ(asserts.reports[0].message, "No best sub-system");
    }
}

// The defaults match what the tests ask for, exclusive and 32 bits deep, so a case spells out only
// what differs. The last two fields are the same in all modes and cannot sway the choice.
QvVideoMode Mode(int32_t width, int32_t height, int32_t flags = qvVIDEOMODEEXCLUSIVE,
                 int32_t depth = 32) {
    return {width, height, depth, flags, 60, 0x500};
}

TEST_F(StartupTest, ChoosesTheBestModeOverEverySubSystem) {
    struct Case {
        const char* what;
        std::vector<std::vector<QvVideoMode>> subSystems;
        // The indices the search should settle on, followed by the size Startup should leave in
        // video.
        int32_t subSystem;
        int32_t mode;
        int32_t width;
        int32_t height;
    };
    // The expected mode is placed so that taking the first one would fail wherever there is a
    // choice. On equal scores 800 x 600 (480000 pixels) beats 1024 x 768 (786432) although it
    // comes second. With flags, 720 x 576 wins over the exact size because only it is exclusive.
    // The lone 16-bit mode is accepted although neither flags nor depth match.
    const std::vector<Case> cases = {
        {"the exact size beats a larger one",
         {{Mode(800, 600), Mode(640, 480), Mode(1280, 720)}}, 0, 1, 640, 480},
        {"on equal scores the smaller area wins", {{Mode(1024, 768), Mode(800, 600)}}, 0, 1, 800, 600},
        {"the exact flags weigh most", {{Mode(640, 480, 0), Mode(720, 576)}}, 0, 1, 720, 576},
        {"a mode that is not exclusive leaves the size asked for",
         {{Mode(800, 600, 0, 16)}}, 0, 0, 640, 480},
        {"every sub-system is searched", {{Mode(800, 600)}, {Mode(720, 480), Mode(640, 480)}}, 1, 1,
         640, 480},
    };
    for (const Case& c : cases) {
        ModesDevice device(c.subSystems);
        // The case before may have changed the size, as the one that ends with 800 x 600 does, so
        // the request is set afresh.
        video = {640, 480, 32, qvVIDEOMODEEXCLUSIVE};
        ASSERT_TRUE(Startup(nullptr, 0, &video, 32, 0)) << c.what;
        EXPECT_EQ(device.usedSubSystem, c.subSystem) << c.what;
        EXPECT_EQ(device.usedMode, c.mode) << c.what;
        EXPECT_EQ(video.width, c.width) << c.what;
        EXPECT_EQ(video.height, c.height) << c.what;
        // A second Startup is refused while one is running, and the engine has to close while this
        // case's device still answers.
        Shutdown();
    }
    for (const test::RecordedAssert& a : asserts.reports)
        if (!test::IsEffectsBufferMismatch(a)) ADD_FAILURE() << a.expression << ": " << a.message;
}

// Attach functions take no arguments, so the stubs reach the test's log through this pointer. It
// must be set before any of them runs, as they do not check it.
std::vector<int>* g_attachLog = nullptr;

// Each pair of arguments makes a separate function, so a table can hold entries that differ in
// index and result.
template <int index, bool ok>
bool Attach() {
    g_attachLog->push_back(index);
    return ok;
}

TEST_F(StartupTest, EveryPluginIsTriedAndEachFailureNamed) {
    // The table starts with the engine world and holds 26 entries.
    EXPECT_EQ(GetPluginAttachTable()[0], &QpWorldPluginAttach);
    std::vector<int> log;
    g_attachLog = &log;
    const PluginAttachFn table[] = {Attach<0, true>, Attach<1, false>, Attach<2, true>, Attach<3, false>,
                                    Attach<4, true>};
    const QvEngineOpenArgs args = {0};
    // Startup would attach the real table, so the engine is taken only as far as Init, the state
    // in which plug-ins can be attached before Open.
    ASSERT_TRUE(QvEngineInit(&GlobalHeapEngineMemoryTable, 0, 0));
    EXPECT_FALSE(AttachPluginTable(table, 5));
    // Entry 1 fails, yet 2, 3 and 4 still run in order; one failure is enough to make the whole
    // call return false.
    EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 3, 4}));
    ASSERT_TRUE(QvEngineOpen(&args));  // the animation toolkit attached first
    // None of the five stubs attaches this plug-in, so it does not depend on the table's entries.
    EXPECT_GT(QvEngineGetPluginOffset(qzANIMPLUGINID), 0);
    QvEngineClose();
    QvEngineTerm();
    g_attachLog = nullptr;
    ASSERT_EQ(asserts.reports.size(), test::Reported(2));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "Unable to Attach Plugin: Index [1]");
        EXPECT_EQ(asserts.reports[1].message, "Unable to Attach Plugin: Index [3]");
    }
}

TEST_F(StartupTest, StartUpRunsOnceAndEveryAttachSucceeds) {
    ASSERT_TRUE(Startup(nullptr, 0, &video, 32, 0));
    EXPECT_TRUE(IsInited());
    EXPECT_FALSE(Startup(nullptr, 0, &video, 32, 0));
    Shutdown();
    EXPECT_FALSE(IsInited());
    // The second call's guard is the only report, which also shows that no plug-in failed to
    // attach in the first.
    EXPECT_EQ(asserts.Expressions(), test::Reported({"!g_startup.isInited"}));
}

std::vector<std::string>* g_textureReads = nullptr;

// Stands in for the reader that was installed earlier: it notes the names, with "-" for a missing
// mask, and finds no texture.
QvTexture* RecordTextureRead(const char* name, const char* maskName) {
    g_textureReads->push_back(std::string(name) + "/" + (maskName != nullptr ? maskName : "-"));
    return nullptr;
}

TEST_F(StartupTest, TheDdsReaderFallsBackToTheSavedReader) {
    ASSERT_TRUE(Startup(nullptr, 0, &video, 32, 0));
    EXPECT_EQ(QvTextureGetReadCallBack(), &DDSTextureReadCallBack);
    std::vector<std::string> reads;
    g_textureReads = &reads;
    const QvTextureCallBackRead engineReader = QvTextureGetReadCallBack();
    QvTextureSetReadCallBack(RecordTextureRead);
    // Saves the reader set just above and puts the DDS reader in front of it. No DDS texture is
    // there for "wall", so the call below goes on to RecordTextureRead with both names intact,
    // logs "wall/wallmask" and returns its null.
    ChainTextureReader();
    EXPECT_EQ(QvTextureGetReadCallBack()("wall", "wallmask"), nullptr);
    EXPECT_EQ(reads, (std::vector<std::string>{"wall/wallmask"}));
    QvTextureSetReadCallBack(engineReader);
    g_textureReads = nullptr;
    Shutdown();
}

}  // namespace
