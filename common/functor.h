#pragma once

// Functors: an object bound to one of its member functions (or a plain
// function), called later with 0 to 3 arguments. The member-function pointer
// is kept in fixed storage beside the object pointer, and an invoker made for
// the exact object and method types calls it.

#include <cstring>
#include <type_traits>
#include <utility>

#include "common/assert.h"

template <typename R, typename... Args>
class FunctorBase {
public:
    typedef R (*Function)(Args...);

    struct ObjMethodPair {
        union {
            void* pObj;
            Function pFunc;  // a plain function, kept in the object's place
        };
        alignas(void*) unsigned char pMethod[16];
    };

    typedef R (*Invoker)(const ObjMethodPair& pair, Args... args);

    // Unbound.
    FunctorBase() : m_pInvoke(nullptr) { std::memset(&m_objMethodPair, 0, sizeof(m_objMethodPair)); }

    // A plain function and no invoker; a null function leaves the functor unbound.
    FunctorBase(Function pFunction) : m_pInvoke(nullptr) {
        std::memset(&m_objMethodPair, 0, sizeof(m_objMethodPair));
        m_objMethodPair.pFunc = pFunction;
    }

    template <typename O, typename M>
    FunctorBase(O* pObj, M method) : m_pInvoke(&InvokeMethod<O, M>) {
        static_assert(std::is_member_function_pointer_v<M>, "a functor binds a member function");
        // Checked when the functor type is built, so an oversized method can never be stored.
        static_assert(sizeof(method) <= sizeof(m_objMethodPair.pMethod),
                      "sizeof(method) <= sizeof(m_objMethodPair.pMethod)");
        std::memset(&m_objMethodPair, 0, sizeof(m_objMethodPair));
        m_objMethodPair.pObj = const_cast<void*>(static_cast<const void*>(pObj));
        std::memcpy(m_objMethodPair.pMethod, &method, sizeof(method));
    }

    bool IsBound() const {
        return m_pInvoke != nullptr ? m_objMethodPair.pObj != nullptr
                                    : m_objMethodPair.pFunc != nullptr;
    }
    explicit operator bool() const { return IsBound(); }

    // The same call: the same plain function, or the same object and method.
    bool operator==(const FunctorBase& other) const {
        return m_pInvoke == other.m_pInvoke &&
               std::memcmp(&m_objMethodPair, &other.m_objMethodPair, sizeof(m_objMethodPair)) == 0;
    }

    // Calling an unbound functor calls nothing and returns a value-initialised result.
    R operator()(Args... args) const {
        ZU_ASSERT(IsBound());
        if (!IsBound()) return R();
        if (m_pInvoke != nullptr) return m_pInvoke(m_objMethodPair, std::forward<Args>(args)...);
        return m_objMethodPair.pFunc(std::forward<Args>(args)...);
    }

private:
    template <typename O, typename M>
    static R InvokeMethod(const ObjMethodPair& pair, Args... args) {
        M method;
        std::memcpy(&method, pair.pMethod, sizeof(method));
        return (static_cast<O*>(pair.pObj)->*method)(std::forward<Args>(args)...);
    }

protected:
    ObjMethodPair m_objMethodPair;
    Invoker m_pInvoke;
};

template <typename R = void>
class VoidFunctor : public FunctorBase<R> {
public:
    using FunctorBase<R>::FunctorBase;
};

template <typename R, typename A1>
class UnaryFunctor : public FunctorBase<R, A1> {
public:
    using FunctorBase<R, A1>::FunctorBase;
};

template <typename R, typename A1, typename A2>
class BinaryFunctor : public FunctorBase<R, A1, A2> {
public:
    using FunctorBase<R, A1, A2>::FunctorBase;
};

template <typename R, typename A1, typename A2, typename A3>
class TernaryFunctor : public FunctorBase<R, A1, A2, A3> {
public:
    using FunctorBase<R, A1, A2, A3>::FunctorBase;
};
