#include "vandre/tool/fsyst/qzfsmgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/kernelfixture.h"

namespace {

class QzFSManagerTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (void* file : open) QvFclose(file);
    }

    void* Open(const char* name, const char* mode) {
        void* file = QvFopen(name, mode);
        if (file != nullptr) open.push_back(file);
        return file;
    }

    void Close(void* file) {
        EXPECT_EQ(QvFclose(file), 0);
        std::erase(open, file);
    }

    test::TempDrives drives;
    std::vector<void*> open;
};

TEST_F(QzFSManagerTest, NamesGoToTheDataDrive) {
    ASSERT_TRUE(drives.Write('D', "Data/Level1.bin", "L1"));
    for (const char* name : {"d:\\data\\level1.bin", "D:/DATA/LEVEL1.BIN", "data\\Level1.bin",
                             "t:\\data\\level1.bin"}) {
        void* file = Open(name, "rb");
        ASSERT_NE(file, nullptr) << name;
        char text[2];
        EXPECT_EQ(QvFread(text, 1, 2, file), 2u);
        EXPECT_EQ(std::string(text, 2), "L1");
        Close(file);
        EXPECT_TRUE(QvFexist(name)) << name;
    }
    EXPECT_FALSE(QvFexist("d:\\data\\level2.bin"));
    EXPECT_FALSE(QvFexist("d:\\data"));            // a directory is no file
    EXPECT_FALSE(QvFexist("d:\\..\\outside.bin"));  // above the drive's root
    EXPECT_EQ(Open("d:\\..\\d\\data\\level1.bin", "rb"), nullptr);
    EXPECT_EQ(Open(("d:\\" + std::string(254, 'x')).c_str(), "wb"), nullptr);  // too long a path
    EXPECT_FALSE(QvFexist(nullptr));
    EXPECT_EQ(Open(nullptr, "rb"), nullptr);
}

TEST_F(QzFSManagerTest, ModesFollowTheLettersTheyHold) {
    ASSERT_TRUE(drives.Write('D', "f.txt", "old"));
    EXPECT_EQ(Open("missing.txt", "rb"), nullptr);  // reading never creates
    EXPECT_FALSE(drives.Exists('D', "missing.txt"));

    void* file = Open("f.txt", "w");  // creates or empties
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(QvFtell(file), 0);
    EXPECT_EQ(QvFwrite("new", 1, 3, file), 3u);
    Close(file);
    EXPECT_EQ(drives.Read('D', "f.txt"), "new");

    file = Open("f.txt", "ab");  // writes at the end
    EXPECT_EQ(QvFtell(file), 3);
    EXPECT_EQ(QvFwrite("+", 1, 1, file), 1u);
    Close(file);
    file = Open("g.txt", "ab");  // and creates
    ASSERT_NE(file, nullptr);
    Close(file);
    EXPECT_TRUE(drives.Exists('D', "g.txt"));

    file = Open("f.txt", "r+");  // reads and writes, from the end
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(QvFtell(file), 4);
    EXPECT_EQ(QvFwrite("!", 1, 1, file), 1u);
    ASSERT_EQ(QvFseek(file, 0, 0), 0);
    char text[5];
    EXPECT_EQ(QvFread(text, 1, 5, file), 5u);
    EXPECT_EQ(std::string(text, 5), "new+!");
    Close(file);
}

TEST_F(QzFSManagerTest, ReadsCountWholeItemsAndSeeksMove) {
    ASSERT_TRUE(drives.Write('D', "ten.bin", "0123456789"));
    void* file = Open("ten.bin", "rb");
    ASSERT_NE(file, nullptr);
    uint8_t buffer[12];
    EXPECT_EQ(QvFread(buffer, 4, 3, file), 2u);  // 10 bytes: two whole items
    EXPECT_EQ(QvFtell(file), 10);
    EXPECT_NE(QvFeof(file), 0);

    EXPECT_EQ(QvFseek(file, 2, 0), 0);
    EXPECT_EQ(QvFeof(file), 0);
    EXPECT_EQ(QvFseek(file, 3, 1), 0);
    EXPECT_EQ(QvFtell(file), 5);
    EXPECT_EQ(QvFseek(file, -1, 2), 0);
    EXPECT_EQ(QvFtell(file), 9);
    EXPECT_EQ(QvFseek(file, 0, 3), -1);   // no such origin
    EXPECT_EQ(QvFseek(file, -20, 1), -1);  // before the start
    EXPECT_EQ(QvFtell(file), 9);
    EXPECT_EQ(QvFread(buffer, 0, 5, file), 0u);
    EXPECT_EQ(QvFread(buffer, 0x10000, 0x10000, file), 0u);  // more than 32 bits can count
    EXPECT_EQ(QvFread(buffer, 1, 4, file), 1u);
    EXPECT_EQ(buffer[0], '9');
    EXPECT_EQ(QvFread(buffer, 1, 4, file), 0u);
    EXPECT_NE(QvFeof(file), 0);
    Close(file);
}

TEST_F(QzFSManagerTest, HandlesThatNameNoOpenFileAreRefused) {
    ASSERT_TRUE(drives.Write('D', "x.bin", "x"));
    void* file = Open("x.bin", "rb");
    Close(file);
    int local = 0;
    char buffer[4];
    for (void* bad : {file, static_cast<void*>(nullptr), static_cast<void*>(&local),
                      static_cast<void*>(static_cast<char*>(file) + 1)}) {
        EXPECT_EQ(QvFtell(bad), -1);
        EXPECT_EQ(QvFclose(bad), -1);
        EXPECT_EQ(QvFread(buffer, 1, 1, bad), 0u);
        EXPECT_EQ(QvFwrite(buffer, 1, 1, bad), 0u);
        EXPECT_EQ(QvFseek(bad, 0, 0), -1);
        EXPECT_NE(QvFeof(bad), 0);
    }
}

TEST_F(QzFSManagerTest, TwentyFilesAtATime) {
    ASSERT_TRUE(drives.Write('D', "shared.bin", "s"));
    for (int i = 0; i < 20; ++i) ASSERT_NE(Open("shared.bin", "rb"), nullptr) << i;
    EXPECT_EQ(Open("shared.bin", "rb"), nullptr);
    Close(open.front());
    EXPECT_NE(Open("shared.bin", "rb"), nullptr);

    // A failed open gives its file object back.
    Close(open.front());
    EXPECT_EQ(Open("nothing.bin", "rb"), nullptr);
    EXPECT_NE(Open("shared.bin", "rb"), nullptr);
}

}  // namespace
