/*
 * Gives the tests a toolkit whose allocations and reports are recorded. Load fixes up an image and
 * keeps it, Character and Bank build on Load, and View creates a view over a character. TearDown
 * destroys the views, then the destructor frees the name maps and checks that no block is left.
 */
#pragma once

// A toolkit on a recording allocator and assert handler, with helpers that
// fix up images written by the test writer and bind banks to characters.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "rt_cct/highlevel/chrcntl.h"
#include "tools/cctgen/cctimagebuilder.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace test {

// image.base points into bytes, so bytes must not be resized once the image is loaded.
struct LoadedImage {
    std::vector<uint8_t> bytes;
    CctImage image;
};

class CctFixture : public ::testing::Test {
protected:
    CctFixture() {
        ChrCntl_SetAllocator(&allocator);
        ChrCntl_ResetDeferredReleases();
    }
    ~CctFixture() override {
        // The maps are freed while the allocator is still installed. The leak check comes last,
        // when the views are already gone through TearDown.
        for (auto& c : characters) ChrCntl_DestroyNameMaps(&c->image.character, &allocator);
        ChrCntl_SetVariableFunctions(nullptr, 0);
        ChrCntl_ResetDeferredReleases();
        ChrCntl_SetAllocator(nullptr);
        EXPECT_TRUE(allocator.live.empty()) << allocator.live.size() << " blocks leaked";
    }

    LoadedImage* Load(std::vector<uint8_t> bytes, const char* name = "test.cct") {
        // Held by pointer, so that addresses handed out earlier stay valid when the vector grows.
        images.push_back(std::make_unique<LoadedImage>());
        LoadedImage* loaded = images.back().get();
        loaded->bytes = std::move(bytes);
        loaded->image.base = loaded->bytes.data();
        loaded->image.size = uint32_t(loaded->bytes.size());
        loaded->image.name = name;
        EXPECT_EQ(ChrCntl_FixupPointers(&loaded->image), 1) << loaded->image.error;
        return loaded;
    }

    ChrCntl_Character* Character(const CctCharacterDesc& desc) {
        LoadedImage* loaded = Load(BuildCctCharacter(desc), "test.chr");
        // Remembered so that the destructor can free the name maps made below.
        characters.push_back(loaded);
        ChrCntl_Character* character = CctImageCharacter(&loaded->image);
        ChrCntl_CreateNameMaps(character, &allocator);
        return character;
    }

    ChrCntl_MotionBank* Bank(const CctBankDesc& desc) {
        return CctImageMotionBank(&Load(BuildCctMotionBank(desc), "test.mb")->image);
    }

    // A view over `character` that the fixture destroys.
    AnimViewInfo* View(ChrCntl_Character* character, bool frameCache = false) {
        views.push_back(std::make_unique<AnimViewInfo>());
        AnimViewInfo* view = views.back().get();
        *view = AnimViewInfo{};
        // The view is listed before this call, so one whose creation fails is destroyed by
        // TearDown as well.
        lastInit = ChrCntl_InitAnimViewInfo(view, this, character, frameCache);
        return view;
    }

    void TearDown() override {
        for (auto& v : views) ChrCntl_DestroyAnimViewInfo(v.get());
        views.clear();
    }

    std::vector<std::string> Reports() const {
        std::vector<std::string> out;
        for (const RecordedAssert& r : asserts.reports) out.push_back(r.message);
        return out;
    }

    RecordingAllocator allocator;
    RecordingAssertHandler asserts;
    std::vector<std::unique_ptr<LoadedImage>> images;
    std::vector<LoadedImage*> characters;
    std::vector<std::unique_ptr<AnimViewInfo>> views;
    bool lastInit = false;
};

}  // namespace test
