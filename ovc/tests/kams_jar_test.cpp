/*
 * Reads entries, manifests and icons out of JAR archives that common zip tools build in a scratch
 * folder. JarFiles packs the test data and returns the archive as bytes; the fixture's Open copies
 * them into g_archive and opens them as a memory block or through the ReadArchive callback, so the
 * parameterised tests cover both sources. The tests then damage chosen bytes, surround the archive
 * with other data or hold back callback results, and compare error codes and contents. Handles
 * must be closed before ExpectEnvironmentClean, which expects the fixed heap to be whole again.
 */
#include "kams_jar.h"

#include "kams_descriptor.h"

#include "mx_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Archives are made by the zip tool and by Python's zipfile from files of a
// scratch folder.
class JarFiles {
public:
    JarFiles()
    {
        folder_ = std::filesystem::temp_directory_path().string() + "/moltra-jar-" +
                  std::to_string(std::random_device{}()) + "-" + std::to_string(counter_++);
        std::filesystem::create_directories(folder_ + "/META-INF");
        std::filesystem::create_directories(folder_ + "/res");
    }
    ~JarFiles() { std::filesystem::remove_all(folder_); }

    void Write(const std::string& name, const Bytes& data)
    {
        std::ofstream out(folder_ + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    // Runs the command in the scratch folder and returns the output file's bytes. Old archives go
    // first because zip adds to an existing archive, which would carry entries over from the
    // previous case. An output file that cannot be opened gives empty Bytes, with no error of its
    // own.
    Bytes Shell(const std::string& command, const std::string& output)
    {
        std::string line = "cd '" + folder_ + "' && rm -f a.jar b.jar py.jar && (" + command + ") >/dev/null 2>&1";
        EXPECT_EQ(std::system(line.c_str()), 0) << command;
        std::ifstream in(folder_ + "/" + output, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    std::string folder_;
    static inline int counter_ = 0;
};

// Repeated words let deflate shrink the result. The same size and seed give the same bytes again,
// so a test can rebuild its expected data.
Bytes Text(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    static const char* words[] = {"MIDlet-", "Name: ", "class ", "\r\n", "Vendor", "1.0.", "icon.png ", "lcdui"};
    Bytes out;
    while (out.size() < size) {
        for (const char* c = words[random() % 8]; *c && out.size() < size; ++c)
            out.push_back(static_cast<uint8_t>(*c));
    }
    return out;
}

Bytes Random(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes out(size);
    for (auto& b : out)
        b = static_cast<uint8_t>(random());
    return out;
}

// Callback mode reads from this archive; zeroRun makes that many calls
// return 0 first, failAll makes every call fail.
Bytes g_archive;
int g_zeroRun = 0;
// Largest number of bytes one callback read may return; 0 means no cap.
int g_chunk = 0;

// An offset past the end fails with -1, which also keeps the unsigned subtraction below from
// wrapping. An offset exactly at the end returns 0, just like a call from the zero run.
int ReadArchive(uint8_t* buffer, uint32_t offset, uint32_t size)
{
    if (g_zeroRun > 0) {
        --g_zeroRun;
        return 0;
    }
    if (offset > g_archive.size())
        return -1;
    uint32_t count = std::min<uint32_t>(size, static_cast<uint32_t>(g_archive.size()) - offset);
    if (g_chunk > 0)
        count = std::min<uint32_t>(count, static_cast<uint32_t>(g_chunk));
    std::memcpy(buffer, g_archive.data() + offset, count);
    return static_cast<int>(count);
}

enum class Mode { Memory, Callback };

class KamsJarTest : public ::testing::TestWithParam<Mode> {
protected:
    // The read controls are globals, so they are reset here in case an earlier test stopped at an
    // ASSERT before restoring them.
    void SetUp() override
    {
        env_ = mxEnvInitialize(sizeof heap_, heap_, nullptr);
        g_zeroRun = 0;
        g_chunk = 0;
    }

    // The copy keeps the bytes alive after the caller's vector is gone, and the callback reads
    // from it while the jar is in use. Close a jar before the next Open, which replaces those
    // bytes.
    KamsHandle Open(const Bytes& archive, int* err)
    {
        g_archive = archive;
        if (GetParam() == Mode::Memory)
            return KamsJarOpen(env_, static_cast<int>(g_archive.size()), g_archive.data(), nullptr, err);
        return KamsJarOpen(env_, static_cast<int>(g_archive.size()), nullptr, ReadArchive, err);
    }

    // The entry's bytes, or the error as a one-element marker.
    int Read(KamsHandle jar, const std::string& name, Bytes* out)
    {
        int size = KamsJarGetEntrySize(env_, jar, name.data(), static_cast<int>(name.size()));
        if (size < 0)
            return size;
        // One spare byte gives even an empty entry a non-null buffer; the size passed to the read
        // leaves it out.
        out->assign(static_cast<size_t>(size) + 1, 0);
        int got = KamsJarReadEntry(env_, jar, name.data(), static_cast<int>(name.size()), out->data(), size);
        if (got >= 0)
            out->resize(static_cast<size_t>(got));
        return got;
    }

    // All environment memory is back: one large block fits again.
    void ExpectEnvironmentClean()
    {
        // The 100 bytes leave room for the environment's own bookkeeping. A leaked block that does
        // not fit in what remains of that margin makes this request fail.
        void* all = mxEnv_alloc(env_, sizeof heap_ - 100);
        EXPECT_NE(all, nullptr);
        mxEnv_free(env_, all);
    }

    alignas(8) uint8_t heap_[64 * 1024];
    mxEnv* env_ = nullptr;
};

TEST_P(KamsJarTest, ReadsArchivesOfZipAndPython)
{
    JarFiles files;
    const Bytes manifest = Text(300, 1);
    const Bytes classFile = Text(20000, 2);
    const Bytes image = Random(3000, 3);
    const Bytes empty;
    files.Write("META-INF/MANIFEST.MF", manifest);
    files.Write("Main.class", classFile);
    files.Write("res/icon.png", image);
    files.Write("empty.txt", empty);
    const char* names = "META-INF/MANIFEST.MF Main.class res/icon.png empty.txt";
    // The manifest is stored as meta-inf/Manifest.MF, so this case needs a manifest lookup that
    // ignores letter case, although ordinary names match exactly.
    const std::string python =
        "python3 -c \"import zipfile,sys\nwith zipfile.ZipFile('py.jar','w') as z:\n"
        " z.write('META-INF/MANIFEST.MF','meta-inf/Manifest.MF',zipfile.ZIP_DEFLATED)\n"
        " z.write('Main.class','Main.class',zipfile.ZIP_DEFLATED)\n"
        " z.write('res/icon.png','res/icon.png',zipfile.ZIP_STORED)\n"
        " z.write('empty.txt','empty.txt',zipfile.ZIP_STORED)\n"
        " z.comment=b'x'*100\"";
    // In the pipe case zip cannot go back to fill in the local header, so sizes and CRC follow the
    // data and the central directory is where a reader finds them up front. In the last case 7 +
    // 40 = 47 bytes follow the false signature, more than the 18 that complete an end record, so a
    // backward search meets a full candidate there and must reject it.
    struct Case {
        const char* what;
        std::string command;
        std::string output;
        size_t prefix;  // bytes of other data before the archive
    } cases[] = {
        {"zip, png stored", std::string("zip -q -n .png a.jar ") + names, "a.jar", 0},
        {"zip, all stored", std::string("zip -q -0 a.jar ") + names, "a.jar", 0},
        {"zip to a pipe: data descriptors", std::string("zip -q - ") + names + " | cat > a.jar", "a.jar", 0},
        {"zip with a comment",
         std::string("zip -q a.jar ") + names + " && echo 'comment of the suite' | zip -q -z a.jar", "a.jar", 0},
        {"python zipfile, 100-byte comment", python, "py.jar", 0},
        {"1000 bytes before the archive",
         std::string("zip -q a.jar ") + names + " && head -c 1000 /dev/zero > b.jar && cat a.jar >> b.jar", "b.jar",
         1000},
        // Tools and servers that pad archives leave bytes after the end record.
        {"300 bytes of padding after the archive",
         std::string("zip -q a.jar ") + names + " && head -c 300 /dev/zero >> a.jar", "a.jar", 0},
        {"a comment, then padding that looks like another end record",
         std::string("zip -q a.jar ") + names +
             " && echo 'comment of the suite' | zip -q -z a.jar && printf 'PK\\005\\006rubbish' >> a.jar"
             " && head -c 40 /dev/zero >> a.jar",
         "a.jar", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes archive = files.Shell(c.command, c.output);
        // For the pipe case the shell reports the exit status of cat, not of zip, so an empty
        // archive could get past the check in Shell.
        ASSERT_GT(archive.size(), c.prefix + 100);
        int err = 99;
        KamsHandle jar = Open(archive, &err);
        ASSERT_NE(jar, KAMS_INVALID_HANDLE);
        EXPECT_EQ(err, 0);
        // Offsets inside an archive count from its own first byte. With 1000 bytes ahead, a local
        // header recorded at 0 lies at 1000, so archiveStart must hold that shift for entries to
        // be found.
        EXPECT_EQ(reinterpret_cast<KamsJar*>(jar)->archiveStart, c.prefix);
        Bytes out;
        EXPECT_EQ(Read(jar, "Main.class", &out), static_cast<int>(classFile.size()));
        EXPECT_EQ(out, classFile);
        EXPECT_EQ(Read(jar, "res/icon.png", &out), static_cast<int>(image.size()));
        EXPECT_EQ(out, image);
        EXPECT_EQ(Read(jar, "empty.txt", &out), 0);
        EXPECT_EQ(Read(jar, "main.class", &out), KAMS_ERR_NOT_FOUND);  // names are exact
        EXPECT_EQ(Read(jar, "Main.clas", &out), KAMS_ERR_NOT_FOUND);

        int32_t size = 0;
        // The block belongs to the caller and must be freed before the clean check below.
        uint8_t* block = mxJar_readManifest(env_, jar, &size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(Bytes(block, block + size), manifest);
        mxEnv_free(env_, block);
        EXPECT_EQ(KamsJarClose(env_, jar), 0);
        ExpectEnvironmentClean();
    }
}

// Each case flips bits in one byte of a good archive. The damage sits in one entry's data or
// central header, so the archive still opens and reading that entry fails with the code of a
// missing name.
TEST_P(KamsJarTest, DamagedEntriesReadAsAbsent)
{
    JarFiles files;
    const Bytes classFile = Text(5000, 4);
    files.Write("Main.class", classFile);
    files.Write("data.bin", Text(64, 5));
    Bytes archive = files.Shell("zip -q a.jar Main.class && zip -q -0 a.jar data.bin", "a.jar");
    // Offsets inside the zip tool's output: Main.class's local header is first.
    const size_t mainData = 30 + 10 + 28;  // header, name, extra field of the zip tool
    ASSERT_EQ(archive[26], 10);
    ASSERT_EQ(archive[28], 28);
    // Without an archive comment the end record is the last 22 bytes, and the directory ends right
    // before it. Bytes 12 and 13 are the low half of the directory size, enough for two entries.
    size_t central = archive.size() - 22 -
                     (archive[archive.size() - 22 + 12] | archive[archive.size() - 22 + 13] << 8);
    size_t dataCentral = central + 46 + 10 + 24;  // second central header (zip writes a 24-byte extra)
    ASSERT_EQ(archive[dataCentral], 'P');

    // Within a central header the flags are at 8, the method at 10, the compressed size at 20 and
    // the local header offset at 42. XOR with 0x04 turns method 8, deflate, into 12; XOR with 0x01
    // makes data.bin's compressed size 65 against a real size of 64. The top-byte changes add
    // 0x40000000 to a size and 0x70000000 to an offset.
    struct Case {
        const char* what;
        const char* entry;
        size_t at;
        uint8_t xorWith;
        int expected;
    } cases[] = {
        {"deflated data altered", "Main.class", mainData + 40, 0x10, KAMS_ERR_NOT_FOUND},
        {"stored sizes differ", "data.bin", dataCentral + 20, 0x01, KAMS_ERR_NOT_FOUND},
        {"encrypted flag", "Main.class", central + 8, 0x01, KAMS_ERR_NOT_FOUND},
        {"unknown method", "Main.class", central + 10, 0x04, KAMS_ERR_NOT_FOUND},
        {"local header offset past the directory", "data.bin", dataCentral + 45, 0x70, KAMS_ERR_NOT_FOUND},
        {"compressed size past the directory", "Main.class", central + 23, 0x40, KAMS_ERR_NOT_FOUND},
    };
    for (const Case& c : cases) {
        Bytes damaged = archive;
        damaged[c.at] ^= c.xorWith;
        KamsHandle jar = Open(damaged, nullptr);
        ASSERT_NE(jar, KAMS_INVALID_HANDLE) << c.what;
        Bytes out(10000);
        EXPECT_EQ(KamsJarReadEntry(env_, jar, c.entry, static_cast<int>(std::strlen(c.entry)), out.data(), 10000),
                  c.expected)
            << c.what;
        KamsJarClose(env_, jar);
        ExpectEnvironmentClean();
    }

    KamsHandle jar = Open(archive, nullptr);
    Bytes out(classFile.size());
    // Room for 4999 of the 5000 bytes is refused outright; the call reports no partial read.
    EXPECT_EQ(KamsJarReadEntry(env_, jar, "Main.class", 10, out.data(), static_cast<int>(classFile.size()) - 1),
              KAMS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KamsJarReadEntry(env_, jar, "Main.class", 10, nullptr, 100), KAMS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KamsJarGetEntrySize(env_, jar, "Main.class", -1), KAMS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KamsJarGetEntrySize(reinterpret_cast<mxEnv*>(-1), jar, "Main.class", 10), KAMS_ERR_BAD_ARGUMENT);
    int32_t size = 0;
    // This archive has no manifest. size starts at 0, so the -1 must come from the call.
    EXPECT_EQ(mxJar_readManifest(env_, jar, &size), nullptr);
    EXPECT_EQ(size, -1);
    EXPECT_EQ(KamsJarClose(env_, jar), 0);
    EXPECT_EQ(KamsJarClose(env_, KAMS_INVALID_HANDLE), KAMS_ERR_BAD_ARGUMENT);
}

TEST_P(KamsJarTest, ArchivesThatDoNotOpen)
{
    JarFiles files;
    files.Write("Main.class", Text(500, 6));
    Bytes archive = files.Shell("zip -q a.jar Main.class", "a.jar");
    const size_t end = archive.size() - 22;

    auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        Bytes copy = archive;
        std::copy(bytes.begin(), bytes.end(), copy.begin() + static_cast<long>(at));
        return copy;
    };
    // All bits set in the directory size or offset is the ZIP64 marker for a value kept elsewhere.
    // Writing 0x7f at end + 13 makes the directory at least 0x7f00 = 32512 bytes long, more than
    // this archive of one 500-byte file. A comment length of 5 fails because nothing follows the
    // record.
    struct Case {
        const char* what;
        Bytes archive;
        int err;
    } cases[] = {
        {"no end record", Bytes(archive.begin(), archive.begin() + static_cast<long>(end)), KAMS_ERR_NOT_A_JAR},
        {"ZIP64 directory offset", patched(end + 16, {0xff, 0xff, 0xff, 0xff}), KAMS_ERR_NOT_A_JAR},
        {"ZIP64 directory size", patched(end + 12, {0xff, 0xff, 0xff, 0xff}), KAMS_ERR_NOT_A_JAR},
        {"directory larger than the archive", patched(end + 13, {0x7f}), KAMS_ERR_NOT_A_JAR},
        {"comment length past the end", patched(end + 20, {5}), KAMS_ERR_NOT_A_JAR},
        {"no local header at the start", patched(0, {'X'}), KAMS_ERR_NOT_A_JAR},
        {"too small", Bytes(archive.begin(), archive.begin() + 40), KAMS_ERR_NOT_A_JAR},
        {"bytes both before and after the archive",
         [&] {
             // Ten bytes ahead and thirty behind. Other data on one side alone is accepted in
             // ReadsArchivesOfZipAndPython; both together must be refused.
             Bytes both(10, 0);
             both.insert(both.end(), archive.begin(), archive.end());
             both.resize(both.size() + 30, 0);
             return both;
         }(),
         KAMS_ERR_NOT_A_JAR},
    };
    for (const Case& c : cases) {
        int err = 0;
        EXPECT_EQ(Open(c.archive, &err), KAMS_INVALID_HANDLE) << c.what;
        EXPECT_EQ(err, c.err) << c.what;
        ExpectEnvironmentClean();
    }
    int err = 0;
    EXPECT_EQ(KamsJarOpen(env_, -1, archive.data(), nullptr, &err), KAMS_INVALID_HANDLE);
    EXPECT_EQ(err, KAMS_ERR_BAD_SIZE);
    EXPECT_EQ(KamsJarOpen(env_, 100, nullptr, nullptr, &err), KAMS_INVALID_HANDLE);
    EXPECT_EQ(err, KAMS_ERR_BAD_ARGUMENT);

    // Every truncation and random damage either opens and reads consistently
    // or fails; nothing reads outside the archive (the sanitizer build checks).
    std::mt19937 random(9);
    // Odd rounds cut the archive to a random length, possibly 0; even rounds overwrite one byte,
    // perhaps with its old value. The fixed seed repeats the same choices for an archive of the
    // same size.
    for (int round = 0; round < 300; ++round) {
        Bytes damaged = archive;
        if (round % 2)
            damaged.resize(random() % archive.size());
        else
            damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
        KamsHandle jar = Open(damaged, nullptr);
        if (jar == KAMS_INVALID_HANDLE)
            continue;
        Bytes out(600);
        KamsJarReadEntry(env_, jar, "Main.class", 10, out.data(), 600);
        KamsJarClose(env_, jar);
    }
    ExpectEnvironmentClean();
}

TEST_P(KamsJarTest, ReadsTheIconTheDescriptorNames)
{
    JarFiles files;
    const Bytes image = Random(700, 11);
    files.Write("res/icon.png", image);
    files.Write("Main.class", Text(100, 12));
    Bytes archive = files.Shell("zip -q -n .png a.jar res/icon.png Main.class", "a.jar");
    KamsHandle jar = Open(archive, nullptr);
    ASSERT_NE(jar, KAMS_INVALID_HANDLE);

    auto descriptor = [&](const std::string& text) {
        return KamsDescriptorParse(env_, text.data(), static_cast<int>(text.size()), KamsDescriptorMode::Jad,
                                   nullptr);
    };
    // After one slash is dropped, //res/icon.png is still /res/icon.png, which is not an entry
    // name. An empty icon value counts as a missing entry, while a missing attribute has its own
    // error.
    struct Case {
        const char* text;
        int size;
    } cases[] = {
        {"MIDlet-Icon: /res/icon.png", 700},
        {"MIDlet-Icon: res/icon.png", 700},
        {"MIDlet-Icon: //res/icon.png", KAMS_ERR_NOT_FOUND},  // only one slash goes
        {"MIDlet-Icon: res/other.png", KAMS_ERR_NOT_FOUND},
        {"MIDlet-Icon:", KAMS_ERR_NOT_FOUND},
        {"MIDlet-Name: no icon", KAMS_ERR_NO_ATTRIBUTE},
    };
    for (const Case& c : cases) {
        KamsHandle d = descriptor(c.text);
        ASSERT_NE(d, KAMS_INVALID_HANDLE) << c.text;
        EXPECT_EQ(KamsJarGetIconSize(env_, d, jar), c.size) << c.text;
        Bytes out(800);
        EXPECT_EQ(KamsJarReadIcon(env_, d, jar, out.data(), 800), c.size) << c.text;
        if (c.size > 0) {
            out.resize(static_cast<size_t>(c.size));
            EXPECT_EQ(out, image);
            EXPECT_EQ(KamsJarReadIcon(env_, d, jar, out.data(), c.size - 1), KAMS_ERR_BAD_ARGUMENT);
        }
        KamsDescriptorClose(env_, d);
    }
    EXPECT_EQ(KamsJarGetIconSize(env_, KAMS_INVALID_HANDLE, jar), KAMS_ERR_BAD_ARGUMENT);
    KamsHandle d = descriptor("MIDlet-Icon: /res/icon.png");
    EXPECT_EQ(KamsJarGetIconSize(env_, d, KAMS_INVALID_HANDLE), KAMS_ERR_BAD_ARGUMENT);
    KamsDescriptorClose(env_, d);
    KamsJarClose(env_, jar);
    ExpectEnvironmentClean();
}

TEST(KamsJarCallback, ZeroReadsAreRetriedUpToTheLimit)
{
    JarFiles files;
    files.Write("Main.class", Text(3000, 7));
    g_archive = files.Shell("zip -q a.jar Main.class", "a.jar");
    alignas(8) static uint8_t heap[16384];
    mxEnv* env = mxEnvInitialize(sizeof heap, heap, nullptr);
    int err = 0;
    g_chunk = 7;  // short reads everywhere
    // Opening uses up all 10000 zero results and still succeeds, so the first entry read starts
    // with none left. One more in a row, 10001, makes a read give up, both for an entry and while
    // opening.
    g_zeroRun = 10000;
    KamsHandle jar = KamsJarOpen(env, static_cast<int>(g_archive.size()), nullptr, ReadArchive, &err);
    ASSERT_NE(jar, KAMS_INVALID_HANDLE);
    Bytes out(3000);
    EXPECT_EQ(KamsJarReadEntry(env, jar, "Main.class", 10, out.data(), 3000), 3000);
    EXPECT_EQ(out, Text(3000, 7));
    g_zeroRun = 10001;
    EXPECT_EQ(KamsJarReadEntry(env, jar, "Main.class", 10, out.data(), 3000), KAMS_ERR_NOT_FOUND);
    KamsJarClose(env, jar);
    g_zeroRun = 10001;
    EXPECT_EQ(KamsJarOpen(env, static_cast<int>(g_archive.size()), nullptr, ReadArchive, &err),
              KAMS_INVALID_HANDLE);
    EXPECT_EQ(err, KAMS_ERR_NOT_FOUND);
    g_zeroRun = 0;
    g_chunk = 0;
}

TEST(KamsJarCrc, KnownValues)
{
    // 0xCBF43926 is the well-known check value of ZIP's CRC-32 for these nine digits. Empty input
    // gives 0, and its pointer may be null.
    EXPECT_EQ(mxJar_crc32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
    EXPECT_EQ(mxJar_crc32(nullptr, 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, KamsJarTest, ::testing::Values(Mode::Memory, Mode::Callback),
                         [](const auto& info) { return info.param == Mode::Memory ? "Memory" : "Callback"; });

}  // namespace
