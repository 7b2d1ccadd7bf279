#pragma once

// The font manager: the program's fonts, kept under a 32-bit key (the common
// name hash of a font's name), one current font, one camera on whose raster
// text is drawn and one brush of four corner colours that all text uses.
// Fonts are the 2D toolkit's: read from a metrics file along a folder, or
// from the font chunk of a "MET" resource, whose texture is found by
// reference. Measuring answers 0.0 and drawing does nothing without a
// current font or a camera. Main thread only.
//
// Loads that fail (a file the toolkit cannot read, a "MET" resource that is
// not well formed, a key already in use) answer null and leave every font
// already loaded, and the current one, as they were.

#include <cstdint>
#include <map>

#include "common/allocator.h"
#include "common/singleton.h"
#include "common/stdallocator.h"
#include "framework/core/resourcemanager/resourcehandler.h"
#include "vandre/src/qvcolor.h"
#include "vandre/src/qvvector.h"

struct QvCamera;
struct QvStream;
struct Qz2dBBox;
struct Qz2dBrush;
struct Qz2dFont;

class FontManager : public CResourceHandler, public Singleton<FontManager> {
public:
    // One loaded font. Destroying it frees the character set and the width
    // cache and destroys the toolkit font.
    struct Font {
        Qz2dFont* pFont;
        int32_t characterCount;
        int32_t* pCharacterSet;  // characterCount codes, copied at creation
        uint32_t key;
        float* pWidthCache;      // 256 widths, -1.0 until measured; none for Unicode fonts
    };

    // Entries of the palette SetColour(index) takes.
    static constexpr uint32_t kPaletteSize = 19;

    explicit FontManager(IAllocator* pAllocator);
    ~FontManager() override;

    // The "MET" resource: the name is "font.ext;texture" optionally followed
    // by a blank and further text. The font is kept under the hash of the
    // font name without its extension; its texture is found by the name
    // between ";" and the first blank. The handler data is `size`; a size of
    // 0 answers null at once.
    void* Load(const char* pName, const char* pTypeName, const char* pResourcePath, QvStream* pStream,
               uint32_t size, uint32_t* pHandlerData) override;
    // Removes the font under the resource's key; true.
    bool Unload(const char* pTypeName, void* pResource) override;

    // The font read by the toolkit from `pFolder` (a path prefix ending in
    // its separator) and `pName`, kept under `key`; null when it cannot be
    // read or the key is in use.
    Font* LoadFont(const char* pFolder, const char* pName, uint32_t key);
    // The font of the stream's first font chunk, its glyphs over the texture
    // found by `pTextureName`; null without the chunk or the texture.
    Font* LoadFontFromStream(QvStream* pStream, const char* pTextureName, uint32_t key);
    // Enters a built record under `key`; the first font becomes current.
    // False (the record destroyed, `pName` reported) when the record has no
    // toolkit font or the key is in use: the earlier font stays.
    bool AddFont(Font* pFont, uint32_t key, const char* pName = "font");

    bool HasFont(uint32_t key) const;
    // True when a font was removed; removing the current one leaves none.
    bool RemoveFont(uint32_t key);
    // True when found; an unknown key leaves no current font. Virtual for
    // the recording double, as are the drawing calls below.
    virtual bool SetFont(uint32_t key);
    bool IsUnicode(uint32_t key) const;
    // The 2D toolkit's font under `key`, or the current one; null for none.
    Qz2dFont* GetToolkitFont(uint32_t key) const;
    Qz2dFont* GetCurrentToolkitFont() const { return m_pCurrent != nullptr ? m_pCurrent->pFont : nullptr; }
    // Virtual, as are the colour by palette entry, DrawText and the font
    // and character measures, so that a recording double can stand in for
    // the tools that draw text.
    virtual void SetCamera(QvCamera* pCamera) { m_pCamera = pCamera; }
    QvCamera* GetCamera() const { return m_pCamera; }

    // The four corners, in the brush's order.
    void SetColours(const QvRGBA& c0, const QvRGBA& c1, const QvRGBA& c2, const QvRGBA& c3);
    void SetColour(const QvRGBA& colour);
    // All four corners to a palette entry; an index past the palette is refused.
    virtual void SetColour(uint32_t paletteIndex);
    static const QvRGBA& PaletteColour(uint32_t paletteIndex);

    // The current font's height, a text's width at that height, one
    // character's width (cached per 8-bit code on fonts that are not
    // Unicode); 0.0 without a current font, toolkit font or camera.
    virtual float GetFontHeight() const;
    virtual float GetStringWidth(const void* pText) const;
    virtual float GetCharWidth(uint32_t code);

    // Text at the position (its x moved to the text's end) at the font's
    // height times `scale`, or flowed into the box (format 0 left, 1 centre,
    // 2 right). Render states 12, 14, 10 and 11 are as before afterwards.
    // Nothing without a current font, a camera, its raster or a text.
    virtual void DrawText(QvV2d* pPosition, float scale, const void* pText);
    virtual void DrawTextFlow(const Qz2dBBox* pBox, float scale, const void* pText, int32_t format);

private:
    using FontMap = std::map<uint32_t, Font*, std::less<uint32_t>,
                             StlIAllocatorAdapter<std::pair<const uint32_t, Font*>>>;

    Font* Find(uint32_t key) const;
    // From the payload of a font chunk; failures are reported under `pName`.
    Font* LoadFontFromStreamAt(QvStream* pStream, const char* pTextureName, uint32_t key, const char* pName);
    // The current font's toolkit font when text can be measured; null otherwise.
    Qz2dFont* MeasuringFont() const;
    // The toolkit font when text can be drawn on the camera; null otherwise.
    Qz2dFont* DrawingFont(const void* pText) const;

    IAllocator* m_pAllocator;
    FontMap* m_fonts;
    QvRGBA m_colours[4];
    Qz2dBrush* m_pBrush;
    Font* m_pCurrent;
    QvCamera* m_pCamera;
};
