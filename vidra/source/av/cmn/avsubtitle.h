#pragma once

// The subtitle schedule of a movie: entries that say from which frame on
// which locale string is shown, where, how justified and in which colour,
// read from an STF file (a tab-separated table whose first line names the
// columns) and looked up by frame with a binary search.
//
// Parse reads the file where it lies and never writes into it; a cell that
// is missing, empty or not valid keeps the previous line's value. One
// thread. The strings belong to the locale file; an entry only points at one.

#include <cstddef>
#include <cstdint>

namespace Vidra {

enum : uint32_t {
    AV_JUSTIFY_RIGHT = 0,
    AV_JUSTIFY_TOP = 1,
    AV_JUSTIFY_CENTER = 2,
    AV_JUSTIFY_LEFT = 3,
    AV_JUSTIFY_BOTTOM = 4,
};

constexpr uint32_t kSubtitleNoString = 0xFFFFFFFFu;
constexpr uint32_t kSubtitleNoFrame = 0xFFFFFFFFu;

class AV_SUBTITLE {
public:
    // The values of a new entry.
    AV_SUBTITLE();

    uint32_t GetX() const { return x; }
    uint32_t GetY() const { return y; }
    uint32_t GetWidth() const { return width; }
    uint32_t GetHeight() const { return height; }
    uint32_t GetStringId() const { return stringId; }
    uint32_t GetFrame() const { return frame; }
    uint32_t GetJustifyX() const { return justifyX; }
    uint32_t GetJustifyY() const { return justifyY; }
    uint32_t GetShape() const { return shape; }
    uint8_t GetAlpha() const { return alpha; }
    uint8_t GetRed() const { return red; }
    uint8_t GetGreen() const { return green; }
    uint8_t GetBlue() const { return blue; }
    uint32_t GetUserData0() const { return userData0; }
    const void* GetUserData1() const { return userData1; }
    uint32_t GetUserData2() const { return userData2; }

    void SetX(uint32_t v) { x = v; }
    void SetY(uint32_t v) { y = v; }
    void SetWidth(uint32_t v) { width = v; }
    void SetHeight(uint32_t v) { height = v; }
    void SetStringId(uint32_t v) { stringId = v; }
    void SetFrame(uint32_t v) { frame = v; }
    void SetJustifyX(uint32_t v) { justifyX = v; }
    void SetJustifyY(uint32_t v) { justifyY = v; }
    void SetShape(uint32_t v) { shape = v; }
    void SetAlpha(uint8_t v) { alpha = v; }
    void SetRed(uint8_t v) { red = v; }
    void SetGreen(uint8_t v) { green = v; }
    void SetBlue(uint8_t v) { blue = v; }
    void SetUserData0(uint32_t v) { userData0 = v; }
    void SetUserData1(const void* v) { userData1 = v; }
    void SetUserData2(uint32_t v) { userData2 = v; }

    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
    uint32_t stringId;
    uint32_t frame;
    uint32_t justifyX;
    uint32_t justifyY;
    uint32_t shape;
    uint8_t alpha;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint32_t userData0;
    const void* userData1;  // the entry's string, set by the drawer
    uint32_t userData2;
};

class AV_SUBTITLE_ARRAY {
public:
    AV_SUBTITLE_ARRAY() = default;
    ~AV_SUBTITLE_ARRAY() { Release(); }
    AV_SUBTITLE_ARRAY(const AV_SUBTITLE_ARRAY&) = delete;
    AV_SUBTITLE_ARRAY& operator=(const AV_SUBTITLE_ARRAY&) = delete;

    // Replaces the schedule with the entries of an STF file of `size` bytes
    // (one per line after the header that ends with a line feed). A file
    // without any column name gives no entries; an entry block that cannot
    // be allocated gives no entries, reported.
    void Parse(const void* data, size_t size);
    // `count` new entries with the given box, each showing the string of
    // its own index; the first from frame 0.
    void Create(uint32_t count, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    uint32_t GetCount() const { return mNumberOfSubtitle; }
    AV_SUBTITLE* GetSubtitle(uint32_t index) const;
    // The entry showing after `frame`: the last entry whose frame is below
    // it, or the first; null without entries.
    AV_SUBTITLE* FindByFrame(uint32_t frame) const;
    void Release();

    AV_SUBTITLE* mSubtitles = nullptr;
    uint32_t mNumberOfSubtitle = 0;

private:
    bool Allocate(uint64_t count);
};

}  // namespace Vidra
