/// \file
/// Media: frame-sequence videos drawn above both canvases, and an audio store.
#pragma once

#include "datafolders.h"

#include <SFML/Audio.hpp>
#include <SFML/Graphics.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

/// A numbered image sequence on disk. Frame number k is the file
/// `path` + "/" + `pattern` with k put in for the pattern's one "%d"
/// (or "%Nd" / "%0Nd", padded to N digits with spaces / zeros, N < 100;
/// "%%" is a literal percent sign).
struct FramePack {
    std::string name;              ///< the pack's own name
    std::string path;              ///< folder of the frame files ("" for the working directory)
    std::string pattern;           ///< file name pattern, e.g. "frame_%03d.png"
    float frameTime = 1.f / 24.f;  ///< seconds each frame stays on screen
    std::vector<int32_t> frameList;///< frame numbers in play order

    /// The file of frame `number`; false when the pattern is not one of the
    /// accepted forms (any other conversion could read memory that isn't there).
    bool framePath(int32_t number, std::string& out) const;
};

/// A video in play: loaded frames and where it is in them.
struct PlayingVideo {
    std::string name;              ///< the name it is drawn by
    std::vector<sf::Texture> frames;  ///< the loaded frames, in play order
    /// Headless (Engine::headless), the loaded frames as images instead:
    /// `frames` stays empty, since SFML textures need a window system.
    std::vector<sf::Image> images;
    int32_t currentFrame = 0;      ///< index into `frames` of the frame shown
    sf::Clock clock;               ///< time since the current frame became current
    bool playing = false;          ///< false once stopped
    bool paused = false;           ///< held on its current frame
    float frameTime = 0;           ///< seconds per frame
    double stepped = 0;            ///< time since the current frame became current, in the seconds VideoManager::stepSeconds gave

    /// The advance rule, given the clock's reading in seconds: moves on by at
    /// most one frame and loops at the end. Returns true when it advanced, in
    /// which case the clock must be restarted.
    bool advance(float elapsedSeconds);
    /// How many frames it has: those of `frames`, or headless of `images`.
    std::size_t frameCount() const { return frames.empty() ? images.size() : frames.size(); }
};

/// Plays frame-sequence videos. The engine updates them every frame and draws
/// the one named "intro" above both canvases.
class VideoManager {
public:
    std::map<std::string, FramePack> packs;        ///< registered packs, by name
    std::map<std::string, PlayingVideo> videos;    ///< videos in play, by the name they are drawn by

    /// Advances every playing, unpaused video by at most one frame.
    void update();
    /// When set, the seconds the next update() moves the videos on by
    /// instead of reading their clocks (the engine sets it to the steps
    /// taken since the last frame while a replay or a script runs).
    std::optional<double> stepSeconds;
    /// Draws the named video's current frame at pixel (x, y), scaled; nothing
    /// for an unknown name or a video without frames.
    void draw(sf::RenderWindow& window, const std::string& name, float x, float y, float scaleX, float scaleY);
    /// The same without a window (headless): draws into the current GL
    /// context with the engine's own GL, with the pixels SFML gives.
    void draw(const std::string& name, float x, float y, float scaleX, float scaleY);

    /// Registers (or replaces) a pack under its name.
    void addPack(const FramePack& pack);
    /// Loads the pack's frames and starts them as the video `videoName`,
    /// replacing any video of that name. A frame that fails to load is
    /// reported once (an error through the Log), however often the pack
    /// lists it, and left out; false (and no video) when the pack is unknown
    /// or no frame loads.
    bool play(const std::string& packName, const std::string& videoName);
    /// Holds the named video on its current frame (it is still drawn); false for an unknown name.
    bool pause(const std::string& videoName);
    /// Lets a held video go on; false for an unknown name.
    bool resume(const std::string& videoName);
    /// Stops the named video on its current frame (it is still drawn); false for an unknown name.
    bool stop(const std::string& videoName);
};

/// A named song streamed from a file.
struct Song {
    std::string name;              ///< the name it is played by
    bool loop = false;             ///< restart at the end
    std::string path;              ///< the file it streams from
    std::unique_ptr<sf::Music> music;  ///< the open stream
    float volume = 100;            ///< the song's own level, 0..100, under the music level
};

/// The audio store. Sounds and buffers are held through their own pointers
/// so that growing the lists never moves one a sound is playing from.
///
/// Volume levels, SFML's 0..100 scale: volumes[0] is the master level,
/// volumes[1] the level of sounds, volumes[2] the level of songs. A sound
/// plays at master x sounds / 100, a song at master x songs x its own
/// volume / 10000.
///
/// Without a usable sound device (none in the machine, no sound server, a
/// container) a program still runs, silently: the first playSound() or
/// openSong() finds that out, writes "No sound device: sounds and music
/// disabled" (a warning through the Log, on standard error by default), and
/// from then on every sound and song call does nothing and reports nothing:
/// playSound() and openSong() return false, no song is ever open so
/// playSong(), pauseSong() and stopSong() return false, and the levels are
/// kept as set. A program that never plays anything never looks for the
/// device. The lines ALSA and OpenAL Soft write while the device is looked
/// for are kept out of standard error, unless ALSOFT_LOGLEVEL is set.
///
/// A sound or song file that cannot be read is reported once (an error
/// through the Log) and not tried again by this manager.
class AudioManager {
public:
    /// The three volume levels, indices into `volumes`.
    enum Level {
        Master = 0,  ///< scales everything
        Sounds = 1,  ///< scales sounds
        Music = 2    ///< scales songs
    };

    std::vector<std::unique_ptr<sf::Sound>> sounds;          ///< sound players, reused once finished
    std::vector<std::unique_ptr<sf::SoundBuffer>> buffers;   ///< loaded sound files, one per path
    std::map<std::string, Song> songs;                       ///< open songs, by name
    float volumes[3] = {100, 100, 100};                      ///< the levels, 0..100, indexed by Level

    /// Loads a sound file (cached by path) and plays it once; false if the
    /// file cannot be read (said once, and not tried again), or without a
    /// sound device (nothing is loaded then). A name given to addSound()
    /// plays that sound instead of a file.
    bool playSound(const std::string& path);
    /// Plays a sound once as playSound(path) does, at its own `volume`
    /// (0..100, clamped, under the levels: master x sounds x volume / 10000,
    /// kept when the levels change) and `pitch` (a speed factor: 2 is an
    /// octave up and twice as fast, 1 as recorded). False, playing nothing,
    /// for a pitch that is not a positive number (with one line through
    /// Log), a file that cannot be read, or without a sound device.
    bool playSound(const std::string& name, float volume, float pitch);
    /// Makes the sound `name` from 16-bit samples in memory (`channels`
    /// interleaved, 1 for mono or 2 for stereo, `sampleRate` frames a
    /// second), to be played by playSound(name). Replaces a sound of that
    /// name, file or not (players of the old sound stop). False, keeping
    /// what the name held, for no samples, a count that is not a whole
    /// number of frames, another channel count or a rate of 0 (with one
    /// line through Log), or without a sound device (nothing is made then,
    /// as with every call).
    bool addSound(const std::string& name, const std::vector<std::int16_t>& samples, unsigned int channels,
        unsigned int sampleRate);
    /// Opens `path` as the song `name` (replacing one of that name); false if
    /// it cannot be opened (said once, and not tried again), or without a
    /// sound device (no song is made then).
    bool openSong(const std::string& name, const std::string& path, bool loop = false);
    /// Plays the named song (from where it was paused); false for an unknown name.
    bool playSong(const std::string& name);
    /// Pauses the named song; false for an unknown name.
    bool pauseSong(const std::string& name);
    /// Stops the named song and rewinds it; false for an unknown name.
    bool stopSong(const std::string& name);
    /// Whether sounds can be played: the default output device opens and
    /// takes a context. Looked at once per run, at the first call (of this,
    /// playSound() or openSong()), which also writes the one line when it
    /// does not.
    static bool deviceAvailable();
    /// Sets one level (clamped to 0..100; an unknown level is ignored) and
    /// applies it to everything playing.
    void setVolume(Level level, float value);
    /// Re-applies the levels to every sound and song.
    void applyVolumes();

    /// The volume sounds play at: master x sounds / 100.
    float soundVolume() const { return volumes[Master] * volumes[Sounds] / 100.f; }
    /// The volume a song plays at: master x music x its own / 10000.
    float songVolume(const Song& song) const { return volumes[Master] * volumes[Music] * song.volume / 10000.f; }

private:
    sf::SoundBuffer* cachedBuffer(const std::string& name) const;
    sf::SoundBuffer* bufferFor(const std::string& path);
    void holdDevice();
    std::vector<std::string> bufferPaths; // parallel to buffers
    // Each player's own volume, parallel to sounds (100 where it is shorter).
    std::vector<float> soundOwnVolumes;
    std::set<std::string> failedSounds;   // sound files that did not load
    std::set<std::string> failedSongs;    // song files that did not open
    std::unique_ptr<sf::SoundBuffer> device;  // keeps SFML's audio device open while the manager lives
};
