// Writes the game's models: a house as Wavefront OBJ with its MTL and wall
// image, a table as glTF 2.0 (.gltf with a .bin buffer, and the same as
// .glb) with two materials, and two animated glTF models: a walking figure
// with a skin (walker.gltf with walker.bin) and a beacon whose parts turn
// and morph (beacon.glb). Run through scripts/make-assets from the
// repository root; the results are committed under assets/models/.
//   make_models                 writes assets/models/
//   make_models --dense FOLDER  writes FOLDER/dense.obj, a torus of 100,352
//                               triangles for the loading benchmarks
//   make_models --b3d FOLDER    writes FOLDER/walker.b3d, the walking figure
//                               for Irrlicht (which reads no glTF)
#include "tools/gltf_builder.h"
#include "tools/model_shapes.h"

#include <SFML/Graphics/Image.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Binary mode keeps the bytes as they are, which the buffers need on systems that translate line
// ends. No folder is made here: the path's folder has to exist already.
bool writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open is caught here too, since the stream stays in its failed state through the
    // write.
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("wrote %s (%zu bytes)\n", path.c_str(), bytes.size());
    return true;
}

// ---------------------------------------------------------------------------
// MTL and wall image

std::string mtlText(const std::vector<shapes::Group>& groups)
{
    std::string text = "# Made by tools/make_models.cpp; CC0 1.0.\n";
    // One block per group, in the order of the groups. writeAssets builds the OBJ text from the
    // same groups, so material names agree between the two files.
    for (const shapes::Group& group : groups) {
        const shapes::Material& m = group.material;
        text += "newmtl " + m.name + "\n";
        text += "Kd " + shapes::number(m.r) + " " + shapes::number(m.g) + " " + shapes::number(m.b) + "\n";
        text += "d " + shapes::number(m.a) + "\n";
        // A group without an image gets no map line and shows its plain Kd colour.
        if (!m.image.empty())
            text += "map_Kd " + m.image + "\n";
    }
    return text;
}

// 64 x 64 wall boards with a door at the bottom and a window above it.
sf::Image wallImage()
{
    sf::Image image;
    image.create(64, 64, sf::Color(180, 130, 80));
    for (unsigned y = 0; y < 64; ++y)
        for (unsigned x = 0; x < 64; ++x) {
            // Boards are 8 pixels high, so the image holds eight of them, in two alternating
            // tones.
            const unsigned board = y / 8;
            sf::Color c = board % 2 ? sf::Color(170, 120, 72) : sf::Color(190, 140, 88);
            // The last row of a board is its dark seam. The upright joints are 32 pixels apart and
            // shift from board to board: at x = 0 and 32 on board 0, at x = 9 and 41 on board 1.
            if (y % 8 == 7 || (x + board * 23) % 32 == 0)
                c = sf::Color(110, 75, 45);
            const bool door = x >= 24 && x < 40 && y >= 36;
            const bool window = x >= 22 && x < 42 && y >= 10 && y < 24;
            // Door and window replace the board colour, seams included. Their rows do not overlap
            // (36 to 63 against 10 to 23), so the order of the two tests does not matter.
            if (door)
                c = (x == 36 && y >= 48 && y < 52) ? sf::Color(230, 200, 60) : sf::Color(80, 50, 30);
            else if (window)
                c = (x == 31 || x == 32 || y == 16 || y == 17) ? sf::Color(240, 240, 240) : sf::Color(120, 180, 230);
            image.setPixel(x, y, c);
        }
    return image;
}

// ---------------------------------------------------------------------------
// glTF

void append(std::string& buffer, const void* data, std::size_t size)
{
    // Zeros are added after the data so that the next block starts at a multiple of four, as glTF
    // requires for floats. Three 16-bit indices take 6 bytes and are filled up to 8.
    buffer.append(static_cast<const char*>(data), size);
    while (buffer.size() % 4 != 0)
        buffer += '\0';
}

// JSON and binary buffer of the table; `bufferUri` empty for a .glb.
void tableGltf(const shapes::Table& table, const std::string& bufferUri, std::string& json, std::string& bin)
{
    // Views, accessors and meshes are collected side by side while the buffer grows and are put
    // into one document at the end. The numbers that tie them together are positions in these
    // lists.
    std::ostringstream views, accessors, meshes;
    int viewCount = 0;
    auto addView = [&](const void* data, std::size_t size, int target) {
        // Taken before the append, so it is where this block begins. Offsets count from the start
        // of bin, which is why the caller has to pass bin in empty.
        const std::size_t offset = bin.size();
        append(bin, data, size);
        views << (viewCount ? ",\n    " : "") << "{\"buffer\": 0, \"byteOffset\": " << offset << ", \"byteLength\": " << size
              << ", \"target\": " << target << "}";
        // Returns the number of the view just written, for the accessor that reads it. The
        // byteLength above is the data's own size, without the padding.
        return viewCount++;
    };
    int accessorCount = 0;
    // `bounds` is a ready piece of JSON that starts with its own comma, or empty where no minimum
    // and maximum are given.
    auto addAccessor = [&](int view, int componentType, std::size_t count, const char* type, const std::string& bounds) {
        accessors << (accessorCount ? ",\n    " : "") << "{\"bufferView\": " << view << ", \"componentType\": "
                  << componentType << ", \"count\": " << count << ", \"type\": \"" << type << "\"" << bounds << "}";
        return accessorCount++;
    };

    for (std::size_t m = 0; m < table.meshes.size(); ++m) {
        const shapes::Mesh& mesh = table.meshes[m];
        std::vector<float> positions, normals, uvs;
        std::vector<std::uint16_t> indices;
        // The limits start far outside the model, so the first corner replaces both.
        float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
        for (const shapes::Face& face : mesh.faces) {
            // The number of the face's first vertex. Faces share no vertices, so each keeps its
            // own normals and image coordinates. Indices are 16 bits wide, so a mesh has to stay
            // within 65,536 vertices.
            const auto first = static_cast<std::uint16_t>(positions.size() / 3);
            for (const shapes::Corner& c : face.corners) {
                const float p[3] = {c.x, c.y, c.z};
                for (int k = 0; k < 3; ++k) {
                    positions.push_back(p[k]);
                    low[k] = std::min(low[k], p[k]);
                    high[k] = std::max(high[k], p[k]);
                }
                normals.insert(normals.end(), {c.nx, c.ny, c.nz});
                // glTF counts v from the image's top row.
                uvs.insert(uvs.end(), {c.u, 1.f - c.v});
            }
            // Cuts the face into a fan around its first corner: four corners starting at vertex 4
            // give (4, 5, 6) and (4, 6, 7). Writing k + 1 < size, not k < size - 1, keeps an empty
            // face from wrapping the unsigned size.
            for (std::size_t k = 1; k + 1 < face.corners.size(); ++k)
                indices.insert(indices.end(), {first, static_cast<std::uint16_t>(first + k), static_cast<std::uint16_t>(first + k + 1)});
        }
        const std::size_t count = positions.size() / 3;
        // glTF requires the minimum and maximum on position accessors; the other accessors here go
        // without.
        const std::string bounds = ", \"min\": [" + shapes::number(low[0]) + ", " + shapes::number(low[1]) + ", " + shapes::number(low[2])
            + "], \"max\": [" + shapes::number(high[0]) + ", " + shapes::number(high[1]) + ", " + shapes::number(high[2]) + "]";
        // The inner addView call appends the bytes and gives the view number that addAccessor
        // needs. A float is 4 bytes, hence the factor.
        std::string attributes = "\"POSITION\": "
            + std::to_string(addAccessor(addView(positions.data(), positions.size() * 4, 34962), 5126, count, "VEC3", bounds));
        // Normals and image coordinates were gathered for every corner, but they enter the buffer
        // only if the mesh asks for them.
        if (mesh.normals)
            attributes += ", \"NORMAL\": "
                + std::to_string(addAccessor(addView(normals.data(), normals.size() * 4, 34962), 5126, count, "VEC3", ""));
        if (mesh.uvs)
            attributes += ", \"TEXCOORD_0\": "
                + std::to_string(addAccessor(addView(uvs.data(), uvs.size() * 4, 34962), 5126, count, "VEC2", ""));
        const int indexAccessor = addAccessor(addView(indices.data(), indices.size() * 2, 34963), 5123, indices.size(), "SCALAR", "");
        // Meshes come out in the order of table.meshes, and materials later in the order of
        // table.materials, so the numbers held by nodes and meshes can be written unchanged.
        meshes << (m ? ",\n    " : "") << "{\"name\": \"" << mesh.name << "\", \"primitives\": [{\"attributes\": {" << attributes
               << "}, \"indices\": " << indexAccessor << ", \"material\": " << mesh.material << "}]}";
    }

    std::ostringstream nodes, children, materials;
    // The root is node 0 and the table's own nodes follow it, so node n of the table is number n +
    // 1 in the document: three nodes make the children 1, 2, 3.
    nodes << "{\"name\": \"table\", \"translation\": [0, " << shapes::number(table.rootY) << ", 0], \"children\": [";
    for (std::size_t n = 0; n < table.nodes.size(); ++n)
        nodes << (n ? ", " : "") << n + 1;
    nodes << "]}";
    for (const shapes::Node& node : table.nodes)
        nodes << ",\n    {\"name\": \"" << node.name << "\", \"mesh\": " << node.mesh << ", \"translation\": [" << shapes::number(node.x)
              << ", " << shapes::number(node.y) << ", " << shapes::number(node.z) << "]}";
    for (std::size_t i = 0; i < table.materials.size(); ++i) {
        const shapes::Material& m = table.materials[i];
        materials << (i ? ",\n    " : "") << "{\"name\": \"" << m.name << "\", \"pbrMetallicRoughness\": {\"baseColorFactor\": ["
                  << shapes::number(m.r) << ", " << shapes::number(m.g) << ", " << shapes::number(m.b) << ", " << shapes::number(m.a)
                  << "], \"metallicFactor\": 0, \"roughnessFactor\": 1}}";
    }

    // Put together last because the buffer's byteLength is known only after all the meshes are in.
    // Without a uri the buffer is the binary chunk of the .glb.
    std::ostringstream out;
    out << "{\n  \"asset\": {\"version\": \"2.0\", \"generator\": \"Brasslark make_models (CC0 1.0)\"},\n"
        << "  \"scene\": 0,\n  \"scenes\": [{\"nodes\": [0]}],\n"
        << "  \"nodes\": [\n    " << nodes.str() << "\n  ],\n"
        << "  \"meshes\": [\n    " << meshes.str() << "\n  ],\n"
        << "  \"materials\": [\n    " << materials.str() << "\n  ],\n"
        << "  \"accessors\": [\n    " << accessors.str() << "\n  ],\n"
        << "  \"bufferViews\": [\n    " << views.str() << "\n  ],\n"
        << "  \"buffers\": [{" << (bufferUri.empty() ? "" : "\"uri\": \"" + bufferUri + "\", ") << "\"byteLength\": " << bin.size()
        << "}]\n}\n";
    // json is replaced while bin was appended to, so only bin needs clearing between two calls.
    json = out.str();
}

// ---------------------------------------------------------------------------
// Animated glTF

std::string materialJson(const shapes::Material& m)
{
    // The metallic factor has to be written out, since glTF takes a missing one as 1, fully metal.
    return "{\"name\": \"" + m.name + "\", \"pbrMetallicRoughness\": {\"baseColorFactor\": " + gltf::list({m.r, m.g, m.b, m.a})
        + ", \"metallicFactor\": 0, \"roughnessFactor\": 1}}";
}

// `node` must be an element of `all` itself, not a copy, because its children are found by
// comparing addresses. `more` goes in before the closing brace and has to begin with a comma.
std::string nodeJson(const shapes::Joint& node, const std::vector<shapes::Joint>& all, const std::string& more = "")
{
    std::string json = "{\"name\": \"" + node.name + "\"";
    // A missing translation means zero in glTF, so a node at its parent's origin leaves it out.
    if (node.x != 0 || node.y != 0 || node.z != 0)
        json += ", \"translation\": " + gltf::list({node.x, node.y, node.z});
    std::string children;
    // The position in `all` is written as the child's node number. That holds because both callers
    // add these nodes to the document first and in this order. A parent below 0 marks a root and
    // is tested before it is used as an index.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].parent >= 0 && &all[static_cast<std::size_t>(all[i].parent)] == &node)
            children += (children.empty() ? "" : ", ") + std::to_string(i);
    if (!children.empty())
        json += ", \"children\": [" + children + "]";
    return json + more + "}";
}

// Adds the clip's times and values to doc's buffer and returns the JSON that refers to them, so
// the result belongs in that same document.
std::string clipJson(gltf::Builder& doc, const shapes::Clip& clip)
{
    std::string samplers, channels;
    // Each track makes one sampler and one channel, so channel t uses sampler t; sampler numbers
    // count within this animation only.
    for (std::size_t t = 0; t < clip.tracks.size(); ++t) {
        const shapes::Track& track = clip.tracks[t];
        // The times get `true` like the positions elsewhere: glTF requires a minimum and maximum
        // on both kinds of accessor.
        const int input = doc.floats(track.times, "SCALAR", true);
        // Weights are single numbers, one per key for a mesh with one morph target, as the
        // beacon's bulb has.
        const char* type = track.path == "rotation" ? "VEC4" : track.path == "weights" ? "SCALAR" : "VEC3";
        const int output = doc.floats(track.values, type);
        samplers += std::string(t ? ", " : "") + "{\"input\": " + std::to_string(input) + ", \"output\": " + std::to_string(output)
            + ", \"interpolation\": \"" + track.interpolation + "\"}";
        // The track's target is written as a node number, which works because joints become nodes
        // in their own order.
        channels += std::string(t ? ", " : "") + "{\"sampler\": " + std::to_string(t) + ", \"target\": {\"node\": "
            + std::to_string(track.target) + ", \"path\": \"" + track.path + "\"}}";
    }
    return "{\"name\": \"" + clip.name + "\", \"channels\": [" + channels + "], \"samplers\": [" + samplers + "]}";
}

// The figure: its joints as nodes 0.., the skinned mesh on one more node.
gltf::Builder walkerGltf(const shapes::Figure& figure)
{
    gltf::Builder doc;
    // The joints have to go in before other nodes: the child lists, the skin and the clips all
    // take joint j to be node j.
    for (const shapes::Joint& joint : figure.joints)
        doc.nodes.push_back(nodeJson(joint, figure.joints));
    const int meshNode = static_cast<int>(figure.joints.size());
    doc.nodes.push_back("{\"name\": \"figure\", \"mesh\": 0, \"skin\": 0}");
    // The mesh node stands beside the skeleton as a second root. Joint 0 is taken as the
    // skeleton's root, here and in the skin below.
    doc.roots = {0, meshNode};

    std::vector<float> inverseBind;
    std::string joints;
    for (std::size_t j = 0; j < figure.joints.size(); ++j) {
        float x, y, z;
        figure.restPosition(static_cast<int>(j), x, y, z);
        // glTF stores matrices by column, so the last four numbers are the translation. The joint
        // nodes carry no rotation or scale at rest, so undoing the rest position is enough: a
        // joint resting at (0, 1, 0) gets (0, -1, 0).
        inverseBind.insert(inverseBind.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -x, -y, -z, 1});
        joints += (j ? ", " : "") + std::to_string(j);
    }
    doc.skins.push_back("{\"name\": \"figure\", \"joints\": [" + joints + "], \"skeleton\": 0, \"inverseBindMatrices\": "
        + std::to_string(doc.floats(inverseBind, "MAT4")) + "}");

    std::string primitives;
    // Each group becomes a primitive with its own vertex arrays, so its indices can be used as
    // they are, counted from the group's first vertex.
    for (std::size_t g = 0; g < figure.groups.size(); ++g) {
        const shapes::SkinnedGroup& group = figure.groups[g];
        std::vector<float> positions, normals, weights;
        std::vector<std::uint8_t> jointIndices;
        for (const shapes::SkinnedCorner& v : group.vertices) {
            positions.insert(positions.end(), {v.c.x, v.c.y, v.c.z});
            normals.insert(normals.end(), {v.c.nx, v.c.ny, v.c.nz});
            // glTF wants four joints and four weights per vertex; a corner has two, and the rest
            // are zeros. Joint numbers are stored in 8 bits, so they must stay below 256.
            jointIndices.insert(jointIndices.end(), {static_cast<std::uint8_t>(v.joints[0]), static_cast<std::uint8_t>(v.joints[1]), 0, 0});
            weights.insert(weights.end(), {v.weights[0], v.weights[1], 0, 0});
        }
        const int p = doc.floats(positions, "VEC3", true, 34962);
        const int n = doc.floats(normals, "VEC3", false, 34962);
        const int j = doc.joints(jointIndices);
        const int w = doc.floats(weights, "VEC4", false, 34962);
        const int i = doc.indices(group.indices);
        primitives += std::string(g ? ", " : "") + "{\"attributes\": {\"POSITION\": " + std::to_string(p) + ", \"NORMAL\": "
            + std::to_string(n) + ", \"JOINTS_0\": " + std::to_string(j) + ", \"WEIGHTS_0\": " + std::to_string(w)
            + "}, \"indices\": " + std::to_string(i) + ", \"material\": " + std::to_string(g) + "}";
        // Added once per group in this loop, so that material g is the one primitive g names.
        doc.materials.push_back(materialJson(group.material));
    }
    doc.meshes.push_back("{\"name\": \"figure\", \"primitives\": [" + primitives + "]}");
    for (const shapes::Clip& clip : figure.clips)
        doc.animations.push_back(clipJson(doc, clip));
    return doc;
}

// Uses the first three nodes by position: 0 carries no mesh, 1 the base and 2 the bulb. The meshes
// and materials below must be added in that same order, base first, because the nodes and
// primitives refer to them by number.
gltf::Builder beaconGltf(const shapes::Beacon& beacon)
{
    gltf::Builder doc;
    doc.nodes.push_back(nodeJson(beacon.nodes[0], beacon.nodes));
    doc.nodes.push_back(nodeJson(beacon.nodes[1], beacon.nodes, ", \"mesh\": 0"));
    doc.nodes.push_back(nodeJson(beacon.nodes[2], beacon.nodes, ", \"mesh\": 1"));
    doc.roots = {0};

    std::vector<float> positions, normals;
    std::vector<std::uint16_t> indices;
    for (const shapes::Face& face : beacon.base) {
        const auto first = static_cast<std::uint16_t>(positions.size() / 3);
        for (const shapes::Corner& c : face.corners) {
            positions.insert(positions.end(), {c.x, c.y, c.z});
            normals.insert(normals.end(), {c.nx, c.ny, c.nz});
        }
        // Two triangles per face, so each face of the base needs four corners: with first = 8 they
        // are (8, 9, 10) and (8, 10, 11).
        indices.insert(indices.end(), {first, static_cast<std::uint16_t>(first + 1), static_cast<std::uint16_t>(first + 2), first,
            static_cast<std::uint16_t>(first + 2), static_cast<std::uint16_t>(first + 3)});
    }
    int p = doc.floats(positions, "VEC3", true, 34962), n = doc.floats(normals, "VEC3", false, 34962), i = doc.indices(indices);
    doc.meshes.push_back("{\"name\": \"base\", \"primitives\": [{\"attributes\": {\"POSITION\": " + std::to_string(p)
        + ", \"NORMAL\": " + std::to_string(n) + "}, \"indices\": " + std::to_string(i) + ", \"material\": 0}]}");
    doc.materials.push_back(materialJson({"stone", 0.45f, 0.45f, 0.5f, 1.f, ""}));

    // The arrays are used again for the bulb; corners left from the base would shift the bulb's
    // indices.
    positions.clear();
    normals.clear();
    for (const shapes::SkinnedCorner& v : beacon.bulb.vertices) {
        positions.insert(positions.end(), {v.c.x, v.c.y, v.c.z});
        normals.insert(normals.end(), {v.c.nx, v.c.ny, v.c.nz});
    }
    p = doc.floats(positions, "VEC3", true, 34962);
    n = doc.floats(normals, "VEC3", false, 34962);
    i = doc.indices(beacon.bulb.indices);
    // A morph target in glTF holds offsets that are added to the positions times a weight, so
    // squash needs one entry for each bulb vertex. The mesh starts at weight 0, the plain shape.
    const int squash = doc.floats(beacon.squash, "VEC3", true, 34962);
    doc.meshes.push_back("{\"name\": \"bulb\", \"primitives\": [{\"attributes\": {\"POSITION\": " + std::to_string(p)
        + ", \"NORMAL\": " + std::to_string(n) + "}, \"indices\": " + std::to_string(i)
        + ", \"material\": 1, \"targets\": [{\"POSITION\": " + std::to_string(squash) + "}]}], \"weights\": [0]}");
    doc.materials.push_back(materialJson(beacon.bulb.material));
    doc.animations.push_back(clipJson(doc, beacon.pulse));
    return doc;
}

// ---------------------------------------------------------------------------
// Blitz3D (.b3d), the skinned format Irrlicht 1.8 reads: the figure for the
// Irrlicht peer of the frame-rate benchmarks. Chunks are a tag, a length and
// their contents; the root node holds the mesh, the animation's frame count
// and the joint nodes, each with its vertex weights and keys. Blitz3D's
// world is left-handed like Irrlicht's, so z is mirrored: a point (x, y, z)
// is written (x, y, -z), and a rotation about (ax, ay, az) by a turns about
// (ax, ay, -az) by -a there, which as a quaternion negates x and y.
// Irrlicht's reader takes a key's quaternion as the inverse turn (checked on
// screenshots of both programs at one time of the walk), so keys are written
// conjugated: w, x, y, -z.

class Chunks {
public:
    // Complete only when each begin() has had its end(); until then the open chunks hold a length
    // of 0.
    std::string out;

    // Copies exactly four characters of the tag, then remembers where the length field stands so
    // that end() can find it.
    void begin(const char* tag)
    {
        out.append(tag, 4);
        starts_.push_back(out.size());
        integer(0);  // the length, filled in by end()
    }
    // Closes the chunk opened last, so begin() and end() must pair up like brackets.
    void end()
    {
        const std::size_t start = starts_.back();
        starts_.pop_back();
        // The length leaves out the tag and the length field itself: a chunk with a single integer
        // in it gets 4.
        const auto length = static_cast<std::uint32_t>(out.size() - start - 4);
        for (int k = 0; k < 4; ++k)
            out[start + static_cast<std::size_t>(k)] = static_cast<char>((length >> (8 * k)) & 0xFF);
    }
    void integer(std::int32_t value)
    {
        // Lowest byte first, whatever the machine's own order. The cast to unsigned gives negative
        // numbers their two's complement bytes, so -1 is written as four 0xFF.
        for (int k = 0; k < 4; ++k)
            out += static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * k)) & 0xFF);
    }
    void real(float value)
    {
        std::uint32_t bits;
        // Copies the float's bit pattern; a conversion would write its rounded value instead.
        std::memcpy(&bits, &value, 4);
        integer(static_cast<std::int32_t>(bits));
    }
    void text(const std::string& value)
    {
        out += value;
        out += '\0';
    }

private:
    // Where the length fields of the open chunks stand, the innermost last. They are offsets
    // rather than pointers because `out` may move in memory as it grows.
    std::vector<std::size_t> starts_;
};

// Keys per this many seconds: the figure's key times fall on whole frames.
constexpr float kB3dFramesPerSecond = 60;

// `clipName` has to be the name of one of the figure's clips; if several share it, the last one is
// taken.
std::string walkerB3d(const shapes::Figure& figure, const std::string& clipName)
{
    const shapes::Clip* clip = nullptr;
    for (const shapes::Clip& c : figure.clips)
        if (c.name == clipName)
            clip = &c;
    Chunks b3d;
    b3d.begin("BB3D");
    b3d.integer(1);
    b3d.begin("BRUS");
    b3d.integer(0);  // no textures
    // One brush per group, in order, so that the TRIS chunks below can name a brush by group
    // number.
    for (const shapes::SkinnedGroup& group : figure.groups) {
        const shapes::Material& m = group.material;
        b3d.text(m.name);
        for (float v : {m.r, m.g, m.b, m.a})
            b3d.real(v);
        b3d.real(0);     // shininess
        b3d.integer(1);  // blend: alpha
        b3d.integer(0);  // effects
    }
    b3d.end();

    b3d.begin("NODE");
    b3d.text("figure");
    for (float v : {0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 1.f, 0.f, 0.f, 0.f})
        b3d.real(v);  // position, scale, rotation (w, x, y, z)
    b3d.begin("MESH");
    b3d.integer(-1);
    b3d.begin("VRTS");
    b3d.integer(3);  // normals and colours
    b3d.integer(0);
    b3d.integer(0);
    // All groups share one vertex list here, while their indices count within the group.
    // firstOf[g] is where group g begins: groups of 100 and 50 vertices give 0 and 100.
    std::vector<int> firstOf;
    int count = 0;
    for (const shapes::SkinnedGroup& group : figure.groups) {
        firstOf.push_back(count);
        for (const shapes::SkinnedCorner& v : group.vertices) {
            for (float f : {v.c.x, v.c.y, -v.c.z, v.c.nx, v.c.ny, -v.c.nz, group.material.r, group.material.g, group.material.b, 1.f})
                b3d.real(f);
            ++count;
        }
    }
    b3d.end();
    for (std::size_t g = 0; g < figure.groups.size(); ++g) {
        b3d.begin("TRIS");
        b3d.integer(static_cast<std::int32_t>(g));
        // Each triangle is written as its first, third and second index, shifted into the shared
        // list: with firstOf[g] = 100, (4, 5, 6) becomes 104, 106, 105.
        const std::vector<std::uint16_t>& indices = figure.groups[g].indices;
        // The mirror turns every triangle over; Irrlicht's front faces are
        // the clockwise ones as well, so the order stays.
        for (std::size_t i = 0; i + 2 < indices.size(); i += 3)
            for (int k : {0, 2, 1})
                b3d.integer(firstOf[g] + indices[i + static_cast<std::size_t>(k)]);
        b3d.end();
    }
    b3d.end();  // MESH

    // The clip is as long as its longest track. Only the last time of each track is looked at, so
    // the times must ascend and no track may be empty.
    float duration = 0;
    for (const shapes::Track& track : clip->tracks)
        duration = std::max(duration, track.times.back());
    b3d.begin("ANIM");
    b3d.integer(0);
    // Frames are numbered from 1, here and in the keys: a clip of one second has its last key on
    // frame 61 and so needs 61 frames.
    b3d.integer(static_cast<std::int32_t>(std::lround(duration * kB3dFramesPerSecond)) + 1);
    b3d.real(kB3dFramesPerSecond);
    b3d.end();

    // The joints as nested nodes, each with the weights it carries and its keys.
    std::function<void(int)> joint = [&](int j) {
        const shapes::Joint& node = figure.joints[static_cast<std::size_t>(j)];
        b3d.begin("NODE");
        b3d.text(node.name);
        for (float v : {node.x, node.y, -node.z, 1.f, 1.f, 1.f, 1.f, 0.f, 0.f, 0.f})
            b3d.real(v);
        b3d.begin("BONE");
        // Counts through the groups in the same order as the vertex list above, so base + v is the
        // vertex number used there.
        int base = 0;
        for (const shapes::SkinnedGroup& group : figure.groups) {
            for (std::size_t v = 0; v < group.vertices.size(); ++v)
                for (int k = 0; k < 2; ++k)
                    if (group.vertices[v].joints[k] == j && group.vertices[v].weights[k] > 0) {
                        // Reached only for a weight above zero, so an unused second slot of a
                        // corner leaves no entry.
                        b3d.integer(base + static_cast<int>(v));
                        b3d.real(group.vertices[v].weights[k]);
                    }
            base += static_cast<int>(group.vertices.size());
        }
        b3d.end();
        for (const shapes::Track& track : clip->tracks) {
            if (track.target != j)
                continue;
            // A track that is not a rotation is written as a position with three values per key,
            // so the chosen clip should hold only rotations and translations for its joints.
            const bool rotation = track.path == "rotation";
            b3d.begin("KEYS");
            b3d.integer(rotation ? 4 : 1);
            for (std::size_t k = 0; k < track.times.size(); ++k) {
                b3d.integer(static_cast<std::int32_t>(std::lround(track.times[k] * kB3dFramesPerSecond)) + 1);
                // Points at the first value of key k: key 2 starts at value 8 in a rotation track
                // and at value 6 in a translation track.
                const float* v = track.values.data() + k * (rotation ? 4 : 3);
                if (rotation) {
                    // The values are held as x, y, z, w, the order glTF uses, and this format
                    // wants w first.
                    for (float f : {v[3], v[0], v[1], -v[2]})
                        b3d.real(f);
                } else {
                    for (float f : {v[0], v[1], -v[2]})
                        b3d.real(f);
                }
            }
            b3d.end();
        }
        // The children are found by their parent number and have to be written before the end()
        // below, or they would become siblings of this joint.
        for (std::size_t child = 0; child < figure.joints.size(); ++child)
            if (figure.joints[child].parent == j)
                joint(static_cast<int>(child));
        b3d.end();
    };
    // Starts from the joints without a parent; the recursion reaches the others, each one inside
    // its parent's chunk.
    for (std::size_t j = 0; j < figure.joints.size(); ++j)
        if (figure.joints[j].parent < 0)
            joint(static_cast<int>(j));
    b3d.end();  // NODE
    b3d.end();  // BB3D
    return b3d.out;
}

// Appends the value lowest byte first, the order the .glb container uses for its numbers.
void putWord(std::string& out, std::uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        out += static_cast<char>((value >> (8 * k)) & 0xFF);
}

// The binary container: header, then the JSON chunk padded with spaces and
// the buffer chunk padded with zeros.
std::string glb(std::string json, const std::string& bin)
{
    // Padded before the lengths are written, since those count the padding. `json` is a copy, so
    // the caller's text stays as it was. `bin` needs nothing here, because append() already fills
    // it up to a multiple of four.
    while (json.size() % 4 != 0)
        json += ' ';
    std::string out = "glTF";
    putWord(out, 2);
    // The whole file: a 12 byte header, and 8 bytes in front of each chunk. JSON padded to 104
    // bytes and a buffer of 200 make 12 + 8 + 104 + 8 + 200 = 332.
    putWord(out, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    putWord(out, static_cast<std::uint32_t>(json.size()));
    out += "JSON";
    out += json;
    putWord(out, static_cast<std::uint32_t>(bin.size()));
    // The length is given because the tag's fourth byte is a zero, where a plain C string would
    // stop.
    out += std::string("BIN\0", 4);
    out += bin;
    return out;
}

// Goes on after a failed write, so one run reports each file that could not be written; the result
// is the program's exit status.
int writeAssets(const std::string& folder)
{
    // The error can be dropped here: if the folder is missing, the writes below fail and say so.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::vector<shapes::Group> house = shapes::house();
    bool ok = writeFile(folder + "/house.obj", shapes::objText(house, "house.mtl", "A house: textured walls, red roof."));
    ok = writeFile(folder + "/house.mtl", mtlText(house)) && ok;
    const std::string image = folder + "/house_walls.png";
    if (wallImage().saveToFile(image))
        std::printf("wrote %s (64x64)\n", image.c_str());
    else
        ok = false;

    const shapes::Table table = shapes::table();
    std::string json, bin;
    tableGltf(table, "table.bin", json, bin);
    ok = writeFile(folder + "/table.gltf", json) && ok;
    ok = writeFile(folder + "/table.bin", bin) && ok;
    // tableGltf appends to bin. Without this the second table would sit behind the first one's
    // bytes, and the .glb would carry both.
    bin.clear();
    tableGltf(table, "", json, bin);
    ok = writeFile(folder + "/table.glb", glb(json, bin)) && ok;

    // Kept in a variable because the JSON and the buffer must come from the same builder: the
    // offsets in one point into the other.
    const gltf::Builder walker = walkerGltf(shapes::walker());
    ok = writeFile(folder + "/walker.gltf", walker.json(gltf::Storage::File, "walker.bin")) && ok;
    ok = writeFile(folder + "/walker.bin", walker.bin) && ok;
    ok = writeFile(folder + "/beacon.glb", beaconGltf(shapes::beacon()).glb()) && ok;
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Only writeAssets makes its folder; for --b3d and --dense the given folder has to exist.
    if (argc == 3 && std::strcmp(argv[1], "--b3d") == 0)
        return writeFile(std::string(argv[2]) + "/walker.b3d", walkerB3d(shapes::walker(), "walk")) ? 0 : 1;
    // The stated triangle count is 224 * 224 * 2 = 100,352, so the text has to change along with
    // the two arguments.
    if (argc == 3 && std::strcmp(argv[1], "--dense") == 0)
        return writeFile(std::string(argv[2]) + "/dense.obj", shapes::objText(shapes::torus(224, 224), "", "A torus of 100,352 triangles.")) ? 0 : 1;
    // A wrong call ends with 2, apart from the 1 of a failed write. An option without its folder
    // also comes here, as argc is then 2.
    if (argc != 1) {
        std::fprintf(stderr, "usage: make_models [--dense FOLDER | --b3d FOLDER]\n");
        return 2;
    }
    return writeAssets("assets/models");
}
