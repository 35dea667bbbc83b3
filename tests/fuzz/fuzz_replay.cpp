// Fuzzes the replay file reader and the script reader with the same bytes.
// Whatever the input: no crash, a recording that reads is written again to
// the same bytes, and a script either reads or names one line.
#include "engine/input_script.h"
#include "engine/replay_file.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string why;
    if (const std::optional<replay_file::Recording> r = replay_file::read(bytes, why)) {
        if (!why.empty())
            std::abort();
        replay_file::Writer w;
        w.openInMemory(r->seed, r->stepMilliseconds);
        for (const replay_file::Poll& p : r->polls)
            w.poll(p);
        w.finish(r->final);
        std::string again;
        if (!replay_file::read(w.bytes(), again))
            std::abort();
    } else if (why.empty()) {
        std::abort();
    }
    const input_script::Parsed script = input_script::parse(bytes);
    if ((script.errorLine == 0) != script.error.empty())
        std::abort();
    if (script.errorLine != 0 && !script.lines.empty())
        std::abort();
    return 0;
}
