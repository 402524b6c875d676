// The SMS rule client of the messaging store: the inbox copy of a
// port-addressed message that the push daemon handed to a MIDlet is deleted,
// so that the user never sees messages meant for Java applications; every
// other SMS passes on. The daemon recognises the copy by its service-centre
// time stamp, its sender and a digest of its text, and each message it
// handed on answers for one inbox SMS only.
#pragma once

#include <cemapi.h>
#include <com_object.h>

#include <atomic>

// {D4A11236-895F-4115-8E43-08A424851F7F}
inline constexpr CLSID CLSID_MoltraSmsMsgFilter = {
    0xD4A11236, 0x895F, 0x4115, {0x8E, 0x43, 0x08, 0xA4, 0x24, 0x85, 0x1F, 0x7F}};

// The module's lock count, changed only by CFactory::LockServer.
extern std::atomic<long> g_moltraSmsFilterLocks;

// Both classes answer a null out pointer of QueryInterface with E_INVALIDARG
// and trace every change of their reference count.
class CFactory final : public ComObjectOf<IClassFactory, IID_IClassFactory> {
public:
    CFactory() { AnswerNullOutPointerWith(E_INVALIDARG); }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    void CountChanged(CountChange change, ULONG count) override;
};

class MoltraSmsMsgFilter final : public ComObjectOf<IMailRuleClient, IID_IMailRuleClient> {
public:
    MoltraSmsMsgFilter() { AnswerNullOutPointerWith(E_INVALIDARG); }
    // Asks for write access: the filter deletes messages.
    HRESULT STDMETHODCALLTYPE Initialize(IMsgStore* store, MRCACCESS* access) override;
    // Always S_OK; handled is MRC_HANDLED_DONTCONTINUE with event type
    // fnevObjectDeleted for a message it deleted, MRC_NOT_HANDLED otherwise.
    HRESULT STDMETHODCALLTYPE ProcessMessage(IMsgStore* store, ULONG cbMsg, LPENTRYID lpMsg, ULONG cbDestFolder,
                                             LPENTRYID lpDestFolder, ULONG* eventType,
                                             MRCHANDLED* handled) override;

private:
    HRESULT Process(IMsgStore* store, ULONG cbMsg, LPENTRYID lpMsg, ULONG cbDestFolder, LPENTRYID lpDestFolder,
                    ULONG* eventType, MRCHANDLED* handled);
    void DeleteMessage(IMsgStore* store, IMessage* message, ULONG cbMsg, LPENTRYID lpMsg, ULONG cbDestFolder,
                       LPENTRYID lpDestFolder, ULONG* eventType, MRCHANDLED* handled);
    void CountChanged(CountChange change, ULONG count) override;
};
