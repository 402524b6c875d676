// A fresh device with the installation folder "\Program Files\Moltra" for
// each storage test, helpers to read the storage files from the host side
// and to build ROM extension images.
#pragma once

#include "device_root.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ovc_test {

using Bytes = std::vector<uint8_t>;

// Files of a ROM image by their path below the image root ("midlet/0.jdx").
using RomFiles = std::map<std::string, Bytes>;

Bytes ToBytes(const std::string& text);

class StorageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Host path of a file of the storage root ("suites.idx"); special mode
    // selects "specialjava".
    std::string StorageFile(const std::string& name, bool special = false) const;
    Bytes ReadStorageFile(const std::string& name, bool special = false) const;
    void WriteStorageFile(const std::string& name, const Bytes& bytes, bool special = false) const;
    bool StorageFileExists(const std::string& name, bool special = false) const;
    // Writes "OVFS2_Rom.bin" of the installation folder with these files.
    void InstallRomImage(const RomFiles& files) const;
    std::string RomImagePath() const;

    test_support::DeviceRoot device_;
};

// Index file bytes: a header of `pages` empty pages.
Bytes EmptyIndex(int pages);

}  // namespace ovc_test

#include "ovms.h"
#include "ovms_ota.h"

namespace ovc_test {

// Points the install context's descriptor and JAR at the caller's bytes in
// memory (which must outlive the install) and names the descriptor's URL.
void SetMemorySources(OVMS_OtaContext* context, const std::string& jad, const std::vector<uint8_t>& jar,
                      const char* jadUrl);

OVMS_SuiteInfo SuiteRecord(const char* name, const char* vendor, int category = 0, DWORD jarSize = 100);

// A storage started on an empty index of one page.
class StartedStorageTest : public StorageTest {
protected:
    void SetUp() override;
    // Adds the record and saves the index; the new suite id.
    int AddSuite(const OVMS_SuiteInfo& record);
};

}  // namespace ovc_test
