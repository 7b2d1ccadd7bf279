/*
 * Opens, reads, writes, seeks and deletes files through drive-letter paths that map to directories
 * on the host. Failing calls answer kInvalidFile, -1 or false and leave an errno value in
 * LastErrorCode, so the tests read it before the next file call. The drives member puts files in
 * place and looks at them from the host side, which checks the results apart from the handle that
 * made them.
 */
#include "platform/kernel/file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/kernelfixture.h"

namespace {

using namespace platform::kernel;
namespace fs = std::filesystem;

class KernelFile : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test. Tests rely on that for mapped drives, since
    // DriveRootsAreConfigurable ends with T unmapped.
    test::TempDrives drives;

    // Failures come back as marker text, so a comparison with the expected content fails and shows
    // which step went wrong. It makes a single read of at most 256 bytes, enough for the short
    // files used here.
    std::string ReadAll(const char* path) {
        FileHandle f = FileOpen(path, FileCreation::OpenExisting, 0);
        if (f == kInvalidFile) return "<open failed>";
        char buffer[256];
        int64_t n = FileRead(f, buffer, sizeof buffer);
        FileClose(f);
        return n < 0 ? "<read failed>" : std::string(buffer, static_cast<size_t>(n));
    }
};

TEST_F(KernelFile, WritesAndReadsAtOffsetsAndAtThePosition) {
    FileHandle f = FileOpen("D:\\save.bin", FileCreation::CreateNew, kFileOpenWrite);
    ASSERT_NE(f, kInvalidFile);
    // The write at offset 4 comes first, while the file is still empty. The second write then
    // fills bytes 0 to 3, and the size is 8 whichever order is used.
    EXPECT_EQ(FileWriteAt(f, 4, "WXYZ", 4), 4);
    EXPECT_EQ(FileWriteAt(f, 0, "abcd", 4), 4);
    uint64_t size = 0;
    EXPECT_TRUE(FileSize(f, &size));
    EXPECT_EQ(size, 8u);

    char buffer[16] = {};
    EXPECT_EQ(FileReadAt(f, 2, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "cdWX");
    EXPECT_EQ(FileReadAt(f, 6, buffer, 16), 2);  // short at the end
    // Starting past the end is not an error: it gives 0 bytes, not -1.
    EXPECT_EQ(FileReadAt(f, 100, buffer, 16), 0);

    // Positioned transfers leave the file position alone.
    EXPECT_EQ(FileSeek(f, 0, SeekOrigin::Current), 0);
    EXPECT_EQ(FileRead(f, buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    // The read of three bytes left the position at 3, so two back is 1. The '!' then replaces the
    // b there.
    EXPECT_EQ(FileSeek(f, -2, SeekOrigin::Current), 1);
    EXPECT_EQ(FileWrite(f, "!", 1), 1);
    EXPECT_EQ(FileSeek(f, 0, SeekOrigin::End), 8);
    // Nine back from the end of an 8-byte file would be position -1. The seek is refused and the
    // position stays at 8.
    EXPECT_EQ(FileSeek(f, -9, SeekOrigin::End), -1);
    EXPECT_EQ(LastErrorCode(), EINVAL);
    EXPECT_EQ(FileSeek(f, 0, SeekOrigin::Current), 8);
    EXPECT_TRUE(FileClose(f));
    EXPECT_EQ(drives.Read('D', "save.bin"), "a!cdWXYZ");
}

TEST_F(KernelFile, CreationModes) {
    // The two readonly rows differ. Without kFileOpenWrite, TruncateExisting is refused with
    // EINVAL and the old content stays, while CreateAlways opens and still empties the file.
    struct Case {
        const char* name;
        bool existsBefore;
        FileCreation creation;
        uint32_t flags;
        int error;           // 0 = opens
        const char* after;   // content afterwards; null = no file
    } cases[] = {
        {"OpenExisting/present", true, FileCreation::OpenExisting, 0, 0, "old"},
        {"OpenExisting/missing", false, FileCreation::OpenExisting, 0, ENOENT, nullptr},
        {"TruncateExisting/present", true, FileCreation::TruncateExisting, kFileOpenWrite, 0, ""},
        {"TruncateExisting/missing", false, FileCreation::TruncateExisting, kFileOpenWrite, ENOENT, nullptr},
        {"TruncateExisting/readonly", true, FileCreation::TruncateExisting, 0, EINVAL, "old"},
        {"CreateNew/present", true, FileCreation::CreateNew, kFileOpenWrite, EEXIST, "old"},
        {"CreateNew/missing", false, FileCreation::CreateNew, kFileOpenWrite, 0, ""},
        {"CreateAlways/present", true, FileCreation::CreateAlways, kFileOpenWrite, 0, ""},
        {"CreateAlways/readonly", true, FileCreation::CreateAlways, 0, 0, ""},
        {"CreateAlways/missing", false, FileCreation::CreateAlways, kFileOpenWrite, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts without the file the row before may have left. fs::remove does not throw
        // when there is nothing to remove.
        fs::remove(drives.HostPath('T', "f.dat"));
        if (c.existsBefore) drives.Write('T', "f.dat", "old");
        FileHandle f = FileOpen("T:\\f.dat", c.creation, c.flags);
        if (c.error == 0) {
            EXPECT_NE(f, kInvalidFile);
            FileClose(f);
        } else {
            EXPECT_EQ(f, kInvalidFile);
            EXPECT_EQ(LastErrorCode(), c.error);
        }
        // An empty text in after still demands a file, one with no content.
        EXPECT_EQ(drives.Exists('T', "f.dat"), c.after != nullptr);
        if (c.after != nullptr) {
            EXPECT_EQ(drives.Read('T', "f.dat"), c.after);
        }
    }
}

TEST_F(KernelFile, ReadOnlyHandleCannotWrite) {
    drives.Write('D', "r.txt", "keep");
    FileHandle f = FileOpen("D:/r.txt", FileCreation::OpenExisting, 0);
    ASSERT_NE(f, kInvalidFile);
    // The handle opens without kFileOpenWrite; the refusal comes only at the write, as EBADF.
    EXPECT_EQ(FileWrite(f, "x", 1), -1);
    EXPECT_EQ(LastErrorCode(), EBADF);
    FileClose(f);
    EXPECT_EQ(drives.Read('D', "r.txt"), "keep");
}

TEST_F(KernelFile, PathsUseEitherSeparatorAnyDriveCaseAndMatchNamesIgnoringCase) {
    drives.Write('D', "Data/Level1/Map.BIN", "map");
    // These two can stand side by side only on a host file system that tells upper from lower
    // case.
    drives.Write('U', "a.txt", "lower");
    drives.Write('U', "A.TXT", "upper");
    // A.txt equals neither stored name exactly. 'A' is 0x41 and 'a' is 0x61, so A.TXT sorts before
    // a.txt and is chosen. D:Data without a separator after the colon starts at the root as well.
    struct Case {
        const char* path;
        const char* content;
    } cases[] = {
        {"D:\\Data\\Level1\\Map.BIN", "map"},
        {"d:/data/LEVEL1/map.bin", "map"},
        {"D:\\\\Data\\.\\Level1\\..\\Level1\\map.bin", "map"},
        {"D:Data\\Level1\\Map.BIN", "map"},
        {"U:\\a.txt", "lower"},   // an exact match wins
        {"U:\\A.TXT", "upper"},
        {"U:\\A.txt", "upper"},   // of several matches the smallest by byte order
    };
    for (const Case& c : cases) EXPECT_EQ(ReadAll(c.path), c.content) << c.path;

    // A new file goes into the directory that matched ignoring case.
    FileHandle f = FileOpen("D:\\DATA\\new.txt", FileCreation::CreateNew, kFileOpenWrite);
    ASSERT_NE(f, kInvalidFile);
    FileClose(f);
    // The stored directory name Data is used, so no second directory called DATA appears on the
    // host.
    EXPECT_TRUE(drives.Exists('D', "Data/new.txt"));

    char host[4096];
    ASSERT_TRUE(ResolvePath("d:\\DATA\\level1\\MAP.bin", host, sizeof host));
    // The answer is the canonical host path with the names as stored on disk, so the expected side
    // goes through fs::canonical too.
    EXPECT_EQ(std::string(host), fs::canonical(drives.HostPath('D', "Data/Level1/Map.BIN")).string());
}

TEST_F(KernelFile, PathsThatLeaveTheirRootFail) {
    // This directory lies beside the drive roots, which is why "../outside" from Z reaches it.
    const std::string outside = drives.Base() + "/outside";
    fs::create_directory(outside);
    drives.Write('Z', "../outside/secret.txt", "secret");
    drives.Write('Z', "sub/inner.txt", "inner");
    fs::create_directory_symlink(outside, drives.HostPath('Z', "outdir"));
    fs::create_symlink(outside + "/secret.txt", drives.HostPath('Z', "outfile"));
    // The target does not exist. Creating through this link would make a new file outside the
    // root, which the check for new.txt below would notice.
    fs::create_symlink(outside + "/new.txt", drives.HostPath('Z', "dangling"));
    fs::create_directory_symlink(drives.HostPath('Z', "sub"), drives.HostPath('Z', "insidelink"));

    // These paths leave by "..", by the directory link, or by both. The OUTDIR row shows that a
    // name found by ignoring case meets the same check as an exact one.
    const char* escapes[] = {
        "Z:\\..\\outside\\secret.txt",
        "Z:\\sub\\..\\..\\outside\\secret.txt",
        "Z:\\..\\z\\sub\\inner.txt",   // leaves the root even though it comes back
        "Z:\\outdir\\secret.txt",
        "Z:\\OUTDIR\\secret.txt",
        "Z:\\outdir\\..\\..\\outside\\secret.txt",
    };
    for (const char* path : escapes) {
        EXPECT_EQ(FileOpen(path, FileCreation::OpenExisting, 0), kInvalidFile) << path;
        EXPECT_EQ(LastErrorCode(), EACCES) << path;
        // If this open got through, CreateAlways would empty secret.txt. The read of its content
        // at the end of the refusals covers that.
        EXPECT_EQ(FileOpen(path, FileCreation::CreateAlways, kFileOpenWrite), kInvalidFile) << path;
        EXPECT_FALSE(FileDelete(path)) << path;
        EXPECT_EQ(LastErrorCode(), EACCES) << path;
        char host[4096];
        EXPECT_FALSE(ResolvePath(path, host, sizeof host)) << path;
    }
    // A link to a file outside is refused for reading and writing (deleting it
    // removes the link only; see below).
    EXPECT_EQ(FileOpen("Z:\\outfile", FileCreation::OpenExisting, 0), kInvalidFile);
    EXPECT_EQ(LastErrorCode(), EACCES);
    EXPECT_EQ(FileOpen("Z:\\outfile", FileCreation::CreateAlways, kFileOpenWrite), kInvalidFile);
    EXPECT_EQ(FileOpen("Z:\\outdir\\created.txt", FileCreation::CreateNew, kFileOpenWrite), kInvalidFile);
    EXPECT_EQ(FileOpen("Z:\\dangling", FileCreation::CreateAlways, kFileOpenWrite), kInvalidFile);
    // Looked up on the host, because an open that answers kInvalidFile could still have created
    // the file before it failed.
    EXPECT_FALSE(fs::exists(outside + "/created.txt"));
    EXPECT_FALSE(fs::exists(outside + "/new.txt"));
    EXPECT_EQ(drives.Read('Z', "../outside/secret.txt"), "secret");

    // Within the root, ".." and links are fine.
    EXPECT_EQ(ReadAll("Z:\\sub\\..\\sub\\inner.txt"), "inner");
    EXPECT_EQ(ReadAll("Z:\\insidelink\\inner.txt"), "inner");
}

TEST_F(KernelFile, DeletingALinkRemovesOnlyTheLink) {
    const std::string outside = drives.Base() + "/outside.txt";
    drives.Write('D', "../outside.txt", "target");
    fs::create_symlink(outside, drives.HostPath('D', "link"));
    // Opening such a link is refused because its target lies outside the root. Deleting works on
    // the name itself and does not follow it, so it is allowed.
    EXPECT_TRUE(FileDelete("D:\\link"));
    EXPECT_FALSE(drives.Exists('D', "link"));
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(KernelFile, DeleteRemovesFilesButNotDirectories) {
    drives.Write('D', "dir/gone.txt", "x");
    EXPECT_TRUE(FileDelete("D:\\DIR\\GONE.TXT"));
    EXPECT_FALSE(drives.Exists('D', "dir/gone.txt"));
    EXPECT_FALSE(FileDelete("D:\\dir\\gone.txt"));
    EXPECT_EQ(LastErrorCode(), ENOENT);
    // The directory is empty by now, so it is refused for being a directory and not for holding
    // files.
    EXPECT_FALSE(FileDelete("D:\\dir"));
    EXPECT_EQ(LastErrorCode(), EISDIR);
    EXPECT_TRUE(drives.Exists('D', "dir"));
}

TEST_F(KernelFile, BadPathsFailWithAClearError) {
    drives.Write('D', "dir/file.txt", "x");
    // A path without a drive is EINVAL and a letter with no root is ENODEV. Going on past a file
    // as if it were a directory is ENOTDIR, and a drive alone names its root directory, hence
    // EISDIR.
    struct Case {
        const char* path;
        int error;
    } cases[] = {
        {"", EINVAL},
        {"file.txt", EINVAL},
        {"C:\\file.txt", ENODEV},
        {"D:\\missing\\file.txt", ENOENT},
        {"D:\\dir\\file.txt\\more", ENOTDIR},
        {"D:\\dir", EISDIR},
        {"D:", EISDIR},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileOpen(c.path, FileCreation::OpenExisting, 0), kInvalidFile) << c.path;
        EXPECT_EQ(LastErrorCode(), c.error) << c.path;
    }
    EXPECT_EQ(FileOpen(nullptr, FileCreation::OpenExisting, 0), kInvalidFile);
    // 300 letters are more than the 255 bytes common file systems allow for one name.
    std::string longName = "D:\\" + std::string(300, 'a');
    EXPECT_EQ(FileOpen(longName.c_str(), FileCreation::CreateNew, kFileOpenWrite), kInvalidFile);
    EXPECT_EQ(LastErrorCode(), ENAMETOOLONG);
    // The path grows past 5000 characters, beyond the usual Linux limit of 4096. Only the failure
    // is checked, not its code.
    std::string deep = "D:";
    while (deep.size() < 5000) deep += "\\dir";
    EXPECT_EQ(FileOpen(deep.c_str(), FileCreation::OpenExisting, 0), kInvalidFile);

    EXPECT_FALSE(FileClose(kInvalidFile));
    // The bad handle decides: even a read of zero bytes gives -1 and not 0.
    EXPECT_EQ(FileRead(kInvalidFile, nullptr, 0), -1);
    uint64_t size;
    EXPECT_FALSE(FileSize(kInvalidFile, &size));
}

TEST_F(KernelFile, SortKeyNamesTheFileNotTheHandle) {
    drives.Write('D', "one", "1");
    drives.Write('D', "two", "2");
    // All three handles are open at once, so equal keys for a and b cannot come from one handle
    // value being used twice.
    FileHandle a = FileOpen("D:\\one", FileCreation::OpenExisting, 0);
    FileHandle b = FileOpen("D:\\one", FileCreation::OpenExisting, 0);
    FileHandle c = FileOpen("D:\\two", FileCreation::OpenExisting, 0);
    uint32_t ka = 0, kb = 0, kc = 0;
    EXPECT_TRUE(FileSortKey(a, &ka));
    EXPECT_TRUE(FileSortKey(b, &kb));
    EXPECT_TRUE(FileSortKey(c, &kc));
    EXPECT_EQ(ka, kb);
    EXPECT_NE(ka, kc);
    FileClose(a);
    FileClose(b);
    FileClose(c);
}

TEST_F(KernelFile, DriveRootsAreConfigurable) {
    char root[4096];
    ASSERT_TRUE(GetDriveRoot('t', root, sizeof root));
    EXPECT_EQ(std::string(root), fs::canonical(drives.HostPath('T')).string());
    // Three bytes cannot hold the path, and the call fails instead of giving a shortened one.
    EXPECT_FALSE(GetDriveRoot('T', root, 3));
    EXPECT_FALSE(GetDriveRoot('C', root, sizeof root));

    EXPECT_FALSE(SetDriveRoot('C', drives.Base().c_str()));
    // A root must be a directory that exists: a missing path is refused here and a plain file
    // below.
    EXPECT_FALSE(SetDriveRoot('T', (drives.Base() + "/nowhere").c_str()));
    drives.Write('D', "plain", "");
    EXPECT_FALSE(SetDriveRoot('T', drives.HostPath('D', "plain").c_str()));
    ASSERT_TRUE(GetDriveRoot('T', root, sizeof root));  // unchanged

    // Two drives may share a root; unmapping makes a drive unusable.
    ASSERT_TRUE(SetDriveRoot('T', drives.HostPath('D').c_str()));
    // ReadAll gives marker text when an open fails, so an empty result proves that the empty file
    // on D was found through T.
    EXPECT_EQ(ReadAll("T:\\plain"), "");
    // A null root unmaps the letter, and opens then fail with ENODEV, as for a letter that has no
    // root.
    ASSERT_TRUE(SetDriveRoot('T', nullptr));
    EXPECT_FALSE(GetDriveRoot('T', root, sizeof root));
    EXPECT_EQ(FileOpen("T:\\plain", FileCreation::OpenExisting, 0), kInvalidFile);
    EXPECT_EQ(LastErrorCode(), ENODEV);
}

}  // namespace
