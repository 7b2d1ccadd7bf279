/*
 * Checks the engine's raster calls on a software device: creation, locking, sub-rasters, the
 * context stack, showing and palettes. The tests run on a started engine with a small plug-in
 * registered, and may swap a driver function for a double that records its calls and can refuse
 * them. This separates what the core decides alone, such as rejecting a mipmap level, from what it
 * leaves to the device. Rasters made through Make are destroyed in TearDown while the engine still
 * runs.
 */
#include "vandre/src/qvraster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/d3d.h"
#include "platform/gfx/softdevice.h"
#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/qvresource.h"

namespace {

// A standard function slot replaced for one test: it records its calls and
// answers as told, or hands on to the device's function.
struct SlotCall {
    // The arguments as the driver function got them. The pointers are kept, not what they pointed
    // at, so reading through one later shows the state at that time.
    void* out;
    void* inOut;
    int32_t number;
};

struct SlotDouble {
    int32_t slot = 0;
    QvStandardFunc device = nullptr;
    std::vector<SlotCall> calls;
    // When false, the call stops at the double and answer is returned, which by default means that
    // the device refuses.
    bool passOn = true;
    bool answer = false;
};
// The driver table holds plain function pointers without a context argument, so RecordSlot finds
// its double here by slot number.
SlotDouble* slotDoubles[qvSTANDARDNUMFUNCTIONS] = {};

template <int32_t Slot>
bool RecordSlot(void* out, void* inOut, int32_t number) {
    SlotDouble& self = *slotDoubles[Slot];
    // Recorded before it is passed on, so refused calls count as well.
    self.calls.push_back({out, inOut, number});
    return self.passOn ? self.device(out, inOut, number) : self.answer;
}

// Swaps a driver function for as long as it lives. It must be made after the engine has filled the
// slot and go before TearDown; a local in the test body does both. Use one per slot at a time: a
// second would save RecordSlot as the device's function, and passing on would recurse without end.
template <int32_t Slot>
class ReplacedSlot : public SlotDouble {
public:
    ReplacedSlot() {
        slot = Slot;
        device = QVSRCGLOBAL(standardFunctions)[Slot];
        slotDoubles[Slot] = this;
        QVSRCGLOBAL(standardFunctions)[Slot] = RecordSlot<Slot>;
    }
    ~ReplacedSlot() {
        QVSRCGLOBAL(standardFunctions)[Slot] = device;
        slotDoubles[Slot] = nullptr;
    }
};

// A plug-in that stamps every raster, and can be told to refuse.
struct StampLog {
    int32_t offset = -1;
    int32_t constructed = 0;
    int32_t destructed = 0;
    bool refuse = false;
};
StampLog stamps;

void* StampConstruct(void* object, int32_t offset, int32_t) {
    // Null makes QvRasterCreate fail. It is returned before counting, so constructed counts the
    // rasters that carry the stamp.
    if (stamps.refuse) return nullptr;
    ++stamps.constructed;
    *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(object) + offset) = 0xCAFE;
    return object;
}

void* StampDestruct(void* object, int32_t offset, int32_t) {
    ++stamps.destructed;
    // The stamp must still be there at the end, so an overwrite of the plug-in's bytes during the
    // raster's life fails the test.
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(object) + offset), 0xCAFEu);
    return object;
}

class QvRasterTest : public test::StartedEngineTest {
protected:
    QvRasterTest() : StartedEngineTest(4096) {}

    void RegisterExtensions() override {
        // The log is global and outlives a test, so it is reset first. Registration belongs in
        // this hook because it is refused once the module is open.
        stamps = StampLog();
        stamps.offset = QvRasterRegisterPlugin(4, 0x7710, StampConstruct, StampDestruct, nullptr);
    }

    void TearDown() override {
        // A test that stops early could leave the address of one of its locals here. Rasters then
        // go newest first, so that sub-rasters go before the raster they point into, and the
        // engine is taken down last.
        QVSRCGLOBAL(curCamera) = nullptr;
        while (rasters.size() > 0) {
            QvRasterDestroy(rasters.back());
            rasters.pop_back();
        }
        StartedEngineTest::TearDown();
    }

    // Flags come before depth, the reverse of QvRasterCreate, so that depth can default to 0; the
    // first test gets 32 for it. A failed creation is not listed for TearDown.
    QvRaster* Make(int32_t width, int32_t height, int32_t flags, int32_t depth = 0) {
        QvRaster* raster = QvRasterCreate(width, height, depth, flags);
        if (raster != nullptr) rasters.push_back(raster);
        return raster;
    }

    std::vector<QvRaster*> rasters;
};

TEST_F(QvRasterTest, CreateFillsTheRecordAndRunsThePlugins) {
    QvRaster* raster = Make(32, 16, qvRASTERTYPENORMAL);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(QvRasterGetParent(raster), raster);
    EXPECT_EQ(QvRasterGetWidth(raster), 32);
    EXPECT_EQ(QvRasterGetHeight(raster), 16);
    EXPECT_EQ(QvRasterGetDepth(raster), 32);
    EXPECT_EQ(QvRasterGetFormat(raster), qvRASTERFORMAT8888);
    EXPECT_EQ(QvRasterGetType(raster), qvRASTERTYPENORMAL);
    EXPECT_EQ(raster->pixels, nullptr);
    EXPECT_EQ(raster->palette, nullptr);
    EXPECT_EQ(raster->privateFlags, 0);
    int16_t x = -1, y = -1;
    EXPECT_EQ(QvRasterGetOffset(raster, &x, &y), raster);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(stamps.constructed, 1);
    EXPECT_TRUE(QvRasterValidatePlugins(raster));

    EXPECT_TRUE(QvRasterDestroy(raster));
    // Keeps TearDown from destroying the raster a second time.
    rasters.clear();
    EXPECT_EQ(stamps.destructed, 1);
    EXPECT_TRUE(Asserts().empty());

    // Registering while the module is open is refused.
    EXPECT_EQ(QvRasterRegisterPlugin(4, 0x7711, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(Asserts().size(), test::kReportsChecks ? 1u : 0u);
}

TEST_F(QvRasterTest, CreateFailuresGiveNull) {
    // The device refuses: the record goes back and no plug-in runs.
    EXPECT_EQ(Make(8, 8, 3), nullptr);  // no such raster type
    // The device is asked before the plug-ins run, so its refusal leaves nothing to destruct.
    EXPECT_EQ(stamps.constructed, 0);
    EXPECT_EQ(PendingError().errorCode, E_QV_INVRASTERFORMAT);

    // Negative sizes are assertions, then the device's refusal.
    EXPECT_EQ(Make(-1, 8, qvRASTERTYPENORMAL), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_INVRASTERSIZE);
    if constexpr (test::kReportsChecks) {
        ASSERT_EQ(Asserts().size(), 1u);
        EXPECT_NE(Asserts()[0].find("0 <= width"), std::string::npos);
    }

    // A refusing plug-in fails the creation, and the device's pixels go too.
    const uint32_t videoMemory = platform::gfx::InstalledSoftDevice()->PhysicalBytesInUse();
    stamps.refuse = true;
    EXPECT_EQ(Make(64, 64, qvRASTERTYPENORMAL), nullptr);
    stamps.refuse = false;
    // The device had made its pixels before the plug-in refused, so the failed creation has to
    // release them for the count to match.
    EXPECT_EQ(platform::gfx::InstalledSoftDevice()->PhysicalBytesInUse(), videoMemory);
}

TEST_F(QvRasterTest, NumLevelsAsksTheDeviceOnlyForMipmappedRasters) {
    ReplacedSlot<qvSTANDARDRASTERGETMIPLEVELS> levels;
    QvRaster* plain = Make(256, 64, qvRASTERTYPETEXTURE);
    QvRaster* mipmapped = Make(256, 64, qvRASTERTYPETEXTURE | qvRASTERFORMATMIPMAP);
    ASSERT_NE(mipmapped, nullptr);
    EXPECT_EQ(QvRasterGetNumLevels(plain), 1);
    EXPECT_TRUE(levels.calls.empty());
    // The longer side counts: 256 halved eight times reaches 1, which makes nine levels.
    EXPECT_EQ(QvRasterGetNumLevels(mipmapped), 9);
    EXPECT_EQ(levels.calls.size(), 1u);
    levels.passOn = false;
    EXPECT_EQ(QvRasterGetNumLevels(mipmapped), -1);
}

TEST_F(QvRasterTest, LockChecksTheLevelBeforeAskingTheDevice) {
    ReplacedSlot<qvSTANDARDRASTERLOCK> lock;
    QvRaster* plain = Make(16, 16, qvRASTERTYPETEXTURE);
    QvRaster* automatic = Make(16, 16, qvRASTERTYPETEXTURE | qvRASTERFORMATMIPMAP |
                                           qvRASTERFORMATAUTOMIPMAP);
    ASSERT_NE(automatic, nullptr);

    // A raster without mipmaps has just level 0. The lower levels of an automatic one are
    // generated, so writing level 1 is refused, while reading it goes on to the device.
    EXPECT_EQ(QvRasterLock(plain, 1, qvRASTERLOCKREAD), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_INVRASTERMIPLEVEL);
    EXPECT_EQ(QvRasterLock(automatic, 1, qvRASTERLOCKWRITE), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_INVRASTERLOCKREQ);
    EXPECT_TRUE(lock.calls.empty());
    if constexpr (test::kReportsChecks) {
        const std::vector<std::string> errors = Errors();
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_NE(errors[0].find("Invalid Raster mipmap level"), std::string::npos);
        EXPECT_NE(errors[1].find("Invalid Raster lock request"), std::string::npos);
    }

    // Reading a lower level of an automatically mipmapped raster is the device's to do.
    uint8_t* pixels = QvRasterLock(automatic, 1, qvRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(lock.calls.size(), 1u);
    // The level is packed above the lock mode: 1 * 256 + qvRASTERLOCKREAD. While level 1 is locked
    // the raster describes that level, 16 / 2 = 8 wide with 8 * 4 = 32 bytes a row; unlocking
    // brings back the width of level 0.
    EXPECT_EQ(lock.calls[0].number, 0x100 + qvRASTERLOCKREAD);
    EXPECT_EQ(QvRasterGetWidth(automatic), 8);
    EXPECT_EQ(QvRasterGetStride(automatic), 32);
    EXPECT_EQ(QvRasterUnlock(automatic), automatic);
    EXPECT_EQ(QvRasterGetWidth(automatic), 16);

    // The level goes to the device modulo 256.
    EXPECT_NE(QvRasterLock(automatic, 256, qvRASTERLOCKREAD), nullptr);
    EXPECT_EQ(lock.calls.back().number, qvRASTERLOCKREAD);
    QvRasterUnlock(automatic);
    EXPECT_TRUE(Asserts().empty());

    // A raster locked twice, or unlocked while not locked, is an assertion.
    ASSERT_NE(QvRasterLock(plain, 0, qvRASTERLOCKREAD), nullptr);
    // The core reports the second lock and still hands it on, so the driver reports it too. The
    // first unlock is right; the second one and the stride of an unlocked raster add one assertion
    // each, four in all.
    EXPECT_EQ(QvRasterLock(plain, 0, qvRASTERLOCKREAD), nullptr);
    QvRasterUnlock(plain);
    QvRasterUnlock(plain);
    QvRasterGetStride(plain);
    if constexpr (test::kReportsChecks) {
        const std::vector<std::string> asserts = Asserts();
        // The core's assertion, then the driver's own guard of the second lock.
        ASSERT_EQ(asserts.size(), 4u);
        EXPECT_NE(asserts[0].find("!(raster->privateFlags & qvRASTERPIXELLOCKED)"), std::string::npos);
        EXPECT_NE(asserts[1].find("!(qvRASTERPIXELLOCKED & (parentRaster->privateFlags))"),
                  std::string::npos);
        EXPECT_NE(asserts[2].find("raster->privateFlags & qvRASTERPIXELLOCKED"), std::string::npos);
    }
}

TEST_F(QvRasterTest, SubRastersOfSubRastersPointAtTheTopLevelRaster) {
    QvRaster* top = Make(64, 64, qvRASTERTYPENORMAL);
    QvRaster* outer = Make(0, 0, qvRASTERTYPENORMAL | qvRASTERDONTALLOCATE);
    QvRaster* inner = Make(0, 0, qvRASTERTYPENORMAL | qvRASTERDONTALLOCATE);
    ASSERT_NE(inner, nullptr);
    QvRect outerRect = {10, 20, 30, 30};
    QvRect innerRect = {2, 3, 4, 5};
    // Offsets add up, 10 + 2 and 20 + 3, and inner is linked straight to top, not to outer.
    EXPECT_EQ(QvRasterSubRaster(outer, top, &outerRect), outer);
    EXPECT_EQ(QvRasterSubRaster(inner, outer, &innerRect), inner);
    int16_t x = 0, y = 0;
    QvRasterGetOffset(inner, &x, &y);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 23);
    EXPECT_EQ(QvRasterGetParent(inner), top);
    EXPECT_EQ(QvRasterGetWidth(inner), 4);
    EXPECT_EQ(QvRasterGetHeight(inner), 5);
    EXPECT_EQ(QvRasterGetDepth(inner), 32);
    EXPECT_EQ(QvRasterGetFormat(inner), qvRASTERFORMAT8888);

    // Its pixels are the top-level raster's, at its position.
    uint8_t* sub = QvRasterLock(inner, 0, qvRASTERLOCKWRITE);
    ASSERT_NE(sub, nullptr);
    // The stride is the top raster's, 64 * 4 = 256, not 4 * 4 for the sub-raster's own width, so
    // rows must be stepped with it.
    EXPECT_EQ(QvRasterGetStride(inner), 256);
    EXPECT_EQ(top->privateFlags & qvRASTERPIXELLOCKED, qvRASTERPIXELLOCKEDWRITE);
    sub[0] = 0x77;
    QvRasterUnlock(inner);
    EXPECT_EQ(top->privateFlags & qvRASTERPIXELLOCKED, 0);
    uint8_t* whole = QvRasterLock(top, 0, qvRASTERLOCKREAD);
    ASSERT_NE(whole, nullptr);
    // 0x77 went to the first byte of inner, which is row 23, pixel 12 of top: 23 * 256 + 12 * 4 =
    // 5936.
    EXPECT_EQ(whole[23 * 256 + 12 * 4], 0x77);
    QvRasterUnlock(top);

    // Only a raster made without pixels can become a sub-raster.
    QvRaster* owning = Make(8, 8, qvRASTERTYPENORMAL);
    EXPECT_EQ(QvRasterSubRaster(owning, top, &innerRect), nullptr);
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(QvRasterTest, ASubRasterOutsideItsRasterIsAnAssertionAndNeverLocks) {
    QvRaster* top = Make(16, 16, qvRASTERTYPENORMAL);
    QvRaster* sub = Make(0, 0, qvRASTERTYPENORMAL | qvRASTERDONTALLOCATE);
    ASSERT_NE(sub, nullptr);
    // 8 + INT32_MAX does not fit in 32 bits; wrapped, it would be negative and count as inside, so
    // the sum has to be checked without wrapping. In y, 8 + 16 = 24 is past 16.
    QvRect rect = {8, 8, INT32_MAX, 16};
    // The assertions only report: the call still returns the sub-raster, and it is the lock that
    // refuses it.
    EXPECT_EQ(QvRasterSubRaster(sub, top, &rect), sub);
    if constexpr (test::kReportsChecks) {
        ASSERT_EQ(Asserts().size(), 2u);
        EXPECT_NE(Asserts()[0].find("(rect->x + rect->w) <= raster->width"), std::string::npos);
        EXPECT_NE(Asserts()[1].find("(rect->y + rect->h) <= raster->height"), std::string::npos);
    }
    EXPECT_EQ(QvRasterLock(sub, 0, qvRASTERLOCKREAD), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_INVRASTERLOCKREQ);
    EXPECT_EQ(QvRasterSubRaster(sub, top, nullptr), nullptr);
}

TEST_F(QvRasterTest, ContextsStackAndPopBackToTheDummy) {
    ReplacedSlot<qvSTANDARDSETRASTERCONTEXT> context;
    QvRaster* a = Make(4, 4, qvRASTERTYPENORMAL);
    QvRaster* b = Make(4, 4, qvRASTERTYPENORMAL);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(QvRasterPushContext(a), a);
    EXPECT_EQ(QvRasterPushContext(b), b);
    EXPECT_EQ(QvRasterGetCurrentContext(), b);
    EXPECT_EQ(QvRasterPopContext(), b);
    EXPECT_EQ(QvRasterGetCurrentContext(), a);
    EXPECT_EQ(QvRasterPopContext(), a);
    // Both pushes and both pops tell the device its new context: a, b, a again, then the dummy.
    ASSERT_EQ(context.calls.size(), 4u);
    EXPECT_EQ(context.calls[2].inOut, a);
    // The device's context is now the dummy: a record with nothing in it.
    auto* dummy = static_cast<QvRaster*>(context.calls[3].inOut);
    EXPECT_NE(dummy, a);
    EXPECT_EQ(dummy->width, 0);
    EXPECT_EQ(dummy->parent, nullptr);
    EXPECT_EQ(dummy->cFlags, qvRASTERDONTALLOCATE);
    EXPECT_TRUE(Asserts().empty());

    // Popping an empty stack is an assertion; a refused push changes nothing.
    EXPECT_EQ(QvRasterPopContext(), nullptr);
    // The refused push must leave no entry behind, which QvRasterClear confirms by finding the
    // stack empty.
    context.passOn = false;
    EXPECT_EQ(QvRasterPushContext(a), nullptr);
    EXPECT_FALSE(QvRasterClear(0));
    EXPECT_EQ(PendingError().errorCode, E_QV_RASTERSTACKEMPTY);
    context.passOn = true;

    // A popped context is returned even when the device refuses the new one.
    ASSERT_EQ(QvRasterPushContext(a), a);
    context.passOn = false;
    // The refusal makes this pop return null, yet the entry is gone: QvRasterClear fails
    // afterwards as it does on an empty stack.
    EXPECT_EQ(QvRasterPopContext(), nullptr);
    EXPECT_FALSE(QvRasterClear(0));
}

TEST_F(QvRasterTest, NineContextsAtMost) {
    QvRaster* raster = Make(4, 4, qvRASTERTYPENORMAL);
    ASSERT_NE(raster, nullptr);
    for (int i = 0; i < 9; ++i) ASSERT_EQ(QvRasterPushContext(raster), raster) << i;
    EXPECT_TRUE(Asserts().empty());
    EXPECT_EQ(QvRasterPushContext(raster), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_RASTERSTACK);
    if constexpr (test::kReportsChecks) {
        EXPECT_TRUE(OnlyReport(qvDEBUGERROR, "Insufficient Raster stack space available"));
        ASSERT_EQ(Asserts().size(), 1u);
        EXPECT_NE(Asserts()[0].find("QVRASTERGLOBAL(rasterSP) < (qvRASTERCONTEXTSTACKSIZE - 1)"),
                  std::string::npos);
    }
    // The same raster may be pushed repeatedly and takes an entry each time. Nine pops succeed, so
    // the refused tenth push changed nothing.
    for (int i = 0; i < 9; ++i) ASSERT_EQ(QvRasterPopContext(), raster) << i;
    EXPECT_EQ(QvRasterPopContext(), nullptr);
}

TEST_F(QvRasterTest, ContextsChangedDuringACameraUpdateAreReportedButHappen) {
    QvRaster* raster = Make(4, 4, qvRASTERTYPENORMAL);
    // Serves as a mere non-null address; it could not bear being read as a camera.
    int camera = 0;
    QVSRCGLOBAL(curCamera) = reinterpret_cast<QvCamera*>(&camera);
    EXPECT_EQ(QvRasterPushContext(raster), raster);
    EXPECT_EQ(QvRasterPopContext(), raster);
    EXPECT_EQ(QvRasterRender(raster, 0, 0), raster);
    QVSRCGLOBAL(curCamera) = nullptr;
    if constexpr (test::kReportsChecks) {
        const std::vector<std::string> asserts = Asserts();
        ASSERT_EQ(asserts.size(), 4u);
        EXPECT_NE(asserts[0].find("(QVSRCGLOBAL(curCamera) == NULL)"), std::string::npos);
        EXPECT_NE(asserts[3].find("QVSRCGLOBAL(curCamera) == NULL"), std::string::npos);
        const std::string text =
            "QvRasterPushContext has been used between QvCameraBeginUpdate and QvCameraEndUpdate.";
        const std::vector<std::string> messages = Messages();
        ASSERT_EQ(messages.size(), 2u);
        for (const std::string& message : messages) EXPECT_NE(message.find(text), std::string::npos);
    }
}

TEST_F(QvRasterTest, ClearRectChecksTheRectangleAgainstTheContext) {
    ReplacedSlot<qvSTANDARDRASTERCLEARRECT> clearRect;
    QvRaster* raster = Make(8, 8, qvRASTERTYPENORMAL);
    ASSERT_EQ(QvRasterPushContext(raster), raster);
    // 2 + 6 = 8 touches the far edges, which still counts as inside.
    QvRect inside = {2, 2, 6, 6};
    EXPECT_TRUE(QvRasterClearRect(&inside, 5));
    ASSERT_EQ(clearRect.calls.size(), 1u);
    EXPECT_EQ(clearRect.calls[0].inOut, &inside);
    EXPECT_EQ(clearRect.calls[0].number, 5);
    EXPECT_TRUE(Asserts().empty());

    QvRect outside = {-1, 0, INT32_MAX, 9};
    // The call goes on to the device and succeeds. Three checks fire: x is below 0, -1 + INT32_MAX
    // is past 8 and so is 0 + 9; y = 0 passes.
    EXPECT_TRUE(QvRasterClearRect(&outside, 5));
    if constexpr (test::kReportsChecks) {
        const std::vector<std::string> asserts = Asserts();
        ASSERT_EQ(asserts.size(), 3u);
        EXPECT_NE(asserts[0].find("rect->x >= 0"), std::string::npos);
        EXPECT_NE(asserts[1].find("(rect->x + rect->w) <= QvRasterGetWidth(curRaster)"),
                  std::string::npos);
        EXPECT_NE(asserts[2].find("(rect->y + rect->h) <= QvRasterGetHeight(curRaster)"),
                  std::string::npos);
    }
    EXPECT_FALSE(QvRasterClearRect(nullptr, 0));
    QvRasterPopContext();
}

TEST_F(QvRasterTest, ShowRasterEndsTheArenaFrameFirst) {
    ReplacedSlot<qvSTANDARDRASTERSHOWRASTER> show;
    QvRaster* camera = Make(64, 48, qvRASTERTYPECAMERA);
    ASSERT_NE(camera, nullptr);
    QvResEntry* entry = nullptr;
    // With no owner given, the 16 bytes come from the arena, so there is usage for
    // QvRasterShowRaster to bring back to 0.
    ASSERT_NE(QvResourcesAllocateResEntry(nullptr, &entry, 16, nullptr), nullptr);
    ASSERT_EQ(QvResourcesGetArenaUsage(), 16u);

    int dev = 0;
    EXPECT_EQ(QvRasterShowRaster(camera, &dev, 1), camera);
    EXPECT_EQ(QvResourcesGetArenaUsage(), 0u);
    QvResourcesFreeResEntry(entry);
    ASSERT_EQ(show.calls.size(), 1u);
    EXPECT_EQ(show.calls[0].out, camera);
    EXPECT_EQ(show.calls[0].inOut, &dev);
    EXPECT_EQ(show.calls[0].number, 1);
    show.passOn = false;
    EXPECT_EQ(QvRasterShowRaster(camera, nullptr, 0), nullptr);
    EXPECT_TRUE(Asserts().empty());

    QvRaster* normal = Make(4, 4, qvRASTERTYPENORMAL);
    QvRasterShowRaster(normal, nullptr, 0);
    EXPECT_EQ(Asserts().size(), test::kReportsChecks ? 1u : 0u);
}

TEST_F(QvRasterTest, PaletteLocksAreUndoneByTheCore) {
    ReplacedSlot<qvSTANDARDRASTERUNLOCKPALETTE> unlock;
    QvRaster* raster = Make(16, 16, qvRASTERTYPETEXTURE | qvRASTERFORMATPAL8);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(QvRasterGetDepth(raster), 8);
    uint8_t* palette = QvRasterLockPalette(raster, qvRASTERLOCKWRITE | qvRASTERLOCKREAD);
    ASSERT_NE(palette, nullptr);
    // Both lock modes were asked for, so the whole mask is set.
    EXPECT_EQ(raster->privateFlags & qvRASTERPALETTELOCKED, qvRASTERPALETTELOCKED);
    palette[1023] = 0xFF;  // 256 entries of 4 bytes

    unlock.passOn = false;  // even a device that does nothing leaves it unlocked
    // The core clears the lock flags itself and does not let the device's false change the return
    // value.
    EXPECT_EQ(QvRasterUnlockPalette(raster), raster);
    EXPECT_EQ(raster->privateFlags & qvRASTERPALETTELOCKED, 0);
    EXPECT_EQ(unlock.calls.size(), 1u);
    EXPECT_TRUE(Asserts().empty());

    QvRasterUnlockPalette(raster);
    EXPECT_EQ(Asserts().size(), test::kReportsChecks ? 1u : 0u);
}

}  // namespace
