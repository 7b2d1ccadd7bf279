#pragma once

// A started engine with the console file system over temporary drives, for
// tests of an image file format: files are written to D: and read through
// the format's reader; images it returns or the test keeps are destroyed at
// the end, before the leak check.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/kernelfixture.h"
#include "tests/vandre/qvstartedengine.h"
#include "tests/vandre/qzfsfixture.h"
#include "vandre/src/qvimage.h"

namespace test {

// A colour as "red,green,blue,alpha".
inline std::string Colour(const QvRGBA& c) {
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + "," +
           std::to_string(c.alpha);
}

class ImageFileTest : public StartedEngineTest {
protected:
    void SetUp() override {
        StartedEngineTest::SetUp();
        files.emplace();
    }
    void TearDown() override {
        for (QvImage* image : images) QvImageDestroy(image);
        files.reset();
        StartedEngineTest::TearDown();
    }

    QvImage* Keep(QvImage* image) {
        if (image != nullptr) images.push_back(image);
        return image;
    }

    // Writes the file as D:\name and reads it with the reader.
    QvImage* ReadFile(const std::string& name, const std::string& content,
                      QvImage* (*reader)(const char*)) {
        EXPECT_TRUE(drives.Write('D', name, content));
        return Keep(reader(name.c_str()));
    }

    // True when a message ends in the text (always in builds without reports).
    bool Reported(const std::string& text) const {
        for (const std::string& line : Messages())
            if (line.find(text) != std::string::npos) return true;
        return !test::kReportsChecks;
    }

    TempDrives drives;
    std::optional<ConsoleFileSystem> files;
    std::vector<QvImage*> images;
};

}  // namespace test
