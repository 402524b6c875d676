// Fixtures of the toolkit's tests: the recording platform with an empty
// toolkit state, or a started toolkit whose notifications are recorded.
// Every test ends with the allocator's checks: no fault, nothing locked,
// and (for a started toolkit, once stopped) nothing left allocated.
#pragma once

#include "recording_hooks.h"
#include "tev_component.h"
#include "tev_toolkit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The statement raises the toolkit error code.
#define EXPECT_TEV_ERROR(statement, expected)                     \
    do {                                                          \
        try {                                                     \
            statement;                                            \
            ADD_FAILURE() << "no toolkit error from " #statement; \
        } catch (const TevErrorThrown& thrown) {                  \
            EXPECT_EQ(thrown.code, expected) << #statement;       \
        }                                                         \
    } while (0)

namespace tev_test {

// Empties the VM-side data, as every VM run starts with it.
void ResetVmData();

class TevTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

class TevStarted : public TevTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

// A toolkit string of the ASCII text; the test frees it.
TevHandle NewString(const std::string& text);

// A component with only the COMP section whose event handler records every
// event ("code p1 p2") and then does what the default handler does, unless
// an answer for the code is set.
struct ProbeComponent {
    TevHandle handle;
    std::vector<std::string> events;
    int32_t answers[64];
    bool answered[64];
};
TevHandle CreateProbe(ProbeComponent* probe, TevKeyHandler keyHandler = TevComponent_defaultKeyFilter,
                      TevKeyHandler activeKeyHandler = TevComponent_defaultActiveKeyHandler);
void DestroyProbe(ProbeComponent* probe);

}  // namespace tev_test
