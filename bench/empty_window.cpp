// The smallest SFML program that presents a frame: the start-up baseline the
// game is compared with. Clears its 800 x 600 window to red until closed.
#include <SFML/Graphics.hpp>

int main()
{
    sf::RenderWindow window(sf::VideoMode(800, 600), "Empty window");
    while (window.isOpen()) {
        sf::Event event;
        while (window.pollEvent(event))
            if (event.type == sf::Event::Closed)
                window.close();
        window.clear(sf::Color::Red);
        window.display();
    }
    return 0;
}
