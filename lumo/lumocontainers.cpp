// Movie-file records, the file list, pooled arrays and the value set.
#include "lumo/lumocontainers.h"

#include "lumo/lumomemstats.h"

LumoFile* LumoFile::Create(const ZuString& name) {
    LUMO_CHECK(gpNonGCPoolManager, nullptr);
    void* memory = gpNonGCPoolManager->Allocate(sizeof(LumoFile));
    if (!memory) return nullptr;
    LumoMemStats::CountAlloc(sizeof(LumoFile));
    return new (memory) LumoFile(name);
}

void LumoFile::Release() {
    LUMO_CHECK(mnRefCount > 0, );
    if (--mnRefCount != 0) return;
    OnDestroy();
    this->~LumoFile();
    LumoMemStats::CountFree(sizeof(LumoFile));
    gpNonGCPoolManager->Deallocate(this, sizeof(LumoFile));
}

void LumoFile::SetState(int32_t state) {
    LUMO_CHECK(state >= Requested && state <= Attached, );
    mnState = state;
}

LumoFilePtr::LumoFilePtr(LumoFile* file) : mpFile(file) {
    if (mpFile) mpFile->AddRef();
}

LumoFilePtr::LumoFilePtr(const LumoFilePtr& other) : mpFile(other.mpFile) {
    if (mpFile) mpFile->AddRef();
}

LumoFilePtr& LumoFilePtr::operator=(const LumoFilePtr& other) {
    if (this == &other || mpFile == other.mpFile) return *this;
    LumoFile* old = mpFile;
    mpFile = other.mpFile;
    if (mpFile) mpFile->AddRef();
    if (old) old->Release();
    return *this;
}

void LumoFilePtr::Release() {
    LumoFile* file = mpFile;
    mpFile = nullptr;
    if (file) file->Release();
}

bool LumoFileList::push_back(const LumoFilePtr& file) {
    LUMO_CHECK(gpNonGCPoolManager, false);
    void* memory = gpNonGCPoolManager->Allocate(sizeof(Node));
    if (!memory) return false;
    LumoMemStats::CountAlloc(sizeof(Node));
    Node* node = new (memory) Node{file, nullptr};
    Node** link = &mpHead;
    while (*link) link = &(*link)->next;
    *link = node;
    return true;
}

void LumoFileList::FreeNode(Node* node) {
    node->~Node();
    LumoMemStats::CountFree(sizeof(Node));
    gpNonGCPoolManager->Deallocate(node, sizeof(Node));
}

void LumoFileList::pop_front() {
    LUMO_CHECK(mpHead != nullptr, );
    Node* node = mpHead;
    mpHead = node->next;
    FreeNode(node);
}

bool LumoFileList::remove(const LumoFile* file) {
    for (Node** link = &mpHead; *link; link = &(*link)->next) {
        if ((*link)->value.Get() != file) continue;
        Node* node = *link;
        *link = node->next;
        FreeNode(node);
        return true;
    }
    return false;
}

void LumoFileList::clear() {
    while (mpHead) pop_front();
}

void LumoIteratorCheck(bool ok, const char* message) { LUMO_ASSERT_MSG(ok, message); }

// The tag in front of each buffer keeps its size, as the file tables need.
void* LumoPoolArrayAllocator::Allocate(uint64_t bytes) {
    LUMO_CHECK(gpNonGCPoolManager, nullptr);
    LUMO_CHECK(bytes <= UINT32_MAX / 2, nullptr);
    void* memory = gpNonGCPoolManager->Allocate(static_cast<uint32_t>(bytes));
    if (memory) LumoMemStats::CountAlloc(static_cast<uint32_t>(bytes));
    return memory;
}

void LumoPoolArrayAllocator::Free(void* p, uint64_t bytes) {
    if (!p || !gpNonGCPoolManager) return;
    LumoMemStats::CountFree(static_cast<uint32_t>(bytes));
    gpNonGCPoolManager->Deallocate(p, static_cast<uint32_t>(bytes));
}

void _LumoSet::Init(uint16_t capacity) {
    LUMO_CHECK(maElements == nullptr, );
    LUMO_CHECK(gpNonGCPoolManager, );
    if (capacity == 0) return;
    const uint32_t bytes = capacity * static_cast<uint32_t>(sizeof(LumoValue*));
    maElements = static_cast<LumoValue**>(gpNonGCPoolManager->Allocate(bytes));
    if (!maElements) return;
    LumoMemStats::CountAlloc(bytes);
    for (uint16_t i = 0; i < capacity; ++i) maElements[i] = nullptr;
    mnMaxElements = capacity;
}

void _LumoSet::Shutdown() {
    if (!maElements) return;
    for (uint16_t i = 0; i < mnMaxElements; ++i) {
        LumoValue* element = maElements[i];
        maElements[i] = nullptr;
        if (element) element->Release();
    }
    const uint32_t bytes = mnMaxElements * static_cast<uint32_t>(sizeof(LumoValue*));
    LumoMemStats::CountFree(bytes);
    gpNonGCPoolManager->Deallocate(maElements, bytes);
    maElements = nullptr;
    mnElements = 0;
    mnMaxElements = 0;
}

_LumoSet::~_LumoSet() { Shutdown(); }

int32_t _LumoSet::SlotOf(const LumoValue* element) const {
    for (uint16_t i = 0; i < mnMaxElements; ++i)
        if (maElements[i] == element) return i;
    return -1;
}

bool _LumoSet::Contains(const LumoValue* element) const { return element && SlotOf(element) >= 0; }

// The scan for a free slot starts behind the newest member and wraps; a
// full set is refused before it, so the scan always ends.
bool _LumoSet::Insert(LumoValue* element) {
    LUMO_CHECK(element != nullptr, false);
    LUMO_CHECK(mnElements < mnMaxElements, false);
    for (uint16_t i = 0; i < mnMaxElements; ++i) LUMO_CHECK(maElements[i] != element, false);
    ++mnElements;
    uint32_t slot = mnElements % mnMaxElements;
    while (maElements[slot]) slot = (slot + 1) % mnMaxElements;
    maElements[slot] = element;
    element->AddRef();
    return true;
}

bool _LumoSet::Remove(LumoValue* element) {
    if (mnElements == 0 || !element) return false;
    const int32_t slot = SlotOf(element);
    if (slot < 0) return false;
    --mnElements;
    maElements[slot] = nullptr;
    element->Release();
    return true;
}
