// The Pocket Outlook application class over the simulated contacts store
// (sim/pim): logon, the default contacts folder, its item collection and
// the contacts' name and six telephone numbers as BSTRs.
#include <pimstore.h>

#include "com/com_internal.h"
#include "core/trace.h"
#include "pim/pim_store.h"

#include <atomic>
#include <vector>

namespace platform::com {

namespace {

std::atomic<int> g_pimAlive{0};

template <class Interface>
class PimObject : public Interface {
public:
    explicit PimObject(const IID& iid) : iid_(iid) { ++g_pimAlive; }
    virtual ~PimObject() { --g_pimAlive; }
    PimObject(const PimObject&) = delete;
    PimObject& operator=(const PimObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == iid_) {
            *ppv = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

private:
    const IID& iid_;
    std::atomic<ULONG> references_{1};
};

HRESULT Text(const std::u16string& text, BSTR* out)
{
    if (!out)
        return E_POINTER;
    *out = SysAllocString(text.c_str());
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The contact's numbers are kept in slot order 13, 15, 16, 18, 22, 30.
class Contact final : public PimObject<IContact> {
public:
    explicit Contact(sim::pim::Contact c) : PimObject(IID_IContact), c_(std::move(c)) {}

#define PIM_UNUSED(n)                            \
    HRESULT STDMETHODCALLTYPE Slot##n() override \
    {                                            \
        return E_NOTIMPL;                        \
    }
    PIM_UNUSED(3)
    PIM_UNUSED(4)
    PIM_UNUSED(5)
    PIM_UNUSED(6)
    PIM_UNUSED(7)
    PIM_UNUSED(8)
    PIM_UNUSED(9)
    PIM_UNUSED(10)
    PIM_UNUSED(11)
    PIM_UNUSED(12)
    PIM_UNUSED(14)
    PIM_UNUSED(17)
    PIM_UNUSED(19)
    PIM_UNUSED(20)
    PIM_UNUSED(21)
    PIM_UNUSED(23)
    PIM_UNUSED(24)
    PIM_UNUSED(25)
    PIM_UNUSED(26)
    PIM_UNUSED(27)
    PIM_UNUSED(28)
    PIM_UNUSED(29)
    PIM_UNUSED(31)
    PIM_UNUSED(32)
    PIM_UNUSED(33)
    PIM_UNUSED(34)
    PIM_UNUSED(35)
    PIM_UNUSED(36)
    PIM_UNUSED(37)
    PIM_UNUSED(38)
    PIM_UNUSED(39)
    PIM_UNUSED(40)
    PIM_UNUSED(41)
    PIM_UNUSED(42)
    PIM_UNUSED(43)
    PIM_UNUSED(44)
    PIM_UNUSED(45)
    PIM_UNUSED(46)
    PIM_UNUSED(47)
    PIM_UNUSED(48)
    PIM_UNUSED(49)
    PIM_UNUSED(50)
    PIM_UNUSED(51)
#undef PIM_UNUSED

    HRESULT STDMETHODCALLTYPE get_HomePhone(BSTR* n) override
    {
        return Text(c_.numbers[0], n);
    }
    HRESULT STDMETHODCALLTYPE get_Home2Phone(BSTR* n) override
    {
        return Text(c_.numbers[1], n);
    }
    HRESULT STDMETHODCALLTYPE get_WorkPhone(BSTR* n) override
    {
        return Text(c_.numbers[2], n);
    }
    HRESULT STDMETHODCALLTYPE get_MobilePhone(BSTR* n) override
    {
        return Text(c_.numbers[3], n);
    }
    HRESULT STDMETHODCALLTYPE get_Work2Phone(BSTR* n) override
    {
        return Text(c_.numbers[4], n);
    }
    HRESULT STDMETHODCALLTYPE get_CarPhone(BSTR* n) override
    {
        return Text(c_.numbers[5], n);
    }
    HRESULT STDMETHODCALLTYPE get_FileAs(BSTR* name) override
    {
        return Text(c_.name, name);
    }

private:
    sim::pim::Contact c_;
};

// A snapshot of the store taken when the folder's items are asked for.
class Items final : public PimObject<IPOutlookItemCollection> {
public:
    Items() : PimObject(IID_IUnknown), contacts_(sim::pim::Contacts()) {}

    HRESULT STDMETHODCALLTYPE get_Count(int* count) override
    {
        if (!count)
            return E_POINTER;
        *count = static_cast<int>(contacts_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Item(int index, IUnknown** item) override
    {
        if (!item)
            return E_POINTER;
        *item = nullptr;
        if (index < 1 || index > static_cast<int>(contacts_.size()))
            return E_INVALIDARG;
        *item = new Contact(contacts_[static_cast<size_t>(index - 1)]);
        return S_OK;
    }

private:
    std::vector<sim::pim::Contact> contacts_;
};

class Folder final : public PimObject<IFolder> {
public:
    Folder() : PimObject(IID_IUnknown) {}
    HRESULT STDMETHODCALLTYPE get_Items(IPOutlookItemCollection** items) override
    {
        if (!items)
            return E_POINTER;
        *items = new Items();
        return S_OK;
    }
};

class Application final : public PimObject<IPOutlookApp> {
public:
    Application() : PimObject(IID_IPOutlookApp) {}

    HRESULT STDMETHODCALLTYPE Logon(long) override
    {
        if (sim::pim::LogonRefused())
            return E_ACCESSDENIED;
        loggedOn_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Logoff() override
    {
        if (!loggedOn_)
            return E_FAIL;
        loggedOn_ = false;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDefaultFolder(int folderType, IFolder** folder) override
    {
        if (!folder)
            return E_POINTER;
        *folder = nullptr;
        if (!loggedOn_)
            return E_FAIL;
        if (folderType != olFolderContacts) {
            core::TraceUnsupported("IPOutlookApp::GetDefaultFolder", "folders other than the contacts");
            return E_INVALIDARG;
        }
        *folder = new Folder();
        return S_OK;
    }

private:
    bool loggedOn_ = false;
};

}  // namespace

HRESULT CreatePocketOutlookApplication(REFIID riid, void** ppv)
{
    auto* app = new Application();
    HRESULT hr = app->QueryInterface(riid, ppv);
    app->Release();
    return hr;
}

int PocketOutlookObjectsAlive()
{
    return g_pimAlive.load();
}

}  // namespace platform::com
