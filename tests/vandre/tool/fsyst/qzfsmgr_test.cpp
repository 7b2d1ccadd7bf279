/*
 * Exercises the file-system manager through its registry of file systems and through the QvF
 * calls, which pick a file system by the device prefix of a name and work on one of its file
 * objects. Registry tests open the manager themselves with a chosen limit; tests of reading and
 * writing start from OpenConsole, whose default file system serves names without a device. Error
 * codes arrive in the fixture's codes, failed checks in its debug handler and registrations in
 * callbackNames. A registered file system belongs to the manager, and TearDown closes the manager
 * before it looks for blocks left over.
 */
#include "vandre/tool/fsyst/qzfsmgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/vandre/tool/fsyst/fsystfixture.h"
#include "vandre/tool/fsyst/xbox/qzfsxxbx.h"

namespace {

// Global because the callbacks are plain functions that get nothing but the name. A plus marks a
// registration and a minus a removal, in the order of the calls.
std::vector<std::string> callbackNames;
void Registered(const char* name) { callbackNames.push_back(std::string("+") + name); }
void Unregistered(const char* name) { callbackNames.push_back(std::string("-") + name); }

class QzFSManagerTest : public test::FileSystemTest {
protected:
    void SetUp() override {
        FileSystemTest::SetUp();
        // Closing the manager in a test's TearDown unregisters what is left and so still adds
        // names; they must go before the next test compares the list.
        callbackNames.clear();
    }

    // A console file system of two files on another device, registered.
    QzFileSystem* Register(const char* device, const char* name) {
        QzFileSystem* fs = QzXboxFSystemInit(2, device, name);
        if (fs == nullptr) return nullptr;
        // Both callbacks are set before registration, so that the registration itself is recorded.
        QzFileSystemSetCallBack(fs, QZFS_CALLBACK_REGISTERED, Registered);
        QzFileSystemSetCallBack(fs, QZFS_CALLBACK_UNREGISTERED, Unregistered);
        // A refused file system stays with the caller, who has to take it apart. The record goes
        // last because the two lines before it still read from it.
        if (!QzFSManagerRegister(fs)) {
            fs->close(fs);
            QvFree(fs->deviceName);
            QvFree(fs);
            return nullptr;
        }
        return fs;
    }

    std::string Names() const {
        std::string names;
        for (QzFileSystem* fs = _qzGetFSManager()->fsList; fs != nullptr; fs = fs->next)
            names += std::string(fs->name) + " ";
        return names;
    }
};

TEST_F(QzFSManagerTest, RegistryIsNewestFirstWithinItsLimit) {
    // The argument is the limit: 2 admits xbox and host, and the third attempt leaves one error
    // code and no new entry. With -1, as in other tests, five can be registered.
    QzFSManagerOpen(2);
    QzFSManagerSetCallBack(QZFS_MANAGER_CALLBACK_ERROR, RecordCode);
    ASSERT_NE(Register("d:", "xbox"), nullptr);
    QzFileSystem* host = Register("host:", "host");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(Names(), "host xbox ");
    EXPECT_EQ(Register("t:", "tfs"), nullptr);  // full
    EXPECT_EQ(codes, std::vector<int32_t>{QZFS_ERROR_TOOMANYFS});

    // A second open reports and keeps what is registered.
    QzFSManagerOpen(-1);
    EXPECT_TRUE(Asserted("(fsm.isOpened == FALSE)"));
    EXPECT_EQ(Names(), "host xbox ");

    // Removing the default file system also clears the default, so "a.bin", which names no device,
    // then has nowhere to go. Codes are emptied first so that the comparison sees the lookup's
    // error alone.
    QzFSManagerSetDefaultFileSystem(host);
    EXPECT_TRUE(QzFSManagerUnregister(host));
    EXPECT_EQ(QzFSManagerGetDefaultFileSystem(), nullptr);
    EXPECT_FALSE(QzFSManagerUnregister(host));
    codes.clear();
    EXPECT_EQ(QzFSManagerGetFileSystemFromFileName("a.bin"), nullptr);
    EXPECT_EQ(codes, std::vector<int32_t>{QZFS_ERROR_FSNOTFOUND});
    EXPECT_EQ(QzFSManagerGetFileSystemFromName("xbox")->deviceName, std::string("d:"));
    EXPECT_EQ(QzFSManagerGetFileSystemFromName("XBOX"), nullptr);  // names keep their case

    // Close unregisters only xbox here, since host was removed by hand above; a repeated -host
    // would mean that it was still listed.
    QzFSManagerClose();
    EXPECT_EQ(callbackNames, (std::vector<std::string>{"+xbox", "+host", "-host", "-xbox"}));
    EXPECT_EQ(_qzGetFSManager()->curNbFS, 0);
    EXPECT_FALSE(_qzGetFSManager()->isOpened);
}

TEST_F(QzFSManagerTest, NamesAreRefusedWhenTakenOrTooLong) {
    QzFSManagerOpen(-1);
    QzFSManagerSetCallBack(QZFS_MANAGER_CALLBACK_ERROR, RecordCode);
    ASSERT_NE(Register("d:", "xbox"), nullptr);
    // The name is already refused at initialisation, before any attempt to register, although the
    // device t: is free.
    EXPECT_EQ(QzXboxFSystemInit(2, "t:", "xbox"), nullptr);
    EXPECT_EQ(codes, std::vector<int32_t>{QZFS_ERROR_NAMEINUSE});
    EXPECT_EQ(QzXboxFSystemInit(2, "D:", "disc"), nullptr);  // the device, ignoring case
    EXPECT_EQ(QzXboxFSystemInit(2, "t:", "longer"), nullptr);
    EXPECT_TRUE(Asserted("qvstrlen(fsName) < QZFS_MAX_NAME_LENGTH"));

    // A record whose name fills its field without an end is never read past it.
    QzFileSystem* fs = QzXboxFSystemInit(2, "t:", "tfs");
    ASSERT_NE(fs, nullptr);
    // Copies the five letters without the terminating zero. The field's length counts that zero,
    // so four characters, as in "xbox", are the longest valid name.
    std::memcpy(fs->name, "abcde", QZFS_MAX_NAME_LENGTH);
    EXPECT_FALSE(QzFSManagerRegister(fs));
    fs->close(fs);
    QvFree(fs->deviceName);
    QvFree(fs);
    EXPECT_EQ(Names(), "xbox ");
}

TEST_F(QzFSManagerTest, ANameGoesToTheFirstColonThatNamesADevice) {
    QzFSManagerOpen(-1);
    QzFileSystem* console = Register("d:", "xbox");
    QzFileSystem* host = Register("host:", "host");
    QzFileSystem* deep = Register("a:b:", "deep");
    ASSERT_TRUE(console && host && deep);
    QzFSManagerSetDefaultFileSystem(console);
    const std::string longPrefix = std::string(102, 'x') + ":";    // 103 characters: looked up
    const std::string tooLong = std::string(103, 'y') + ":";       // 104: never looked up
    QzFileSystem* longFs = Register(longPrefix.c_str(), "long");
    QzFileSystem* tooLongFs = Register(tooLong.c_str(), "over");
    ASSERT_TRUE(longFs && tooLongFs);
    struct Case {
        std::string name;
        QzFileSystem* fs;
    };
    // The text up to each colon is tried from left to right, colon included and case ignored.
    // "a:b:c" fails as "a:" and matches as "a:b:", while "host:d:x" stops at its first colon.
    // "zz:host:x" goes to the default because "zz:host:" is no device; the middle part is not
    // tried alone.
    const Case cases[] = {
        {"d:\\data\\a.bin", console}, {"D:\\x", console},    {"data\\a.bin", console},
        {"HOST:a.bin", host},         {"host:d:x", host},     {"a:b:c", deep},
        {"zz:d:x", console},          {"zz:host:x", console},   {longPrefix + "f", longFs},
        {tooLong + "f", console},
    };
    for (const Case& c : cases) EXPECT_EQ(QzFSManagerGetFileSystemFromFileName(c.name.c_str()), c.fs) << c.name;
}

TEST_F(QzFSManagerTest, ModeLettersCombineWhereverTheyStand) {
    OpenConsole();
    ASSERT_TRUE(drives.Write('D', "f.txt", "old"));
    EXPECT_EQ(QvFopen("missing.txt", "rb"), nullptr);  // reading never creates
    EXPECT_FALSE(drives.Exists('D', "missing.txt"));

    void* file = QvFopen("f.txt", "w");  // creates or empties
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(QvFtell(file), 0);
    EXPECT_EQ(QvFwrite("new", 1, 3, file), 3u);
    EXPECT_EQ(QvFclose(file), 0);
    EXPECT_EQ(drives.Read('D', "f.txt"), "new");

    file = QvFopen("f.txt", "ab");  // writes at the end
    EXPECT_EQ(QvFtell(file), 3);
    EXPECT_EQ(QvFwrite("+", 1, 1, file), 1u);
    QvFclose(file);
    file = QvFopen("g.txt", "ab");  // and creates
    ASSERT_NE(file, nullptr);
    QvFclose(file);
    EXPECT_TRUE(drives.Exists('D', "g.txt"));

    // The position starts at 4, the length of "new+", so the text put next lands at the end, and
    // reading the whole file needs the seek to 0 first.
    file = QvFopen("f.txt", "r+");  // reads and writes, from the end
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(QvFtell(file), 4);
    EXPECT_EQ(QvFputs("!", file), 1u);
    EXPECT_EQ(QvFputs("", file), 0u);
    ASSERT_EQ(QvFseek(file, 0, 0), 0);
    char text[5];
    EXPECT_EQ(QvFread(text, 1, 5, file), 5u);
    EXPECT_EQ(std::string(text, 5), "new+!");
    QvFclose(file);
}

TEST_F(QzFSManagerTest, ReadsCountWholeElementsAndSeeksMove) {
    OpenConsole();
    ASSERT_TRUE(drives.Write('D', "ten.bin", "0123456789"));
    void* file = QvFopen("ten.bin", "rb");
    ASSERT_NE(file, nullptr);
    uint8_t buffer[12];
    // The result is rounded down to whole elements, 10 / 4 = 2, but the position moves by the
    // bytes read, to 10 and not to 8.
    EXPECT_EQ(QvFread(buffer, 4, 3, file), 2u);  // 10 bytes: two whole elements
    EXPECT_EQ(QvFtell(file), 10);
    EXPECT_TRUE(QvFeof(file));

    EXPECT_EQ(QvFseek(file, 2, 0), 0);
    EXPECT_FALSE(QvFeof(file));
    EXPECT_EQ(QvFseek(file, 3, 1), 0);
    EXPECT_EQ(QvFtell(file), 5);
    EXPECT_EQ(QvFseek(file, -1, 2), 0);
    EXPECT_EQ(QvFtell(file), 9);
    EXPECT_EQ(QvFseek(file, 0, 3), -1);  // no such origin
    EXPECT_EQ(QvFtell(file), 9);
    // An element size of zero gives a count of zero and leaves the position at 9, as the next read
    // shows by returning the last byte.
    EXPECT_EQ(QvFread(buffer, 0, 5, file), 0u);
    EXPECT_EQ(QvFwrite(buffer, 0, 5, file), 0u);
    EXPECT_EQ(QvFread(buffer, 1, 4, file), 1u);
    EXPECT_EQ(buffer[0], '9');
    QvFclose(file);
    // The object is an entry in its file system's pool and outlives the close, so it can still
    // answer, with -1.
    EXPECT_EQ(QvFtell(file), -1);  // closed
}

TEST_F(QzFSManagerTest, GetsReadsLinesAndLeavesThePositionAfterThem) {
    OpenConsole();
    struct Case {
        const char* content;
        int32_t maxLength;
        std::vector<std::string> lines;  // successive calls until none
    };
    // maxLength counts the terminating zero, so 3 leaves room for two bytes. A CR is dropped only
    // when the LF after it was read in the same call: with 4, "ab\r" comes back whole and the next
    // call starts at the LF. The position still counts a dropped CR: after the first line of
    // "x\r\ny\r\nz" it must be 3, where y stands.
    const Case cases[] = {
        {"ab\r\ncd", 16, {"ab\n", "cd"}},
        {"ab\r\ncd", 3, {"ab", "\n", "cd"}},          // no line feed seen: the position stays after b
        {"ab\r\ncd", 4, {"ab\r", "\n", "cd"}},        // the CR read last stays
        {"ab\r", 4, {"ab\r"}},                        // a lone CR at the end stays
        {"a\r\r\nb\nc", 16, {"a\r\n", "b\n", "c"}},
        {"x\r\ny\r\nz", 16, {"x\n", "y\n", "z"}},
        {"abc", 1, {}},                               // no room for a byte
        {"abc", 0, {}},
        {"", 16, {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(drives.Write('D', "lines.txt", c.content));
        void* file = QvFopen("lines.txt", "rb");
        ASSERT_NE(file, nullptr);
        char buffer[16];
        // The loop stops at eight lines, so a QvFgets that never advanced would fail the
        // comparison instead of hanging; the longest case has three lines.
        std::vector<std::string> lines;
        while (QvFgets(buffer, c.maxLength, file) != nullptr && lines.size() < 8) lines.push_back(buffer);
        EXPECT_EQ(lines, c.lines) << c.content << " in " << c.maxLength;
        QvFclose(file);
    }
}

TEST_F(QzFSManagerTest, TheTwentyFirstOpenFindsNoFileObject) {
    QzFileSystem* fs = OpenConsole();
    ASSERT_TRUE(drives.Write('D', "shared.bin", "s"));
    std::vector<void*> files;
    for (int i = 0; i < 20; ++i) files.push_back(QvFopen("shared.bin", "rb"));
    EXPECT_EQ(std::count(files.begin(), files.end(), nullptr), 0);
    EXPECT_EQ(QvFopen("shared.bin", "rb"), nullptr);
    EXPECT_EQ(_qzGetFSManager()->lastError, 8u);
    EXPECT_EQ(codes, std::vector<int32_t>{QZFS_ERROR_NOFREEFILE});
    QvFclose(files[3]);
    EXPECT_EQ(QvFopen("nothing.bin", "rb"), nullptr);  // a failed open gives its object back
    EXPECT_EQ(fs->getFileObject(fs, 3)->status, QZFILE_STATUS_UNUSED);
    // Object 3 is the only free one of the twenty, so the next open has to return that same
    // pointer.
    files[3] = QvFopen("shared.bin", "rb");
    EXPECT_EQ(files[3], fs->getFileObject(fs, 3));
    for (void* file : files) QvFclose(file);

    codes.clear();
    EXPECT_EQ(_qzFSManagerFOpenOnFS(nullptr, "a.bin", QZFILE_ACCESS_OPEN_READ, nullptr, nullptr), nullptr);
    EXPECT_EQ(codes, std::vector<int32_t>{QZFS_ERROR_NOFILESYSTEM});
}

// The manager is one global, closed at this point because SetUp does not open it and the TearDown
// of each earlier test closes it.
TEST_F(QzFSManagerTest, AClosedManagerReportsAndFindsNothing) {
    EXPECT_EQ(QvFopen("a.bin", "rb"), nullptr);
    EXPECT_FALSE(QvFexist("a.bin"));
    EXPECT_TRUE(Asserted("fsm.isOpened == TRUE"));
    EXPECT_TRUE(Asserted("fsm.curNbFS > 0"));
    EXPECT_FALSE(QzFSManagerSetCallBack(2, RecordCode));
    QzFileSystem fs = {};
    EXPECT_FALSE(QzFileSystemSetCallBack(&fs, 3, Registered));
    EXPECT_EQ(QzFileSystemGetCallBack(&fs, 0), nullptr);
}

}  // namespace
