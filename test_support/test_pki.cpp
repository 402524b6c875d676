#include "test_pki.h"

#include "core/device_root.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace test_pki {
namespace {

std::string g_building;  // folder being filled, while Folder() makes it

void Run(const std::string& command)
{
    std::string line = "cd '" + (g_building.empty() ? Folder() : g_building) + "' && " + command + " >/dev/null 2>&1";
    if (std::system(line.c_str()) != 0)
        throw std::runtime_error("openssl step failed: " + command);
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

void Issue(const std::string& name, const std::string& serial, const std::string& subject,
           const std::string& issuer, const std::string& extensions, int days,
           const std::string& keyKind = "rsa")
{
    if (keyKind == "dsa") {
        Run("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -out dsa.param");
        Run("openssl genpkey -paramfile dsa.param -out " + name + ".key");
    } else {
        Run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + name + ".key");
    }
    if (issuer.empty()) {
        Run("openssl req -config pki.cnf -utf8 -x509 -new -key " + name + ".key -subj '" + subject +
            "' -extensions " + extensions + " -days " + std::to_string(days) + " -set_serial " + serial + " -out " + name + ".pem");
    } else {
        Run("openssl req -config pki.cnf -utf8 -new -key " + name + ".key -subj '" + subject + "' -out " +
            name + ".csr");
        Run("openssl x509 -req -in " + name + ".csr -CA " + issuer + ".pem -CAkey " + issuer +
            ".key -set_serial " + serial + " -days " + std::to_string(days) + " -extfile pki.cnf -extensions " + extensions +
            " -out " + name + ".pem");
    }
    Run("openssl x509 -in " + name + ".pem -outform DER -out " + name + ".der");
}

}  // namespace

// Generated once a day per machine and shared by every test process: made in
// a private folder and renamed into place, so concurrent processes never see
// a half-made set.
const std::string& Folder()
{
    static const std::string folder = [] {
        std::time_t now = std::time(nullptr);
        char day[16];
        std::strftime(day, sizeof day, "%Y%m%d", std::gmtime(&now));
        std::string temp = std::filesystem::temp_directory_path().string();
        std::string final = temp + "/moltra-pki-" + day;
        if (std::filesystem::exists(final + "/done"))
            return final;
        g_building = temp + "/moltra-pki-" + std::to_string(getpid());
        std::filesystem::remove_all(g_building);
        std::filesystem::create_directories(g_building);
        WriteText(g_building + "/pki.cnf",
                  "[req]\ndistinguished_name=dn\nstring_mask=utf8only\n[dn]\n"
                  "[ca]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign\n"
                  "[leaf]\nbasicConstraints=CA:FALSE\n");
        Issue("root", "0x1001", "/O=Moltra Test/CN=Test Root", "", "ca", 3650);
        Issue("inter", "0x2002", "/O=Moltra Test/OU=Signing/CN=Test Intermediate", "root", "ca", 3650);
        Issue("leaf", "12648430", "/O=Moltra Test/CN=Test Signer", "inter", "leaf", 30);
        Issue("notca", "0x3003", "/O=Moltra Test/CN=Not An Authority", "root", "leaf", 3650);
        Issue("notca_leaf", "0x3004", "/O=Moltra Test/CN=Signed By Non Authority", "notca", "leaf", 30);
        Issue("stranger", "0x4004", "/O=Elsewhere/CN=Stranger Root", "", "ca", 3650);
        Issue("stranger_leaf", "0x4005", "/O=Elsewhere/CN=Stranger Signer", "stranger", "leaf", 30);
        Issue("dsa_leaf", "0x5005", "/O=Moltra Test/CN=DSA Signer", "inter", "leaf", 30, "dsa");
        Issue("named", "0x6006", "/C=DE/O=Acme, Inc./OU=R\\+D/CN=Zo\xc3\xab", "", "leaf", 30);
        WriteText(g_building + "/done", "");
        std::error_code ec;
        std::filesystem::rename(g_building, final, ec);
        if (ec)
            std::filesystem::remove_all(g_building);
        g_building.clear();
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
    static int counter = 0;
    std::string base = std::filesystem::temp_directory_path().string() + "/moltra-sign-" +
                       std::to_string(getpid()) + "-" + std::to_string(++counter);
    {
        std::ofstream out(base + ".bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    Run("openssl dgst -sha1 -sign " + name + ".key -out '" + base + ".sig' '" + base + ".bin'");
    std::vector<uint8_t> signature = ReadFile(base + ".sig");
    std::filesystem::remove(base + ".bin");
    std::filesystem::remove(base + ".sig");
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
