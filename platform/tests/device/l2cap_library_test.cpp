#include "device_root.h"

#include <windows.h>
#include <l2capapi.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(L2capLibrary, LoadedByNameGivesEveryFunctionOfItsHeader)
{
    test_support::DeviceRoot root;
    HMODULE library = LoadLibraryW(u"l2capapi.dll");
    ASSERT_NE(library, nullptr);
    const struct {
        const char* name;
        void* function;
    } exports[] = {
        {"L2CAPLoad", reinterpret_cast<void*>(&L2CAPLoad)},
        {"L2CAPUnload", reinterpret_cast<void*>(&L2CAPUnload)},
        {"L2CAPListen", reinterpret_cast<void*>(&L2CAPListen)},
        {"L2CAPAccept", reinterpret_cast<void*>(&L2CAPAccept)},
        {"L2CAPConnect", reinterpret_cast<void*>(&L2CAPConnect)},
        {"L2CAPWrite", reinterpret_cast<void*>(&L2CAPWrite)},
        {"L2CAPRead", reinterpret_cast<void*>(&L2CAPRead)},
        {"L2CAPIsReady", reinterpret_cast<void*>(&L2CAPIsReady)},
        {"L2CAPCloseCID", reinterpret_cast<void*>(&L2CAPCloseCID)},
        {"L2CAPClosePSM", reinterpret_cast<void*>(&L2CAPClosePSM)},
    };
    for (const auto& e : exports) {
        SCOPED_TRACE(e.name);
        const std::u16string name(e.name, e.name + std::char_traits<char>::length(e.name));
        EXPECT_EQ(reinterpret_cast<void*>(GetProcAddressW(library, name.c_str())), e.function);
    }
    // Through the table the library works as linked: loaded, it listens.
    using Load = int (*)();
    using Listen = int (*)(unsigned short, unsigned short);
    auto load = reinterpret_cast<Load>(reinterpret_cast<void*>(GetProcAddressW(library, u"L2CAPLoad")));
    auto listen = reinterpret_cast<Listen>(reinterpret_cast<void*>(GetProcAddressW(library, u"L2CAPListen")));
    ASSERT_EQ(load(), ERROR_SUCCESS);
    EXPECT_EQ(listen(0x1001, 672), ERROR_SUCCESS);
    EXPECT_EQ(L2CAPClosePSM(0x1001), ERROR_SUCCESS);
    EXPECT_EQ(L2CAPUnload(), ERROR_SUCCESS);
    EXPECT_EQ(GetProcAddressW(library, u"L2CAPOpen"), nullptr);
    FreeLibrary(library);
}

}  // namespace
