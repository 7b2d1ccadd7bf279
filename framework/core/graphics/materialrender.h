#pragma once

// Material render objects: what a framework material carries beyond the
// engine's material to be drawn by the framework's generic pipeline. A
// default object names one texture with a blend mode and an optional UV
// transform; a multipass object names up to four passes, each a texture
// combined with what the passes before it left. Both are read from and
// written to the material's framework chunk field by field: in the stream a
// texture is its name hash, followed by its 32-byte name when one is given;
// in memory it is the texture, of which the object holds one reference.
//
// A render object is shared by reference count: a copied material holds
// the same object, and the last Release deletes it.
//
// Stream reads answer the stream, or null (reported, naming the chunk) when
// the payload's bytes cannot be read or contradict themselves; each read
// consumes exactly the length it is given. Main thread only.

#include <cstdint>

struct QpMaterial;
struct QvStream;
struct QvTexture;

class MaterialRender {
public:
    enum : uint32_t {
        TAG_DEFAULT = 0x44464C54,    // "TLFD" in the stream
        TAG_MULTIPASS = 0x4D554C50,  // "PLUM" in the stream
    };

    explicit MaterialRender(uint32_t tag) : m_tag(tag) {}
    virtual ~MaterialRender() = default;
    MaterialRender(const MaterialRender&) = delete;
    MaterialRender& operator=(const MaterialRender&) = delete;

    // Payload bytes the object writes.
    virtual int32_t StreamSize() const = 0;
    virtual QvStream* StreamRead(QvStream* stream, int32_t length, QpMaterial* material, int32_t offset,
                                 int32_t size) = 0;
    virtual QvStream* StreamWrite(QvStream* stream, int32_t length, const QpMaterial* material,
                                  int32_t offset, int32_t size) const = 0;

    uint32_t GetTag() const { return m_tag; }
    void AddRef() { ++m_refCount; }
    // Deletes the object with its last reference.
    void Release();

private:
    uint32_t m_tag;
    int32_t m_refCount = 1;
};

enum : uint32_t {
    MATERIAL_RENDER_NAME_LENGTH = 32,
    MATERIAL_RENDER_DEFAULT_PAYLOAD = 16,
    MATERIAL_RENDER_MULTIPASS_HEADER = 4,
    MATERIAL_RENDER_PASS_SIZE = 24,
    MATERIAL_RENDER_MAX_PASSES = 4,
    MATERIAL_RENDER_VERSION = 1,
};

class MaterialRenderDefault : public MaterialRender {
public:
    enum : uint8_t { FLAG_UV_TRANSFORM = 0x01 };
    enum : uint8_t { BLEND_ADD = 1, BLEND_SUBTRACT = 2, BLEND_OPAQUE = 3 };

    MaterialRenderDefault() : MaterialRender(TAG_DEFAULT) {}
    ~MaterialRenderDefault() override;

    int32_t StreamSize() const override;
    QvStream* StreamRead(QvStream* stream, int32_t length, QpMaterial* material, int32_t offset,
                         int32_t size) override;
    QvStream* StreamWrite(QvStream* stream, int32_t length, const QpMaterial* material, int32_t offset,
                          int32_t size) const override;
    // Holds one reference to the texture (null clears).
    void SetTexture(QvTexture* texture);

    uint16_t version = MATERIAL_RENDER_VERSION;
    uint8_t flags = 0;
    uint8_t blendMode = 0;
    QvTexture* texture = nullptr;
    uint32_t reserved = 0;
};

struct MaterialRenderPass {
    enum : uint8_t { FLAG_UV_TRANSFORM = 0x01, FLAG_LIGHTMAP = 0x02, FLAG_ENVIRONMENT = 0x04 };
    enum : uint8_t { MODE_BLEND = 0, MODE_ADD = 1, MODE_SUBTRACT = 2 };
    enum : uint8_t { NO_FACTOR = 255 };

    uint8_t flags = 0;
    uint8_t blendMode = MODE_BLEND;
    uint8_t factor = NO_FACTOR;
    uint8_t texCoordSet = 0;
    QvTexture* texture = nullptr;
    float uScale = 1.0f;
    float vScale = 1.0f;
    uint32_t reserved = 0;
};

class MaterialRenderMultipass : public MaterialRender {
public:
    MaterialRenderMultipass() : MaterialRender(TAG_MULTIPASS) { SetPassCount(1); }
    ~MaterialRenderMultipass() override;

    int32_t StreamSize() const override;
    QvStream* StreamRead(QvStream* stream, int32_t length, QpMaterial* material, int32_t offset,
                         int32_t size) override;
    QvStream* StreamWrite(QvStream* stream, int32_t length, const QpMaterial* material, int32_t offset,
                          int32_t size) const override;
    // Clamps to 1..4 and gives every pass its defaults (textures released).
    void SetPassCount(uint32_t count);
    // Holds one reference to the texture (null clears).
    void SetPassTexture(uint32_t pass, QvTexture* texture);

    uint16_t version = MATERIAL_RENDER_VERSION;
    uint8_t reserved = 0;
    uint8_t passCount = 1;
    MaterialRenderPass passes[MATERIAL_RENDER_MAX_PASSES];
};
