/*
 * Moves whole RGB565 frames between memory, the device's screen file and PNG files. WriteScreen
 * puts a complete new file in place of the old one; ReadScreen first runs the registered composer,
 * which may refresh that file, and then loads it. The composer pointer is the only state kept in
 * the process, and the file is what separate processes share. The PNG functions work on a Frame
 * alone and do not touch the screen file.
 */
#include "display/screen.h"

#include "common/device_folder.h"

#include <fcntl.h>
#include <png.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace sim::display {

namespace {
// Atomic because one thread may set the composer while another reads the screen; null means that
// ReadScreen loads the file as it stands.
std::atomic<void (*)()> g_composer{nullptr};

std::string ScreenPath()
{
    return common::DevicePath("devices/display/screen.rgb565");
}
}  // namespace

void ScreenSize(int* width, int* height)
{
    // Each side falls back by itself: a profile width of 0 with a height of 400 gives 240 by 400.
    int w = int(common::ProfileInt("screen.width", 240));
    int h = int(common::ProfileInt("screen.height", 320));
    *width = w > 0 ? w : 240;
    *height = h > 0 ? h : 320;
}

bool WriteScreen(const Frame& frame)
{
    // A device whose folder is gone (removed while a window was still being
    // drawn) is not made anew for its screen.
    std::error_code error;
    std::string root = common::DeviceFolder();
    if (root.empty() || !std::filesystem::is_directory(root, error))
        return false;
    std::filesystem::create_directories(root + "/devices/display", error);
    // Written beside and renamed, so a reader never sees half a frame.
    std::string path = ScreenPath();
    // Threads of one process may compose at once: each writes its own file.
    std::string tmp = path + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(::gettid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const uint32_t dims[2] = {uint32_t(frame.width), uint32_t(frame.height)};
    const iovec parts[2] = {{const_cast<uint32_t*>(dims), sizeof(dims)},
                            {const_cast<uint16_t*>(frame.pixels.data()), frame.pixels.size() * 2}};
    const ssize_t want = ssize_t(sizeof(dims) + frame.pixels.size() * 2);
    // One call writes header and pixels; for 240 by 320 it must report 8 + 153600 = 153608 bytes.
    // Anything less counts as a failure, so a cut file is not renamed into place.
    const bool written = ::writev(fd, parts, 2) == want;
    ::close(fd);
    if (!written) {
        ::unlink(tmp.c_str());
        return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

void SetComposer(void (*compose)())
{
    g_composer.store(compose);
}

Frame ReadScreen()
{
    // Reading a screen without a device is a fault of the caller, not a
    // blank screen: say so and stop, as every other use of a missing root does.
    if (common::DeviceFolder().empty()) {
        std::fprintf(stderr, "moltra: no device root (set MOLTRA_DEVICE to a device made by tools/device)\n");
        std::abort();
    }
    // Loaded once into a local, so a SetComposer(nullptr) between the test and the call cannot
    // turn this into a call of a null pointer.
    if (void (*compose)() = g_composer.load())
        compose();
    Frame f;
    std::ifstream in(ScreenPath(), std::ios::binary);
    uint32_t dims[2] = {0, 0};
    // The limit of 4096 keeps a damaged header from asking for a huge buffer: at most 4096 * 4096
    // * 2 bytes, 32 MiB, are allocated.
    if (in.read(reinterpret_cast<char*>(dims), sizeof(dims)) && dims[0] > 0 && dims[1] > 0 && dims[0] <= 4096 &&
        dims[1] <= 4096) {
        f.width = int(dims[0]);
        f.height = int(dims[1]);
        f.pixels.resize(size_t(f.width) * size_t(f.height));
        if (in.read(reinterpret_cast<char*>(f.pixels.data()), std::streamsize(f.pixels.size() * 2)))
            return f;
    }
    // Reached when the file is missing, its header is out of range or its pixels are cut short;
    // assign overwrites whatever part was read.
    ScreenSize(&f.width, &f.height);
    f.pixels.assign(size_t(f.width) * size_t(f.height), 0);
    return f;
}

bool SavePng(const Frame& frame, const std::string& path)
{
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error in a later call by jumping back to this setjmp, so failures while
    // writing end here as well as failed allocations.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(fp);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, png_uint_32(frame.width), png_uint_32(frame.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(frame.width) * 3);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x)
            From565(frame.At(x, y), &row[size_t(x) * 3], &row[size_t(x) * 3 + 1], &row[size_t(x) * 3 + 2]);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only here, so a failed close is a failed save.
    return std::fclose(fp) == 0;
}

bool LoadPng(const std::string& path, Frame* frame, std::string* error)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        if (error)
            *error = image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096) {
        if (error)
            *error = "unreasonable image size";
        // A size refused here leaves the read unfinished, so the image must be freed by hand;
        // png_image_finish_read frees it itself.
        png_image_free(&image);
        return false;
    }
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        if (error)
            *error = image.message;
        return false;
    }
    frame->width = int(image.width);
    frame->height = int(image.height);
    frame->pixels.resize(size_t(image.width) * image.height);
    for (size_t i = 0; i < frame->pixels.size(); ++i)
        frame->pixels[i] = To565(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
    return true;
}

}  // namespace sim::display
