// The class factory's registry and creation.

#include "framework/core/attributehandler/classfactory.h"

#include <cstring>
#include <map>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/attributehandler/attributehandler.h"

namespace {

// Byte-wise, as unsigned characters, up to the terminating NUL.
struct NameLess {
    // Without this the map would order keys by address, and a name read from a packet would not
    // find the one given at registration.
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

typedef std::map<const char*, ClassInfo*, NameLess> ClassMap;

// Built on first use, so registrations from other static initialisers find
// it whatever their order; its exit-time destructor is registered then too,
// before any registrar finishes, so it outlives every registrar.
ClassMap& GetClassMap() {
    static ClassMap s_classMap;
    return s_classMap;
}

ClassInfo* Find(const char* pClassName) {
    ClassMap& map = GetClassMap();
    auto it = map.find(pClassName);
    return it != map.end() ? it->second : nullptr;
}

}  // namespace

void CClassFactory::Register(const char* pClassName, ClassCreateFn pCreateFn, uint32_t size) {
    ZU_CHECK(pClassName, );
    ClassMap& map = GetClassMap();
    // Tested before allocating, so a repeated name costs nothing and the first entry stays.
    if (map.find(pClassName) != map.end()) return;
    auto* pInfo = new ClassInfo{pCreateFn, size};
    // The map holds raw pointers, so an entry that fails to go in has no owner and is freed here
    // before the exception goes on.
    try {
        map.emplace(pClassName, pInfo);
    } catch (...) {
        delete pInfo;
        throw;
    }
}

void CClassFactory::Unregister(const char* pClassName) {
    if (pClassName == nullptr) return;
    ClassMap& map = GetClassMap();
    auto it = map.find(pClassName);
    if (it == map.end()) return;
    // Erasing the node does not free the ClassInfo, so it is deleted first, while the iterator
    // still leads to it.
    delete it->second;
    map.erase(it);
}

bool CClassFactory::IsRegistered(const char* pClassName) {
    ZU_ASSERT(pClassName);
    return pClassName != nullptr && Find(pClassName) != nullptr;
}

uint32_t CClassFactory::GetClassSize(const char* pClassName) {
    ZU_CHECK(pClassName, 0);
    const ClassInfo* pInfo = Find(pClassName);
    // A class registered with size 0 gives the same answer as an unknown one; IsRegistered tells
    // them apart.
    return pInfo != nullptr ? pInfo->m_size : 0;
}

bool CClassFactory::GetClassInfo(const char* pClassName, ClassInfo* pInfo) {
    // A null name is simply not found here, without the check the other lookups make.
    const ClassInfo* pFound = pClassName != nullptr ? Find(pClassName) : nullptr;
    if (pFound == nullptr || pInfo == nullptr) return false;
    *pInfo = *pFound;
    return true;
}

CAttributeHandler* CClassFactory::Create(const char* pClassName, const AttributePacket* pPacket) {
    ZU_CHECK(pClassName, nullptr);
    const ClassInfo* pInfo = Find(pClassName);
    // Only a missing name is warned about; a null create function fails silently on the line
    // below.
    if (pInfo == nullptr)
        ReportPrintf(CLASSFACTORY_REPORT_WARNING, "%s is not registered on this target and so cannot be created.\n",
                     pClassName);
    if (pInfo == nullptr || pInfo->m_pCreateFn == nullptr) return nullptr;
    CAttributeHandler* pObject = pInfo->m_pCreateFn(pPacket);
    if (pObject == nullptr) return nullptr;
    // Runs after construction has finished, so the packet reaches a complete object. The return
    // value is the object from the create function.
    pObject->HandleAttributes(pPacket);
    return pObject;
}

void CClassFactory::Shutdown() {
    ClassMap& map = GetClassMap();
    for (auto& entry : map) delete entry.second;
    // Drops the freed pointers, so a later Shutdown, such as one from the next registrar's
    // destructor, finds an empty map and deletes nothing twice.
    map.clear();
}

ClassRegistrar::ClassRegistrar(const char* pClassName, ClassCreateFn pCreateFn, uint32_t size) {
    ZU_ASSERT(pClassName);
    CClassFactory::Register(pClassName, pCreateFn, size);
}

// Empties the whole registry and not just this registrar's class, so registrars need to live as
// long as any class is to be created.
ClassRegistrar::~ClassRegistrar() { CClassFactory::Shutdown(); }
