#include "demo_world.h"

#include "m3g_writer.h"

#include <cstdint>
#include <vector>

namespace tools::device {

std::string DemoWorld()
{
    // Each face a strip of four vertices; the renderer colours a triangle
    // by its first vertex, so the first two vertices of a face carry its
    // colour.
    static const int32_t kFaces[6][12] = {
        {-1, -1, 1, 1, -1, 1, -1, 1, 1, 1, 1, 1},      // front
        {1, -1, -1, -1, -1, -1, 1, 1, -1, -1, 1, -1},  // back
        {-1, -1, -1, -1, -1, 1, -1, 1, -1, -1, 1, 1},  // left
        {1, -1, 1, 1, -1, -1, 1, 1, 1, 1, 1, -1},      // right
        {-1, 1, 1, 1, 1, 1, -1, 1, -1, 1, 1, -1},      // top
        {-1, -1, -1, 1, -1, -1, -1, -1, 1, 1, -1, 1},  // bottom
    };
    static const int32_t kColours[6][3] = {
        {224, 48, 32}, {48, 160, 64}, {32, 80, 208}, {240, 200, 32}, {224, 128, 32}, {160, 64, 192},
    };
    std::vector<int32_t> positions;
    std::vector<int32_t> colours;
    for (int face = 0; face < 6; ++face) {
        positions.insert(positions.end(), kFaces[face], kFaces[face] + 12);
        for (int v = 0; v < 4; ++v)
            colours.insert(colours.end(), kColours[face], kColours[face] + 3);
    }
    m3g_writer::M3gFile file("Moltra demo world");
    const uint32_t positionArray = file.VertexArray(1, 3, positions);
    const uint32_t colourArray = file.VertexArray(1, 3, colours);
    const uint32_t buffer = file.VertexBuffer(positionArray, 1.0f, nullptr, colourArray);
    const uint32_t strips = file.Strips(0, {4, 4, 4, 4, 4, 4});
    const uint32_t cube = file.Mesh(buffer, strips, file.Appearance());
    const float cameraAt[3] = {0.0f, 0.0f, 7.0f};
    // The aspect of the device's 240 x 320 screen.
    const uint32_t camera = file.PerspectiveCamera(45.0f, 0.75f, 0.5f, 50.0f, cameraAt);
    file.World({camera, cube}, camera, file.Background(0x10204080));
    const m3g_writer::Bytes bytes = file.Write(true);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace tools::device
