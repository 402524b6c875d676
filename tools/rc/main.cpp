// moltra_rc <source.rcs> -o <module.mui> [--depfile <file.d>]
// Compiles a resource source into a language module. On any error nothing
// is written and the errors go to standard error.
#include "rc_compiler.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    std::string source, output, depfile;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-o" && i + 1 < argc)
            output = argv[++i];
        else if (arg == "--depfile" && i + 1 < argc)
            depfile = argv[++i];
        else if (source.empty() && !arg.empty() && arg[0] != '-')
            source = arg;
        else {
            std::cerr << "usage: moltra_rc <source.rcs> -o <module.mui> [--depfile <file.d>]\n";
            return 2;
        }
    }
    if (source.empty() || output.empty()) {
        std::cerr << "usage: moltra_rc <source.rcs> -o <module.mui> [--depfile <file.d>]\n";
        return 2;
    }
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::cerr << source << ": cannot read\n";
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rc::CompileResult result = rc::Compile(text, source);
    for (const std::string& error : result.errors)
        std::cerr << error << "\n";
    if (!result.errors.empty())
        return 1;

    // Written beside the target and renamed, so a failed write leaves no
    // half module behind.
    std::string temporary = output + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(result.module.data()),
                  static_cast<std::streamsize>(result.module.size()));
        if (!out.flush()) {
            std::cerr << temporary << ": cannot write\n";
            std::remove(temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::cerr << output << ": cannot write\n";
        std::remove(temporary.c_str());
        return 1;
    }
    if (!depfile.empty()) {
        // The source is listed too: a module of one file would otherwise
        // get an empty list, which Ninja takes for a missing one and
        // rebuilds the module on every build.
        std::ofstream deps(depfile, std::ios::trunc);
        deps << output << ": " << source;
        for (const std::string& input : result.inputs)
            deps << " " << input;
        deps << "\n";
    }
    return 0;
}
