// A stand-in for a game that keeps the engine's side of a golden run
// without a window, so that running and checking can be tested anywhere:
// it writes each frame of BRASSLARK_CAPTURE into BRASSLARK_CAPTURE_DIR as a
// 4 x 4 picture whose red is the frame's step, green the seed and blue 200
// when BRASSLARK_FAST=1. It prints its working directory and every control
// variable it got, then exits 0. Arguments change that:
//   --exit N       exits N instead
//   --skip NAME    writes no frame NAME
//   --hang         never ends
//   --abort        ends by SIGABRT after writing the frames
//   --shade N      adds N to the red of every frame
#include <SFML/Graphics/Image.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    int status = 0;
    bool hang = false, abort = false;
    int shade = 0;
    std::string skip;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--exit" && i + 1 < argc)
            status = std::atoi(argv[++i]);
        else if (a == "--skip" && i + 1 < argc)
            skip = argv[++i];
        else if (a == "--shade" && i + 1 < argc)
            shade = std::atoi(argv[++i]);
        else if (a == "--hang")
            hang = true;
        else if (a == "--abort")
            abort = true;
    }
    std::cout << "workdir " << std::filesystem::current_path().string() << "\n";
    for (const char* name : {"BRASSLARK_SCRIPT", "BRASSLARK_REPLAY", "BRASSLARK_RECORD", "BRASSLARK_FAST",
             "BRASSLARK_STEPS", "BRASSLARK_CAPTURE_DIR", "BRASSLARK_CAPTURE", "BRASSLARK_SEED"})
        if (const char* value = std::getenv(name))
            std::cout << name << "=" << value << "\n";
    std::cerr << "a line on standard error\n";

    const char* dir = std::getenv("BRASSLARK_CAPTURE_DIR");
    const char* list = std::getenv("BRASSLARK_CAPTURE");
    const char* seed = std::getenv("BRASSLARK_SEED");
    const char* fast = std::getenv("BRASSLARK_FAST");
    if (dir && list) {
        std::istringstream frames(list);
        std::string frame;
        while (std::getline(frames, frame, ',')) {
            const std::size_t at = frame.find('@');
            const std::string name = frame.substr(0, at);
            if (name == skip)
                continue;
            sf::Image image;
            image.create(4, 4,
                sf::Color(static_cast<sf::Uint8>(std::atoi(frame.c_str() + at + 1) + shade),
                    static_cast<sf::Uint8>(seed ? std::atoi(seed) : 0),
                    static_cast<sf::Uint8>(fast && std::strcmp(fast, "1") == 0 ? 200 : 0)));
            image.saveToFile(std::string(dir) + "/" + name + ".png");
        }
    }
    std::cout.flush();
    if (abort)
        std::abort();
    while (hang)
        ::pause();
    return status;
}
