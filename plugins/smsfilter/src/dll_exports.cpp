// The server's exports: the class factory of the filter, whether the module
// may be unloaded, and its registration as the messaging store's SMS rule
// client.
#include "moltra_sms_msg_filter.h"

#include "utils/reg_util.h"

#include <objbase.h>
#include <winreg.h>

#include <new>
#include <string>

// C linkage keeps the exported names unmangled, so that they can be looked up by plain name.
#define MOLTRA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char16_t kRulesKey[] = u"\\Software\\Microsoft\\Inbox\\Svc\\SMS\\Rules";

std::u16string ClassIdText()
{
    OLECHAR text[40] = {};
    // The braced form takes 38 characters, 39 with its terminator, so it fits the 40 of the
    // buffer.
    StringFromGUID2(CLSID_MoltraSmsMsgFilter, text, 40);
    return text;
}

}  // namespace

MOLTRA_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (clsid != CLSID_MoltraSmsMsgFilter)
        return CLASS_E_CLASSNOTAVAILABLE;
    // A failed allocation gives null here and becomes an HRESULT, so no std::bad_alloc leaves the
    // export.
    auto* factory = new (std::nothrow) CFactory;
    if (!factory)
        return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    // Gives up the creation reference: after a successful query the caller's reference keeps the
    // factory alive, after a failed one this frees it.
    factory->Release();
    return hr;
}

MOLTRA_EXPORT HRESULT DllCanUnloadNow()
{
    return g_moltraSmsFilterLocks.load() != 0 ? S_FALSE : S_OK;
}

MOLTRA_EXPORT HRESULT DllRegisterServer()
{
    const std::u16string clsid = ClassIdText();
    if (!RegUtil::SetString(HKEY_CLASSES_ROOT, u"\\CLSID\\" + clsid + u"\\InProcServer32", u"",
                            u"MoltraSmsMsgFilter.dll", true))
        return E_FAIL;
    // Written last, so a failed class registration adds no rule entry; if this write fails, the
    // class key stays.
    if (!RegUtil::SetDword(HKEY_LOCAL_MACHINE, kRulesKey, clsid, 1, true))
        return E_FAIL;
    return S_OK;
}

MOLTRA_EXPORT HRESULT DllUnregisterServer()
{
    const std::u16string clsid = ClassIdText();
    if (RegDeleteKeyW(HKEY_CLASSES_ROOT, (u"CLSID\\" + clsid).c_str()) != ERROR_SUCCESS)
        return E_FAIL;
    // Removes only the value named by this class id; the rules key itself stays.
    if (!RegUtil::DeleteValue(HKEY_LOCAL_MACHINE, kRulesKey, clsid))
        return E_FAIL;
    return S_OK;
}
