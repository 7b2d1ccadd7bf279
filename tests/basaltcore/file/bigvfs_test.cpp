/*
 * Mounts archives written to a test drive D: and reads their entries back through the "bf:" device
 * with the ordinary file calls. SetUp creates the device in memory the fixture owns, registers it
 * and puts it on the search path. Tests then go through Mount, Load and Unmount, which share the
 * list of mounted indexes with TearDown. Taking down runs the other way: archives are closed
 * first, then the search path and device registration go, and Destroy comes last because it
 * refuses while anything is open.
 */
#include "basaltcore/file/bigvfs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "basaltcore/file/file.h"
#include "tests/basaltcore/file/syncfilefixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using BasaltFile::BigVFS;
using test::AsText;
using test::BigFileImage;
using test::BigFileKind;
using test::Bytes;

// Matched as a part of the fatal report, so the text around it may differ.
constexpr const char* kOutOfHandles =
    "out of bigfile handles.  Close some files or increase the number passed to BasaltFile::BigVFS::Create";

// "bf:" over two archive records and 20 open entries, searched after "D:".
class BigVFSTest : public test::SyncFileFixture {
protected:
    // Both limits are small so that tests can reach them: a third mount and a twenty-first open
    // entry must fail.
    static constexpr uint32_t kArchives = 2;
    static constexpr uint32_t kFiles = 20;

    void SetUp() override {
        SyncFileFixture::SetUp();
        // Exactly the size asked for, so that a record outside it is caught.
        m_memory = ::operator new(BigVFS::GetMemorySize(kArchives, kFiles));
        vfs = BigVFS::Create(kArchives, kFiles, m_memory);
        ASSERT_NE(vfs, nullptr);
        m_index = BasaltFile::AddDevice(vfs);
        ASSERT_GE(m_index, 0);
        FILESYS_addsearchpath("bf:", false);
    }
    void TearDown() override {
        // The test framework calls TearDown even when an assertion stopped SetUp. Without a device
        // there is nothing to close or unregister, and just the raw memory has to go back.
        if (vfs == nullptr) {
            ::operator delete(m_memory);
            SyncFileFixture::TearDown();
            return;
        }
        // Last mounted first: an archive may live inside an earlier one.
        for (auto it = mounted.rbegin(); it != mounted.rend(); ++it) vfs->CloseArchive(*it);
        FILESYS_removesearchpath("bf:");
        BasaltFile::RemoveDevice(m_index);
        // Tests may have provoked aborts on purpose, so the count is taken right before Destroy.
        // Any growth means Destroy refused because a file or archive was still open.
        const size_t before = aborts.aborts.size();
        vfs->Destroy();
        EXPECT_EQ(aborts.aborts.size(), before) << "the test left something open";
        ::operator delete(m_memory);
        SyncFileFixture::TearDown();
    }

    // Writes the archive to D: and mounts it; the index, or -1.
    int32_t Mount(const std::string& name, const BigFileImage& image, uint32_t flags = 0) {
        // A failed write and a refused mount both give -1. An index goes on the list after a
        // successful mount alone, so TearDown doesn't close a record that was never taken.
        if (!drives.Write('D', name, AsText(image.bytes))) return -1;
        int32_t index = vfs->OpenArchive(("D:\\" + name).c_str(), flags);
        if (index >= 0) mounted.push_back(index);
        return index;
    }
    void Unmount(int32_t index) {
        vfs->CloseArchive(index);
        // The index is dropped whether or not the close was accepted. A test that expects a
        // refusal must therefore call CloseArchive itself, or TearDown would leave the archive
        // mounted.
        std::erase(mounted, index);
    }
    // The whole file through the synchronous loader, "<none>" when it fails.
    std::string Load(const char* path) {
        uint32_t size = 0;
        void* buffer = FILE_loadquiet(path, &size, 0);
        if (buffer == nullptr) return "<none>";
        // Built from pointer and size because the loaded data has no promised terminator and may
        // contain zero bytes. The text is copied out before the buffer is given back, which also
        // keeps the live count of chains balanced.
        std::string text(static_cast<const char*>(buffer), size);
        chains.Free(buffer, 0);
        return text;
    }

    BigVFS* vfs = nullptr;
    // Kept in mount order, which need not be index order, since records are reused.
    std::vector<int32_t> mounted;

private:
    void* m_memory = nullptr;
    int32_t m_index = -1;
};

TEST_F(BigVFSTest, EveryLayoutIsMountedAndServedByName) {
    struct Case {
        BigFileKind kind;
        char fourth;
    };
    const Case cases[] = {{BigFileKind::Short, 0},    {BigFileKind::BigF, 0},     {BigFileKind::BigDigit, '3'},
                          {BigFileKind::BigDigit, '4'}, {BigFileKind::BigDigit, '5'}, {BigFileKind::Shp, 'x'}};
    const std::string level = Bytes(300);
    for (const Case& c : cases) {
        // Packs both values into one number for the failure message: dividing by 256 gives the
        // kind, and the remainder is the fourth character.
        SCOPED_TRACE(static_cast<int>(c.kind) * 256 + c.fourth);
        const BigFileImage image = test::BuildArchive(c.kind, c.fourth, {{"data/level1.bin", level}, {"b", "bee"}});
        const int32_t index = Mount("a.big", image);
        ASSERT_GE(index, 0);
        // The entry is stored in lower case and asked for in upper case, so matching without
        // regard to case is checked for every layout.
        EXPECT_EQ(Load("bf:DATA/LEVEL1.BIN"), level);
        EXPECT_EQ(Load("bf:b"), "bee");
        EXPECT_EQ(Load("bf:c"), "<none>");
        // There are six layouts but two archive records, so each pass has to give its record back.
        // It also lets the next pass write "a.big" again.
        Unmount(index);
    }
    // The lookups of "bf:c" found nothing and left no report: a name missing from the archive is
    // an ordinary answer for the device.
    EXPECT_TRUE(aborts.aborts.empty());
}

TEST_F(BigVFSTest, LooseFilesComeBeforeTheArchive) {
    ASSERT_EQ(Mount("a.big", test::BuildArchive(BigFileKind::BigF, 0,
                                                {{"x.bin", "archived"}, {"only.bin", "only in the archive"}})),
              0);
    ASSERT_TRUE(drives.Write('D', "x.bin", "loose"));
    // A path without a prefix goes through the search path, where D: comes before the device. The
    // "bf:" form below skips that search and reaches the archived copy hidden by the loose one.
    EXPECT_EQ(Load("x.bin"), "loose");
    EXPECT_EQ(Load("only.bin"), "only in the archive");
    EXPECT_EQ(Load("bf:x.bin"), "archived");
    EXPECT_EQ(Load("none.bin"), "<none>");
}

TEST_F(BigVFSTest, FirstMountedArchiveWinsUnlessOneIsNamed) {
    ASSERT_EQ(Mount("A.BIG", test::BuildArchive(BigFileKind::BigF, 0, {{"x", "from A"}, {"onlyA", "A"}})), 0);
    ASSERT_EQ(Mount("B.BIG", test::BuildArchive(BigFileKind::BigDigit, '4', {{"x", "from B"}, {"onlyB", "B"}})), 1);
    EXPECT_EQ(Load("bf:x"), "from A");
    EXPECT_EQ(Load("bf:onlyB"), "B");
    // The part before the bar is the path the archive was mounted with, and the part after it is
    // the entry. Naming the archive turns off the search in mount order.
    EXPECT_EQ(Load("bf:D:\\B.BIG|x"), "from B");
    EXPECT_EQ(Load("bf:D:\\A.BIG|x"), "from A");
    // A named archive decides alone, and its name is matched exactly.
    EXPECT_EQ(Load("bf:D:\\B.BIG|onlyA"), "<none>");
    EXPECT_EQ(Load("bf:d:\\b.big|x"), "<none>");
    EXPECT_EQ(Load("bf:D:\\C.BIG|x"), "<none>");
}

TEST_F(BigVFSTest, EntryNamesIgnoreCaseButNotSeparators) {
    ASSERT_EQ(Mount("a.big", test::BuildArchive(BigFileKind::BigF, 0, {{"data/x.bin", "x"}})), 0);
    // One leading slash or backslash is dropped before the lookup. Separators further in are
    // compared as they are, so "data\x.bin" does not find "data/x.bin".
    EXPECT_EQ(Load("bf:/Data/X.BIN"), "x");
    EXPECT_EQ(Load("bf:\\data/x.bin"), "x");
    EXPECT_EQ(Load("bf:data\\x.bin"), "<none>");
    EXPECT_EQ(Load("BF:data/x.bin"), "<none>");  // the prefix itself is matched exactly
}

TEST_F(BigVFSTest, ReadsStayInsideTheEntry) {
    const std::string entry = Bytes(120);
    const std::string next(200, 'Z');
    const BigFileImage image = test::BuildArchive(BigFileKind::BigF, 0, {{"e.bin", entry}, {"z.bin", next}});
    ASSERT_EQ(Mount("a.big", image), 0);
    FILESYS_HANDLE e = iSyncOpen("bf:e.bin", FILESYS_MODE_READONLY, 100);
    FILESYS_HANDLE z = iSyncOpen("bf:z.bin", FILESYS_MODE_READONLY, 100);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(iSyncSize(e, 100), 120u);

    std::string buffer(300, '#');
    // The entry has 120 bytes, so a read of 100 at position 90 is cut to 30. The next entry is
    // filled with 'Z', and the '#' at index 30 shows that none of it was copied.
    EXPECT_EQ(iSyncRead(e, 90, buffer.data(), 100, 100), 30u);
    EXPECT_EQ(buffer.substr(0, 30), entry.substr(90));
    EXPECT_EQ(buffer[30], '#');  // nothing of the next entry
    // Position 120 is exactly the end and 5000 is far beyond it. Both give 0 bytes without a
    // report, so the remaining length must not be computed as a negative or wrapped number.
    EXPECT_EQ(iSyncRead(e, 120, buffer.data(), 10, 100), 0u);
    EXPECT_EQ(iSyncRead(e, 5000, buffer.data(), 10, 100), 0u);

    // Reads of two entries of one archive interleave correctly.
    std::string a(10, '#');
    std::string b(10, '#');
    // Both entries lie in the same archive file, so every read has to use its own position and not
    // the place where the other entry's read stopped.
    for (uint64_t at = 0; at < 100; at += 10) {
        ASSERT_EQ(iSyncRead(e, at, a.data(), 10, 100), 10u);
        ASSERT_EQ(iSyncRead(z, at, b.data(), 10, 100), 10u);
        EXPECT_EQ(a, entry.substr(at, 10));
        EXPECT_EQ(b, next.substr(at, 10));
    }
    EXPECT_TRUE(iSyncHandleOp(e, 100));
    EXPECT_TRUE(iSyncHandleOp(z, 100));
    EXPECT_TRUE(aborts.aborts.empty());
}

TEST_F(BigVFSTest, SortKeyPlacesEntriesInsideTheArchive) {
    const BigFileImage image = test::BuildArchive(BigFileKind::BigF, 0, {{"a", "aaa"}, {"b", "bbbb"}});
    ASSERT_EQ(Mount("a.big", image), 0);
    uint64_t archiveKey = 0;
    ASSERT_TRUE(FILESYS_fileinfo("D:\\a.big", 0, &archiveKey, nullptr));
    uint64_t key = 0;
    uint64_t size = 0;
    ASSERT_TRUE(FILESYS_fileinfo("bf:b", 0, &key, &size));
    // An entry's key is the archive's key plus its offset there, so sorting by key follows the
    // order of the bytes: with an archive key of 1000, an entry at offset 60 gets 1060.
    EXPECT_EQ(key, archiveKey + image.entries[1].offset);
    EXPECT_EQ(size, 4u);
}

TEST_F(BigVFSTest, OpeningMoreEntriesThanCreatedForIsFatal) {
    ASSERT_EQ(Mount("a.big", test::BuildArchive(BigFileKind::BigF, 0, {{"x", "x"}})), 0);
    std::vector<FILESYS_HANDLE> open;
    // Opening the same entry again takes another place each time, so twenty opens of "x" use up
    // the whole table.
    for (uint32_t i = 0; i < kFiles; ++i) {
        open.push_back(iSyncOpen("bf:x", FILESYS_MODE_READONLY, 100));
        ASSERT_NE(open.back(), nullptr);
    }
    EXPECT_TRUE(aborts.aborts.empty());
    EXPECT_EQ(iSyncOpen("bf:x", FILESYS_MODE_READONLY, 100), nullptr);
    ASSERT_EQ(aborts.aborts.size(), 1u);
    EXPECT_THAT(aborts.aborts[0].text, HasSubstr(kOutOfHandles));
    for (FILESYS_HANDLE file : open) EXPECT_TRUE(iSyncHandleOp(file, 100));
    // Works again because the calls above gave the places back. The refused open must not have
    // used one up either.
    EXPECT_EQ(Load("bf:x"), "x");
}

TEST_F(BigVFSTest, ArchiveWithAnOpenEntryCannotBeUnmounted) {
    ASSERT_EQ(Mount("a.big", test::BuildArchive(BigFileKind::BigF, 0, {{"x", "first"}})), 0);
    FILESYS_HANDLE file = iSyncOpen("bf:x", FILESYS_MODE_READONLY, 100);
    ASSERT_NE(file, nullptr);
    // Called on the device and not through Unmount, because the refusal is expected and the index
    // has to stay on the list while the archive is mounted.
    vfs->CloseArchive(0);
    EXPECT_THAT(AbortTexts(), ElementsAre(HasSubstr("Message: Close all open subfiles before closing this bigfile\n")));
    char buffer[5];
    EXPECT_EQ(iSyncRead(file, 0, buffer, 5, 100), 5u);  // still mounted
    EXPECT_TRUE(iSyncHandleOp(file, 100));
    Unmount(0);
    // Still the one report from the refused close, so the second attempt went through silently.
    EXPECT_EQ(aborts.aborts.size(), 1u);

    // The record is free again (behind the one never used), and indexes are checked.
    EXPECT_EQ(Mount("b.big", test::BuildArchive(BigFileKind::BigF, 0, {{"x", "second"}})), 1);
    EXPECT_EQ(Mount("c.big", test::BuildArchive(BigFileKind::BigF, 0, {{"x", "third"}})), 0);
    EXPECT_EQ(Load("x"), "second");  // mount order, not index order
    aborts.aborts.clear();
    // Record 0 is valid but free after this, so closing it again gives the "active list" report.
    // Index 2 equals kArchives and -1 is negative, so both fail the range check first. Record 1
    // stays on the list for TearDown.
    Unmount(0);
    vfs->CloseArchive(0);
    vfs->CloseArchive(2);
    vfs->CloseArchive(-1);
    EXPECT_THAT(AbortTexts(), ElementsAre(HasSubstr("Message: This bigfile was not found in the active list"),
                                          HasSubstr("Message: Invalid bighandle"),
                                          HasSubstr("Message: Invalid bighandle")));
}

TEST_F(BigVFSTest, MountAllocatesAnAlignedNamedHeader) {
    const int before = chains.Live();
    ASSERT_EQ(Mount("a.big", test::BuildArchive(BigFileKind::BigF, 0, {{"x", "x"}}), BigVFS::kFlagHigh), 0);
    // Mounting costs one live allocation, the header, and unmounting must bring the count back to
    // where it was.
    EXPECT_EQ(chains.Live(), before + 1);
    // The allocation's name includes the path as it was mounted, so several mounted archives can
    // be told apart.
    const test::RecordedAlloc record = chains.Named("BF Header (D:\\a.big)");
    // Must be an assertion that stops the test, because the next two lines index the parameters
    // directly.
    ASSERT_EQ(record.params.size(), 5u);
    EXPECT_EQ(record.params[3], std::make_pair(uint32_t{Zu::Allocator::ALLOC_PARAM_ALIGNMENT}, uintptr_t{64}));
    EXPECT_EQ(record.params[4], std::make_pair(uint32_t{Zu::Allocator::ALLOC_PARAM_FLAGS}, uintptr_t{1}));
    Unmount(0);
    EXPECT_EQ(chains.Live(), before);
}

TEST_F(BigVFSTest, DamagedArchivesFailToMountNamingTheFile) {
    const BigFileImage good = test::BuildArchive(BigFileKind::BigF, 0, {{"a.bin", "aaa"}, {"b.bin", "bbb"}});
    struct Case {
        const char* what;
        // A plain function pointer is enough here, since none of the lambdas below captures
        // anything. One that did would not convert.
        void (*damage)(BigFileImage&);
    };
    const Case cases[] = {
        {"cut inside the directory", [](BigFileImage& i) { i.Truncate(70); }},
        {"cut inside the first bytes", [](BigFileImage& i) { i.Truncate(10); }},
        {"header size beyond the file", [](BigFileImage& i) { i.SetHeaderSize(0x7FFFFFF0); }},
        {"header size beyond the directory", [](BigFileImage& i) { i.SetHeaderSize(i.headerSize + 4); }},
        {"count too high", [](BigFileImage& i) { i.SetCount(9); }},
        {"count too low", [](BigFileImage& i) { i.SetCount(1); }},
        {"entry offset past the end", [](BigFileImage& i) { i.SetEntryOffset(0, 0xFFFFFF00u); }},
        {"entry size past the end", [](BigFileImage& i) { i.SetEntrySize(1, 0xFFFFFFFFu); }},
        {"name runs on", [](BigFileImage& i) { i.UnterminateName(2); }},
        {"data cut short", [](BigFileImage& i) { i.Truncate(i.bytes.size() - 1); }},
    };
    const int before = chains.Live();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BigFileImage image = good;
        c.damage(image);
        aborts.aborts.clear();
        EXPECT_EQ(Mount("bad.big", image), -1);
        ASSERT_FALSE(aborts.aborts.empty());
        // The reader may have reported its own finding first, so the refusal with the path is
        // looked for in the last report.
        EXPECT_THAT(aborts.aborts.back().text, HasSubstr("D:\\bad.big"));
        // The reason kept is the refusal's, after the path, without its newline.
        const std::string reason = vfs->GetRefusal();
        EXPECT_FALSE(reason.empty());
        EXPECT_THAT(aborts.aborts.back().text, HasSubstr("refused: " + reason + "\n"));
        // The header buffer must be freed on every path out of a failed mount, wherever the damage
        // was found.
        EXPECT_EQ(chains.Live(), before);
    }
    // Nothing was left behind: both records mount, and the bad file was closed.
    aborts.aborts.clear();
    // Two records serve for ten failed mounts before this point. Had one of those kept its record,
    // one of these mounts would fail.
    EXPECT_EQ(Mount("a.big", good), 0);
    EXPECT_EQ(Mount("b.big", good), 1);
    EXPECT_EQ(Mount("c.big", good), -1);  // no record left
    EXPECT_TRUE(aborts.aborts.empty());
}

TEST_F(BigVFSTest, FilesThatAreNoArchiveOrTooSmallAreRefused) {
    // Each refusal's reason is kept for whoever must tell why the mount failed.
    EXPECT_EQ(vfs->OpenArchive("D:\\missing.big", 0), -1);
    EXPECT_TRUE(aborts.aborts.empty());
    EXPECT_STREQ(vfs->GetRefusal(), "the file could not be opened");

    ASSERT_TRUE(drives.Write('D', "text.txt", Bytes(100)));
    EXPECT_EQ(vfs->OpenArchive("D:\\text.txt", 0), -1);
    // The reader's words, then the refusal naming the file.
    EXPECT_THAT(AbortTexts(), ElementsAre("unrecognised type of bigfile\n",
                                          "bigfile D:\\text.txt refused: unrecognised type of bigfile\n"));
    EXPECT_STREQ(vfs->GetRefusal(), "unrecognised type of bigfile");

    // A sound archive whose header is under 64 bytes, whole and as the start of a longer file.
    test::BigFileWriter small(BigFileKind::BigF);
    // By the layout's sizes this header takes 16 + 4 + 4 + 2 = 26 bytes, and with the second entry
    // 36. Both are under 64, whether the file itself is shorter or longer than that.
    small.Add("a", std::string_view("a"));
    const BigFileImage tiny = small.Build();
    // The writer keeps what was added before, so the second image holds both entries.
    small.Add("b", std::string_view(Bytes(100)));
    const BigFileImage longer = small.Build();
    for (const BigFileImage* image : {&tiny, &longer}) {
        aborts.aborts.clear();
        EXPECT_EQ(Mount("small.big", *image), -1);
        EXPECT_THAT(AbortTexts(), ElementsAre(HasSubstr("Message: BigFile header is too small!\n")));
        EXPECT_STREQ(vfs->GetRefusal(), "its header is too small");
    }
    aborts.aborts.clear();
    // The 300-character path also ends in -1, but with a report, where the missing file at the top
    // had none.
    EXPECT_EQ(vfs->OpenArchive(std::string(300, 'x').c_str(), 0), -1);
    EXPECT_EQ(aborts.aborts.size(), 1u);
}

TEST_F(BigVFSTest, DestroyRefusesWhileAnythingIsOpen) {
    ASSERT_EQ(Mount("a.big", test::BuildArchive(BigFileKind::BigF, 0, {{"x", "x"}})), 0);
    FILESYS_HANDLE file = iSyncOpen("bf:x", FILESYS_MODE_READONLY, 100);
    ASSERT_NE(file, nullptr);
    // Open files are checked before mounted archives, so the first call complains about the file.
    // Once that is released, the second call gets as far as the archive.
    vfs->Destroy();
    EXPECT_TRUE(iSyncHandleOp(file, 100));
    vfs->Destroy();
    EXPECT_THAT(AbortTexts(),
                ElementsAre(HasSubstr("Message: Close all open files from this virtual file system first"),
                            HasSubstr("Message: Remove all open archive files first.")));
    // Still usable after both refusals.
    EXPECT_EQ(Load("bf:x"), "x");
}

TEST_F(BigVFSTest, UnknownFileIdsAreFatal) {
    ASSERT_EQ(Mount("a.big", test::BuildArchive(BigFileKind::BigF, 0, {{"x", "x"}})), 0);
    char buffer[4];
    // No entry is open, so 3 and 0 are inside the table but unused, while 20, -1 and 1000 lie
    // outside it. All five must be caught before a record is used; the failure value is 0 for the
    // queries and the read, and -1 for the seek.
    EXPECT_EQ(vfs->Size(3), 0u);
    EXPECT_EQ(vfs->SortKey(kFiles), 0u);
    EXPECT_EQ(vfs->Read(-1, buffer, 4, nullptr, 0), 0u);
    EXPECT_EQ(vfs->Seek(1000, 0, 0, nullptr, 0), -1);
    vfs->Close(0);
    ASSERT_EQ(aborts.aborts.size(), 5u);
    for (const auto& a : aborts.aborts) EXPECT_THAT(a.text, HasSubstr("Message: invalid signature\n"));
}

TEST_F(BigVFSTest, CreateNeedsAlignedMemory) {
    EXPECT_EQ(BigVFS::Create(1, 1, nullptr), nullptr);
    alignas(16) unsigned char block[1024];
    // The block is aligned to 16 bytes, so moving 8 bytes in breaks exactly that alignment. The
    // null case above is refused in the same way, with one report each.
    EXPECT_EQ(BigVFS::Create(1, 1, block + 8), nullptr);
    EXPECT_EQ(aborts.aborts.size(), 2u);
    EXPECT_LE(BigVFS::GetMemorySize(1, 1), sizeof block);
    // The size must grow with either count, since the records for archives and for open entries
    // share the one block.
    EXPECT_LT(BigVFS::GetMemorySize(1, 20), BigVFS::GetMemorySize(2, 20));
    EXPECT_LT(BigVFS::GetMemorySize(1, 20), BigVFS::GetMemorySize(1, 21));
}

TEST_F(BigVFSTest, AnArchiveMountedFromAnotherCannotReadItself) {
    const BigFileImage inner = test::BuildArchive(BigFileKind::BigF, 0, {{"deep", "deep"}});
    ASSERT_EQ(Mount("outer.big", test::BuildArchive(BigFileKind::BigF, 0, {{"inner.big", AsText(inner.bytes)}})), 0);
    // The inner archive is an entry of the outer one, so mounting it keeps that entry open.
    // Mounting itself succeeds; it is the reading of the inner entries that is turned away.
    const int32_t index = vfs->OpenArchive("bf:inner.big", 0);
    ASSERT_EQ(index, 1);
    // Added by hand because Mount was not used. TearDown then closes this archive before the outer
    // one, which could not be closed while its entry is open.
    mounted.push_back(index);
    // Its entries would be read through this device itself: they come back
    // empty instead of recursing for ever.
    EXPECT_EQ(Load("bf:deep"), "<none>");
}

}  // namespace
