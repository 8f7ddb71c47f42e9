// Owning pointers: intrusive_ptr (a reference on an object that counts its own references) and
// scoped_ptr (sole ownership, destroyed through the object's virtual deleting destructor).
//
// intrusive_ptr adds and releases references through intrusive_ptr_add_ref (p) and
// intrusive_ptr_release (p), found by argument-dependent lookup; the defaults here call the
// object's addRef / release (engine objects) or AddRef / Release (the maker's objects).
//
// Entry points: intrusive_ptr (ADL intrusive_ptr_add_ref / intrusive_ptr_release, defaulting to
// addRef/release or AddRef/Release), scoped_ptr.
#pragma once

#include <cstddef>
#include <utility>

namespace qvstl
{

template <class T> void intrusive_ptr_add_ref(T* p)
{
    if constexpr (requires { p->addRef(); })
        p->addRef();
    else
        p->AddRef();
}

template <class T> void intrusive_ptr_release(T* p)
{
    if constexpr (requires { p->release(); })
        p->release();
    else
        p->Release();
}

template <class T> class intrusive_ptr
{
public:
    using element_type = T;

    intrusive_ptr() = default;
    intrusive_ptr(std::nullptr_t) {}
    // Adds a reference unless addRef is false (adopting a reference the caller holds).
    intrusive_ptr(T* p, bool addRef = true) : m_object(p)
    {
        if (p && addRef)
            intrusive_ptr_add_ref(p);
    }
    intrusive_ptr(const intrusive_ptr& other) : intrusive_ptr(other.m_object) {}
    template <class U> intrusive_ptr(const intrusive_ptr<U>& other) : intrusive_ptr(other.get()) {}
    intrusive_ptr(intrusive_ptr&& other) : m_object(other.m_object) { other.m_object = nullptr; }
    ~intrusive_ptr()
    {
        if (m_object)
            intrusive_ptr_release(m_object);
    }

    intrusive_ptr& operator=(const intrusive_ptr& other)
    {
        intrusive_ptr(other).swap(*this);
        return *this;
    }
    intrusive_ptr& operator=(intrusive_ptr&& other)
    {
        intrusive_ptr(std::move(other)).swap(*this);
        return *this;
    }
    intrusive_ptr& operator=(T* p)
    {
        intrusive_ptr(p).swap(*this);
        return *this;
    }

    void reset() { intrusive_ptr().swap(*this); }
    void reset(T* p) { intrusive_ptr(p).swap(*this); }
    // Gives up the reference without releasing it.
    T* detach()
    {
        T* p = m_object;
        m_object = nullptr;
        return p;
    }
    void swap(intrusive_ptr& other) { std::swap(m_object, other.m_object); }

    T* get() const { return m_object; }
    T& operator*() const { return *m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    template <class U> bool operator==(const intrusive_ptr<U>& other) const
    {
        return m_object == other.get();
    }
    bool operator==(std::nullptr_t) const { return m_object == nullptr; }

private:
    T* m_object = nullptr;
};

template <class T> class scoped_ptr
{
public:
    explicit scoped_ptr(T* p = nullptr) : m_object(p) {}
    scoped_ptr(const scoped_ptr&) = delete;
    scoped_ptr& operator=(const scoped_ptr&) = delete;
    ~scoped_ptr() { delete m_object; }

    // Destroys the held object, if any, then holds p.
    void reset(T* p = nullptr)
    {
        if (p != m_object)
        {
            delete m_object;
            m_object = p;
        }
    }
    T* release()
    {
        T* p = m_object;
        m_object = nullptr;
        return p;
    }
    T* get() const { return m_object; }
    T& operator*() const { return *m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object;
};

} // namespace qvstl
