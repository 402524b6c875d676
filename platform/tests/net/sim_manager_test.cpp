/*
 * Looks up SIM manager functions by ordinal in cellcore.dll and checks, against three prepared
 * phone book entries, the reported index range, the read entries, and that a handle stops working
 * once deinitialized.
 */
#include <windows.h>
#include <simmgr.h>

#include "device_root.h"
#include "pim/pim_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

template <class Fn>
Fn Load(HMODULE library, WORD ordinal)
{
    // GetProcAddressW takes an ordinal in place of a name when it is packed by MAKEINTRESOURCEW.
    // The step through void* lets the generic function pointer be cast to the exact type Fn.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddressW(library, MAKEINTRESOURCEW(ordinal))));
}

// The SIM manager shares "cellcore.dll" with the connection manager: both
// are reached by ordinal from the one library.
TEST(SimManager, PhoneBookByOrdinalBesideTheConnectionManager)
{
    test_support::DeviceRoot root;
    // The entries go in as 4, 2, 3, so the expected range 2 to 4 cannot come from insertion order.
    // Entry 3 has no text and its last field set, and its read is expected to fail.
    sim::pim::AddSimEntry({4, u"Four", u"+444", false});
    sim::pim::AddSimEntry({2, u"Two", u"222", false});
    sim::pim::AddSimEntry({3, u"", u"", true});

    HMODULE cellcore = LoadLibraryW(u"cellcore.dll");
    ASSERT_NE(cellcore, nullptr);
    EXPECT_NE(GetProcAddressW(cellcore, MAKEINTRESOURCEW(130)), nullptr);  // ConnMgrEstablishConnectionSync
    auto init = Load<PFN_SimInitialize>(cellcore, SIM_ORDINAL_INITIALIZE);
    auto deinit = Load<PFN_SimDeinitialize>(cellcore, SIM_ORDINAL_DEINITIALIZE);
    auto caps = Load<PFN_SimGetDevCaps>(cellcore, SIM_ORDINAL_GET_DEV_CAPS);
    auto read = Load<PFN_SimReadPhonebookEntry>(cellcore, SIM_ORDINAL_READ_PHONEBOOK_ENTRY);
    ASSERT_TRUE(init && deinit && caps && read);

    HSIM sim = nullptr;
    ASSERT_EQ(init(0, nullptr, 0, &sim), S_OK);
    SIMCAPS range{sizeof(SIMCAPS), 0, 0, 0};
    ASSERT_EQ(caps(sim, SIM_CAPSTYPE_PBINDEXRANGE, &range), S_OK);
    EXPECT_EQ(range.dwMinPBIndex, 2u);
    EXPECT_EQ(range.dwMaxPBIndex, 4u);
    std::vector<std::u16string> read_;
    for (DWORD i = range.dwMinPBIndex; i <= range.dwMaxPBIndex; ++i) {
        // A fresh entry for each index keeps text of an earlier read from passing for this one.
        SIMPHONEBOOKENTRY entry{};
        entry.cbSize = sizeof entry;
        HRESULT hr = read(sim, SIM_PBSTORAGE_SIM, i, &entry);
        read_.push_back(FAILED(hr) ? u"-" : std::u16string(entry.lpszText) + u"=" + entry.lpszAddress);
    }
    EXPECT_EQ(read_, (std::vector<std::u16string>{u"Two=222", u"-", u"Four=+444"}));
    EXPECT_EQ(deinit(sim), S_OK);
    EXPECT_EQ(caps(sim, SIM_CAPSTYPE_PBINDEXRANGE, &range), E_INVALIDARG);

    // Without a SIM the manager does not start.
    sim::pim::SetSimPresent(false);
    EXPECT_EQ(init(0, nullptr, 0, &sim), SIM_E_NOSIM);
    FreeLibrary(cellcore);
}

}  // namespace
