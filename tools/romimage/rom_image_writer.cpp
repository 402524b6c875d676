#include "rom_image_writer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tools::romimage {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kNone = 0xFFFF;
constexpr size_t kMaxNodes = 0xFFFF;  // 0xFFFF marks "no node"
constexpr uint64_t kMaxImage = 0x7FFFFFFF;

struct Node {
    std::string name;
    fs::path path;
    bool isDirectory = false;
    uint32_t parent = kNone;
    uint32_t firstChild = kNone;
    uint32_t nextSibling = kNone;
    uint64_t size = 0;
    uint32_t dataOffset = 0;
};

void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Depth first, children in name order, so the image is the same for the
// same folder.
bool Collect(std::vector<Node>& nodes, uint32_t index, std::string& error)
{
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(nodes[index].path, ec))
        entries.push_back(e);
    if (ec) {
        error = "cannot list " + nodes[index].path.string() + ": " + ec.message();
        return false;
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    uint32_t previous = kNone;
    for (const auto& e : entries) {
        std::string name = e.path().filename().string();
        if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            error = "name outside the system code page's ASCII range: " + e.path().string();
            return false;
        }
        bool isDirectory = e.is_directory(ec);
        if (!isDirectory && !e.is_regular_file(ec))
            continue;
        if (nodes.size() >= kMaxNodes) {
            error = "too many files and folders for one image";
            return false;
        }
        Node node;
        node.name = name;
        node.path = e.path();
        node.isDirectory = isDirectory;
        node.parent = index;
        node.size = isDirectory ? 0 : e.file_size(ec);
        uint32_t child = static_cast<uint32_t>(nodes.size());
        nodes.push_back(node);
        if (previous == kNone)
            nodes[index].firstChild = child;
        else
            nodes[previous].nextSibling = child;
        previous = child;
        if (isDirectory && !Collect(nodes, child, error))
            return false;
    }
    return true;
}

}  // namespace

bool BuildRomImage(const std::string& folder, std::vector<uint8_t>& image, std::string& error)
{
    image.clear();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        error = "not a folder: " + folder;
        return false;
    }
    std::vector<Node> nodes(1);
    nodes[0].path = folder;
    nodes[0].isDirectory = true;
    if (!Collect(nodes, 0, error))
        return false;

    uint64_t tableSize = 2;
    for (const Node& n : nodes)
        tableSize += 4 + n.name.size() + 1 + 16;
    uint64_t position = tableSize;
    for (Node& n : nodes) {
        if (n.isDirectory)
            continue;
        n.dataOffset = static_cast<uint32_t>(position - 4);  // the bytes start at dataOffset + 4
        position += n.size;
        if (position > kMaxImage) {
            error = "image of 2 GiB or more";
            return false;
        }
    }

    Put16(image, static_cast<uint32_t>(nodes.size()));
    for (uint32_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        Put16(image, i);
        Put16(image, static_cast<uint32_t>(n.name.size()));
        image.insert(image.end(), n.name.begin(), n.name.end());
        image.push_back(0);
        Put16(image, n.parent);
        Put16(image, n.firstChild);
        Put16(image, n.nextSibling);
        Put16(image, n.isDirectory ? 1 : 0);
        Put32(image, static_cast<uint32_t>(n.size));
        Put32(image, n.dataOffset);
    }
    for (const Node& n : nodes) {
        if (n.isDirectory)
            continue;
        std::ifstream in(n.path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            error = "cannot read " + n.path.string();
            return false;
        }
        if (bytes.size() != n.size) {
            error = "file changed while building: " + n.path.string();
            return false;
        }
        image.insert(image.end(), bytes.begin(), bytes.end());
    }
    return true;
}

bool WriteRomImage(const std::string& folder, const std::string& outputPath, std::string& error)
{
    std::vector<uint8_t> image;
    if (!BuildRomImage(folder, image, error))
        return false;
    std::ofstream out(outputPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) {
        error = "cannot write " + outputPath;
        return false;
    }
    return true;
}

}  // namespace tools::romimage
