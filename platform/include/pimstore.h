// Pocket Outlook, as far as the phone-number picker uses it: the
// application object (CLSID_Application), logon, the default contacts
// folder, its item collection and the contacts' name and telephone
// numbers. Every text property is a BSTR the caller frees.
//
// The contact interface keeps the binary slot order of the device's:
// counting from QueryInterface as 0, the telephone numbers are the getters
// in slots 13, 15, 16, 18, 22 and 30 and the filed-as name the getter in
// slot 52. The other slots are declared as Slot<n> and answer E_NOTIMPL.
#pragma once

#include <objbase.h>
#include <oleauto.h>

enum OlDefaultFolders { olFolderContacts = 10 };

// {7E7C1E4A-84D3-4D64-8E57-5F3C6B1A2003}
inline constexpr CLSID CLSID_Application = {
    0x7E7C1E4A, 0x84D3, 0x4D64, {0x8E, 0x57, 0x5F, 0x3C, 0x6B, 0x1A, 0x20, 0x03}};
// {7E7C1E4A-84D3-4D64-8E57-5F3C6B1A2002}
inline constexpr IID IID_IPOutlookApp = {
    0x7E7C1E4A, 0x84D3, 0x4D64, {0x8E, 0x57, 0x5F, 0x3C, 0x6B, 0x1A, 0x20, 0x02}};
// {7E7C1E4A-84D3-4D64-8E57-5F3C6B1A2001}
inline constexpr IID IID_IContact = {0x7E7C1E4A, 0x84D3, 0x4D64, {0x8E, 0x57, 0x5F, 0x3C, 0x6B, 0x1A, 0x20, 0x01}};

struct IContact;

struct IPOutlookItemCollection : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Count(int* count) = 0;
    // Items are numbered from 1.
    virtual HRESULT STDMETHODCALLTYPE Item(int index, IUnknown** item) = 0;
};

struct IFolder : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Items(IPOutlookItemCollection** items) = 0;
};

struct IPOutlookApp : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Logon(long ownerWindow) = 0;
    virtual HRESULT STDMETHODCALLTYPE Logoff() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDefaultFolder(int folderType, IFolder** folder) = 0;
};

#define PIM_SLOT(n) virtual HRESULT STDMETHODCALLTYPE Slot##n() = 0
struct IContact : public IUnknown {
    PIM_SLOT(3);
    PIM_SLOT(4);
    PIM_SLOT(5);
    PIM_SLOT(6);
    PIM_SLOT(7);
    PIM_SLOT(8);
    PIM_SLOT(9);
    PIM_SLOT(10);
    PIM_SLOT(11);
    PIM_SLOT(12);
    virtual HRESULT STDMETHODCALLTYPE get_HomePhone(BSTR* number) = 0;  // 13
    PIM_SLOT(14);
    virtual HRESULT STDMETHODCALLTYPE get_Home2Phone(BSTR* number) = 0;  // 15
    virtual HRESULT STDMETHODCALLTYPE get_WorkPhone(BSTR* number) = 0;   // 16
    PIM_SLOT(17);
    virtual HRESULT STDMETHODCALLTYPE get_MobilePhone(BSTR* number) = 0;  // 18
    PIM_SLOT(19);
    PIM_SLOT(20);
    PIM_SLOT(21);
    virtual HRESULT STDMETHODCALLTYPE get_Work2Phone(BSTR* number) = 0;  // 22
    PIM_SLOT(23);
    PIM_SLOT(24);
    PIM_SLOT(25);
    PIM_SLOT(26);
    PIM_SLOT(27);
    PIM_SLOT(28);
    PIM_SLOT(29);
    virtual HRESULT STDMETHODCALLTYPE get_CarPhone(BSTR* number) = 0;  // 30
    PIM_SLOT(31);
    PIM_SLOT(32);
    PIM_SLOT(33);
    PIM_SLOT(34);
    PIM_SLOT(35);
    PIM_SLOT(36);
    PIM_SLOT(37);
    PIM_SLOT(38);
    PIM_SLOT(39);
    PIM_SLOT(40);
    PIM_SLOT(41);
    PIM_SLOT(42);
    PIM_SLOT(43);
    PIM_SLOT(44);
    PIM_SLOT(45);
    PIM_SLOT(46);
    PIM_SLOT(47);
    PIM_SLOT(48);
    PIM_SLOT(49);
    PIM_SLOT(50);
    PIM_SLOT(51);
    virtual HRESULT STDMETHODCALLTYPE get_FileAs(BSTR* name) = 0;  // 52
};
#undef PIM_SLOT
