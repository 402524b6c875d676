// The registrar of in-process servers: applies a server's registration
// script to the registry and takes it away again, and registers type
// libraries.
//
// A script names a root ("HKCR", "HKCU", "HKLM", "HKU" or their long names)
// followed by a block of keys:
//
//   HKCR
//   {
//       Sample.Object.1 = s 'Sample Object'
//       {
//           CLSID = s '{...}'
//       }
//       NoRemove CLSID
//       {
//           ForceRemove {...} = s 'Sample Object'
//           {
//               InprocServer32 = s '%MODULE%'
//               {
//                   val ThreadingModel = s 'Both'
//               }
//           }
//       }
//   }
//
// A key is a name, optionally "= <value>" for its default value, optionally
// a block of its subkeys and of its named values ("val <name> = <value>").
// A value is "s '<text>'" (REG_SZ) or "d '<number>'" (REG_DWORD, decimal or
// 0x-hexadecimal). Names and texts may be quoted with ' ('' stands for one
// quote). "%NAME%" in a name or text is replaced by the replacement of that
// name ("%%" is one "%"); an unknown name is an error.
//
// Registration creates every key and value. A "ForceRemove" key is replaced
// whole: what was under it before goes. A "Delete" key is removed.
// Removal deletes the script's values and keys, a "ForceRemove" key with
// everything under it, any other key only when nothing else is left under
// it; a "NoRemove" key stays and only its block is removed.
#pragma once

#include <windef.h>
#include <winerror.h>

typedef struct _REGISTRAR_REPLACEMENT {
    LPCWSTR szKey;   // the name between the percent signs
    LPCWSTR szData;  // what stands for it
} REGISTRAR_REPLACEMENT;

// Registers (fRegister TRUE) or removes the script. S_OK; E_INVALIDARG for
// a null script; DISP_E_EXCEPTION for a script that does not parse (nothing
// is changed then, and a trace line says where); a registry failure as
// HRESULT_FROM_WIN32 (what was done before it stays).
HRESULT WINAPI RegistrarRunScript(LPCWSTR szScript, const REGISTRAR_REPLACEMENT* pReplacements, UINT cReplacements,
                                  BOOL fRegister);

typedef enum tagSYSKIND {
    SYS_WIN16 = 0,
    SYS_WIN32 = 1,
    SYS_MAC = 2,
    SYS_WIN64 = 3,
} SYSKIND;

// What a type library says of itself, as its registration needs it.
typedef struct _TYPELIB_REGISTRATION {
    GUID guid;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    LCID lcid;
    LPCWSTR szName;      // the library's help string
    LPCWSTR szFullPath;  // the module that holds it
    LPCWSTR szHelpDir;   // nullptr: the module's folder
} TYPELIB_REGISTRATION;

// HKCR "TypeLib\{guid}\<major>.<minor>" = name, with the subkeys
// "<lcid>\win32" = path, "FLAGS" = "0" and "HELPDIR".
HRESULT WINAPI RegisterTypeLibrary(const TYPELIB_REGISTRATION* pRegistration);
// Removes that version's key, and the library's key when no version is left.
// TYPE_E_REGISTRYACCESS when the version is not registered.
HRESULT WINAPI UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind);

#ifndef DISP_E_EXCEPTION
#define DISP_E_EXCEPTION ((HRESULT)0x80020009L)
#endif
#ifndef TYPE_E_REGISTRYACCESS
#define TYPE_E_REGISTRYACCESS ((HRESULT)0x8002801CL)
#endif
