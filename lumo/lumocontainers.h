#pragma once

// The player's small containers: the counted movie-file record and its
// pointer, the file list, a vector with a local buffer and range-checked
// iterators, and a fixed-capacity set of value pointers. None grows beyond
// what is stated; misuse is reported and changes nothing. Single-threaded.

#include <cstdint>
#include <new>
#include <vector>

#include "lumo/lumovalue.h"
#include "lumo/string/zustring.h"

class LumoMovie;

// A movie file of the loader, counted; destroyed when its count reaches 0
// (the loader's destroy step: unlinked, its movie given back). States:
// 1 requested, 2 waiting for data, 3 data arrived, 4 loaded, 5 attached.
class LumoFile {
public:
    enum State : int32_t { Requested = 1, WaitingForData = 2, DataArrived = 3, Loaded = 4, Attached = 5 };

    static LumoFile* Create(const ZuString& name);
    void AddRef() { ++mnRefCount; }
    void Release();
    int32_t GetRefCount() const { return mnRefCount; }
    const ZuString& GetName() const { return mName; }
    // A state outside 1..5 is refused with a report.
    void SetState(int32_t state);
    int32_t GetState() const { return mnState; }

    // The delivered image (null until its data arrived), its movie once
    // fixed up, and the host's handle.
    const uint8_t* GetImage() const { return mpImage; }
    LumoMovie* GetMovie() const { return mpMovie; }
    uintptr_t GetFileHandle() const { return mhFile; }
    bool HasFileHandle() const { return mbHasFileHandle; }

    uint32_t mnSize = 0;  // printed by the zombie reports; the host may fill it
    const uint8_t* mpImage = nullptr;
    uint32_t mnImageSize = 0;
    LumoMovie* mpMovie = nullptr;
    uintptr_t mhFile = 0;
    bool mbHasFileHandle = false;
    bool mbHeld = false;           // the loader's own reference, until unloaded
    bool mbRefused = false;        // its data failed the checks and went back
    bool mbCycleReported = false;
    bool mbUnloading = false;
    LumoFile* mpNext = nullptr;  // the loader's list, newest first

private:
    explicit LumoFile(const ZuString& name) : mName(name) {}
    ~LumoFile() = default;
    // The loader's part of the destruction (in the loader's source).
    void OnDestroy();

    int32_t mnRefCount = 0;
    ZuString mName;
    int32_t mnState = Requested;
};

class LumoFilePtr {
public:
    LumoFilePtr() = default;
    LumoFilePtr(LumoFile* file);
    LumoFilePtr(const LumoFilePtr& other);
    LumoFilePtr& operator=(const LumoFilePtr& other);
    ~LumoFilePtr() { Release(); }

    LumoFile* Get() const { return mpFile; }
    LumoFile* operator->() const { return mpFile; }
    explicit operator bool() const { return mpFile != nullptr; }
    // Forgets the file without releasing; only for a pointer that holds nothing.
    void Reset() { mpFile = nullptr; }
    void Release();

private:
    LumoFile* mpFile = nullptr;
};

// A singly linked list of file pointers in counted general memory.
class LumoFileList {
public:
    struct Node {
        LumoFilePtr value;
        Node* next;
    };
    class iterator {
    public:
        explicit iterator(Node* node) : mpNode(node) {}
        iterator& operator++() { mpNode = mpNode->next; return *this; }
        LumoFilePtr& operator*() const { return mpNode->value; }
        bool operator!=(const iterator& other) const { return mpNode != other.mpNode; }
        Node* node() const { return mpNode; }

    private:
        Node* mpNode;
    };

    LumoFileList() = default;
    ~LumoFileList() { clear(); }
    LumoFileList(const LumoFileList&) = delete;
    LumoFileList& operator=(const LumoFileList&) = delete;

    iterator begin() const { return iterator(mpHead); }
    iterator end() const { return iterator(nullptr); }
    bool empty() const { return mpHead == nullptr; }
    // False when no memory was given.
    bool push_back(const LumoFilePtr& file);
    void pop_front();
    // Unlinks and frees the first node that holds the file.
    bool remove(const LumoFile* file);
    void clear();

private:
    static void FreeNode(Node* node);
    Node* mpHead = nullptr;
};

// Reports a misused iterator; kept out of line so the template stays small.
void LumoIteratorCheck(bool ok, const char* message);

// A vector with a local buffer of two elements. It always keeps one
// constructed element behind the last (slot `size`), so the local buffer
// holds at most one. Heap arrays come from Allocator (see below).
template <typename T, typename Allocator>
class LumoFixedVector {
public:
    class iterator {
    public:
        iterator(T* current, T* begin, T* end) : mpCurrent(current), mpBegin(begin), mpEnd(end) {}
        T& operator*() const {
            const bool ok = mpCurrent >= mpBegin && mpCurrent < mpEnd;
            LumoIteratorCheck(ok, "Trying to dereference an invalid iterator");
            // A bad iterator reads the terminator slot rather than outside.
            return ok ? *mpCurrent : *mpEnd;
        }
        T* operator->() const { return &**this; }
        iterator& operator++() { ++mpCurrent; return *this; }
        iterator& operator--() { --mpCurrent; return *this; }
        bool operator==(const iterator& other) const { SameRange(other); return mpCurrent == other.mpCurrent; }
        bool operator!=(const iterator& other) const { return !(*this == other); }
        ptrdiff_t operator-(const iterator& other) const {
            return SameRange(other) ? mpCurrent - other.mpCurrent : 0;
        }
        iterator operator+(ptrdiff_t n) const { return iterator(mpCurrent + n, mpBegin, mpEnd); }

    private:
        bool SameRange(const iterator& other) const {
            const bool ok = mpBegin == other.mpBegin && mpEnd == other.mpEnd;
            LumoIteratorCheck(ok, "Iterators are not in same range");
            return ok;
        }
        T* mpCurrent;
        T* mpBegin;
        T* mpEnd;
        friend class LumoFixedVector;
    };

    LumoFixedVector() {
        new (&Local()[0]) T();
        new (&Local()[1]) T();
    }
    ~LumoFixedVector() {
        if (mpData != Local()) FreeArray(mpData, mnCapacity + 1);
        Local()[1].~T();
        Local()[0].~T();
    }
    LumoFixedVector(const LumoFixedVector&) = delete;
    LumoFixedVector& operator=(const LumoFixedVector&) = delete;

    uint32_t size() const { return mnSize; }
    uint32_t capacity() const { return mnCapacity; }
    bool IsLocal() const { return mpData == Local(); }
    T& operator[](uint32_t i) { return *(begin() + i); }
    iterator begin() { return iterator(mpData, mpData, mpData + mnSize); }
    iterator end() { return iterator(mpData + mnSize, mpData, mpData + mnSize); }

    void push_back(const T& value) { insert(end(), &value, &value + 1); }

    void reserve(uint32_t n) {
        if (n <= mnCapacity) return;
        if (n <= 1) {
            mnCapacity = n;
            return;
        }
        T* array = AllocateArray(n + 1);
        if (!array) return;
        const uint32_t kept = mnSize < n ? mnSize : n;
        for (uint32_t i = 0; i < kept; ++i) array[i] = mpData[i];
        if (mpData != Local())
            FreeArray(mpData, mnCapacity + 1);
        else  // the local copies let go of what they hold
            Local()[0] = Local()[1] = T();
        mnCapacity = n;
        mpData = array;
        mpData[mnSize] = T();
    }

    void insert(iterator position, const T* first, const T* last) {
        LumoIteratorCheck(last - first >= 0, "Can't pass negative ranges, c&b.");
        if (last - first <= 0) return;
        const uint64_t k = static_cast<uint64_t>(last - first);
        const uint64_t at = static_cast<uint64_t>(position.mpCurrent - mpData);
        if (at > mnSize) {
            LumoIteratorCheck(false, "Trying to dereference an invalid iterator");
            return;
        }
        const uint64_t m = mnSize + k;
        if (m >= UINT32_MAX / 2) return;
        // A range out of this vector's own storage is copied aside first:
        // growing frees or resets that storage.
        if (Overlaps(first)) {
            LumoFixedVector aside;
            aside.insert(aside.end(), first, last);
            if (aside.size() != k) return;
            insert(iterator(mpData + at, mpData, mpData + mnSize), aside.mpData, aside.mpData + k);
            return;
        }
        if (m > mnCapacity) {
            const uint32_t doubled = static_cast<uint32_t>(mnCapacity * 2.0);
            reserve(m > doubled ? static_cast<uint32_t>(m) : doubled);
            if (m > mnCapacity) return;  // no memory was given
        }
        for (uint64_t i = mnSize; i-- > at;) mpData[i + k] = mpData[i];
        for (uint64_t i = 0; i < k; ++i) mpData[at + i] = first[i];
        mnSize = static_cast<uint32_t>(m);
        mpData[mnSize] = T();
    }

private:
    static T* AllocateArray(uint32_t count) {
        void* memory = Allocator::Allocate(uint64_t{count} * sizeof(T));
        if (!memory) return nullptr;
        T* array = static_cast<T*>(memory);
        for (uint32_t i = 0; i < count; ++i) new (&array[i]) T();
        return array;
    }
    static void FreeArray(T* array, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) array[i].~T();
        Allocator::Free(array, uint64_t{count} * sizeof(T));
    }
    T* Local() { return reinterpret_cast<T*>(mLocal); }
    bool Overlaps(const T* p) const {
        const uintptr_t at = reinterpret_cast<uintptr_t>(p);
        const auto inside = [at](const T* start, uint32_t count) {
            const uintptr_t base = reinterpret_cast<uintptr_t>(start);
            return at >= base && at < base + count * sizeof(T);
        };
        return inside(mpData, mnCapacity + 1) || inside(Local(), 2);
    }
    const T* Local() const { return reinterpret_cast<const T*>(mLocal); }

    uint32_t mnSize = 0;
    uint32_t mnCapacity = 0;
    T* mpData = Local();
    alignas(T) unsigned char mLocal[2 * sizeof(T)];
};

// Heap arrays of the file tables: counted general memory.
struct LumoPoolArrayAllocator {
    static void* Allocate(uint64_t bytes);
    static void Free(void* p, uint64_t bytes);
};
// Heap arrays of the name tables: the program's global heap.
struct LumoGlobalArrayAllocator {
    static void* Allocate(uint64_t bytes) { return ::operator new(bytes, std::nothrow); }
    static void Free(void* p, uint64_t) { ::operator delete(p); }
};

// A standard-library allocator over the general allocator (counted in the
// memory statistics), for the player's tables whose sizes a movie sets.
template <typename T>
struct LumoStdAllocator {
    using value_type = T;
    LumoStdAllocator() = default;
    template <typename U>
    LumoStdAllocator(const LumoStdAllocator<U>&) {}
    T* allocate(size_t n) {
        void* p = n <= UINT32_MAX / sizeof(T) ? LumoAllocSized(static_cast<uint32_t>(n * sizeof(T))) : nullptr;
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { LumoFreeSized(p); }
    template <typename U>
    bool operator==(const LumoStdAllocator<U>&) const { return true; }
    template <typename U>
    bool operator!=(const LumoStdAllocator<U>&) const { return false; }
};
template <typename T>
using LumoVector = std::vector<T, LumoStdAllocator<T>>;

struct LumoNamePair {
    ZuString name;
    uint32_t nValue = 0;
};

using LumoFilePtrVector = LumoFixedVector<LumoFilePtr, LumoPoolArrayAllocator>;
using LumoNamePairVector = LumoFixedVector<LumoNamePair, LumoGlobalArrayAllocator>;

// A fixed-capacity set of value pointers; owns one reference per member.
class _LumoSet {
public:
    _LumoSet() = default;
    ~_LumoSet();
    _LumoSet(const _LumoSet&) = delete;
    _LumoSet& operator=(const _LumoSet&) = delete;

    // Slots from counted general memory; the capacity fits 16 bits.
    void Init(uint16_t capacity);
    // False (reported) when full, already a member, or null.
    bool Insert(LumoValue* element);
    bool Remove(LumoValue* element);
    bool Contains(const LumoValue* element) const;
    uint16_t GetNumElements() const { return mnElements; }
    uint16_t GetMaxElements() const { return mnMaxElements; }
    // The slot that holds the element, or -1.
    int32_t SlotOf(const LumoValue* element) const;
    // The member in a slot (below GetMaxElements); null when the slot is free.
    LumoValue* GetSlot(uint16_t slot) const { return slot < mnMaxElements ? maElements[slot] : nullptr; }
    // Releases every member and frees the slots.
    void Shutdown();

private:
    uint16_t mnElements = 0;
    uint16_t mnMaxElements = 0;
    LumoValue** maElements = nullptr;
};
