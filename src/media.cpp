#include <brasslark/media.h>

#include <alc.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace {

// Silences SFML's own error stream for one load, so that a failure is
// reported by our single line only.
class QuietSfml {
public:
    QuietSfml() : previous(sf::err().rdbuf(nullptr)) {}
    ~QuietSfml() { sf::err().rdbuf(previous); }
    QuietSfml(const QuietSfml&) = delete;
    QuietSfml& operator=(const QuietSfml&) = delete;

private:
    std::streambuf* previous;
};

} // namespace

// ---------------------------------------------------------------------------
// Videos

bool FramePack::framePath(int32_t number, std::string& out) const
{
    std::string file;
    bool converted = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            file += pattern[i];
            continue;
        }
        ++i;
        if (i < pattern.size() && pattern[i] == '%') {
            file += '%';
            continue;
        }
        // Only "%d", "%Nd" and "%0Nd" are accepted, once, with N up to 2 digits.
        const bool zeroPad = i < pattern.size() && pattern[i] == '0';
        if (zeroPad)
            ++i;
        int width = 0, digits = 0;
        while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9' && digits < 2) {
            width = width * 10 + (pattern[i] - '0');
            ++i;
            ++digits;
        }
        if (converted || i >= pattern.size() || pattern[i] != 'd')
            return false;
        char buffer[128];
        std::snprintf(buffer, sizeof buffer, zeroPad ? "%0*d" : "%*d", width, static_cast<int>(number));
        file += buffer;
        converted = true;
    }
    if (!converted)
        return false;
    out = path.empty() ? file : path + "/" + file;
    return true;
}

bool PlayingVideo::advance(float elapsedSeconds)
{
    if (!playing || paused)
        return false;
    if (!(elapsedSeconds >= frameTime))
        return false;
    ++currentFrame;
    if (currentFrame >= static_cast<int32_t>(frames.size()))
        currentFrame = 0;
    return true;
}

void VideoManager::update()
{
    for (auto& entry : videos) {
        PlayingVideo& video = entry.second;
        if (!video.playing || video.paused)
            continue;
        if (video.advance(video.clock.getElapsedTime().asSeconds()))
            video.clock.restart();
    }
}

void VideoManager::draw(sf::RenderWindow& window, const std::string& name, float x, float y, float scaleX, float scaleY)
{
    const auto found = videos.find(name);
    if (found == videos.end() || found->second.frames.empty())
        return;
    const PlayingVideo& video = found->second;
    sf::Sprite sprite(video.frames[static_cast<std::size_t>(video.currentFrame)]);
    sprite.setPosition(x, y);
    sprite.setScale(scaleX, scaleY);
    window.draw(sprite, sf::RenderStates::Default);
}

void VideoManager::addPack(const FramePack& pack)
{
    packs[pack.name] = pack;
}

bool VideoManager::play(const std::string& packName, const std::string& videoName)
{
    const auto found = packs.find(packName);
    if (found == packs.end()) {
        std::cerr << "video: no frame pack named " << packName << "\n";
        return false;
    }
    const FramePack& pack = found->second;
    PlayingVideo video;
    video.name = videoName;
    video.frames.reserve(pack.frameList.size());
    for (int32_t number : pack.frameList) {
        std::string file;
        if (!pack.framePath(number, file)) {
            std::cerr << "video: frame pattern \"" << pack.pattern << "\" of pack " << pack.name << " is not a %d pattern\n";
            return false;
        }
        video.frames.emplace_back();
        QuietSfml quiet;
        if (!video.frames.back().loadFromFile(DataFolders::locate(file))) {
            video.frames.pop_back();
            std::cerr << "video: cannot load frame " << file << "\n";
        }
    }
    if (video.frames.empty()) {
        std::cerr << "video: pack " << pack.name << " has no frame that loads\n";
        return false;
    }
    video.frameTime = pack.frameTime;
    video.currentFrame = 0;
    video.playing = true;
    video.paused = false;
    PlayingVideo& stored = videos[videoName];
    stored = std::move(video);
    stored.clock.restart();
    return true;
}

namespace {

PlayingVideo* findVideo(std::map<std::string, PlayingVideo>& videos, const std::string& name)
{
    const auto found = videos.find(name);
    return found == videos.end() ? nullptr : &found->second;
}

} // namespace

bool VideoManager::pause(const std::string& videoName)
{
    PlayingVideo* video = findVideo(videos, videoName);
    if (video)
        video->paused = true;
    return video != nullptr;
}

bool VideoManager::resume(const std::string& videoName)
{
    PlayingVideo* video = findVideo(videos, videoName);
    if (video) {
        video->playing = true;
        video->paused = false;
    }
    return video != nullptr;
}

bool VideoManager::stop(const std::string& videoName)
{
    PlayingVideo* video = findVideo(videos, videoName);
    if (video)
        video->playing = false;
    return video != nullptr;
}

// ---------------------------------------------------------------------------
// Audio

namespace {

// Opens the default output and makes a context on it, as SFML's audio module
// does when its first sound object is made, and closes both again. When that
// fails, SFML goes on regardless: every call on a sound then writes an error,
// and a playing song's streaming thread writes them in a tight loop.
bool soundDeviceOpens()
{
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device)
        return false;
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (context)
        alcDestroyContext(context);
    alcCloseDevice(device);
    return context != nullptr;
}

} // namespace

bool AudioManager::deviceAvailable()
{
    static const bool available = [] {
        const bool opens = soundDeviceOpens();
        if (!opens)
            std::cerr << "Sem dispositivo de som: sons e músicas desativados" << std::endl;
        return opens;
    }();
    return available;
}

sf::SoundBuffer* AudioManager::bufferFor(const std::string& path)
{
    for (std::size_t i = 0; i < bufferPaths.size(); ++i)
        if (bufferPaths[i] == path)
            return buffers[i].get();
    auto buffer = std::make_unique<sf::SoundBuffer>();
    {
        QuietSfml quiet;
        if (!buffer->loadFromFile(DataFolders::locate(path))) {
            std::cerr << "audio: cannot load sound " << path << "\n";
            return nullptr;
        }
    }
    buffers.push_back(std::move(buffer));
    bufferPaths.push_back(path);
    return buffers.back().get();
}

bool AudioManager::playSound(const std::string& path)
{
    if (!deviceAvailable())
        return false;
    sf::SoundBuffer* buffer = bufferFor(path);
    if (!buffer)
        return false;
    // Reuse a finished player before making a new one.
    sf::Sound* sound = nullptr;
    for (auto& candidate : sounds)
        if (candidate->getStatus() == sf::Sound::Stopped) {
            sound = candidate.get();
            break;
        }
    if (!sound) {
        sounds.push_back(std::make_unique<sf::Sound>());
        sound = sounds.back().get();
    }
    sound->setBuffer(*buffer);
    sound->setVolume(soundVolume());
    sound->play();
    return true;
}

bool AudioManager::openSong(const std::string& name, const std::string& path, bool loop)
{
    if (!deviceAvailable())
        return false;
    auto music = std::make_unique<sf::Music>();
    {
        QuietSfml quiet;
        if (!music->openFromFile(DataFolders::locate(path))) {
            std::cerr << "audio: cannot open song " << path << "\n";
            return false;
        }
    }
    Song& song = songs[name];
    if (song.music)
        song.music->stop();
    song.name = name;
    song.path = path;
    song.loop = loop;
    song.music = std::move(music);
    song.music->setLoop(loop);
    song.music->setVolume(songVolume(song));
    return true;
}

namespace {

sf::Music* findMusic(std::map<std::string, Song>& songs, const std::string& name)
{
    const auto found = songs.find(name);
    return found == songs.end() ? nullptr : found->second.music.get();
}

} // namespace

bool AudioManager::playSong(const std::string& name)
{
    sf::Music* music = findMusic(songs, name);
    if (music)
        music->play();
    return music != nullptr;
}

bool AudioManager::pauseSong(const std::string& name)
{
    sf::Music* music = findMusic(songs, name);
    if (music)
        music->pause();
    return music != nullptr;
}

bool AudioManager::stopSong(const std::string& name)
{
    sf::Music* music = findMusic(songs, name);
    if (music)
        music->stop();
    return music != nullptr;
}

void AudioManager::setVolume(Level level, float value)
{
    // A level read from outside (a settings file, a menu index) may be none of the three.
    if (static_cast<int>(level) < Master || static_cast<int>(level) > Music)
        return;
    volumes[level] = value > 0.f ? std::min(value, 100.f) : 0.f; // NaN counts as 0
    applyVolumes();
}

void AudioManager::applyVolumes()
{
    for (auto& sound : sounds)
        sound->setVolume(soundVolume());
    for (auto& entry : songs)
        if (entry.second.music)
            entry.second.music->setVolume(songVolume(entry.second));
}
