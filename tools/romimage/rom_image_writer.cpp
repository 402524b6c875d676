/*
 * Packs a folder tree, plus optional files held in memory, into one image: a node count, a table
 * of linked nodes, then the bytes of the files. Collect and AddExtra build a vector of nodes that
 * refer to each other by index, with the root at 0. Order then fixes the numbering, from which
 * sizes and offsets are worked out before anything is written. Table and data are emitted in that
 * same order, so the layout arithmetic and the writing loops must change together. Failures return
 * false with the reason in error.
 */
#include "rom_image_writer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace tools::romimage {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kNone = 0xFFFF;
// With at most 0xFFFF nodes the highest number is 0xFFFE, so no real node can be mistaken for
// kNone.
constexpr size_t kMaxNodes = 0xFFFF;  // 0xFFFF marks "no node"
constexpr uint64_t kMaxImage = 0x7FFFFFFF;

// One file or folder while the image is being built. Parent and children hold indexes into the
// node vector, not the numbers written to the image; those are assigned later. The bytes pointer
// is borrowed and must stay valid until the build ends.
struct Node {
    std::string name;
    fs::path path;                        // a file of the folder, or
    const std::vector<uint8_t>* bytes{};  // one given in memory
    bool isDirectory = false;
    uint32_t parent = kNone;
    std::map<std::string, uint32_t> children;  // by name
    uint64_t size = 0;
};

// Appends the low 16 bits, least significant byte first; higher bits are dropped, so callers keep
// values within range.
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

// On failure sets error to a message that quotes where, the full path, since the bare name might
// not be enough to find the entry.
bool CheckName(const std::string& name, const std::string& where, std::string& error)
{
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        error = "name outside the system code page's ASCII range: " + where;
        return false;
    }
    return true;
}

// Links a new node under parent and returns its index. The push_back may move the whole vector, so
// callers keep indexes rather than references to nodes across this call. A name already present
// would have its link replaced, so it must be new to the parent.
uint32_t AddNode(std::vector<Node>& nodes, uint32_t parent, Node node)
{
    const auto index = static_cast<uint32_t>(nodes.size());
    node.parent = parent;
    nodes[parent].children[node.name] = index;
    nodes.push_back(std::move(node));
    return index;
}

// Adds everything below the folder at index, descending into each subfolder as soon as it is
// added. Only sizes are taken now; the contents are read when the image is written.
bool Collect(std::vector<Node>& nodes, uint32_t index, std::string& error)
{
    std::error_code ec;
    fs::directory_iterator it(nodes[index].path, ec);
    if (ec) {
        error = "cannot list " + nodes[index].path.string() + ": " + ec.message();
        return false;
    }
    for (const auto& e : it) {
        const std::string name = e.path().filename().string();
        if (!CheckName(name, e.path().string(), error))
            return false;
        const bool isDirectory = e.is_directory(ec);
        // Entries that are neither folders nor regular files are left out of the image without an
        // error.
        if (!isDirectory && !e.is_regular_file(ec))
            continue;
        Node node;
        node.name = name;
        node.path = e.path();
        node.isDirectory = isDirectory;
        node.size = isDirectory ? 0 : e.file_size(ec);
        const uint32_t child = AddNode(nodes, index, std::move(node));
        if (isDirectory && !Collect(nodes, child, error))
            return false;
    }
    return true;
}

// An extra file goes where the folder has nothing of its name; the folders
// on its path are made as needed.
bool AddExtra(std::vector<Node>& nodes, const std::string& path, const std::vector<uint8_t>& bytes,
              std::string& error)
{
    // Walks the path from the root, one name per round. For "a/b.txt" the first round finds or
    // makes folder "a", and the second adds the file "b.txt" to it.
    uint32_t at = 0;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        const std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // An empty name comes from an empty path, a leading or trailing slash, or a double one.
        // CheckName has already set its own message, so the general one is used only while error
        // is still empty, which relies on the caller having cleared it.
        if (name.empty() || !CheckName(name, path, error)) {
            if (error.empty())
                error = "not a file path: \"" + path + "\"";
            return false;
        }
        const bool last = slash == std::string::npos;
        auto found = nodes[at].children.find(name);
        if (found != nodes[at].children.end()) {
            if (last)
                return true;  // the folder's own file stays
            if (!nodes[found->second].isDirectory) {
                error = "\"" + path + "\" needs a folder where the image has a file";
                return false;
            }
            // Continues inside the existing folder, so extra files mix with what the folder
            // already holds there.
            at = found->second;
        } else {
            Node node;
            node.name = name;
            node.isDirectory = !last;
            if (last) {
                node.bytes = &bytes;
                node.size = bytes.size();
            }
            at = AddNode(nodes, at, std::move(node));
        }
        if (last)
            return true;
        start = slash + 1;
    }
}

// Depth first, children in name order, so the image is the same for the
// same folder: the image's node numbers in that order.
void Order(const std::vector<Node>& nodes, uint32_t index, std::vector<uint32_t>& order)
{
    order.push_back(index);
    for (const auto& [name, child] : nodes[index].children)
        Order(nodes, child, order);
}

}  // namespace

bool BuildRomImage(const std::string& folder, const RomFiles& extra, std::vector<uint8_t>& image,
                   std::string& error)
{
    image.clear();
    error.clear();
    // The root is node 0, with an empty name and no parent. It exists even when no folder is
    // given, so an image can be built from the extra files alone.
    std::vector<Node> nodes(1);
    nodes[0].isDirectory = true;
    if (!folder.empty()) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) {
            error = "not a folder: " + folder;
            return false;
        }
        nodes[0].path = folder;
        if (!Collect(nodes, 0, error))
            return false;
    }
    for (const auto& [path, bytes] : extra) {
        if (!AddExtra(nodes, path, bytes, error))
            return false;
    }
    if (nodes.size() > kMaxNodes) {
        error = "too many files and folders for one image";
        return false;
    }

    std::vector<uint32_t> order;
    Order(nodes, 0, order);
    // Turns order around: order maps an image number to a vector index, number maps an index to
    // its image number. The table's links need the second.
    std::vector<uint32_t> number(nodes.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        number[order[i]] = i;
    // Counts 2 bytes for the node count, then per node 4 for number and name length, the name with
    // its zero, and 16 for the links, flag, size and offset. A root with one 3-byte file "a.txt"
    // takes 2 + 21 + 26 = 49 bytes, so that file's offset is stored as 45 and its bytes start at
    // 49.
    uint64_t tableSize = 2;
    for (const Node& n : nodes)
        tableSize += 4 + n.name.size() + 1 + 16;
    std::vector<uint32_t> dataOffset(nodes.size(), 0);
    uint64_t position = tableSize;
    for (uint32_t index : order) {
        if (nodes[index].isDirectory)
            continue;
        dataOffset[index] = static_cast<uint32_t>(position - 4);  // the bytes start at dataOffset + 4
        position += nodes[index].size;
        // Checked after every file, so the next offset is narrowed to 32 bits only from a position
        // within the limit.
        if (position > kMaxImage) {
            error = "image of 2 GiB or more";
            return false;
        }
    }

    Put16(image, static_cast<uint32_t>(nodes.size()));
    for (uint32_t index : order) {
        const Node& n = nodes[index];
        uint32_t firstChild = kNone;
        uint32_t nextSibling = kNone;
        if (!n.children.empty())
            firstChild = number[n.children.begin()->second];
        if (n.parent != kNone) {
            const auto& siblings = nodes[n.parent].children;
            // Siblings are chained in map order, the same order in which Order visits them, so
            // following these links meets rising numbers.
            auto next = std::next(siblings.find(n.name));
            if (next != siblings.end())
                nextSibling = number[next->second];
        }
        Put16(image, number[index]);
        Put16(image, static_cast<uint32_t>(n.name.size()));
        image.insert(image.end(), n.name.begin(), n.name.end());
        image.push_back(0);
        Put16(image, n.parent == kNone ? kNone : number[n.parent]);
        Put16(image, firstChild);
        Put16(image, nextSibling);
        Put16(image, n.isDirectory ? 1 : 0);
        Put32(image, static_cast<uint32_t>(n.size));
        Put32(image, dataOffset[index]);
    }
    for (uint32_t index : order) {
        const Node& n = nodes[index];
        if (n.isDirectory)
            continue;
        if (n.bytes) {
            image.insert(image.end(), n.bytes->begin(), n.bytes->end());
            continue;
        }
        std::ifstream in(n.path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Reading through the buffer iterators leaves the stream good at the end of the file,
        // while a failed open sets the fail bit and is caught here.
        if (!in.good() && !in.eof()) {
            error = "cannot read " + n.path.string();
            return false;
        }
        // The table already holds offsets based on the size seen while collecting; a different
        // length would shift every file after this one.
        if (bytes.size() != n.size) {
            error = "file changed while building: " + n.path.string();
            return false;
        }
        image.insert(image.end(), bytes.begin(), bytes.end());
    }
    return true;
}

bool BuildRomImage(const std::string& folder, std::vector<uint8_t>& image, std::string& error)
{
    return BuildRomImage(folder, RomFiles{}, image, error);
}

bool WriteRomImage(const std::string& folder, const RomFiles& extra, const std::string& outputPath,
                   std::string& error)
{
    std::vector<uint8_t> image;
    // Builds the whole image before opening the output, so a failed build leaves an existing file
    // as it was.
    if (!BuildRomImage(folder, extra, image, error))
        return false;
    std::ofstream out(outputPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // Closing flushes the buffered bytes, so the test after it also sees errors that appear only
    // then.
    out.close();
    if (!out) {
        error = "cannot write " + outputPath;
        return false;
    }
    return true;
}

bool WriteRomImage(const std::string& folder, const std::string& outputPath, std::string& error)
{
    return WriteRomImage(folder, RomFiles{}, outputPath, error);
}

bool WriteDeviceRomImage(const std::string& folder, const std::string& outputPath, std::string& error)
{
    std::error_code ec;
    // This one file decides for the whole set: if the folder has it, none of the policy's files
    // are added. Otherwise they all are offered, and AddExtra still keeps any the folder already
    // has.
    const bool ownTables = !folder.empty() && fs::exists(fs::path(folder) / kDomainListPath, ec);
    return WriteRomImage(folder, ownTables ? RomFiles{} : SecurityPolicyFiles(), outputPath, error);
}

}  // namespace tools::romimage
