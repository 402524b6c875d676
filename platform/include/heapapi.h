// Heaps and local memory.
#pragma once

#include <windef.h>
#include <winerror.h>

#define HEAP_NO_SERIALIZE 0x00000001
#define HEAP_GENERATE_EXCEPTIONS 0x00000004
#define HEAP_ZERO_MEMORY 0x00000008
#define HEAP_REALLOC_IN_PLACE_ONLY 0x00000010

HANDLE WINAPI GetProcessHeap();
// dwMaximumSize 0: the heap grows as needed; otherwise its blocks never
// total more than dwMaximumSize bytes.
HANDLE WINAPI HeapCreate(DWORD flOptions, SIZE_T dwInitialSize, SIZE_T dwMaximumSize);
BOOL WINAPI HeapDestroy(HANDLE hHeap);  // frees every block of the heap
LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes);
// The device's traced variant; the line and origin are not kept.
LPVOID WINAPI HeapAllocTrace(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes, DWORD dwLineNum, PCHAR szFilename);
// On failure the block is unchanged and stays valid.
LPVOID WINAPI HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes);
BOOL WINAPI HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem);
SIZE_T WINAPI HeapSize(HANDLE hHeap, DWORD dwFlags, LPCVOID lpMem);  // (SIZE_T)-1 on failure

#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

// Fixed blocks of the process heap (LMEM_MOVEABLE allocations are not
// provided). LocalReAlloc moves a block only when LMEM_MOVEABLE is passed.
HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes);
HLOCAL WINAPI LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags);
HLOCAL WINAPI LocalFree(HLOCAL hMem);  // NULL on success
SIZE_T WINAPI LocalSize(HLOCAL hMem);
