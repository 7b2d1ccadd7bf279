#pragma once

// The class factory: class names to create functions. A creation packet's
// class name selects the function, which allocates and constructs the
// object from the packet; the factory then lets the object apply the same
// packet through HandleAttributes.
//
// One process-wide registry, built by the first operation that touches it,
// so registrars in static initialisers find it ready. Names match byte by
// byte, case-sensitively; the caller's name pointer is the key and must stay
// valid while registered. The first registration of a name wins.
//
// Main thread only. Exceptions from a constructor or HandleAttributes pass
// through Create to its caller.

#include <cstdint>

#include "framework/core/attributehandler/attributepacket.h"

class CAttributeHandler;

typedef CAttributeHandler* (*ClassCreateFn)(const AttributePacket* pPacket);

// A class as a table of classes lists it: its name, create function and
// object size, the arguments of CClassFactory::Register.
struct ClassEntry {
    const char* name;
    ClassCreateFn create;
    uint32_t size;
};

struct ClassInfo {
    ClassCreateFn m_pCreateFn;
    uint32_t m_size;
};

enum : uint32_t {
    // The unregistered-class warning: subsystem 0.
    CLASSFACTORY_REPORT_WARNING = 0x20000,
};

class CClassFactory {
public:
    static void Register(const char* pClassName, ClassCreateFn pCreateFn, uint32_t size);
    static void Unregister(const char* pClassName);
    static bool IsRegistered(const char* pClassName);
    // 0 for a name that is not registered.
    static uint32_t GetClassSize(const char* pClassName);
    // The entry of a registered name into *pInfo; false (untouched) else.
    static bool GetClassInfo(const char* pClassName, ClassInfo* pInfo);
    // Null when the name is not registered (warned), its function is null or
    // yields null; else the object, with the packet applied.
    static CAttributeHandler* Create(const char* pClassName, const AttributePacket* pPacket);
    // Frees every entry; the registry stays usable and empty.
    static void Shutdown();
};

// Registers one class; its destruction shuts the factory down, so the first
// registrar destroyed at exit frees every entry.
class ClassRegistrar {
public:
    ClassRegistrar(const char* pClassName, ClassCreateFn pCreateFn, uint32_t size);
    ~ClassRegistrar();
    ClassRegistrar(const ClassRegistrar&) = delete;
    ClassRegistrar& operator=(const ClassRegistrar&) = delete;
};
