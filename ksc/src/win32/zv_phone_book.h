// The phone-number picker of a PHONENUMBER text box being edited: a list
// view over the VM window with the numbers of the SIM's phone book and of
// the contacts, each with its name. Window thread only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct PhoneBookEntry {
    std::u16string name;
    std::u16string number;
};

enum : UINT {
    // The picker's answer to the editor: wParam 1 chosen, 2 cancelled.
    PHONE_BOOK_RESULT = 1226,
};

// Collects the numbers and shows the list for the editor window: 1 shown,
// 0 when a picker exists already (or cannot be made).
int PhoneBook_Open(HWND editor);
// 1 when the contacts could be logged on to (the list then holds the SIM's
// entries and the contacts' numbers), else 0 with the list unchanged.
int PhoneBook_CollectNumbers();
// Appends the SIM's entries: 1 when its index range could be read.
int PhoneBook_ReadSimPhoneBook();
int PhoneBook_CreateList(HWND editor);
void PhoneBook_GetChosenNumber(std::u16string* out);
void PhoneBook_DestroyList();
// The list window, null when no picker is shown.
HWND PhoneBook_GetListWindow();
// The entries of the last successful collection.
const std::vector<PhoneBookEntry>& PhoneBook_Entries();
