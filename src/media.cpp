#include <brasslark/engine.h>
#include <brasslark/media.h>

#include "messages.h"
#include "render/flat_drawing.h"

#include <alc.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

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
    if (currentFrame >= static_cast<int32_t>(frameCount()))
        currentFrame = 0;
    return true;
}

void VideoManager::update()
{
    for (auto& entry : videos) {
        PlayingVideo& video = entry.second;
        if (!video.playing || video.paused)
            continue;
        if (stepSeconds) {
            video.stepped += *stepSeconds;
            if (video.advance(static_cast<float>(video.stepped)))
                video.stepped = 0;
        } else if (video.advance(video.clock.getElapsedTime().asSeconds())) {
            video.clock.restart();
        }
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

void VideoManager::draw(const std::string& name, float x, float y, float scaleX, float scaleY)
{
    const auto found = videos.find(name);
    if (found == videos.end() || found->second.images.empty())
        return;
    const PlayingVideo& video = found->second;
    const sf::Image& image = video.images[static_cast<std::size_t>(video.currentFrame)];
    const sf::Vector2u size = image.getSize();
    // The frame goes up for this draw only: a video shows each frame about
    // once, and no texture outlives the images it came from.
    flat_drawing::Texture texture = flat_drawing::create(size.x, size.y, image.getPixelsPtr(), false);
    sf::Sprite sprite;
    sprite.setTextureRect(sf::IntRect(0, 0, static_cast<int>(size.x), static_cast<int>(size.y)));
    sprite.setPosition(x, y);
    sprite.setScale(scaleX, scaleY);
    const float w = static_cast<float>(size.x);
    const float h = static_cast<float>(size.y);
    const sf::Vertex quad[4] = {{{0.f, 0.f}, sf::Color::White, {0.f, 0.f}}, {{0.f, h}, sf::Color::White, {0.f, h}},
        {{w, 0.f}, sf::Color::White, {w, 0.f}}, {{w, h}, sf::Color::White, {w, h}}};
    flat_drawing::draw(quad, 4, sf::TriangleStrip, sprite.getTransform(), &texture);
    flat_drawing::destroy(texture);
}

void VideoManager::addPack(const FramePack& pack)
{
    packs[pack.name] = pack;
}

bool VideoManager::play(const std::string& packName, const std::string& videoName)
{
    const auto found = packs.find(packName);
    if (found == packs.end()) {
        messages::say(messages::videoNoPack, packName);
        return false;
    }
    const FramePack& pack = found->second;
    PlayingVideo video;
    video.name = videoName;
    video.frames.reserve(pack.frameList.size());
    // A frame listed many times is reported, and tried, once.
    std::set<std::string> failed;
    for (int32_t number : pack.frameList) {
        std::string file;
        if (!pack.framePath(number, file)) {
            messages::say(messages::videoBadPattern, pack.pattern, pack.name);
            return false;
        }
        if (failed.count(file) != 0)
            continue;
        QuietSfml quiet;
        bool loaded = false;
        if (Engine::headless) {
            video.images.emplace_back();
            loaded = video.images.back().loadFromFile(DataFolders::locate(file));
            if (!loaded)
                video.images.pop_back();
        } else {
            video.frames.emplace_back();
            loaded = video.frames.back().loadFromFile(DataFolders::locate(file));
            if (!loaded)
                video.frames.pop_back();
        }
        if (!loaded) {
            messages::say(messages::videoFrameNotLoaded, file);
            failed.insert(file);
        }
    }
    if (video.frameCount() == 0) {
        messages::say(messages::videoNoFrames, pack.name);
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

// While the sound device is looked for, ALSA and OpenAL Soft write their
// account of every output they try straight to standard error: on a machine
// without sound, a dozen lines before our one. Standard error goes to a
// scratch file meanwhile; afterwards the libraries' lines are dropped (what
// the look-up found is said by noSoundDevice, or by sound playing) and
// anything else written meanwhile is passed on as it was. A run with
// ALSOFT_LOGLEVEL set asked to see them: they are left alone then.
class SoundLibraryLinesKeptOut {
public:
    SoundLibraryLinesKeptOut()
    {
        if (std::getenv("ALSOFT_LOGLEVEL"))
            return;
        std::fflush(stderr);
        scratch_ = memfd_create("brasslark-sound-probe", MFD_CLOEXEC);
        if (scratch_ < 0)
            return;
        saved_ = dup(STDERR_FILENO);
        if (saved_ < 0 || dup2(scratch_, STDERR_FILENO) < 0) {
            if (saved_ >= 0)
                close(saved_);
            close(scratch_);
            saved_ = scratch_ = -1;
        }
    }

    ~SoundLibraryLinesKeptOut()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        std::string written;
        char chunk[4096];
        ssize_t got = 0;
        lseek(scratch_, 0, SEEK_SET);
        while ((got = read(scratch_, chunk, sizeof chunk)) > 0)
            written.append(chunk, static_cast<std::size_t>(got));
        close(scratch_);
        std::size_t start = 0;
        while (start < written.size()) {
            std::size_t end = written.find('\n', start);
            end = end == std::string::npos ? written.size() : end + 1;
            const char* line = written.data() + start;
            if (!startsWith(line, messages::alsaLinePrefix) && !startsWith(line, messages::openAlLinePrefix)
                && !startsWith(line, messages::openAlNewLinePrefix))
                std::fwrite(line, 1, end - start, stderr);
            start = end;
        }
    }

    SoundLibraryLinesKeptOut(const SoundLibraryLinesKeptOut&) = delete;
    SoundLibraryLinesKeptOut& operator=(const SoundLibraryLinesKeptOut&) = delete;

private:
    static bool startsWith(const char* line, const char* prefix)
    {
        return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
    }

    int scratch_ = -1;
    int saved_ = -1;
};

// Opens the default output and makes a context on it, as SFML's audio module
// does when its first sound object is made, and closes both again. When that
// fails, SFML goes on regardless: every call on a sound then writes an error,
// and a playing song's streaming thread writes them in a tight loop.
bool soundDeviceOpens()
{
    SoundLibraryLinesKeptOut quiet;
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
            messages::say(messages::noSoundDevice);
        return opens;
    }();
    return available;
}

namespace {

// A file that failed is said once and not tried again. Past this many, a
// new failure is neither kept nor said: a game that keeps making new names
// cannot grow the list without end.
void rememberFailure(std::set<std::string>& failed, const std::string& path, const messages::Message& line)
{
    if (failed.size() >= 4096)
        return;
    failed.insert(path);
    messages::say(line, path);
}

} // namespace

void AudioManager::holdDevice()
{
    // SFML opens its device with its first sound object and closes it with
    // the last: every file that fails to load would open and close it again.
    if (!device)
        device = std::make_unique<sf::SoundBuffer>();
}

sf::SoundBuffer* AudioManager::cachedBuffer(const std::string& name) const
{
    for (std::size_t i = 0; i < bufferPaths.size(); ++i)
        if (bufferPaths[i] == name)
            return buffers[i].get();
    return nullptr;
}

sf::SoundBuffer* AudioManager::bufferFor(const std::string& path)
{
    if (sf::SoundBuffer* cached = cachedBuffer(path))
        return cached;
    if (failedSounds.count(path) != 0)
        return nullptr;
    holdDevice();
    auto buffer = std::make_unique<sf::SoundBuffer>();
    {
        QuietSfml quiet;
        if (!buffer->loadFromFile(DataFolders::locate(path))) {
            rememberFailure(failedSounds, path, messages::soundNotLoaded);
            return nullptr;
        }
    }
    buffers.push_back(std::move(buffer));
    bufferPaths.push_back(path);
    return buffers.back().get();
}

namespace {

// A sound at its own full volume plays at exactly the sounds' level.
float withOwnVolume(float level, float own)
{
    return own == 100.f ? level : level * own / 100.f;
}

} // namespace

bool AudioManager::playSound(const std::string& path)
{
    return playSound(path, 100.f, 1.f);
}

bool AudioManager::playSound(const std::string& name, float volume, float pitch)
{
    if (!deviceAvailable())
        return false;
    if (!(pitch > 0.f) || !std::isfinite(pitch)) {
        messages::say(messages::soundBadPitch, name, pitch);
        return false;
    }
    sf::SoundBuffer* buffer = bufferFor(name);
    if (!buffer)
        return false;
    // Reuse a finished player before making a new one.
    std::size_t index = sounds.size();
    for (std::size_t i = 0; i < sounds.size(); ++i)
        if (sounds[i]->getStatus() == sf::Sound::Stopped) {
            index = i;
            break;
        }
    if (index == sounds.size())
        sounds.push_back(std::make_unique<sf::Sound>());
    if (soundOwnVolumes.size() < sounds.size())
        soundOwnVolumes.resize(sounds.size(), 100.f);
    soundOwnVolumes[index] = volume > 0.f ? std::min(volume, 100.f) : 0.f; // NaN counts as 0
    sf::Sound& sound = *sounds[index];
    sound.setBuffer(*buffer);
    sound.setPitch(pitch);
    sound.setVolume(withOwnVolume(soundVolume(), soundOwnVolumes[index]));
    sound.play();
    return true;
}

bool AudioManager::addSound(const std::string& name, const std::vector<std::int16_t>& samples,
    unsigned int channels, unsigned int sampleRate)
{
    if (!deviceAvailable())
        return false;
    const auto refuse = [&name](const std::string& why) {
        messages::say(messages::soundNotMade, name, why);
        return false;
    };
    if (channels != 1 && channels != 2)
        return refuse(std::to_string(channels) + " channels (1 or 2 are played)");
    if (sampleRate == 0)
        return refuse("a sample rate of 0");
    if (samples.empty())
        return refuse("no samples");
    if (samples.size() % channels != 0)
        return refuse(std::to_string(samples.size()) + " samples do not make whole frames of " + std::to_string(channels));

    // Filled in place: players of the sound this name held are moved over
    // to the new samples by SFML itself.
    sf::SoundBuffer* buffer = cachedBuffer(name);
    auto made = buffer ? nullptr : std::make_unique<sf::SoundBuffer>();
    {
        QuietSfml quiet;
        if (!(buffer ? buffer : made.get())->loadFromSamples(samples.data(), samples.size(), channels, sampleRate))
            return refuse("the sound device refused the samples");
    }
    if (made) {
        buffers.push_back(std::move(made));
        bufferPaths.push_back(name);
    }
    return true;
}

bool AudioManager::openSong(const std::string& name, const std::string& path, bool loop)
{
    if (!deviceAvailable() || failedSongs.count(path) != 0)
        return false;
    holdDevice();
    auto music = std::make_unique<sf::Music>();
    {
        QuietSfml quiet;
        if (!music->openFromFile(DataFolders::locate(path))) {
            rememberFailure(failedSongs, path, messages::songNotOpened);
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
    for (std::size_t i = 0; i < sounds.size(); ++i)
        sounds[i]->setVolume(withOwnVolume(soundVolume(), i < soundOwnVolumes.size() ? soundOwnVolumes[i] : 100.f));
    for (auto& entry : songs)
        if (entry.second.music)
            entry.second.music->setVolume(songVolume(entry.second));
}
