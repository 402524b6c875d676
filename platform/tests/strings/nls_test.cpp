/*
 * Checks that the language and locale calls follow the "langid" value of the device profile at the
 * time of the call.
 */
#include "core/device_root.h"
#include "device_root.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(Nls, LanguageComesFromTheDeviceProfile)
{
    test_support::DeviceRoot device;
    // Both hex and decimal text are accepted: "1031" is 0x0407. Zero and an empty value give
    // 0x0409.
    struct Case {
        const char* profile;
        LANGID language;
    } cases[] = {{"0x0412", 0x0412}, {"1031", 0x0407}, {"0", 0x0409}, {"", 0x0409}};
    for (const Case& c : cases) {
        platform::device::ProfileSet("langid", c.profile);
        EXPECT_EQ(GetUserDefaultUILanguage(), c.language) << c.profile;
        EXPECT_EQ(GetSystemDefaultLangID(), c.language);
        EXPECT_EQ(GetUserDefaultLCID(), static_cast<LCID>(c.language));
    }
    char16_t buffer[8];
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, 0x59, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
