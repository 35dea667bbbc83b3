// Entry point of the demo game; everything it does is in game.cpp.
#include "game.h"

int main()
{
    return runGame();
}
