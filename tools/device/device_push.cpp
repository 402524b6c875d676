/*
 * Registers, lists and removes SMS push connections in the current device's push registry. A
 * registration first passes MissingMidlet, which looks the suite, vendor and class up among the
 * installed suites; PushRegister writes nothing unless that returns an empty text. Failed registry
 * results become a line on stderr and exit code 1 through Fail. The root argument only fills in
 * the commands suggested in messages; it does not select the device.
 */
#include "device_push.h"

#include "device_suites.h"
#include "push_registry_store.h"
#include "quiet_debug_output.h"

#include "core/utf.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace tools::device {

namespace {

int Fail(const std::string& message)
{
    std::fprintf(stderr, "moltra-device: %s\n", message.c_str());
    return 1;
}

// Stops at size when the field has no terminator, so a fixed-size name filled to its last byte is
// not read past its end.
std::string Quoted(const char* text, size_t size)
{
    return "\"" + std::string(text, strnlen(text, size)) + "\"";
}

// Why a registration of that MIDlet would start nothing, with what the
// device holds instead; empty when the device holds it.
std::string MissingMidlet(const std::string& suite, const std::string& vendor, const std::string& midletClass)
{
    int suiteId = -1;
    // suiteId matters below only for NoMidlet, where it picks the one suite whose classes are
    // listed.
    const MidletLookup found = LookUpMidlet(suite, vendor, midletClass, &suiteId);
    if (found == MidletLookup::Found)
        return "";
    std::vector<InstalledSuite> suites;
    if (found == MidletLookup::Unreadable || !ReadInstalledSuites(&suites))
        return "the device's suite storage cannot be read, so the MIDlet cannot be checked";
    std::string held;
    // held collects what the user could have meant: the classes of the matching suite when only
    // the class was wrong, otherwise each installed suite with its vendor. It stays empty when
    // there is nothing to list, and the messages then say so.
    for (const InstalledSuite& s : suites) {
        if (found == MidletLookup::NoMidlet) {
            if (s.info.suiteId == suiteId)
                for (const std::string& cls : s.midletClasses)
                    held += (held.empty() ? "" : ", ") + cls;
        } else {
            held += (held.empty() ? "" : ", ") + Quoted(s.info.name, sizeof s.info.name) + " of " +
                    Quoted(s.info.vendor, sizeof s.info.vendor);
        }
    }
    if (found == MidletLookup::NoMidlet)
        return "the suite \"" + suite + "\" of \"" + vendor + "\" holds no MIDlet class " + midletClass +
               " (names count exactly, their case too); its MIDlet classes: " + (held.empty() ? "none" : held);
    return "the device holds no suite \"" + suite + "\" of \"" + vendor +
           "\" (names count exactly, their case too); " +
           (held.empty() ? std::string("it holds no suite") : "it holds " + held);
}

}  // namespace

int PushRegister(const std::string& root, const std::string& port, const std::string& filter,
                 const std::string& suite, const std::string& vendor, const std::string& midletClass)
{
    const std::string missing = MissingMidlet(suite, vendor, midletClass);
    if (!missing.empty())
        return Fail(missing + "; nothing was registered");
    using platform::core::FromUtf8;
    // The converted strings are temporaries that live until this call returns, so the pointers are
    // good only during it.
    HRESULT hr = PushRegistry::Register(u"sms", FromUtf8(port).c_str(), FromUtf8(filter).c_str(),
                                        FromUtf8(suite).c_str(), FromUtf8(vendor).c_str(),
                                        FromUtf8(midletClass).c_str());
    if (hr == HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS))
        return Fail("SMS port " + port + " is already registered (moltra-device push " + root + " unregister " +
                    port + " removes it)");
    if (hr == E_INVALIDARG)
        return Fail("a field is empty or holds a tab, or a name holds a double quote");
    // Comes after the two codes with messages of their own; a success code other than S_OK counts
    // as a failure too.
    if (hr != S_OK)
        return Fail("the push registration could not be written");
    return 0;
}

int PushList(const std::string& root)
{
    std::vector<PushRegistry::PushConnectionRecord> records;
    {
        // The store's walk traces the values it skips (the alarms beside
        // the connections).
        QuietDebugOutput quiet;
        PushRegistry::EnumerateConnections(records);
    }
    std::printf("push registrations (moltra-device push %s unregister <port> removes one):\n", root.c_str());
    if (records.empty())
        std::printf("  none\n");
    for (const PushRegistry::PushConnectionRecord& r : records) {
        using platform::core::ToUtf8;
        std::printf("  %s://:%s from \"%s\": suite \"%s\" of \"%s\", MIDlet %s\n", ToUtf8(r.scheme).c_str(),
                    ToUtf8(r.port).c_str(), ToUtf8(r.filter).c_str(), ToUtf8(r.suite).c_str(),
                    ToUtf8(r.vendor).c_str(), ToUtf8(r.midletClass).c_str());
    }
    return 0;
}

int PushUnregister(const std::string& root, const std::string& port)
{
    const HRESULT hr = PushRegistry::Unregister(u"sms", platform::core::FromUtf8(port).c_str());
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        return Fail("SMS port " + port + " has no push registration (moltra-device push " + root +
                    " list shows them)");
    if (hr != S_OK)
        return Fail("the push registration of SMS port " + port + " could not be removed");
    return 0;
}

}  // namespace tools::device
