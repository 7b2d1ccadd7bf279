#pragma once

// The engine's memory and text functions for one test of the file-system
// manager, over temporary drives, with the manager's error codes recorded.
// The manager is closed and every block checked as freed at the end.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/kernelfixture.h"
#include "tests/vandre/qvdoubles.h"
#include "tests/vandre/qvimagefixture.h"
#include "tests/vandre/qzfsfixture.h"
#include "vandre/tool/fsyst/qzfsmgr.h"

namespace test {

class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        codes.clear();
        modules.emplace(&memory.table);
        ASSERT_TRUE(modules->Opened());
    }

    void TearDown() override {
        console.reset();
        QzFSManagerClose();
        modules.reset();
        EXPECT_TRUE(memory.live.empty()) << memory.live.size() << " blocks left";
    }

    // The manager with the console file system as its default, as start-up
    // sets it, and the error callback recording.
    QzFileSystem* OpenConsole() {
        console.emplace();
        QzFSManagerSetCallBack(QZFS_MANAGER_CALLBACK_ERROR, RecordCode);
        debug.reports.clear();
        return console->fs;
    }

    static void RecordCode(int32_t code) { codes.push_back(code); }

    bool Asserted(const std::string& text) const { return debug.Holds(qvDEBUGASSERT, text); }

    static inline std::vector<int32_t> codes;
    TempDrives drives;
    RecordingEngineDebugHandler debug;
    RecordingMemoryTable memory;
    std::optional<EngineImageModule> modules;
    std::optional<ConsoleFileSystem> console;
};

}  // namespace test
