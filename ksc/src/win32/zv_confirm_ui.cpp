// Least form of the soft-key command table of the permission confirmation
// dialog (see the header).

#include "zv_confirm_ui.h"

void ZvSoftKeyInitCommandTable(int32_t* table)
{
    if (!table)
        return;
    for (int i = 0; i < ZV_SOFTKEY_COMMANDS; ++i)
        table[i] = i < 4 ? ZV_SOFTKEY_LEFT : ZV_SOFTKEY_RIGHT;
}
