// moltra_romimage <folder> <output file>: builds the ROM extension image
// "OVFS2_Rom.bin" from a folder laid out as the image (midlet/_suites.idx,
// midlet/<id>.jdx, midlet/permission/CertificateTable.txt, ...), with the
// security policy's permission tables unless the folder has its own.

#include "rom_image_writer.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: moltra_romimage <folder> <output file>\n");
        return 2;
    }
    std::string error;
    if (!tools::romimage::WriteDeviceRomImage(argv[1], argv[2], error)) {
        std::fprintf(stderr, "moltra_romimage: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
