#include "test_pki.h"

#include "core/device_root.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

#ifndef MOLTRA_TEST_FIXTURE_DIR
#error "MOLTRA_TEST_FIXTURE_DIR names the build tree's folder of shared test fixtures"
#endif

namespace test_pki {
namespace {

// What the set is made of. Any change here changes the folder name, so a
// build tree made with an older recipe makes the set anew instead of using
// certificates that no longer match the tests.
const char kConfig[] =
    "[req]\ndistinguished_name=dn\nstring_mask=utf8only\n[dn]\n"
    "[ca]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign\n"
    "[leaf]\nbasicConstraints=CA:FALSE\n"
    "[ca_pathlen0]\nbasicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=keyCertSign\n"
    "[ca_no_certsign]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,digitalSignature\n"
    "[leaf_signing]\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
    "[leaf_certsign_only]\nbasicConstraints=CA:FALSE\nkeyUsage=critical,keyCertSign\n"
    "[leaf_unknown_critical]\nbasicConstraints=CA:FALSE\n1.3.6.1.4.1.99999.1=critical,ASN1:UTF8String:unknown\n"
    "[server]\nbasicConstraints=CA:FALSE\nsubjectAltName=DNS:tls.test\n"
    "[server_other]\nbasicConstraints=CA:FALSE\nsubjectAltName=DNS:other.test\n"
    "[server_client]\nbasicConstraints=CA:FALSE\nextendedKeyUsage=clientAuth\nsubjectAltName=DNS:tls.test\n"
    "[server_wild]\nbasicConstraints=CA:FALSE\nsubjectAltName=DNS:*.tls.test\n"
    "[server_wild_tld]\nbasicConstraints=CA:FALSE\nsubjectAltName=DNS:*.test\n"
    "[server_wild_ip]\nbasicConstraints=CA:FALSE\nsubjectAltName=DNS:*.0.0.1\n"
    "[server_ip]\nbasicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n";

struct Certificate {
    const char* name;
    const char* serial;
    const char* subject;
    const char* issuer;  // empty: self-signed
    const char* extensions;
    int days;
    const char* keyKind;  // "rsa", "dsa", "ec" (P-256), or the name of an earlier certificate whose key it shares
};

const Certificate kCertificates[] = {
    {"root", "0x1001", "/O=Moltra Test/CN=Test Root", "", "ca", 3650, "rsa"},
    {"inter", "0x2002", "/O=Moltra Test/OU=Signing/CN=Test Intermediate", "root", "ca", 3650, "rsa"},
    {"leaf", "12648430", "/O=Moltra Test/CN=Test Signer", "inter", "leaf", 30, "rsa"},
    {"notca", "0x3003", "/O=Moltra Test/CN=Not An Authority", "root", "leaf", 3650, "rsa"},
    {"notca_leaf", "0x3004", "/O=Moltra Test/CN=Signed By Non Authority", "notca", "leaf", 30, "rsa"},
    {"stranger", "0x4004", "/O=Elsewhere/CN=Stranger Root", "", "ca", 3650, "rsa"},
    {"stranger_leaf", "0x4005", "/O=Elsewhere/CN=Stranger Signer", "stranger", "leaf", 30, "rsa"},
    {"dsa_leaf", "0x5005", "/O=Moltra Test/CN=DSA Signer", "inter", "leaf", 30, "dsa"},
    {"named", "0x6006", "/C=DE/O=Acme, Inc./OU=R\\+D/CN=Zo\xc3\xab", "", "leaf", 30, "rsa"},
    // One chain per rule of path validation that a suite's chain must pass.
    {"pathlen0", "0x7001", "/O=Moltra Test/CN=Path Length Zero", "root", "ca_pathlen0", 3650, "rsa"},
    {"pathlen0_sub", "0x7002", "/O=Moltra Test/CN=Below Path Length Zero", "pathlen0", "ca", 3650, "rsa"},
    {"pathlen0_leaf", "0x7003", "/O=Moltra Test/CN=Too Deep Signer", "pathlen0_sub", "leaf", 30, "rsa"},
    {"no_certsign", "0x7004", "/O=Moltra Test/CN=No Certificate Signing", "root", "ca_no_certsign", 3650, "rsa"},
    {"no_certsign_leaf", "0x7005", "/O=Moltra Test/CN=Signer Under No Signing", "no_certsign", "leaf", 30, "rsa"},
    {"signing_leaf", "0x7006", "/O=Moltra Test/CN=Signing Usage Signer", "inter", "leaf_signing", 30, "rsa"},
    {"certsign_leaf", "0x7007", "/O=Moltra Test/CN=Certificate Signing Signer", "inter", "leaf_certsign_only", 30,
     "rsa"},
    {"critical_leaf", "0x7008", "/O=Moltra Test/CN=Unknown Critical Signer", "inter", "leaf_unknown_critical", 30,
     "rsa"},
    // A made-up issuer with the intermediate's key: a certificate it issues
    // verifies with that key but names nobody the chain holds.
    {"nobody", "0x7009", "/O=Moltra Test/CN=Nobody", "", "ca", 3650, "inter"},
    {"misnamed_leaf", "0x700A", "/O=Moltra Test/CN=Misnamed Signer", "nobody", "leaf", 30, "rsa"},
    // TLS servers: keys of 2048 bits, as TLS clients accept no smaller.
    {"tls_root", "0x8001", "/O=Moltra Test/CN=TLS Root", "", "ca", 3650, "rsa2048"},
    {"server", "0x01ABFF", "/O=Moltra Test/CN=tls.test", "tls_root", "server", 30, "rsa2048"},
    {"server_other", "0x8003", "/O=Moltra Test/CN=other.test", "tls_root", "server_other", 30, "rsa2048"},
    {"tls_stranger", "0x8004", "/O=Elsewhere/CN=TLS Stranger", "", "ca", 3650, "rsa2048"},
    {"server_stranger", "0x8005", "/O=Elsewhere/CN=tls.test", "tls_stranger", "server", 30, "rsa2048"},
    // The two issuer names secure sockets refuse whatever the chain: roots
    // under them are installed like any other, so only the name can refuse.
    {"untrusted_root", "0x8006", "/O=Sun Microsystems/CN=untrusted", "", "ca", 3650, "rsa2048"},
    {"server_untrusted", "0x8007", "/O=Moltra Test/CN=tls.test", "untrusted_root", "server", 30, "rsa2048"},
    {"server_badcert", "0x8009", "/O=Moltra Test/CN=tls.test", "badcert_root", "server", 30, "rsa2048"},
    // Servers a TLS client must refuse though the chain leads to tls_root, and
    // the few name forms it must accept. They share the server's key.
    {"tls_inter_short", "0x800A", "/O=Moltra Test/CN=TLS Short Intermediate", "tls_root", "ca", 3, "rsa2048"},
    {"server_short_inter", "0x800B", "/O=Moltra Test/CN=tls.test", "tls_inter_short", "server", 30, "server"},
    {"server_client_only", "0x800C", "/O=Moltra Test/CN=tls.test", "tls_root", "server_client", 30, "server"},
    {"server_cn_trick", "0x800D", "/O=CN=tls.test;x/CN=evil.test", "tls_root", "leaf", 30, "server"},
    {"server_cn_only", "0x800E", "/O=Moltra Test/CN=tls.test", "tls_root", "leaf", 30, "server"},
    {"server_wild", "0x800F", "/O=Moltra Test/CN=Wildcard", "tls_root", "server_wild", 30, "server"},
    {"server_wild_tld", "0x8010", "/O=Moltra Test/CN=Wildcard", "tls_root", "server_wild_tld", 30, "server"},
    {"server_wild_ip", "0x8011", "/O=Moltra Test/CN=Wildcard", "tls_root", "server_wild_ip", 30, "server"},
    {"server_ip", "0x8012", "/O=Moltra Test/CN=Address", "tls_root", "server_ip", 30, "server"},
    // A chain of elliptic-curve keys: signatures named "SHA256withECDSA".
    {"tls_ec_root", "0x8013", "/O=Moltra Test/CN=TLS EC Root", "", "ca", 3650, "ec"},
    {"server_ec", "0x8014", "/O=Moltra Test/CN=tls.test", "tls_ec_root", "server", 30, "ec"},
};

// Roots whose names the tool refuses to write ("C=badcert" is longer than a
// country code may be): made in-process before the tool's commands run, as
// the tool would make them (self-signed authority, 2048-bit key).
struct RawNameRoot {
    const char* name;
    long serial;
    std::vector<std::pair<const char*, const char*>> subject;  // field, PrintableString value
};
const RawNameRoot kRawNameRoots[] = {
    {"badcert_root", 0x8008, {{"O", "Sun Microsystems"}, {"C", "badcert"}}},
};

// Raise when the commands below change in a way the table does not show.
constexpr int kRecipeVersion = 4;

std::string RecipeStamp()
{
    // FNV-1a: stable across runs and compilers, unlike std::hash.
    uint32_t h = 2166136261u;
    auto mix = [&](const std::string& text) {
        for (unsigned char c : text + '\n') {
            h ^= c;
            h *= 16777619u;
        }
    };
    mix(std::to_string(kRecipeVersion));
    mix(kConfig);
    for (const Certificate& c : kCertificates)
        mix(std::string(c.name) + "|" + c.serial + "|" + c.subject + "|" + c.issuer + "|" + c.extensions + "|" +
            std::to_string(c.days) + "|" + c.keyKind);
    for (const RawNameRoot& r : kRawNameRoots) {
        std::string line = std::string(r.name) + "|" + std::to_string(r.serial);
        for (const auto& [field, value] : r.subject)
            line += std::string("|") + field + "=" + value;
        mix(line);
    }
    char text[16];
    std::snprintf(text, sizeof text, "%08x", h);
    return text;
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush())
        throw std::runtime_error("test_pki: cannot write " + path);
}

// The tool's commands that make one certificate and its key.
std::string Issue(const Certificate& c)
{
    const std::string name = c.name;
    const std::string days = std::to_string(c.days);
    std::string script;
    const std::string kind = c.keyKind;
    if (kind == "dsa") {
        script += "openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -out dsa.param\n";
        script += "openssl genpkey -paramfile dsa.param -out " + name + ".key\n";
    } else if (kind == "rsa") {
        script += "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + name + ".key\n";
    } else if (kind == "ec") {
        script += "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + name + ".key\n";
    } else if (kind == "rsa2048") {
        script += "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + name + ".key\n";
    } else {
        script += "cp " + kind + ".key " + name + ".key\n";
    }
    if (!*c.issuer) {
        script += "openssl req -config pki.cnf -utf8 -x509 -new -key " + name + ".key -subj '" + c.subject +
                  "' -extensions " + c.extensions + " -days " + days + " -set_serial " + c.serial + " -out " +
                  name + ".pem\n";
    } else {
        const std::string issuer = c.issuer;
        script += "openssl req -config pki.cnf -utf8 -new -key " + name + ".key -subj '" + c.subject + "' -out " +
                  name + ".csr\n";
        script += "openssl x509 -req -in " + name + ".csr -CA " + issuer + ".pem -CAkey " + issuer +
                  ".key -set_serial " + c.serial + " -days " + days + " -extfile pki.cnf -extensions " +
                  c.extensions + " -out " + name + ".pem\n";
    }
    script += "openssl x509 -in " + name + ".pem -outform DER -out " + name + ".der\n";
    return script;
}

// Writes <name>.key, <name>.pem and <name>.der of a self-signed authority
// whose name values are stored as they stand, without the length rules the
// tool applies.
void MakeRawNameRoot(const std::string& folder, const RawNameRoot& r)
{
    const std::string base = folder + "/" + r.name;
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(EVP_RSA_gen(2048), &EVP_PKEY_free);
    std::unique_ptr<X509, void (*)(X509*)> cert(X509_new(), &X509_free);
    if (!key || !cert)
        throw std::runtime_error("test_pki: cannot make " + base);
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), r.serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3650L * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    bool ok = true;
    for (const auto& [field, value] : r.subject)
        ok = ok && X509_NAME_add_entry_by_txt(name, field, V_ASN1_PRINTABLESTRING,
                                              reinterpret_cast<const unsigned char*>(value), -1, -1, 0) == 1;
    ok = ok && X509_set_issuer_name(cert.get(), name) == 1 && X509_set_pubkey(cert.get(), key.get()) == 1;
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    for (const auto& [nid, text] : {std::pair<int, const char*>{NID_basic_constraints, "critical,CA:TRUE"},
                                    {NID_key_usage, "keyCertSign"},
                                    {NID_subject_key_identifier, "hash"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, text);
        ok = ok && extension && X509_add_ext(cert.get(), extension, -1) == 1;
        X509_EXTENSION_free(extension);
    }
    ok = ok && X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
    std::unique_ptr<FILE, int (*)(FILE*)> keyFile(std::fopen((base + ".key").c_str(), "wb"), &std::fclose);
    std::unique_ptr<FILE, int (*)(FILE*)> pemFile(std::fopen((base + ".pem").c_str(), "wb"), &std::fclose);
    std::unique_ptr<FILE, int (*)(FILE*)> derFile(std::fopen((base + ".der").c_str(), "wb"), &std::fclose);
    ok = ok && keyFile && pemFile && derFile &&
         PEM_write_PrivateKey(keyFile.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
         PEM_write_X509(pemFile.get(), cert.get()) == 1 && i2d_X509_fp(derFile.get(), cert.get()) == 1;
    if (!ok)
        throw std::runtime_error("test_pki: cannot make " + base);
}

// All commands run in one shell: a process started from an emulated test
// process is costly, one per command would be dozens.
void MakeSet(const std::string& folder)
{
    WriteText(folder + "/pki.cnf", kConfig);
    for (const RawNameRoot& r : kRawNameRoots)
        MakeRawNameRoot(folder, r);
    std::string script = "set -e -x\n";
    for (const Certificate& c : kCertificates)
        script += Issue(c);
    script += ": > done\n";
    WriteText(folder + "/make.sh", script);
    std::string line = "cd '" + folder + "' && sh make.sh > make.log 2>&1";
    if (std::system(line.c_str()) != 0) {
        std::ifstream log(folder + "/make.log");
        std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        if (text.size() > 2000)
            text = "..." + text.substr(text.size() - 2000);
        throw std::runtime_error("test_pki: making the test authorities failed:\n" + text);
    }
}

// Holds an exclusive lock on a file for as long as it lives.
class FileLock {
public:
    explicit FileLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        if (fd_ < 0)
            throw std::runtime_error("test_pki: cannot open the lock file " + path);
        while (flock(fd_, LOCK_EX) != 0)
            if (errno != EINTR)
                throw std::runtime_error("test_pki: cannot lock " + path);
    }
    ~FileLock() { close(fd_); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

}  // namespace

// Made once per build tree and day, and shared by every test process. Tests
// move the clock two days back to find the leaves not yet valid, so a set is
// used only on the day it was made. Processes that start together wait on the
// lock for the first one instead of each generating keys of their own, and the
// set is made in a private folder and renamed into place, so nobody ever sees
// half of it.
const std::string& Folder()
{
    static const std::string folder = [] {
        namespace fs = std::filesystem;
        std::time_t now = std::time(nullptr);
        char day[16];
        std::strftime(day, sizeof day, "%Y%m%d", std::gmtime(&now));
        const std::string base = MOLTRA_TEST_FIXTURE_DIR;
        const std::string final = base + "/pki-" + RecipeStamp() + "-" + day;
        if (fs::exists(final + "/done"))
            return final;
        fs::create_directories(base);
        FileLock lock(base + "/pki.lock");
        if (fs::exists(final + "/done"))
            return final;
        // Sets of earlier days: a process started yesterday may still read
        // one, so only those well past their day go.
        for (const auto& entry : fs::directory_iterator(base)) {
            std::error_code ec;
            auto made = fs::last_write_time(entry.path(), ec);
            if (!ec && entry.path().filename().string().rfind("pki-", 0) == 0 &&
                fs::file_time_type::clock::now() - made > std::chrono::hours(72))
                fs::remove_all(entry.path(), ec);
        }
        const std::string building = final + ".making-" + std::to_string(getpid());
        fs::remove_all(building);
        fs::create_directories(building);
        try {
            MakeSet(building);
        } catch (...) {
            std::error_code ec;
            fs::remove_all(building, ec);
            throw;
        }
        fs::rename(building, final);
        return final;
    }();
    return folder;
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> Der(const std::string& name)
{
    return ReadFile(Folder() + "/" + name + ".der");
}

std::vector<uint8_t> Sign(const std::string& name, const std::vector<uint8_t>& data)
{
    // Signed here rather than by the tool: a process per signature is slow
    // under emulation, and the bytes are the same (PKCS#1 v1.5 over SHA-1).
    const std::string path = Folder() + "/" + name + ".key";
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        throw std::runtime_error("test_pki: no key " + path);
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr),
                                                       &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    size_t size = 0;
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha1(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &size, data.data(), data.size()) != 1)
        throw std::runtime_error("test_pki: cannot sign with " + path);
    std::vector<uint8_t> signature(size);
    if (EVP_DigestSign(context.get(), signature.data(), &size, data.data(), data.size()) != 1)
        throw std::runtime_error("test_pki: cannot sign with " + path);
    signature.resize(size);
    return signature;
}

std::string Base64(const std::vector<uint8_t>& bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6)
            out += kAlphabet[(v >> s) & 63];
    }
    if (i + 1 == bytes.size()) {
        uint32_t v = bytes[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

void InstallRoot(const std::string& name)
{
    std::string folder = platform::device::HostPath("crypt/roots");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(Folder() + "/" + name + ".pem", folder + "/" + name + ".pem",
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace test_pki
