// Description of the VM data sections "vmdata" and "vmbss" for the
// wrapper's reset before every run.

#include "zv_system.h"

#include <mutex>

// The linker defines these for the sections of the program. The anchors
// below put one byte into each section, so both exist in every program that
// asks for their description, with or without other VM-side state.
extern "C" {
extern uint8_t __start_vmdata[];
extern uint8_t __stop_vmdata[];
extern uint8_t __start_vmbss[];
extern uint8_t __stop_vmbss[];
}

namespace {

ZV_VMDATA(uint8_t, g_vmdataAnchor __attribute__((used))) = 0;
ZV_VMBSS(uint8_t, g_vmbssAnchor __attribute__((used)));

ZVT_Section_Info g_sectionInfo;
std::once_flag g_sectionInfoOnce;

uint32_t SectionSize(const uint8_t* start, const uint8_t* stop)
{
    return (start && stop && stop > start) ? static_cast<uint32_t>(stop - start) : 0;
}

// Byte by byte on purpose: under the address sanitizer the section holds the
// padding it puts between globals, which a checked copy would refuse to read.
__attribute__((no_sanitize_address)) void CopySection(uint8_t* to, const uint8_t* from, uint32_t size)
{
    const volatile uint8_t* source = from;
    for (uint32_t i = 0; i < size; ++i)
        to[i] = source[i];
}

void BuildSectionInfo()
{
    ZVT_Section_Info info{};
    info.type = ZVT_SECTION_TYPE_DATA_AND_BSS;
    info.dataSize = SectionSize(__start_vmdata, __stop_vmdata);
    info.dataAddress = info.dataSize ? __start_vmdata : nullptr;
    info.bssSize = SectionSize(__start_vmbss, __stop_vmbss);
    info.bssAddress = info.bssSize ? __start_vmbss : nullptr;
    if (info.dataSize) {
        // Kept for the life of the process.
        uint8_t* copy = new uint8_t[info.dataSize];
        CopySection(copy, info.dataAddress, info.dataSize);
        info.initDataAddress = copy;
    }
    g_sectionInfo = info;
}

// Taken while the program starts, before any VM code can have written into
// "vmdata", so the copy holds the values the program was loaded with.
[[maybe_unused]] const bool g_takenAtStart = (ZvSectionGetInfoR2(nullptr), true);

}  // namespace

ZVT_Section_Info* ZvSectionGetInfoR2(int* count)
{
    std::call_once(g_sectionInfoOnce, BuildSectionInfo);
    if (count)
        *count = 1;
    return &g_sectionInfo;
}
