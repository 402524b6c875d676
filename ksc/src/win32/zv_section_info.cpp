// Description of the VM data sections "vmdata" and "vmbss" for the
// wrapper's reset before every run.

#include "zv_system.h"

#include "kjava_gfx.h"

#include <mutex>

namespace {

ZVT_Section_Info* g_sectionInfo;
std::once_flag g_sectionInfoOnce;

void TakeSectionInfo()
{
    int status = 0;
    g_sectionInfo = kjava_gfx_getSectionInfo(&status);
}

// Taken while the program starts, before any VM code can have written into
// "vmdata", so the copy holds the values the program was loaded with.
[[maybe_unused]] const bool g_takenAtStart = (ZvSectionGetInfoR2(nullptr), true);

}  // namespace

ZVT_Section_Info* ZvSectionGetInfoR2(int* count)
{
    std::call_once(g_sectionInfoOnce, TakeSectionInfo);
    if (count)
        *count = 1;
    return g_sectionInfo;
}
