/*
 * Tests the image module's search path, its list of formats, and the calls that find, read and
 * write image files through them. A fixture opens the modules over a recording memory table and
 * temporary drives, and small test readers and writers log the names they are given. A typical
 * test registers formats, sets a path, writes files on D: and then compares the image returned,
 * the logged names and the pending error. The logs are globals emptied before each test. The
 * teardown closes the file system and the modules before it counts memory blocks, so a block
 * leaked during a test fails that test.
 */
#include "vandre/src/qvimagepath.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/kernelfixture.h"
#include "tests/vandre/lasterror.h"
#include "tests/vandre/qvdoubles.h"
#include "tests/vandre/qvimagefixture.h"
#include "tests/vandre/qzfsfixture.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvimagemodule.h"
#include "vandre/tool/fsyst/qzfsmgr.h"

namespace {

using test::TakeError;

// A test-only image format. A file holds a kind letter and a colour: 'C'
// gives a 1 x 1 32-bit image of that colour, 'P' a 1 x 1 8-bit image whose
// only index names a palette entry of that colour, anything else no image.
std::vector<std::string> readerCalls;
// The format functions take no context argument, so they log to globals; without the clearing in
// SetUp one test would see another's calls.
std::vector<std::string> writerCalls;

// The name is logged before the file is opened, so a failed open still counts as a call. A
// returned image belongs to the caller, who must destroy it.
QvImage* TestRead(const char* name) {
    readerCalls.push_back(name);
    void* file = QvFopen(name, "rb");
    if (file == nullptr) return nullptr;
    uint8_t bytes[4] = {};
    const uint32_t count = QvFread(bytes, 1, 4, file);
    QvFclose(file);
    // A file of three bytes gives a count of 3 and is refused even when its kind letter is right.
    if (count != 4 || (bytes[0] != 'C' && bytes[0] != 'P')) return nullptr;

    const bool palettised = bytes[0] == 'P';
    QvImage* image = QvImageCreate(1, 1, palettised ? 8 : 32);
    if (image == nullptr) return nullptr;
    // The image already exists when its pixels are asked for, so a failure here has to destroy it
    // or its memory would stay behind.
    if (QvImageAllocatePixels(image) == nullptr) {
        QvImageDestroy(image);
        return nullptr;
    }
    const QvRGBA colour = {bytes[1], bytes[2], bytes[3], 255};
    if (palettised) {
        // Index 0 points the one pixel at the palette entry filled next. For the bytes 'P', 10,
        // 20, 30 that entry gets red 10, blue 30 and alpha 255.
        image->cpPixels[0] = 0;
        image->palette[0] = colour;
    } else {
        *reinterpret_cast<QvRGBA*>(image->cpPixels) = colour;
    }
    return image;
}

// The prefix keeps these calls apart from TestRead's in the shared log.
QvImage* OtherRead(const char* name) {
    readerCalls.push_back(std::string("other ") + name);
    return nullptr;
}

// Writes no file. Success shows as the same pointer coming back, and the caller still owns the
// image.
QvImage* TestWrite(QvImage* image, const char* name) {
    writerCalls.push_back(name);
    return image;
}

// The walk's full names, in order.
char* RecordName(char* pathname, void* data) {
    // The text is copied into the vector, so the list does not depend on the walk's buffer
    // afterwards. The non-null return lets the walk go on to the next entry.
    static_cast<std::vector<std::string>*>(data)->push_back(pathname);
    return pathname;
}

// A null return is the signal that ends the walk.
char* StopAtFirst(char* pathname, void* data) {
    static_cast<std::vector<std::string>*>(data)->push_back(pathname);
    return nullptr;
}

class QvImagePathTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The result is dropped on purpose: the call clears an error left from before, so that
        // later checks for no error mean something.
        TakeError();
        readerCalls.clear();
        writerCalls.clear();
        modules.emplace(&memory.table);
        ASSERT_TRUE(modules->Opened());
        ASSERT_TRUE(modules->OpenImages());
        files.emplace();
    }

    // Closing runs in the reverse order of SetUp. The count comes last because open modules hold
    // blocks of their own.
    void TearDown() override {
        files.reset();
        modules.reset();
        EXPECT_TRUE(memory.live.empty()) << memory.live.size() << " blocks left";
    }

    bool ErrorReported(const std::string& text) const { return debug.Holds(qvDEBUGERROR, text); }

    // A file of the test format on D:.
    bool File(const std::string& relative, char kind, uint8_t r = 0, uint8_t g = 0, uint8_t b = 0) {
        // The braces list four characters, so zero bytes are kept and the file is four bytes long
        // even with the default colours. A C string would end at the first zero.
        return drives.Write('D', relative, std::string{kind, static_cast<char>(r),
                                                       static_cast<char>(g), static_cast<char>(b)});
    }

    static std::vector<std::string> Walk(const char* name) {
        std::vector<std::string> names;
        // The 1 asks for one byte beyond the joined text, which leaves room for the terminator.
        // The result is compared as a pointer: the walk hands back its own argument.
        EXPECT_EQ(ImagePathForAllFullNames(name, 1, RecordName, &names), name);
        return names;
    }

    // Valid only for 32-bit images; in an 8-bit image the same byte is a palette index.
    static QvRGBA Pixel(const QvImage* image) {
        return *reinterpret_cast<const QvRGBA*>(image->cpPixels);
    }

    // The modules are given the address of memory's table, so memory is declared before them and
    // destroyed after them.
    test::TempDrives drives;
    test::RecordingEngineDebugHandler debug;
    test::RecordingMemoryTable memory;
    std::optional<test::EngineImageModule> modules;
    std::optional<test::ConsoleFileSystem> files;
};

TEST_F(QvImagePathTest, TheWalkPutsEachEntryInFrontOfTheName) {
    struct Case {
        const char* path;
        const char* name;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"", "pic.tst", {"pic.tst"}},
        {"a\\;b\\", "pic.tst", {"a\\pic.tst", "b\\pic.tst"}},
        {"a\\;;b\\", "pic.tst", {"a\\pic.tst", "pic.tst", "b\\pic.tst"}},  // an empty entry
        {"a\\;", "pic.tst", {"a\\pic.tst"}},  // a trailing semicolon adds nothing
        {"tex", "ture.tst", {"texture.tst"}},  // no separator is put in
        {"a\\;b\\", "d:\\pic.tst", {"d:\\pic.tst"}},  // absolute names bypass the path
        {"a\\;b\\", "\\pic.tst", {"\\pic.tst"}},
    };
    for (const Case& c : cases) {
        ASSERT_NE(QvImageSetPath(c.path), nullptr);
        EXPECT_EQ(Walk(c.name), c.names) << c.path << " " << c.name;
    }

    std::vector<std::string> names;
    ASSERT_NE(QvImageSetPath("a\\;b\\"), nullptr);
    // The result is the plain name here too, so it does not tell a stopped walk from a finished
    // one. Only the recorded list does: "b\pic.tst" is absent.
    EXPECT_STREQ(ImagePathForAllFullNames("pic.tst", 1, StopAtFirst, &names), "pic.tst");
    EXPECT_EQ(names, std::vector<std::string>{"a\\pic.tst"});
}

TEST_F(QvImagePathTest, ThePathAndScratchBuffersGrowAndSurviveFailures) {
    // 299 letters and a backslash make 300 characters, and the terminator brings the stored size
    // to 301.
    const std::string longPath = std::string(299, 'p') + "\\";
    ASSERT_NE(QvImageSetPath(longPath.c_str()), nullptr);
    EXPECT_EQ(QvImageGetPath(), longPath);
    EXPECT_EQ(modules->Images().imagePathSize, 301u);
    EXPECT_EQ(memory.allocations.back().hint, 0x1040406u);
    char* handed = nullptr;
    uint32_t size = 0;
    // With a null buffer handed in, the call gives out the current buffer and its size, and the
    // path stays in force, as the next checks show.
    _qvImageSwapPath(&handed, &size);
    EXPECT_EQ(handed, QvImageGetPath());
    EXPECT_EQ(size, 301u);

    const std::string longer(400, 'q');
    // Zero refuses further allocations and -1, set below, lifts the limit. The failed call must
    // keep the old path, so the new buffer has to be obtained before the old one is given up.
    memory.allowed = 0;
    EXPECT_EQ(QvImageSetPath(longer.c_str()), nullptr);
    EXPECT_EQ(TakeError().errorCode, E_QV_NOMEM);
    EXPECT_TRUE(ErrorReported("Unable to allocate 401 bytes of memory"));
    EXPECT_EQ(QvImageGetPath(), longPath);

    // The walk needs the entry, the name and the extra bytes.
    std::vector<std::string> names;
    // The sum is 300 for the entry, 5 for "x.tst" and 20 extra bytes, or 325, which exceeds the
    // 256 bytes held. The list stays empty, because the later check finds just the one name from
    // the walk that succeeds.
    EXPECT_EQ(ImagePathForAllFullNames("x.tst", 20, RecordName, &names), nullptr);
    EXPECT_EQ(TakeError().errorCode, E_QV_NOMEM);
    EXPECT_TRUE(ErrorReported("Unable to allocate 325 bytes of memory"));
    EXPECT_EQ(modules->Images().scratchMemSize, 256u);
    memory.allowed = -1;
    EXPECT_EQ(ImagePathForAllFullNames("x.tst", 20, RecordName, &names), "x.tst");
    EXPECT_EQ(names, std::vector<std::string>{longPath + "x.tst"});
    EXPECT_EQ(modules->Images().scratchMemSize, 325u);
    EXPECT_EQ(memory.allocations.back().hint, 0x1040018u);
}

TEST_F(QvImagePathTest, FormatsRegisterByTheirLoweredExtension) {
    ASSERT_TRUE(QvImageRegisterImageFormat("png", TestRead, nullptr));
    // A null function leaves the one registered earlier in place, so reader and writer can arrive
    // in separate calls.
    ASSERT_TRUE(QvImageRegisterImageFormat("PNG", nullptr, TestWrite));  // the same entry
    const QvImageFormat* format = modules->Images().formatList;
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->next, nullptr);
    EXPECT_STREQ(format->lowerExtension, ".png");
    EXPECT_STREQ(format->upperExtension, ".PNG");
    EXPECT_EQ(format->imageRead, TestRead);
    EXPECT_EQ(format->imageWrite, TestWrite);

    // The 25 letters are cut to the first 18 after the dot, and the registration still succeeds.
    ASSERT_TRUE(QvImageRegisterImageFormat("abcdefghijklmnopqrstuvwxy", TestRead, nullptr));
    format = modules->Images().formatList;  // the newest first
    EXPECT_STREQ(format->lowerExtension, ".abcdefghijklmnopqr");
    EXPECT_STREQ(format->upperExtension, ".ABCDEFGHIJKLMNOPQR");

    // Three entries to a block; no memory for a second block.
    ASSERT_TRUE(QvImageRegisterImageFormat("bmp", TestRead, TestWrite));
    // "png", the long name and "bmp" have filled the first block, so "tga" is the first to need
    // another.
    memory.allowed = 0;
    EXPECT_FALSE(QvImageRegisterImageFormat("tga", TestRead, TestWrite));
    memory.allowed = -1;
}

TEST_F(QvImagePathTest, ReadingMatchesTheExtensionExactlyInOneCase) {
    ASSERT_TRUE(QvImageRegisterImageFormat("tst", TestRead, nullptr));
    ASSERT_TRUE(File("pic.tst", 'C', 1, 2, 3));
    ASSERT_TRUE(File("PIC.TST", 'C', 1, 2, 3));
    ASSERT_TRUE(File("pic.Tst", 'C', 1, 2, 3));
    ASSERT_TRUE(File("dir.v2/pic", 'C', 1, 2, 3));

    // The reader and the file are the same for both names; they differ in which stored form of the
    // extension they match, ".tst" or ".TST".
    for (const char* name : {"pic.tst", "PIC.TST"}) {
        QvImage* image = QvImageRead(name);
        ASSERT_NE(image, nullptr) << name;
        EXPECT_EQ(Pixel(image).blue, 3);
        EXPECT_TRUE(QvImageDestroy(image));
    }
    // No format: null without an error, and nothing is opened.
    readerCalls.clear();
    // The first three names belong to files that exist, so null comes from the missing format and
    // not from a missing file. In "dir.v2\pic" the dot belongs to the directory and gives no
    // extension.
    for (const char* name : {"pic.Tst", "dir.v2\\pic", "dir.v2/pic", "d:pic", "pic.bmp"})
        EXPECT_EQ(QvImageRead(name), nullptr) << name;
    EXPECT_TRUE(readerCalls.empty());
    EXPECT_EQ(TakeError().errorCode, E_QV_NOERROR);

    // A format that only writes reads nothing.
    ASSERT_TRUE(QvImageRegisterImageFormat("wo", nullptr, TestWrite));
    ASSERT_TRUE(File("pic.wo", 'C'));
    EXPECT_EQ(QvImageRead("pic.wo"), nullptr);
    EXPECT_EQ(TakeError().errorCode, E_QV_NOERROR);
}

TEST_F(QvImagePathTest, AFileThatDoesNotDecodeLetsTheNextEntryBeTried) {
    ASSERT_TRUE(QvImageRegisterImageFormat("tst", TestRead, nullptr));
    ASSERT_NE(QvImageSetPath("a\\;b\\;c\\"), nullptr);
    ASSERT_TRUE(File("a/pic.tst", 'X'));
    ASSERT_TRUE(File("b/pic.tst", 'C', 7, 8, 9));
    ASSERT_TRUE(File("c/pic.tst", 'C', 1, 1, 1));

    QvImage* image = QvImageRead("pic.tst");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Pixel(image).red, 7);
    // The reader only sees names that exist, and the walk stops at the first image.
    EXPECT_EQ(readerCalls, (std::vector<std::string>{"a\\pic.tst", "b\\pic.tst"}));
    EXPECT_TRUE(QvImageDestroy(image));
}

TEST_F(QvImagePathTest, AMissingOrBadFileGivesNothingAndSetsNoError) {
    ASSERT_TRUE(QvImageRegisterImageFormat("tst", TestRead, nullptr));
    ASSERT_NE(QvImageSetPath("a\\;b\\"), nullptr);
    EXPECT_EQ(QvImageRead("missing.tst"), nullptr);
    EXPECT_TRUE(readerCalls.empty());
    EXPECT_EQ(TakeError().errorCode, E_QV_NOERROR);

    ASSERT_TRUE(File("b/bad.tst", 'X'));
    EXPECT_EQ(QvImageRead("bad.tst"), nullptr);
    // There is no bad.tst under a\, so that entry never reaches the reader.
    EXPECT_EQ(readerCalls, std::vector<std::string>{"b\\bad.tst"});
    EXPECT_EQ(TakeError().errorCode, E_QV_NOERROR);

    // A name from data cannot leave the data drive.
    std::ofstream(drives.Base() + "/outside.tst") << "C123";
    // The file outside holds four bytes that TestRead would accept, so its absence from the log
    // shows it was not reached. The count of 1 is the earlier call for bad.tst.
    ASSERT_NE(QvImageSetPath("..\\;d:\\..\\"), nullptr);
    EXPECT_EQ(QvImageRead("outside.tst"), nullptr);
    EXPECT_EQ(QvImageRead("d:\\..\\outside.tst"), nullptr);
    EXPECT_EQ(readerCalls.size(), 1u);
}

TEST_F(QvImagePathTest, FileTypesAreFoundPathFirstThenNewestFormatFirst) {
    ASSERT_TRUE(QvImageRegisterImageFormat("bmp", TestRead, nullptr));
    ASSERT_TRUE(QvImageRegisterImageFormat("png", OtherRead, nullptr));
    ASSERT_NE(QvImageSetPath("a\\;b\\"), nullptr);

    ASSERT_TRUE(File("a/both.bmp", 'C'));
    ASSERT_TRUE(File("a/both.png", 'C'));
    // Both files sit in the same entry, so the order of formats decides, and "png" was registered
    // last.
    EXPECT_STREQ(QvImageFindFileType("both"), ".png");

    // The drives match names ignoring case, so the lower-case form, tried
    // first, finds an upper-case file; the text handed out is the entry's own.
    ASSERT_TRUE(File("a/upper.BMP", 'C'));
    const char* extension = QvImageFindFileType("upper");
    EXPECT_STREQ(extension, ".bmp");
    // The pointers are equal, so the caller gets the format entry's own text and must not free it.
    // "bmp" is second in the list because "png" was put in front of it.
    EXPECT_EQ(extension, modules->Images().formatList->next->lowerExtension);

    ASSERT_TRUE(File("a/split.bmp", 'C'));
    ASSERT_TRUE(File("b/split.png", 'C'));
    EXPECT_STREQ(QvImageFindFileType("split"), ".bmp");

    EXPECT_EQ(QvImageFindFileType("nothing"), nullptr);
    // Only existence is asked: no reader ran.
    EXPECT_TRUE(readerCalls.empty());
}

TEST_F(QvImagePathTest, WritingUsesTheWholeNamesLastExtensionAndNoPath) {
    ASSERT_TRUE(QvImageRegisterImageFormat("tst", nullptr, TestWrite));
    ASSERT_TRUE(QvImageRegisterImageFormat("ro", TestRead, nullptr));
    ASSERT_NE(QvImageSetPath("a\\"), nullptr);
    QvImage* image = QvImageCreate(1, 1, 32);
    ASSERT_NE(image, nullptr);

    EXPECT_EQ(QvImageWrite(image, "out\\shot.TST"), image);
    EXPECT_EQ(QvImageWrite(image, "d:\\shots.v2\\shot.tst"), image);
    // The path entry "a\" appears in neither name. In the second name the dot of "shots.v2" is
    // passed over for the last one.
    EXPECT_EQ(writerCalls, (std::vector<std::string>{"out\\shot.TST", "d:\\shots.v2\\shot.tst"}));
    for (const char* name : {"shot.Tst", "shot", "shots.v2\\shot", "shot.ro"})
        EXPECT_EQ(QvImageWrite(image, name), nullptr) << name;
    EXPECT_EQ(writerCalls.size(), 2u);
    EXPECT_TRUE(QvImageDestroy(image));
}

TEST_F(QvImagePathTest, AMaskedReadCarriesTheMasksBrightnessIntoAlpha) {
    ASSERT_TRUE(QvImageRegisterImageFormat("tst", TestRead, nullptr));
    ASSERT_TRUE(File("pic.tst", 'P', 10, 20, 30));
    ASSERT_TRUE(File("mask.tst", 'C', 5, 99, 7));

    QvImage* image = QvImageReadMaskedImage("pic.tst", "mask.tst");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->depth, 32);
    const QvRGBA pixel = Pixel(image);
    EXPECT_EQ(pixel.red, 10);
    EXPECT_EQ(pixel.blue, 30);
    // 99 is the largest of the mask's 5, 99 and 7; their average would be 37. The image had to
    // leave its 8-bit form, since alpha is now stored in the pixel.
    EXPECT_EQ(pixel.alpha, 99);
    EXPECT_TRUE(QvImageDestroy(image));

    // The cast gives both list elements one type, which the loop needs. Without a mask the image
    // comes back as it was read, still 8-bit.
    for (const char* mask : {static_cast<const char*>(nullptr), ""}) {
        image = QvImageReadMaskedImage("pic.tst", mask);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->depth, 8);
        EXPECT_TRUE(QvImageDestroy(image));
    }

    // A missing mask gives back nothing, the image included.
    EXPECT_EQ(QvImageReadMaskedImage("pic.tst", "nomask.tst"), nullptr);
    EXPECT_EQ(QvImageReadMaskedImage("nopic.tst", "mask.tst"), nullptr);
}

TEST_F(QvImagePathTest, TheCloseGivesBackEveryFormat) {
    // At three entries to a block, five formats take two blocks, and both must be given back.
    for (const char* extension : {"a", "b", "c", "d", "e"})
        ASSERT_TRUE(QvImageRegisterImageFormat(extension, TestRead, TestWrite));
    modules->CloseImages();  // the teardown checks that nothing is left
}

}  // namespace
