/*
 * Plays the part of a MIDlet in native code: it lists the contacts, adds a to-do entry and writes
 * a small text file by invoking the PIM and FileConnection natives with hand-built parameter
 * slots. DemoPim_Step registers the root slots, declares and loads the classes and allocates the
 * shared result array before the three jobs run one after another. The natives hand status codes
 * and handles back through that array, so a caller must pick its values up with At before the next
 * call that takes the same array. Progress and failures go to the trace.
 */
#include "host/demo_pim.h"

#include "file_connection_natives.h"
#include "mx_native_method.h"
#include "pim_item_natives.h"
#include "pim_serial_natives.h"
#include "utils/trace_log.h"
#include "vmkit/standin.h"
#include "zv_file_connection.h"
#include "zv_pim.h"

#include <cstring>
#include <string>
#include <vector>

const char kDemoPimClass[] = "demo.Pim";
const char kDemoPimFile[] = "root1/demo-pim.txt";

namespace {

constexpr int32_t kContactList = 1;
constexpr int32_t kToDoList = 3;
constexpr int32_t kReadWrite = 3;
constexpr int32_t kFormattedName = 105;
constexpr int32_t kToDoSummary = 107;
constexpr int32_t kToDoDue = 103;
constexpr char kFileText[] = "Written by demo.Pim through FileConnection\n";

void Trace(const std::string& line)
{
    TraceLog_PrintfA(TRACE_INFO, "DemoPim", __LINE__, false, true, "demo.Pim: %s", line.c_str());
}

uintptr_t W(int32_t value)
{
    // Goes through uint32_t so that a negative value is not sign-extended in a wider slot: -1
    // becomes 0xFFFFFFFF whether uintptr_t has 32 or 64 bits.
    return static_cast<uintptr_t>(static_cast<uint32_t>(value));
}

uintptr_t O(VmkitObject object)
{
    return reinterpret_cast<uintptr_t>(object);
}

// Calls a native with its Java parameters in order, as the Java half would.
VmkitCallResult Call(const char* klass, const char* method, std::vector<uintptr_t> slots)
{
    // The call points into slots, which this function owns by value, so the parameters stay in
    // place until vmkitInvoke returns.
    const VmkitCall call{klass, method, nullptr, nullptr, slots.data(), static_cast<int32_t>(slots.size())};
    VmkitCallResult result{};
    if (vmkitInvoke(&call, &result) != VMKIT_CALL_RETURNED)
        TraceLog_PrintfA(TRACE_ERROR, "DemoPim", __LINE__, false, true, "%s.%s failed", klass, method);
    return result;
}

// Root slots of the Java objects kept while the MIDlet works.
enum Slot { kResult, kText, kBytes, kSlotCount };
// The block registered in DemoPim_Step points at this array, so an object stored here counts as a
// root until the block is unregistered.
VmkitObject g_slots[kSlotCount];
VmkitRootBlock g_roots;

int32_t At(int index)
{
    return mxNativeMethod_getArrayElement(g_slots[kResult], index);
}

VmkitObject String(const char* text)
{
    return vmkitNewStringUtf8(text);
}

std::string Utf8(VmkitObject string)
{
    if (!string)
        return "";
    std::vector<char> text(1024);
    vmkitStringToUtf8(string, text.data(), static_cast<int32_t>(text.size()));
    return text.data();
}

// The classes the MIDlet's natives belong to, with the fields they keep.
void DeclareClasses()
{
    const VmkitFieldSpec item[] = {{"_pItem", "I", 0}};
    const VmkitFieldSpec connection[] = {
        {"_connectionId", "I", 0}, {"_connected", "Z", 0}, {"_hResultSetIds", "I", 0}};
    const VmkitFieldSpec fields[] = {{"_pFields", "I", 0}};
    const VmkitFieldSpec model[] = {{"_hConnectionModel", "I", 0}};
    const VmkitFieldSpec stream[] = {{"_id", "I", 0}, {"_connected", "Z", 0}};
    vmkitDeclareClass(kPimItemBaseClass, nullptr, item, 1);
    vmkitDeclareClass(kPimConnectionClass, nullptr, connection, 3);
    vmkitDeclareClass(kPimFieldsClass, nullptr, fields, 1);
    vmkitDeclareClass(kFileConnectionModelClass, nullptr, model, 1);
    vmkitDeclareClass(kFileConnectionOutputClass, nullptr, stream, 2);
    for (const char* name : {kPimListClass, kPimItemEnumerationClass, kPimFactoryClass})
        vmkitDeclareClass(name, nullptr, nullptr, 0);
    for (const char* name : {kPimItemBaseClass, kPimConnectionClass, kPimFieldsClass, kFileConnectionModelClass,
                             kFileConnectionOutputClass, kPimListClass, kPimItemEnumerationClass, kPimFactoryClass})
        vmkitLoadClass(name);
}

// Opens a list and loads its field definitions; false when either fails.
bool OpenList(int32_t listType, const char* name, int32_t* connection, int32_t* defs)
{
    // The result array receives the status at index 2 and the connection handle at index 3; the
    // handle is read only after the status proved to be 0.
    Call(kPimConnectionClass, "open", {W(0), W(listType), W(kReadWrite), O(String(name)), O(g_slots[kResult])});
    if (At(2) != 0) {
        Trace(std::string("cannot open the list ") + name + " (" + std::to_string(At(2)) + ")");
        return false;
    }
    *connection = At(3);
    *defs = Call(kPimFieldsClass, "loadDefinitions", {W(0), W(*connection), O(g_slots[kResult])}).intValue;
    return *defs != 0 && At(2) == 0;
}

// Exports the item as a vCard and writes it to the trace, line by line.
void TraceVCard(int32_t item)
{
    Call(kPimFactoryClass, "export",
         {W(0), W(item), O(String("UTF-8")), O(String("VCARD/2.1")), O(g_slots[kResult])});
    if (At(2) != 0) {
        Trace("export failed (" + std::to_string(At(2)) + ")");
        return;
    }
    // Buffer and length are taken out of the result array first; the length then sizes the Java
    // byte array that exportBytes fills.
    const int32_t buffer = At(3);
    const int32_t length = At(4);
    g_slots[kBytes] = mxNativeMethod_newByteArray(std::string(static_cast<size_t>(length), '\0').data(), length);
    Call(kPimFactoryClass, "exportBytes", {W(buffer), O(g_slots[kBytes])});
    const std::string text(static_cast<const char*>(mxNativeMethod_getArrayData(g_slots[kBytes])),
                           static_cast<size_t>(length));
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        Trace("vCard: " + text.substr(start, end - start));
        // Steps over the CR LF pair. With "A", CR, LF, "B" the lines start at 0 and 3; the last
        // one has no pair, so end is 4, start becomes 6 and the loop ends.
        start = end + 2;
    }
}

void ListContacts()
{
    int32_t connection = 0;
    int32_t defs = 0;
    if (!OpenList(kContactList, "CONTACT", &connection, &defs))
        return;
    Call(kPimListClass, "enumerateAll", {W(0), W(connection), O(g_slots[kResult])});
    const int32_t enumeration = At(3);
    int32_t count = 0;
    for (;;) {
        Call(kPimItemEnumerationClass, "nextItem", {W(0), W(connection), W(enumeration), O(g_slots[kResult])});
        // A non-zero status ends the loop whatever its value, so the end of the list and a read
        // failure are treated alike.
        if (At(2) != 0)
            break;
        // This handle names the entry in the store; newItem makes a separate item in memory, and
        // readItem fills the second from the first.
        const int32_t storeItem = At(3);
        const int32_t item = Call(kPimFieldsClass, "newItem", {W(defs), W(kContactList)}).intValue;
        // The list publishes no formatted name; the item carries it for the name.
        PimItem_addField(reinterpret_cast<PimItem*>(W(item)), kFormattedName, PIM_TYPE_STRING, nullptr);
        Call(kPimItemBaseClass, "readItem", {W(0), W(connection), W(storeItem), W(item), O(g_slots[kResult])});
        const std::string name = Utf8(
            Call(kPimItemBaseClass, "getString", {W(item), W(kFormattedName), W(0), O(g_slots[kResult])})
                .objectValue);
        Trace("contact: " + name);
        // The first contact alone is exported in full; the others give one trace line with the
        // name.
        if (count++ == 0)
            TraceVCard(item);
        PimItem_free(reinterpret_cast<PimItem*>(W(item)));
    }
    Trace("contacts: " + std::to_string(count));
    // The enumeration goes first, then its connection, and the field definitions last, after the
    // items made from them are gone.
    Call(kPimItemEnumerationClass, "close", {W(0), W(connection), W(enumeration), O(g_slots[kResult])});
    Call(kPimConnectionClass, "close", {W(0), W(connection), O(g_slots[kResult])});
    PimFieldDefList_free(reinterpret_cast<PimList*>(W(defs)));
}

void AddToDo()
{
    int32_t connection = 0;
    int32_t defs = 0;
    if (!OpenList(kToDoList, "TODO", &connection, &defs))
        return;
    const int32_t item = Call(kPimFieldsClass, "newItem", {W(defs), W(kToDoList)}).intValue;
    Call(kPimItemBaseClass, "addString", {W(item), W(kToDoSummary), W(0), O(String("Call the demo contacts"))});
    int32_t due[7] = {2026, 11, 24, 9, 0, 0, 0};
    Call(kPimItemBaseClass, "addDateFields", {W(item), W(kToDoDue), W(0), O(mxNativeMethod_newIntArray(due, 7))});
    Call(kPimItemBaseClass, "addToStore", {W(0), W(connection), W(item), O(g_slots[kResult])});
    // Reads the status of addToStore, which has to happen before the close call below reuses the
    // array.
    Trace(At(2) == 0 ? "to-do added" : "to-do not added (" + std::to_string(At(2)) + ")");
    PimItem_free(reinterpret_cast<PimItem*>(W(item)));
    Call(kPimConnectionClass, "close", {W(0), W(connection), O(g_slots[kResult])});
    PimFieldDefList_free(reinterpret_cast<PimList*>(W(defs)));
}

void WriteFile()
{
    const int32_t model = Call(kFileConnectionModelClass, "newModel", {}).intValue;
    const std::string url = std::string("file:///") + kDemoPimFile;
    // Eight slots: the two plain zeros at 5 and 6 are room for one Java long, which takes two
    // slots and is filled in by vmkitSlotsLong.
    std::vector<uintptr_t> slots{
        W(model), O(String(url.c_str())), O(String(kDemoPimFile)), W(0), W(kReadWrite), 0, 0, W(0)};
    vmkitSlotsLong(&slots[5], 0);
    int32_t status = Call(kFileConnectionModelClass, "open", slots).intValue;
    if (status == 0) {
        status = Call(kFileConnectionModelClass, "createFile", {W(model)}).intValue;
        // A file left by an earlier run is no failure, so the status is cleared and the work goes
        // on to the output stream.
        if (status == DEV_FC_EXISTS)
            status = 0;
    }
    int32_t stream = 0;
    if (status == 0) {
        stream = Call(kFileConnectionModelClass, "openOutputStream", {O(g_slots[kResult]), W(model)}).intValue;
        // openOutputStream reports its status at index 0, unlike write below, which uses index 2.
        status = At(0);
    }
    if (status == 0) {
        const auto length = static_cast<int32_t>(std::strlen(kFileText));
        g_slots[kBytes] = mxNativeMethod_newByteArray(kFileText, length);
        const int32_t buffer = Call(kFileConnectionOutputClass, "write",
                                    {W(0), W(stream), O(g_slots[kBytes]), W(0), W(length), O(g_slots[kResult])})
                                   .intValue;
        status = At(2);
        // Buffer and stream are released whether or not the write succeeded; a close failure
        // counts only when the write itself went well, so the first error is the one traced.
        Call(kFileConnectionOutputClass, "freeBuffer", {W(buffer)});
        const int32_t closed = Call(kFileConnectionOutputClass, "close", {W(stream)}).intValue;
        if (status == 0)
            status = closed;
    }
    Call(kFileConnectionModelClass, "close", {W(model)});
    Trace(status == 0 ? std::string("wrote ") + kDemoPimFile
                      : std::string("cannot write ") + kDemoPimFile + " (" + std::to_string(status) + ")");
}

}  // namespace

int DemoPim_Step()
{
    // The slots are nulled before they become roots, and the result array is allocated afterwards,
    // so it is held from the moment it is stored.
    std::memset(g_slots, 0, sizeof g_slots);
    g_roots = VmkitRootBlock{nullptr, kSlotCount, kSlotCount, g_slots};
    vmkitRegisterRoots(&g_roots);
    DeclareClasses();
    g_slots[kResult] = mxNativeMethod_newIntArray(nullptr, 8);
    ListContacts();
    AddToDo();
    WriteFile();
    Trace("done");
    vmkitUnregisterRoots(&g_roots);
    vmkitModelNotifyDestroyed();
}
