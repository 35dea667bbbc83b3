// A small writer of glTF 2.0 files: binary data appended to one buffer
// through accessors, and the document's other objects given as JSON text.
// Used by tools/make_models.cpp for the committed animated models, and by
// tests that need glTF files of their own (hostile ones included).
#pragma once

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace gltf {

/// A float as JSON text that reads back to the same float.
inline std::string number(float value)
{
    if (value == 0)
        value = 0;  // no "-0"
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

/// Floats as a JSON array's text.
inline std::string list(const std::vector<float>& values)
{
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        out += (i ? ", " : "") + number(values[i]);
    return out + "]";
}

/// Base64 of bytes, as data URIs hold them.
inline std::string base64(const std::string& bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t chunk = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            chunk |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size())
            chunk |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[(chunk >> 18) & 63];
        out += digits[(chunk >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(chunk >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[chunk & 63] : '=';
    }
    return out;
}

/// Where the buffer goes.
enum class Storage {
    File,     ///< a file beside the document, named by `uri`
    DataUri,  ///< inside the document as base64
    Glb,      ///< the binary chunk of a .glb
};

/// A glTF document under construction.
class Builder {
public:
    /// The buffer's bytes so far.
    std::string bin;
    /// JSON objects of each array, as text, in index order.
    std::vector<std::string> nodes, meshes, skins, animations, materials;
    /// Root nodes of the scene.
    std::vector<int> roots;

    /// Appends floats read as `type` ("SCALAR", "VEC3", "VEC4", "MAT4");
    /// with `bounds` the accessor gets min and max (POSITION needs them).
    int floats(const std::vector<float>& values, const char* type, bool bounds = false, int target = 0)
    {
        const int width = widthOf(type);
        std::string extra;
        if (bounds) {
            std::vector<float> low(static_cast<std::size_t>(width), 1e30f), high(static_cast<std::size_t>(width), -1e30f);
            for (std::size_t i = 0; i < values.size(); ++i) {
                const std::size_t k = i % static_cast<std::size_t>(width);
                low[k] = values[i] < low[k] ? values[i] : low[k];
                high[k] = values[i] > high[k] ? values[i] : high[k];
            }
            extra = ", \"min\": " + list(low) + ", \"max\": " + list(high);
        }
        return accessor(view(values.data(), values.size() * 4, target), 5126, values.size() / static_cast<std::size_t>(width), type, extra);
    }

    /// Appends 16-bit triangle indices.
    int indices(const std::vector<std::uint16_t>& values)
    {
        return accessor(view(values.data(), values.size() * 2, 34963), 5123, values.size(), "SCALAR", "");
    }

    /// Appends joint indices, four unsigned bytes a vertex (JOINTS_0).
    int joints(const std::vector<std::uint8_t>& values)
    {
        return accessor(view(values.data(), values.size(), 34962), 5121, values.size() / 4, "VEC4", "");
    }

    /// The document; `uri` names the buffer file with Storage::File.
    std::string json(Storage storage, const std::string& uri = "") const
    {
        std::ostringstream out;
        out << "{\n  \"asset\": {\"version\": \"2.0\", \"generator\": \"Brasslark make_models (CC0 1.0)\"},\n"
            << "  \"scene\": 0,\n  \"scenes\": [{\"nodes\": [";
        for (std::size_t i = 0; i < roots.size(); ++i)
            out << (i ? ", " : "") << roots[i];
        out << "]}]";
        array(out, "nodes", nodes);
        array(out, "meshes", meshes);
        array(out, "skins", skins);
        array(out, "animations", animations);
        array(out, "materials", materials);
        array(out, "accessors", accessors_);
        array(out, "bufferViews", views_);
        out << ",\n  \"buffers\": [{";
        if (storage == Storage::File)
            out << "\"uri\": \"" << uri << "\", ";
        else if (storage == Storage::DataUri)
            out << "\"uri\": \"data:application/octet-stream;base64," << base64(bin) << "\", ";
        out << "\"byteLength\": " << bin.size() << "}]\n}\n";
        return out.str();
    }

    /// The whole .glb: header, JSON chunk, binary chunk.
    std::string glb() const
    {
        std::string text = json(Storage::Glb);
        while (text.size() % 4 != 0)
            text += ' ';
        std::string data = bin;
        while (data.size() % 4 != 0)
            data += '\0';
        std::string out = "glTF";
        word(out, 2);
        word(out, static_cast<std::uint32_t>(12 + 8 + text.size() + 8 + data.size()));
        word(out, static_cast<std::uint32_t>(text.size()));
        out += "JSON" + text;
        word(out, static_cast<std::uint32_t>(data.size()));
        out += std::string("BIN\0", 4) + data;
        return out;
    }

private:
    static int widthOf(const std::string& type)
    {
        return type == "SCALAR" ? 1 : type == "VEC2" ? 2 : type == "VEC3" ? 3 : type == "VEC4" ? 4 : 16;
    }

    static void word(std::string& out, std::uint32_t value)
    {
        for (int k = 0; k < 4; ++k)
            out += static_cast<char>((value >> (8 * k)) & 0xFF);
    }

    static void array(std::ostringstream& out, const char* name, const std::vector<std::string>& items)
    {
        if (items.empty())
            return;
        out << ",\n  \"" << name << "\": [\n    ";
        for (std::size_t i = 0; i < items.size(); ++i)
            out << (i ? ",\n    " : "") << items[i];
        out << "\n  ]";
    }

    int view(const void* data, std::size_t size, int target)
    {
        const std::size_t offset = bin.size();
        bin.append(static_cast<const char*>(data), size);
        while (bin.size() % 4 != 0)
            bin += '\0';
        views_.push_back("{\"buffer\": 0, \"byteOffset\": " + std::to_string(offset) + ", \"byteLength\": " + std::to_string(size)
            + (target ? ", \"target\": " + std::to_string(target) : std::string()) + "}");
        return static_cast<int>(views_.size()) - 1;
    }

    int accessor(int view, int componentType, std::size_t count, const char* type, const std::string& extra)
    {
        accessors_.push_back("{\"bufferView\": " + std::to_string(view) + ", \"componentType\": " + std::to_string(componentType)
            + ", \"count\": " + std::to_string(count) + ", \"type\": \"" + type + "\"" + extra + "}");
        return static_cast<int>(accessors_.size()) - 1;
    }

    std::vector<std::string> views_, accessors_;
};

} // namespace gltf
