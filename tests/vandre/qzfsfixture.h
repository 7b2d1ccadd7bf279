#pragma once

// The file-system manager opened with the console file system as its default
// ("d:", 20 files, named "xbox"), as the program's start-up sets it, for the
// life of one test. Needs the engine's memory and text functions; closed (and
// everything it allocated freed) on destruction.

#include <gtest/gtest.h>

#include "vandre/tool/fsyst/qzfsmgr.h"
#include "vandre/tool/fsyst/xbox/qzfsxxbx.h"

namespace test {

class ConsoleFileSystem {
public:
    ConsoleFileSystem() {
        QzFSManagerOpen(-1);
        fs = QzXboxFSystemInit(20, "d:", "xbox");
        EXPECT_NE(fs, nullptr);
        if (fs != nullptr) {
            EXPECT_TRUE(QzFSManagerRegister(fs));
            QzFSManagerSetDefaultFileSystem(fs);
        }
    }
    ~ConsoleFileSystem() { QzFSManagerClose(); }
    ConsoleFileSystem(const ConsoleFileSystem&) = delete;
    ConsoleFileSystem& operator=(const ConsoleFileSystem&) = delete;

    QzFileSystem* fs = nullptr;
};

}  // namespace test
