// Classes: the kit's own class library (built in, plus what the wrapper and
// tests declare), classes of the class-path JARs, loading, field layout,
// field ids and instance-of.
#include "kit_state.h"

#include <cstdio>
#include <cstring>

namespace kits::vmkit {

namespace {

// Classes come from three sources: this table, the declarations added by vmkitDeclareClass, and
// the names ReadClassPath collects from the JARs. LoadClassNamed chooses among them on first use,
// loads the superclass first and hands the result to Define, which fixes the field offsets and
// enters the class in the state's loaded map. Field ids, static addresses and instance-of tests
// then read those finished records. ReadClassPath must run before a class that exists only in a
// JAR can load, and LoadBuiltInClasses must run before ArrayClass finds anything.
struct BuiltIn {
    const char* name;
    const char* super;
    const char* fields;  // "name:signature" separated by spaces; a leading '+' marks a static
};

// The part of the class library the wrapper's natives and the runtime model
// touch. Exceptions are here so natives can throw them by name.
const BuiltIn kBuiltIns[] = {
    {"java/lang/Object", nullptr, ""},
    {"java/lang/String", "java/lang/Object", "value:[C offset:I count:I"},
    {"java/lang/Class", "java/lang/Object", ""},
    {"java/lang/Thread", "java/lang/Object", ""},
    {"java/lang/Throwable", "java/lang/Object", "detailMessage:Ljava/lang/String;"},
    {"java/lang/Exception", "java/lang/Throwable", ""},
    {"java/lang/Error", "java/lang/Throwable", ""},
    {"java/lang/RuntimeException", "java/lang/Exception", ""},
    {"java/lang/NullPointerException", "java/lang/RuntimeException", ""},
    {"java/lang/IllegalArgumentException", "java/lang/RuntimeException", ""},
    {"java/lang/NumberFormatException", "java/lang/IllegalArgumentException", ""},
    {"java/lang/IllegalStateException", "java/lang/RuntimeException", ""},
    {"java/lang/SecurityException", "java/lang/RuntimeException", ""},
    {"java/lang/IndexOutOfBoundsException", "java/lang/RuntimeException", ""},
    {"java/lang/ArrayIndexOutOfBoundsException", "java/lang/IndexOutOfBoundsException", ""},
    {"java/lang/StringIndexOutOfBoundsException", "java/lang/IndexOutOfBoundsException", ""},
    {"java/lang/NegativeArraySizeException", "java/lang/RuntimeException", ""},
    {"java/lang/ArithmeticException", "java/lang/RuntimeException", ""},
    {"java/lang/ClassCastException", "java/lang/RuntimeException", ""},
    {"java/lang/ArrayStoreException", "java/lang/RuntimeException", ""},
    {"java/lang/ClassNotFoundException", "java/lang/Exception", ""},
    {"java/lang/InterruptedException", "java/lang/Exception", ""},
    {"java/lang/InstantiationException", "java/lang/Exception", ""},
    {"java/lang/IllegalAccessException", "java/lang/Exception", ""},
    {"java/lang/VirtualMachineError", "java/lang/Error", ""},
    {"java/lang/OutOfMemoryError", "java/lang/VirtualMachineError", ""},
    {"java/lang/LinkageError", "java/lang/Error", ""},
    {"java/lang/NoClassDefFoundError", "java/lang/LinkageError", ""},
    {"java/lang/UnsatisfiedLinkError", "java/lang/LinkageError", ""},
    {"java/io/IOException", "java/lang/Exception", ""},
    {"java/io/EOFException", "java/io/IOException", ""},
    {"java/io/InterruptedIOException", "java/io/IOException", ""},
    {"java/io/UnsupportedEncodingException", "java/io/IOException", ""},
    {"javax/microedition/io/ConnectionNotFoundException", "java/io/IOException", ""},
    {"javax/microedition/midlet/MIDletStateChangeException", "java/lang/Exception", ""},
    {"javax/microedition/midlet/MIDlet", "java/lang/Object", "_state:I"},
    {"javax/microedition/midlet/MidletSelector", "javax/microedition/midlet/MIDlet", ""},
    {"javax/microedition/lcdui/Displayable", "java/lang/Object", ""},
    {"javax/microedition/lcdui/Screen", "javax/microedition/lcdui/Displayable", ""},
    {"javax/microedition/lcdui/Form", "javax/microedition/lcdui/Screen", ""},
    {"javax/microedition/lcdui/Alert", "javax/microedition/lcdui/Screen", ""},
    {"com/moltra/micro/event/AbstractEventThread", "java/lang/Thread", ""},
    {"com/moltra/micro/event/ProcessEventThread", "com/moltra/micro/event/AbstractEventThread", ""},
    {"com/moltra/micro/event/UiEventThread", "com/moltra/micro/event/AbstractEventThread", ""},
    {"com/moltra/security/DialogEventThread", "com/moltra/micro/event/AbstractEventThread", ""},
    {"com/moltra/micro/event/ProcessEventHandler", "java/lang/Object", ""},
};

// Classes present from the start of every run.
const char* const kPreloaded[] = {
    "java/lang/Object",
    "java/lang/String",
    "java/lang/Class",
    "java/lang/Thread",
    "java/lang/Throwable",
    "java/lang/OutOfMemoryError",
    "java/lang/NullPointerException",
};

// Classes whose layout the kit itself relies on.
const char* const kCoreNames[] = {"java/lang/Object", "java/lang/String", "java/lang/Throwable"};

// Compares the name with each table entry in turn and returns a pointer into the static table, or
// null, which lets LoadClassNamed fall through to the JAR case.
const BuiltIn* FindBuiltIn(const std::string& name)
{
    for (const BuiltIn& b : kBuiltIns)
        if (name == b.name)
            return &b;
    return nullptr;
}

// Storage size in bytes, decided by the first character alone. References fall into the default of
// 4, since object words are 32 bits; an empty signature also counts as 4.
int32_t FieldSize(const std::string& signature)
{
    switch (signature.empty() ? 'I' : signature[0]) {
    case 'Z':
    case 'B': return 1;
    case 'C':
    case 'S': return 2;
    case 'J':
    case 'D': return 8;
    default: return 4;
    }
}

bool IsReference(const std::string& signature)
{
    return !signature.empty() && (signature[0] == 'L' || signature[0] == '[');
}

// Guards the declarations, because Define trusts the signature when it lays out fields. A
// primitive must be exactly one letter, and a class needs at least one character between 'L' and
// ';', so "LA;" passes and "L;" does not. For an array only the presence of something after '[' is
// tested; its layout is one reference word whatever the element type.
bool ValidSignature(const char* signature)
{
    if (!signature || !*signature)
        return false;
    switch (signature[0]) {
    case 'Z':
    case 'B':
    case 'C':
    case 'S':
    case 'I':
    case 'J':
    case 'F':
    case 'D': return signature[1] == '\0';
    case 'L': return std::strlen(signature) > 2 && signature[std::strlen(signature) - 1] == ';';
    case '[': return signature[1] != '\0';
    default: return false;
    }
}

std::vector<VmkitFieldRecord> ParseBuiltInFields(const char* text)
{
    std::vector<VmkitFieldRecord> fields;
    std::string all(text);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find(' ', pos);
        if (end == std::string::npos)
            end = all.size();
        std::string item = all.substr(pos, end - pos);
        pos = end + 1;
        if (item.empty())
            continue;
        VmkitFieldRecord f;
        if (item[0] == '+') {
            f.isStatic = true;
            item.erase(0, 1);
        }
        size_t colon = item.find(':');
        f.name = item.substr(0, colon);
        f.signature = item.substr(colon + 1);
        fields.push_back(f);
    }
    return fields;
}

// Builds the class record and makes it findable. The superclass must be complete, since its size
// and reference offsets are the starting point here. The returned address is kept in the loaded
// map and in subclasses' super pointers, so records in classStore must not move when it grows.
VmkitClassRecord* Define(const std::string& name, VmkitClassRecord* super,
                         const std::vector<VmkitFieldRecord>& fields, const char* source)
{
    KitState& s = State();
    s.classStore.emplace_back();
    VmkitClassRecord* k = &s.classStore.back();
    k->name = Intern(name);
    k->super = super;
    k->source = source;
    // The first own instance field goes after the inherited ones; without a superclass it goes
    // after the 4-byte header word. This keeps an inherited field at the same offset in every
    // subclass.
    k->instanceSize = super ? super->instanceSize : 4;
    // Inherited offsets are copied, so this one list covers all reference fields of an instance
    // without walking up the chain. The static list holds the class's own statics only.
    if (super)
        k->referenceOffsets = super->referenceOffsets;
    int32_t staticSize = 0;
    for (VmkitFieldRecord f : fields) {
        f.size = FieldSize(f.signature);
        // Longs and doubles are aligned to 4, not 8, because fields are addressed by 32-bit words.
        int32_t align = f.size >= 4 ? 4 : f.size;
        int32_t& cursor = f.isStatic ? staticSize : k->instanceSize;
        // Rounds up to the alignment before placing the field. After a one-byte field at offset 4
        // the cursor is 5: a char then goes to (5 + 1) / 2 * 2 = 6, an int to (5 + 3) / 4 * 4 = 8.
        // String's fields land at 4, 8 and 12, matching VmkitStringObject.
        cursor = (cursor + align - 1) / align * align;
        f.byteOffset = cursor;
        cursor += f.size;
        if (IsReference(f.signature))
            (f.isStatic ? k->staticReferenceOffsets : k->referenceOffsets).push_back(f.byteOffset);
        k->fields.push_back(f);
    }
    // Rounds the instance up to whole words, so 5 becomes 8 and a subclass starts its own fields
    // on a word boundary.
    k->instanceSize = (k->instanceSize + 3) & ~3;
    k->statics.assign(static_cast<size_t>(staticSize + 8), 0);
    s.loaded[k->name] = k;
    return k;
}

// Searches from the class upwards, so a field of a subclass hides an inherited one with the same
// name and signature. Static and instance fields are kept apart: a match of the wrong sort is
// passed over and the search goes on.
const VmkitFieldRecord* FindField(const VmkitClassRecord* k, const char* name, const char* signature, bool isStatic)
{
    for (; k; k = k->super)
        for (const VmkitFieldRecord& f : k->fields)
            if (f.isStatic == isStatic && f.name == name && f.signature == signature)
                return &f;
    return nullptr;
}

// The message is built in the kit state, not in a local string, because vmkitFatal leaves through
// the exit slot without unwinding this stack. For the same reason callers close their stream
// before coming here.
[[noreturn]] void BadJar(const char* jar, const char* why)
{
    KitState& s = State();
    s.textScratch = "Bad JAR file on the class path: ";
    s.textScratch += jar;
    s.textScratch += " (";
    s.textScratch += why;
    s.textScratch += ")";
    vmkitFatal(s.textScratch.c_str());
}

// Assembles the value byte by byte in little-endian order, so neither the host's byte order nor
// the alignment of p matters. The bytes 50 4B give 0x4B50. The caller must have checked that the
// bytes exist.
uint32_t U16(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

uint32_t U32(const uint8_t* p)
{
    return U16(p) | U16(p + 2) << 16;
}

// Reads [offset, offset + size) of the stream into the scratch buffer.
bool ReadRange(void* stream, int32_t offset, int32_t size)
{
    const VmkitPortingSlots& slots = Slots();
    KitState& s = State();
    // Replaces the previous contents, so pointers into jarScratch from an earlier read are invalid
    // after this call.
    s.jarScratch.assign(static_cast<size_t>(size), 0);
    if (slots.resourceSeek(stream, offset, 0) != 0)
        return false;
    int32_t done = 0;
    // The slot may deliver less than asked, so reading goes on until the range is full. Zero, a
    // negative count or more than was asked for counts as failure; a size of 0 succeeds without
    // reading.
    while (done < size) {
        int32_t n = slots.resourceRead(stream, s.jarScratch.data() + done, 1, size - done);
        if (n <= 0 || n > size - done)
            return false;
        done += n;
    }
    return true;
}

// Lists the class entries of one JAR through the resource slots: the end
// record, then the central directory; every length and offset is checked
// against what was read.
void ReadJar(const char* jarName)
{
    KitState& s = State();
    const VmkitPortingSlots& slots = Slots();
    void* stream = slots.resourceOpen(jarName);
    if (!stream) {
        // A missing JAR is only logged and the run goes on with the other entries, whereas a JAR
        // that exists but is malformed ends the run.
        vmkitLogPrintf("vmkit: class path entry %s not found\n", jarName);
        return;
    }
    int32_t size = slots.resourceGetSize(stream);
    if (size < 22) {
        slots.resourceClose(stream);
        BadJar(jarName, "too short for an end record");
    }
    // The end record has 22 fixed bytes and a trailing comment of at most 65535, so it must lie
    // within this tail. For a file of 100000 bytes the tail is 65557 bytes, starting at offset
    // 34443.
    int32_t tail = size < 22 + 65535 ? size : 22 + 65535;
    if (!ReadRange(stream, size - tail, tail)) {
        slots.resourceClose(stream);
        BadJar(jarName, "read failed");
    }
    int32_t end = -1;
    // Searches backwards from the last position where a record fits, so the match nearest the end
    // of the file wins. The signature alone is not enough, as it may occur in other data: the
    // comment length at byte 20 must also fit in what remains.
    for (int32_t i = tail - 22; i >= 0; --i) {
        const uint8_t* p = s.jarScratch.data() + i;
        if (U32(p) == 0x06054b50 && i + 22 + static_cast<int32_t>(U16(p + 20)) <= tail) {
            end = i;
            break;
        }
    }
    if (end < 0) {
        slots.resourceClose(stream);
        BadJar(jarName, "no end record");
    }
    const uint8_t* e = s.jarScratch.data() + end;
    // These values are copied out before the next ReadRange, which overwrites the buffer that e
    // points into.
    uint32_t entries = U16(e + 10);
    uint32_t dirSize = U32(e + 12);
    uint32_t dirOffset = U32(e + 16);
    // Turns the index within the tail into a file offset. With the 100000-byte file and a record
    // at tail index 65535, this is 34443 + 65535 = 99978.
    uint32_t endOffset = static_cast<uint32_t>(size - tail + end);
    // The offset is tested first so that the subtraction cannot wrap, and dirOffset + dirSize is
    // never formed because that sum could overflow. Passing also proves that both values are at
    // most the file size, so the casts to int32_t below keep their value.
    if (dirOffset > endOffset || dirSize > endOffset - dirOffset) {
        slots.resourceClose(stream);
        BadJar(jarName, "central directory outside the file");
    }
    if (!ReadRange(stream, static_cast<int32_t>(dirOffset), static_cast<int32_t>(dirSize))) {
        slots.resourceClose(stream);
        BadJar(jarName, "read failed");
    }
    slots.resourceClose(stream);

    // The directory now sits in the scratch buffer; names go through
    // nameScratch so that a refusal (fatal in the slot) leaks nothing.
    size_t pos = 0;
    for (uint32_t n = 0; n < entries; ++n) {
        const std::vector<uint8_t>& dir = s.jarScratch;
        // pos advances only past entries that were checked to fit, so dir.size() - pos cannot
        // wrap. An entry count larger than the directory really holds ends here.
        if (dir.size() - pos < 46 || U32(dir.data() + pos) != 0x02014b50)
            BadJar(jarName, "bad central directory entry");
        uint32_t nameLength = U16(dir.data() + pos + 28);
        uint32_t extra = U16(dir.data() + pos + 30);
        uint32_t comment = U16(dir.data() + pos + 32);
        size_t entrySize = 46u + nameLength + extra + comment;
        if (dir.size() - pos < entrySize)
            BadJar(jarName, "central directory entry runs past the directory");
        // The name is not zero-terminated in the directory, so it is handled by its length until
        // it is copied.
        const char* name = reinterpret_cast<const char*>(dir.data() + pos + 46);
        pos += entrySize;
        // Skips directories and resources, and also an entry named just ".class", which would
        // leave an empty class name. "a/B.class" has 9 characters and is registered as "a/B".
        if (nameLength <= 6 || std::memcmp(name + nameLength - 6, ".class", 6) != 0)
            continue;
        s.nameScratch.assign(name, nameLength - 6);
        // The slot receives a C string while the map key keeps the full length. A zero byte would
        // make the two differ, so the name checked would not be the name registered.
        if (s.nameScratch.find('\0') != std::string::npos)
            BadJar(jarName, "class name with a zero byte");
        slots.checkSystemPackage(s.nameScratch.c_str(), jarName);
        // An entry already present is kept, so when two JARs contain the same class, the one
        // earlier on the class path is its source. The stored jarName pointer becomes the class's
        // source later, which is why ReadClassPath interns it.
        s.classPath.emplace(s.nameScratch, jarName);
    }
}

}  // namespace

// Prepares the classes the kit needs before Java code runs. The array classes come after the
// preloaded ones because Object is their superclass, and the spare error object comes last because
// its class must be loaded.
void LoadBuiltInClasses()
{
    KitState& s = State();
    for (const char* name : kPreloaded)
        LoadClassNamed(name);
    static const char* const kArrayNames[] = {
        nullptr, nullptr, nullptr, nullptr, "[Z", "[C", "[F", "[D", "[B", "[S", "[I", "[J", "[Ljava/lang/Object;"};
    VmkitClassRecord* object = FindClass("java/lang/Object");
    for (int32_t kind = VMKIT_ARRAY_BOOLEAN; kind <= VMKIT_ARRAY_OBJECT; ++kind) {
        VmkitClassRecord* k = Define(kArrayNames[kind], object, {}, nullptr);
        k->isArray = true;
        k->arrayKind = kind;
    }
    // The error for a full heap is made while there is room, without the
    // test knobs counting it.
    Heap& h = s.heap;
    // Both knobs are saved, switched off for this one allocation and put back, so a test's limit
    // or failure count applies from the next allocation on. The lookup below relies on
    // OutOfMemoryError being listed in kPreloaded.
    int32_t limit = h.limit, failNth = h.failNth;
    h.limit = 0;
    h.failNth = 0;
    VmkitClassRecord* oom = FindClass("java/lang/OutOfMemoryError");
    s.outOfMemory = AllocateObject(oom, oom->instanceSize);
    h.limit = limit;
    h.failNth = failNth;
}

// Maps an element kind to its class, for example 8 to "[B". A kind outside 4 to 12 gives null, as
// does a call before LoadBuiltInClasses has defined the array classes.
VmkitClassRecord* ArrayClass(int32_t kind)
{
    static const char* const kArrayNames[] = {
        nullptr, nullptr, nullptr, nullptr, "[Z", "[C", "[F", "[D", "[B", "[S", "[I", "[J", "[Ljava/lang/Object;"};
    if (kind < VMKIT_ARRAY_BOOLEAN || kind > VMKIT_ARRAY_OBJECT)
        return nullptr;
    return FindClass(kArrayNames[kind]);
}

// Looks only at classes already loaded and never starts loading; LoadClassNamed is the function
// that does.
VmkitClassRecord* FindClass(const char* name)
{
    if (!name)
        return nullptr;
    auto& loaded = State().loaded;
    auto it = loaded.find(name);
    return it == loaded.end() ? nullptr : it->second;
}

namespace {
int32_t g_loadDepth = 0;  // superclass chain being loaded; a cycle ends here
}  // namespace

// Returns the loaded class or defines it now; null when the name is unknown or its superclass
// cannot be loaded, in which case this class is not defined either. Declarations take precedence
// over the built-in table, and both over a bare JAR entry. defaultSuper matters only in that last
// case and is not passed on to the superclass.
VmkitClassRecord* LoadClassNamed(const std::string& name, const char* defaultSuper)
{
    KitState& s = State();
    // A class enters the loaded map only after its superclass, so for A extends B extends A the
    // lookup below never succeeds. The depth limit stops that recursion, and null then travels
    // back through every level.
    if (name.empty() || g_loadDepth > 64)
        return nullptr;
    if (VmkitClassRecord* k = FindClass(name.c_str()))
        return k;
    const char* source = nullptr;
    // The source is recorded even when a declaration or the built-in table supplies the layout, so
    // such a class still counts as coming from its JAR in vmkitResolveClassFrom.
    auto cp = s.classPath.find(name);
    if (cp != s.classPath.end())
        source = cp->second;

    std::string superName;
    std::vector<VmkitFieldRecord> fields;
    bool known = false;
    bool core = false;
    for (const char* c : kCoreNames)
        core = core || name == c;
    // Core classes skip the declarations because kit code reads them by fixed layout, for instance
    // through VmkitStringObject. vmkitDeclareClass refuses these names as well.
    if (!core) {
        for (const ClassDeclaration& d : s.declarations) {
            if (d.name == name) {
                superName = d.superName;
                fields = d.fields;
                known = true;
                break;
            }
        }
    }
    if (!known) {
        if (const BuiltIn* b = FindBuiltIn(name)) {
            superName = b->super ? b->super : "";
            fields = ParseBuiltInFields(b->fields);
            known = true;
        }
    }
    if (!known && source) {
        // A class of a JAR that nothing declares: its superclass is not read
        // (no class files are parsed); the caller says what stands in.
        superName = defaultSuper ? defaultSuper : "java/lang/Object";
        known = true;
    }
    if (!known)
        return nullptr;
    VmkitClassRecord* super = nullptr;
    if (!superName.empty()) {
        ++g_loadDepth;
        super = LoadClassNamed(superName);
        --g_loadDepth;
        if (!super)
            return nullptr;
    }
    return Define(name, super, fields, source);
}

// A class counts as its own subclass. A null on either side gives false, because the walk ends
// without comparing null to null.
bool IsSubclass(const VmkitClassRecord* klass, const VmkitClassRecord* ancestor)
{
    for (; klass; klass = klass->super)
        if (klass == ancestor)
            return true;
    return false;
}

void ReadClassPath(const char* classPath)
{
    KitState& s = State();
    std::string all(classPath);
    size_t pos = 0;
    // Empty parts are skipped, so "/a.jar;;/b.jar" yields two entries. The condition is <= because
    // pos ends one past the text: after the last name end is all.size(), and pos = end + 1 stops
    // the loop.
    while (pos <= all.size()) {
        size_t end = all.find(';', pos);
        if (end == std::string::npos)
            end = all.size();
        if (end > pos) {
            const char* jar = Intern(all.substr(pos, end - pos));
            s.jars.push_back(ClassPathEntry{jar});
        }
        pos = end + 1;
    }
    // The JARs are read in the order listed, which decides which one supplies a class that occurs
    // twice.
    for (size_t i = 0; i < s.jars.size(); ++i)
        ReadJar(s.jars[i].jarName);
}

}  // namespace kits::vmkit

using namespace kits::vmkit;

extern "C" {

// Adds a declaration that takes effect when the class is first loaded; a class already loaded
// keeps its layout. Returns -1 for a core or already declared name, a bad field or a full list.
// The superclass is not looked up here, so an unknown one shows only later, when loading returns
// null.
int32_t vmkitDeclareClass(const char* name, const char* superName, const VmkitFieldSpec* fields, int32_t fieldCount)
{
    KitState& s = State();
    if (!name || !*name || fieldCount < 0 || (fieldCount > 0 && !fields) || s.declarations.size() >= 4096)
        return -1;
    for (const char* c : kCoreNames)
        if (std::strcmp(name, c) == 0)
            return -1;
    for (const ClassDeclaration& d : s.declarations)
        if (d.name == name)
            return -1;
    // Filled in locally and appended only after the last field has passed, so a refused call
    // leaves the list unchanged.
    ClassDeclaration d;
    d.name = name;
    d.superName = superName ? superName : (std::strcmp(name, "java/lang/Object") == 0 ? "" : "java/lang/Object");
    for (int32_t i = 0; i < fieldCount; ++i) {
        if (!fields[i].name || !*fields[i].name || !ValidSignature(fields[i].signature))
            return -1;
        VmkitFieldRecord f;
        f.name = fields[i].name;
        f.signature = fields[i].signature;
        f.isStatic = fields[i].isStatic != 0;
        d.fields.push_back(f);
    }
    s.declarations.push_back(d);
    return 0;
}

// Loaded classes are unaffected, since Define gave them their own copies of the names and fields.
void vmkitClearDeclaredClasses(void)
{
    State().declarations.clear();
}

VmkitClass vmkitLoadClass(const char* name)
{
    if (!name)
        return nullptr;
    return LoadClassNamed(name);
}

// The slot is asked before loading, and also when the target is already loaded, so each resolution
// from a JAR class is reported. Referrers without a JAR source are not.
VmkitClass vmkitResolveClassFrom(VmkitClass referrer, const char* name)
{
    if (!name)
        return nullptr;
    if (referrer && referrer->source)
        Slots().checkAppReference(name, static_cast<int32_t>(std::strlen(name)), referrer->source);
    return LoadClassNamed(name);
}

VmkitClass vmkitFindLoadedClass(const char* name)
{
    return FindClass(name);
}

const char* vmkitClassName(VmkitClass klass)
{
    return klass ? klass->name : nullptr;
}

VmkitClass vmkitSuperClass(VmkitClass klass)
{
    return klass ? klass->super : nullptr;
}

VmkitClass vmkitObjectClass(VmkitObject object)
{
    return object ? object->klass : nullptr;
}

int32_t vmkitIsInstanceOf(VmkitObject object, VmkitClass klass)
{
    if (!object || !klass)
        return 0;
    return IsSubclass(object->klass, klass) ? 1 : 0;
}

const char* vmkitClassSource(VmkitClass klass)
{
    return klass ? klass->source : nullptr;
}

// Walks the chain itself instead of using FindField because it needs the class that owns the
// field: the storage belongs to the declaring class, so a subclass and its superclass get the same
// address.
void* vmkitStaticFieldAddress(VmkitClass klass, const char* name, const char* signature)
{
    if (!klass || !name || !signature)
        return nullptr;
    for (VmkitClassRecord* k = klass; k; k = k->super)
        for (const VmkitFieldRecord& f : k->fields)
            if (f.isStatic && f.name == name && f.signature == signature)
                return k->statics.data() + f.byteOffset;
    return nullptr;
}

int32_t vmkitGetFieldId(VmkitClass klass, const char* name, const char* signature)
{
    if (!klass || !name || !signature)
        return -1;
    const VmkitFieldRecord* f = FindField(klass, name, signature, false);
    if (!f)
        return -1;
    // The two kinds of id overlap, so an id means nothing without its signature. A boolean at byte
    // 4 has id 4, and so does an int at byte 20, since 20 / 4 - 1 = 4. String's offset field at
    // byte 8 has id 1.
    if (f->size < 4)
        return f->byteOffset;
    return f->byteOffset / 4 - 1;
}

VmkitObject vmkitNewObject(VmkitClass klass)
{
    // An array's instanceSize covers neither length nor elements, so arrays have to be made with
    // vmkitNewArray.
    if (!klass || klass->isArray)
        return nullptr;
    return AllocateObject(klass, klass->instanceSize);
}

VmkitObject vmkitNewStringUtf8(const char* text)
{
    if (!text)
        return nullptr;
    // Text from scenarios and the kit's own messages: decoded leniently,
    // a malformed byte stands for itself.
    std::vector<uint16_t> chars;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    while (*p) {
        uint32_t c = *p;
        // The continuation bytes are tested in order and a terminating zero fails the test, so the
        // lookahead does not run past the end of the text. E2 82 AC becomes (2 << 12) | (2 << 6) |
        // 0x2C = 0x20AC.
        if (c >= 0xE0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
            c = (c & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
            p += 3;
        } else if (c >= 0xC0 && (p[1] & 0xC0) == 0x80) {
            c = (c & 0x1F) << 6 | (p[1] & 0x3Fu);
            p += 2;
        } else {
            ++p;
        }
        chars.push_back(static_cast<uint16_t>(c));
    }
    return vmkitNewString(chars.data(), static_cast<int32_t>(chars.size()));
}

// Returns the full encoded length without the terminator, even when the buffer is too small or
// null, so a caller can measure first and then pass length + 1. A null string gives -1.
int32_t vmkitStringToUtf8(VmkitObject string, char* buffer, int32_t size)
{
    if (!string)
        return -1;
    auto* s = reinterpret_cast<VmkitStringObject*>(string);
    std::string out;
    // The string's offset counts characters and is therefore added after the cast to 16-bit units:
    // offset 3 starts at byte 8 + 6 = 14 of the array.
    const auto* chars = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(s->value) +
                                                          VMKIT_ARRAY_DATA_OFFSET) +
                        s->offset;
    for (int32_t i = 0; s->value && i < s->count; ++i) {
        // Each 16-bit unit is encoded on its own. 0xE9 becomes C3 A9, and the two halves of a
        // surrogate pair become three bytes each.
        uint32_t c = chars[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    if (buffer && size > 0) {
        // One byte is reserved for the terminator, so a size of 1 stores just the zero.
        size_t n = out.size() < static_cast<size_t>(size - 1) ? out.size() : static_cast<size_t>(size - 1);
        std::memcpy(buffer, out.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<int32_t>(out.size());
}

VmkitObject vmkitThrowableMessage(VmkitObject throwable)
{
    if (!throwable)
        return nullptr;
    VmkitClassRecord* base = FindClass("java/lang/Throwable");
    if (!base || !IsSubclass(throwable->klass, base))
        return nullptr;
    // The id is taken from Throwable itself, not from the object's class, so a subclass field of
    // the same name cannot hide it. detailMessage lies at byte 4, which gives id 0 and word 1. The
    // result is also null when no message was set.
    int32_t id = vmkitGetFieldId(base, "detailMessage", "Ljava/lang/String;");
    return reinterpret_cast<VmkitObject*>(throwable)[id + 1];
}

}  // extern "C"
