// IUnknown written once for the COM classes of the platform and the
// plug-ins: a thread-safe reference count, the last Release deleting the
// object, and QueryInterface answering IUnknown (through the first
// interface) and whatever the class's Find names.
//
//   class Record final : public ComObject<ISdpRecord> {
//       IUnknown* Find(REFIID riid) override
//       {
//           return riid == IID_ISdpRecord ? static_cast<ISdpRecord*>(this) : nullptr;
//       }
//       ...
//   };
#pragma once

#include <objbase.h>
#include <winerror.h>

#include <atomic>

template <class First, class... More>
class ComObject : public First, public More... {
public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return nullOutResult_;
        IUnknown* found = riid == IID_IUnknown ? static_cast<First*>(this) : Find(riid);
        *ppv = found;
        if (!found)
            return E_NOINTERFACE;
        // Counted through the interface handed out: the interfaces of an
        // aggregated object count on the outer object.
        found->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        const ULONG count = ++references_;
        CountChanged(CountChange::Added, count);
        return count;
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG count = --references_;
        CountChanged(CountChange::Released, count);
        if (count == 0)
            LastReleased();
        return count;
    }

protected:
    // Objects start with the one reference their maker holds.
    explicit ComObject(ULONG references = 1) : references_(references) {}
    virtual ~ComObject() = default;

    // This object's interface for `riid` (never IUnknown), nullptr when it has
    // none.
    virtual IUnknown* Find(REFIID riid) = 0;
    enum class CountChange { Added, Released };
    // Told every new count, before the object goes at 0.
    virtual void CountChanged(CountChange, ULONG) {}
    // The last reference is gone.
    virtual void LastReleased() { delete this; }

    // Some classes have always answered a null out pointer with their own
    // result (E_INVALIDARG) instead of E_POINTER; their callers may test it.
    void AnswerNullOutPointerWith(HRESULT result) { nullOutResult_ = result; }

    ULONG References() const { return references_; }

private:
    std::atomic<ULONG> references_;
    HRESULT nullOutResult_ = E_POINTER;
};

// The common case: one interface besides IUnknown.
template <class Interface, const IID& Iid>
class ComObjectOf : public ComObject<Interface> {
protected:
    using ComObject<Interface>::ComObject;
    IUnknown* Find(REFIID riid) override { return riid == Iid ? static_cast<Interface*>(this) : nullptr; }
};
