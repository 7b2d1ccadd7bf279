#pragma once

// Resource handlers: objects that turn the bytes of a resource type into a
// live object. Each handler registers under the hash of every type name it
// serves; every live handler is also kept in a list in construction order.

#include <cstdint>
#include <vector>

#include "common/allocator.h"
#include "common/hashtable.h"

struct QvStream;

class CResourceHandler {
public:
    CResourceHandler();

    virtual void Init() {}
    virtual void Shutdown() {}
    // Reads `size` bytes of the resource from the stream (positioned at its
    // first byte) and answers the live object, or null. May write a
    // handler-data word that is kept with the resource.
    virtual void* Load(const char* pName, const char* pTypeName, const char* pResourcePath,
                       QvStream* pStream, uint32_t size, uint32_t* pHandlerData) = 0;
    // Destroys or releases an object Load answered; true when it is gone.
    virtual bool Unload(const char* pTypeName, void* pObject) = 0;
    virtual ~CResourceHandler();

    CResourceHandler(const CResourceHandler&) = delete;
    CResourceHandler& operator=(const CResourceHandler&) = delete;

    // Type names match without regard to case (the key is their CommonHash).
    // A name already registered (by any handler) asserts, stays with its
    // first handler and answers false. Unregistering an unknown name asserts.
    bool Register(const char* pTypeName);
    bool Unregister(const char* pTypeName);
    static CResourceHandler* FindHandler(const char* pTypeName);
    // Init or Shutdown on every live handler, in construction order, also
    // those that registered no type name.
    static void InitAll();
    static void ShutdownAll();
};

// The handler table: keyed by hashes already, so it never hashes an object itself.
class CResourceHandlerHash : public HashTable<CResourceHandler> {
public:
    enum : uint32_t { NUM_BINS = 113 };

    CResourceHandlerHash();
    // Handlers are never owned by the table: this Add hides the one that can
    // hand an entry ownership.
    int Add(uint32_t key, CResourceHandler* pHandler) {
        return HashTable<CResourceHandler>::Add(key, pHandler, false);
    }
};

CResourceHandlerHash& GetCResourceHandlerHash();
// Every live handler, in construction order.
std::vector<CResourceHandler*>& GetCResourceHandlerList();

enum : uint32_t {
    RET_SUCCESS = 0,
    RET_NO_MEMORY = 1,
    RET_SHORT_READ = 2,
};

// What a handler fills to read its resource's bytes from the stream.
struct LoadInfo {
    LoadInfo(QvStream* pStream, uint32_t size, Zu::Allocator::IAllocator* pAllocator,
             const Zu::Allocator::AllocParam& allocParam);
    ~LoadInfo();
    LoadInfo(const LoadInfo&) = delete;
    LoadInfo& operator=(const LoadInfo&) = delete;

    QvStream* m_pStream;
    uint32_t m_readSize;
    Zu::Allocator::IAllocator* m_pAllocator;  // one reference held
    uint32_t m_allocSize;
    Zu::Allocator::AllocParam m_allocParam;
    void* m_pData;  // null until read
};

// Allocates the allocation size and reads the read size into it. On a short
// read the block stays in the record for the caller to free.
uint32_t GetDataFromStream(LoadInfo& loadInfo);
void FreeStreamData(void* pData, Zu::Allocator::IAllocator* pAllocator);
