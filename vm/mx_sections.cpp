/*
 * Puts static variables back to their start values by walking a table of section records: bss
 * ranges are zeroed and data ranges copied again from their initial image. The two entry points
 * choose between all records and those of the VM, and both end in mxSection_reinitializeFrom.
 * Pointers kept in a selected range are simply overwritten, so whatever they own has to be
 * released beforehand.
 */
#include "mx_sections.h"

#include "mx_trace.h"
#include "zv_system.h"

#include <cstring>

namespace {

// The highest type accepted, so 0 to 10 are valid.
constexpr uint32_t kMaxSectionType = 10;

// A mode other than the two known ones selects nothing.
bool Selected(uint32_t type, int mode)
{
    if (mode == MX_SECTION_ALL)
        return true;
    if (mode == MX_SECTION_VM)
        return type == 1 || type == 2;
    return false;
}

}  // namespace

int mxSection_reinitializeFrom(const ZVT_Section_Info* records, int count, int mode)
{
    if (!records) {
        mxTrace_error("ERROR: the return value of ZvSectionGetInfoR2() is NULL.\n");
        return -1;
    }
    if (count < 1) {
        mxTrace_error("ERROR: the arg of ZvSectionGetInfoR2() is illegal.\n");
        return -2;
    }
    for (int i = 0; i < count; ++i) {
        const ZVT_Section_Info& record = records[i];
        // Checked for unselected records too. Records before the bad one have already been reset:
        // with types 1, 11, 2 the first is done and the third is not.
        if (record.type > kMaxSectionType) {
            mxTrace_error("ERROR: ZVT_Section_Info: type is illegal %d\n", static_cast<int>(record.type));
            return -3;
        }
        if (!Selected(record.type, mode))
            continue;
        mxTrace_info("  type: %d\n", static_cast<int>(record.type));
        mxTrace_info("  bssAddress: 0x%08x bssSize: 0x%x\n",
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(record.bssAddress)), record.bssSize);
        mxTrace_info("  dataAddress: 0x%08x dataSize: 0x%x\n",
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(record.dataAddress)), record.dataSize);
        mxTrace_info("  initDataAddress: 0x%08x\n",
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(record.initDataAddress)));
        // With a size of zero the addresses are not touched.
        if (record.bssSize != 0)
            std::memset(record.bssAddress, 0, record.bssSize);
        if (record.dataSize != 0)
            std::memcpy(record.dataAddress, record.initDataAddress, record.dataSize);
    }
    return 0;
}

int mxSection_reinitialize(int mode)
{
    int count = 0;
    const ZVT_Section_Info* records = ZvSectionGetInfoR2(&count);
    return mxSection_reinitializeFrom(records, count, mode);
}

int mxSection_reinitializeAll()
{
    return mxSection_reinitialize(MX_SECTION_ALL);
}

int mxSection_reinitializeVm()
{
    mxTrace_info("VM variable initialization.\n");
    return mxSection_reinitialize(MX_SECTION_VM);
}
