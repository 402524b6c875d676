// The test-run loader: runs MIDlets that are not installed, one descriptor
// after another, as the transient suite 65535. The window's run control
// begins the loop and asks for the next test after each run; the VM
// execution thread takes the launch block before the run and hands it back
// after it. Between runs the suite's permission file and record stores lie
// next to the descriptor; during a run they lie in the storage folder.
#pragma once

#include <windows.h>

#include "jad_attribute_map.h"
#include "mx_vm_start.h"
#include "ovms.h"
#include "utils/byte_array.h"
#include "utils/file_stream.h"

#include <string>
#include <vector>

struct JvmMidletEntry {
    std::string name;
    std::string icon;
    std::string className;
};

class JvmMidletLoader {
public:
    // Keeps the loop's descriptor and domain and loads the first test.
    HRESULT BeginTckLoop(const std::u16string& jadPathOrUrl, int domainId);
    // Loads the loop's descriptor again; E_FAIL while no loop is active.
    HRESULT NextTest();
    // Fetches the descriptor (file or http:// URL) and its JAR, and decides
    // the MIDlet class and the protection domain (-1: from the signature).
    // 0, or a negative HRESULT.
    HRESULT LoadJad(const std::u16string& jadPathOrUrl, std::u16string jarPath, const std::u16string& midletClass,
                    int midletNumber, int domainId);
    // The transient suite's record; 1.
    int FillSuiteInfo(OVMS_SuiteInfo* record);
    // The launch block of the transient suite, and the run's domain: 1, or 0
    // when the JAR cannot be opened.
    int PrepareLaunch(ZVT_MIDP_Application* app, int* domainId);
    void FinishLaunch(ZVT_MIDP_Application* app);
    // 65535 for the loaded descriptor's suite, else the installed suite
    // found by name and vendor (-1 when none).
    int FindSuiteId(const char* name, const char* vendor);

    const std::u16string& JadPath() const { return jadPath_; }
    const std::u16string& JarPath() const { return jarPath_; }
    const std::string& MidletClass() const { return midletClass_; }
    int DomainId() const { return domainId_; }
    const std::vector<JvmMidletEntry>& Entries() const { return entries_; }
    const JadAttributeMap& Attributes() const { return attributes_; }
    bool LoopActive() const { return loopActive_; }

private:
    bool GetJarPath(const std::u16string& jadPath, const std::u16string& jarUrl, std::u16string& out) const;
    bool PrepareMssFile();
    static int ReadJar(void* buffer, int offset, int size);

    std::u16string jadPath_;
    std::u16string jarPath_;
    std::string midletClass_;
    int domainId_ = 0;
    JadAttributeMap attributes_;
    std::vector<JvmMidletEntry> entries_;
    ByteArray descriptor_;
    FileInputStream jar_;
    bool loopActive_ = false;
    std::u16string loopJadPath_;
    int loopDomainId_ = 0;
};

// The process-wide loader, created on first use and never destroyed.
JvmMidletLoader& JvmMidletLoader_GetInstance();

// Downloads url through the program's temporary folder: into data (toMemory)
// or into the file *path, which must lie in the temporary folder itself. The
// descriptor filter's registration is emptied for the time of the download.
// 0 or a negative HRESULT.
HRESULT DownloadInternetFile2(const std::u16string& url, bool toMemory, IByteArray* data,
                              const std::u16string* path);

// Entries for the VM execution thread and the record-store code.
int JvmMidletLoader_PrepareLaunch(ZVT_MIDP_Application* app, int* domainId);
void JvmMidletLoader_FinishLaunch(ZVT_MIDP_Application* app);
int JvmMidletLoader_FindSuiteId(const char* name, const char* vendor);
