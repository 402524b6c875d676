#include "jar_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace ovc_test {

namespace fs = std::filesystem;

JarBytes MakeJar(const std::vector<JarEntry>& entries)
{
    static int counter = 0;
    fs::path folder = fs::temp_directory_path() /
                      ("moltra-jarb-" + std::to_string(std::random_device{}()) + "-" + std::to_string(counter++));
    fs::create_directories(folder);
    // Each entry's content goes to a numbered file; the script adds them in
    // order under their entry names.
    std::string script = "import zipfile\nwith zipfile.ZipFile('out.jar', 'w') as z:\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        std::ofstream(folder / std::to_string(i), std::ios::binary) << entries[i].content;
        std::ofstream(folder / ("name" + std::to_string(i)), std::ios::binary) << entries[i].name;
        script += " z.write('" + std::to_string(i) + "', open('name" + std::to_string(i) +
                  "', encoding='utf-8').read(), " +
                  (entries[i].compression == JarCompression::Stored ? "zipfile.ZIP_STORED" : "zipfile.ZIP_DEFLATED") +
                  ")\n";
    }
    std::ofstream(folder / "make.py") << script;
    std::string command = "cd '" + folder.string() + "' && python3 make.py >/dev/null 2>&1";
    JarBytes out;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(folder / "out.jar", std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::remove_all(folder);
    EXPECT_FALSE(out.empty()) << "python3 zipfile failed";
    return out;
}

}  // namespace ovc_test
