/*
 * Shared setup for the toolkit tests: it zeroes the toolkit's static data, installs recording
 * hooks and checks for leaks at the end. Probes are bare components whose events land in a
 * ProbeComponent, found through g_probes by handle.
 */
#include "tev_fixture.h"

#include "tev_string.h"

#include <cstring>
#include <map>

extern "C" {
// The linker supplies these two symbols as the bounds of the vmbss section.
extern char __start_vmbss[];
extern char __stop_vmbss[];
}

namespace tev_test {
namespace {

std::map<TevHandle, ProbeComponent*> g_probes;

int32_t ProbeHandler(const TevEventRecord* event)
{
    ProbeComponent* probe = g_probes.at(event->component);
    probe->events.push_back(std::to_string(event->code) + " " + std::to_string(event->p1) + " " +
                            std::to_string(event->p2));
    // A test can fix the answer for codes 0 to 63; the default handler is then skipped.
    if (event->code >= 0 && event->code < 64 && probe->answered[event->code])
        return probe->answers[event->code];
    return TevComponent_defaultHandler(event);
}

}  // namespace

void ResetVmData()
{
    std::memset(__start_vmbss, 0, static_cast<size_t>(__stop_vmbss - __start_vmbss));
}

// Widens byte by byte, so the text should be ASCII.
TevHandle NewString(const std::string& text)
{
    std::vector<uint16_t> units(text.begin(), text.end());
    return TevString_new(units.data(), static_cast<int32_t>(units.size()));
}

void TevTest::SetUp()
{
    ResetVmData();
    ResetRecording();
    TevToolkit_setHooks(RecordingHooks());
}

void TevTest::TearDown()
{
    EXPECT_EQ(MemoryFaults(), std::vector<std::string>{});
    EXPECT_EQ(LockedHandles(), 0);
    g_probes.clear();
    ResetRecording();
}

void TevStarted::SetUp()
{
    TevTest::SetUp();
    ASSERT_EQ(TevToolkit_initialize(0, nullptr, RecordingHooks()), 0);
    TevToolkit_setListener(RecordListener);
    ClearCalls();
}

void TevStarted::TearDown()
{
    TevToolkit_finalize();
    // Leaks are counted after finalize, before the base teardown resets the recorder.
    EXPECT_EQ(LiveHandles(), 0) << "handles left allocated";
    EXPECT_EQ(LivePointers(), 0) << "plain blocks left allocated";
    TevTest::TearDown();
}

TevHandle CreateProbe(ProbeComponent* probe, TevKeyHandler keyHandler, TevKeyHandler activeKeyHandler)
{
    probe->events.clear();
    std::memset(probe->answered, 0, sizeof probe->answered);
    TevHandle handle = TevMem_allocHandle(TEV_COMP_SIZE);
    // Registered before init, because ProbeHandler throws for an unknown handle if init sends an
    // event.
    g_probes[handle] = probe;
    probe->handle = handle;
    auto* record = static_cast<uint8_t*>(TevMem_lockHandle(handle));
    TevComponent_init(handle, record, ProbeHandler, keyHandler, activeKeyHandler, TevComponent_zeroPointerHandler,
                      0, 1);
    TevMem_unlockHandle(handle);
    return handle;
}

void DestroyProbe(ProbeComponent* probe)
{
    // The record stays locked while fini uses it, and is unlocked before the handle is freed.
    auto* record = TevRecord_lockTagged(probe->handle, TEV_SECTION_COMP, TEV_TAG_COMP);
    TevComponent_fini(record);
    TevMem_unlockHandle(probe->handle);
    TevMem_freeHandle(probe->handle);
}

}  // namespace tev_test
