#pragma once

// The resource handler of the "LHS" resource: a locale file with two tables
// that map 32-bit keys (the first the hash of the English text) to string ids.
// Answers the UI's string requests by id, by English text and by key.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"
#include "framework/core/resourcemanager/resourcehandler.h"
#include "locale/locale.h"

class LocaleManager : public CResourceHandler, public Singleton<LocaleManager> {
public:
    explicit LocaleManager(Zu::Allocator::IAllocator* pAllocator);
    ~LocaleManager() override;

    const char* GetString(uint16_t id) const;
    const char* GetStringFromEnglish(const char* englishString) const;
    const char* GetStringFromKey(uint32_t key) const;
    void SetLanguage(int32_t langID);
    int32_t GetLanguage() const { return m_language; }

    // Reads the resource into a buffer from the manager's allocator and takes
    // it into use; null (handler word 0) when it is empty, cannot be read or
    // is refused, in which case the locale in use stays.
    void* Load(const char* pName, const char* pTypeName, const char* pResourcePath,
               QvStream* pStream, uint32_t size, uint32_t* pHandlerData) override;
    // Frees a buffer that Load answered, dropping the locale when it is the one in use.
    bool Unload(const char* pTypeName, void* pObject) override;

private:
    bool SetBuffer(void* pBuffer, uint32_t bufferLength, const char* pName);
    void Clear();
    const char* LookupKey(const uint8_t* pTable, uint32_t key) const;

    Zu::Allocator::IAllocator* m_pAllocator;
    Locale* m_pLocale;
    void* m_pBuffer;
    const uint8_t* m_pEnglishTable;
    const uint8_t* m_pKeyTable;
    int32_t m_language;
    uint32_t m_keyCount;  // entries in each key table
};
