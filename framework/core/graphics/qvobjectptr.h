#pragma once

// A plain holder of one engine object pointer (a light, a camera, ...): the
// slot that code keeps an object in and empties when it destroys it. It
// owns nothing; destroying the object is the caller's (see
// QVS::LightHelper::DestroyLightPtr for lights).

template <typename T>
class CQvObjectPtr {
public:
    CQvObjectPtr() = default;
    explicit CQvObjectPtr(T* pObject) : m_pObject(pObject) {}

    T* Get() const { return m_pObject; }
    // Stores the object (null empties the slot); answers the holder.
    CQvObjectPtr& Set(T* pObject) {
        m_pObject = pObject;
        return *this;
    }
    bool IsNull() const { return m_pObject == nullptr; }

private:
    T* m_pObject = nullptr;
};
