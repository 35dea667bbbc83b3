// Fuzzes the settings reader: every input must yield a record without a
// crash, and every record must survive being written and read back.
#include <brasslark/engine.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

Configs readText(const std::string& text)
{
    std::istringstream in(text);
    return Loader::readConfig(in);
}

void expectRoundTrip(const Configs& record)
{
    if (!(readText(Loader::formatConfig(record)) == record))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    expectRoundTrip(readText(text));

    // The same bytes taken as a record of their own, so that records the
    // reader would never produce are written and read back too.
    if (size >= 14) {
        Configs raw;
        std::memcpy(&raw.width, data, 4);
        std::memcpy(&raw.height, data + 4, 4);
        std::memcpy(&raw.spare, data + 8, 4);
        raw.fullscreen = data[12] & 1;
        raw.showFPS = data[13] & 1;
        expectRoundTrip(raw);
    }
    return 0;
}
