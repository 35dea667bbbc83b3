// Sounds and songs played through OpenAL Soft's file-writing output, their
// levels, and the engine without a sound device. No window and no Engine:
// these run without an X server.
#include <brasslark/engine.h>
#include <brasslark/media.h>

#include "tests/support/temp_folder.h"
#include "tests/support/wave_output.h"
#include "tests/engine/media_files.h"

#include <SFML/Audio.hpp>
#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>
#include <gtest/gtest.h>

#include <AL/alc.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Sound devices opened in this process, by the engine's look-up and by SFML.
std::atomic<int> deviceOpens{0};

} // namespace

// Counts every device opened on the way to OpenAL's own alcOpenDevice: the
// engine and SFML's audio module call it by name, and find this one first.
extern "C" ALCdevice* alcOpenDevice(const ALCchar* name)
{
    using Open = ALCdevice* (*)(const ALCchar*);
    // RTLD_NEXT continues the symbol search after this program, which is how the library's own
    // function is found instead of this one again. The static makes it a single look-up.
    static const Open open = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "alcOpenDevice"));
    // Counted before the call, so an attempt that fails counts as well.
    ++deviceOpens;
    // Null is also what OpenAL returns for a device that cannot be opened, so callers need no
    // special case.
    return open ? open(name) : nullptr;
}

namespace media_files {
namespace {

using wave::readRecording;
using wave::Recording;
using wave::useWaveOutput;

// ---------------------------------------------------------------------------
// Audio through OpenAL Soft's wave output

TEST(AudioLevels, AreClampedToTheScaleAndUnknownLevelsIgnored)
{
    struct Case {
        // A plain int, so that 3, which is none of the three levels, can be passed through the
        // cast below.
        int level;
        float value;
        // The levels expected afterwards. A new manager starts with all three at 100, so a row
        // shows 100 wherever nothing was changed.
        float master, sounds, music;
    };
    // Values above the scale become 100, those below it 0, and NaN, which no ordinary comparison
    // would catch, becomes 0 too. The unknown level must leave all three numbers as they were.
    const Case cases[] = {
        {AudioManager::Sounds, 42.5f, 100, 42.5f, 100},
        {AudioManager::Music, 250, 100, 100, 100},
        {AudioManager::Master, -20, 0, 100, 100},
        {AudioManager::Master, std::nanf(""), 0, 100, 100},
        {3, 0, 100, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " set to " << c.value);
        AudioManager audio;
        audio.setVolume(static_cast<AudioManager::Level>(c.level), c.value);
        // The array is ordered master, sounds, music.
        EXPECT_EQ(audio.volumes[0], c.master);
        EXPECT_EQ(audio.volumes[1], c.sounds);
        EXPECT_EQ(audio.volumes[2], c.music);
        // The manager must still be whole enough to use and destroy.
        EXPECT_FALSE(audio.playSong("none"));
    }
}

// OpenAL Soft is pointed at a configuration that selects its wave writer, so
// every device session (from the first SFML audio object to the last) is
// written to one file.
class Audio : public ::testing::Test {
protected:
    // Runs once for the whole suite. A failure here is stored as text rather than reported, and
    // SetUp then skips each test with that reason.
    static void SetUpTestSuite()
    {
        try {
            folder_ = std::make_unique<TempFolder>("audio");
        } catch (const std::exception& e) {
            problem_ = e.what();
            return;
        }
        home_ = folder_->path();
        output_ = home_ / "output.wav";
        // Has to come before the first SFML sound object below, since that object opens the device
        // and the output is chosen at that point.
        useWaveOutput(home_, output_);

        std::ostringstream log;
        // SFML reports a missing device only as text on its error stream, so the stream is
        // diverted in order to search it.
        std::streambuf* previous = sf::err().rdbuf(log.rdbuf());
        bool written;
        {
            // Opens the device and holds it until the block ends, so writing the two files falls
            // within one session. Closing it completes the output file whose existence is checked
            // below.
            sf::SoundBuffer keepsTheDeviceOpen;
            written = writeTone((home_ / "tone.wav").string(), 0.3f) && writeTone((home_ / "song.ogg").string(), 0.4f);
        }
        // The stream must get its own buffer back before the local log is destroyed, or later SFML
        // messages would be written to freed memory.
        sf::err().rdbuf(previous);
        // The device is checked first because without one the output file would be missing as
        // well, and the second message would mislead.
        if (log.str().find("audio device") != std::string::npos || log.str().find("audio context") != std::string::npos)
            problem_ = "no audio device could be opened: " + log.str();
        else if (!fs::exists(output_))
            problem_ = "OpenAL Soft did not use its wave output (no " + output_.string() + ")";
        else if (!written)
            problem_ = "could not write the test sounds: " + log.str();
    }

    static void TearDownTestSuite()
    {
        // Releases the folder at the end of the suite; as a static it would otherwise last until
        // the program exits.
        folder_.reset();
    }

    void SetUp() override
    {
        if (!problem_.empty())
            GTEST_SKIP() << "Audio output not testable here: " << problem_;
        // The tests name their files without a folder, so they run inside the suite's own. The old
        // directory is remembered for TearDown.
        previousDir_ = fs::current_path();
        fs::current_path(home_);
    }

    void TearDown() override
    {
        // The error_code overload does not throw, so a directory that has gone cannot abort the
        // clean-up.
        std::error_code ignored;
        // Empty when SetUp skipped the test before changing directory, since TearDown runs even
        // then.
        if (!previousDir_.empty())
            fs::current_path(previousDir_, ignored);
    }

    // Counts only what is playing. A paused sound or song is quiet by this measure, so a test that
    // pauses one has to resume it before waiting for it to finish.
    static bool busy(const AudioManager& audio)
    {
        for (const auto& sound : audio.sounds)
            if (sound->getStatus() == sf::Sound::Playing)
                return true;
        // The stream pointer is tested first, since an entry may hold none.
        for (const auto& entry : audio.songs)
            if (entry.second.music && entry.second.music->getStatus() == sf::Music::Playing)
                return true;
        return false;
    }

    static bool waitUntilQuiet(const AudioManager& audio)
    {
        // The steady clock is not moved by changes to the system time, so the minute is a real
        // one.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (busy(audio)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Runs `body` on a fresh manager, lets everything it started play out,
    // closes the device with the manager and returns what was written.
    static Recording record(const std::function<void(AudioManager&)>& body)
    {
        {
            // The inner block ends the manager's life before the file is read. With the manager go
            // its sound objects and so the device, and only then is the recording complete.
            AudioManager audio;
            // An ASSERT that fails inside the body leaves only the body; the wait and the reading
            // below still take place.
            body(audio);
            EXPECT_TRUE(waitUntilQuiet(audio)) << "still playing after a minute";
        }
        // Must be read before the next manager opens the device, since all sessions write to this
        // one path.
        Recording r = readRecording(output_);
        EXPECT_EQ(r.error, "");
        EXPECT_GT(r.frames, 0u) << "the device wrote nothing";
        return r;
    }

    // Empty as long as audio can be tested; otherwise the reason for skipping.
    static inline std::string problem_;
    static inline std::unique_ptr<TempFolder> folder_;
    static inline fs::path home_;
    static inline fs::path output_;
    fs::path previousDir_;
};

struct Levels {
    const char* what;
    // Given as passed to setVolume, so values outside 0 to 100 are allowed here.
    float master, sounds, music;
    float songOwn;   // the song's own level
    float expected;  // loudness relative to everything at full; 0 is silence
};

// Compares peaks as a ratio, because the absolute peak depends on how the device spreads the tone
// over its channels. Silence has no useful ratio and gets an absolute limit instead. The tolerance
// of 0.06 keeps the cases apart: 0.25 accepts about 0.19 to 0.31, well clear of 0.5.
void expectLoudness(const Recording& r, const Recording& reference, float expected)
{
    if (expected == 0.f) {
        EXPECT_LT(r.peak, 1e-4f) << "silence expected";
    } else {
        EXPECT_NEAR(r.peak / reference.peak, expected, 0.06f) << "peak " << r.peak << " against " << reference.peak;
    }
}

TEST_F(Audio, ASoundIsHeardAtMasterTimesSoundsLevel)
{
    // Recorded with all levels at their initial 100, so it stands for a loudness of 1.
    const Recording reference = record([](AudioManager& audio) { ASSERT_TRUE(audio.playSound("tone.wav")); });
    // A mono tone at half of full scale, whatever the device spreads it over.
    ASSERT_GT(reference.peak, 0.1f) << "the played sound must not be silent";

    const Levels cases[] = {
        {"master off", 0, 100, 100, 100, 0.f},
        {"sounds off", 100, 0, 100, 100, 0.f},
        {"music level leaves sounds alone", 100, 100, 0, 100, 1.f},
        {"half master", 50, 100, 100, 100, 0.5f},
        {"half master and half sounds", 50, 50, 100, 100, 0.25f},
        {"above 100 is full", 250, 100, 100, 100, 1.f},
        {"below 0 is silence", 100, -20, 100, 100, 0.f},
    };
    for (const Levels& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets a fresh manager, so no level carries over. The levels multiply as
        // fractions: half master and half sounds give 0.5 × 0.5 = 0.25.
        const Recording r = record([&](AudioManager& audio) {
            audio.setVolume(AudioManager::Master, c.master);
            audio.setVolume(AudioManager::Sounds, c.sounds);
            audio.setVolume(AudioManager::Music, c.music);
            ASSERT_TRUE(audio.playSound("tone.wav"));
        });
        expectLoudness(r, reference, c.expected);
    }
}

TEST_F(Audio, ASongIsHeardAtMasterTimesMusicTimesItsOwnLevel)
{
    const Recording reference = record([](AudioManager& audio) {
        ASSERT_TRUE(audio.openSong("theme", "song.ogg"));
        ASSERT_TRUE(audio.playSong("theme"));
    });
    ASSERT_GT(reference.peak, 0.1f) << "the played song must not be silent";

    // The levels change after the song is opened: they must reach it.
    const Levels cases[] = {
        {"music off", 100, 100, 0, 100, 0.f},
        {"master off", 0, 100, 100, 100, 0.f},
        {"sounds level leaves songs alone", 100, 0, 100, 100, 1.f},
        {"half master and half music", 50, 100, 50, 100, 0.25f},
        {"the song's own level at half", 100, 100, 100, 50, 0.5f},
    };
    for (const Levels& c : cases) {
        SCOPED_TRACE(c.what);
        const Recording r = record([&](AudioManager& audio) {
            ASSERT_TRUE(audio.openSong("theme", "song.ogg"));
            // The song's own level is a plain field, and writing it does nothing audible by
            // itself. It is set before the setVolume and playSong calls so that these can take it
            // into account.
            audio.songs.at("theme").volume = c.songOwn;
            audio.setVolume(AudioManager::Master, c.master);
            audio.setVolume(AudioManager::Sounds, c.sounds);
            audio.setVolume(AudioManager::Music, c.music);
            ASSERT_TRUE(audio.playSong("theme"));
        });
        expectLoudness(r, reference, c.expected);
    }
}

TEST_F(Audio, SongsPlayPauseStopAndReopenByName)
{
    AudioManager audio;
    // The third argument asks for looping, as the getLoop check below confirms.
    ASSERT_TRUE(audio.openSong("theme", "song.ogg", true));
    // This reference is used again after the song is reopened, so reopening has to update the
    // existing entry. Erasing and inserting it anew would leave the reference dangling.
    Song& song = audio.songs.at("theme");
    EXPECT_EQ(song.name, "theme");
    EXPECT_EQ(song.path, "song.ogg");
    ASSERT_TRUE(song.music);
    EXPECT_TRUE(song.music->getLoop());
    EXPECT_EQ(song.music->getStatus(), sf::Music::Stopped) << "opening does not start it";

    EXPECT_TRUE(audio.playSong("theme"));
    EXPECT_EQ(song.music->getStatus(), sf::Music::Playing);
    EXPECT_TRUE(audio.pauseSong("theme"));
    EXPECT_EQ(song.music->getStatus(), sf::Music::Paused);
    EXPECT_TRUE(audio.playSong("theme"));
    EXPECT_EQ(song.music->getStatus(), sf::Music::Playing);
    EXPECT_TRUE(audio.stopSong("theme"));
    EXPECT_EQ(song.music->getStatus(), sf::Music::Stopped);
    // Stopping rewinds to the start, which pausing does not.
    EXPECT_EQ(song.music->getPlayingOffset(), sf::Time::Zero);

    // Reopening the name replaces the stream.
    EXPECT_TRUE(audio.playSong("theme"));
    // Reopened while playing and without the loop argument: the new stream must start out stopped
    // and not looping, with nothing inherited from the old one.
    ASSERT_TRUE(audio.openSong("theme", "tone.wav"));
    EXPECT_EQ(audio.songs.size(), 1u);
    EXPECT_EQ(song.path, "tone.wav");
    EXPECT_FALSE(song.music->getLoop());
    EXPECT_EQ(song.music->getStatus(), sf::Music::Stopped);
    // The length identifies the stream: tone.wav lasts 0.3 s, song.ogg 0.4 s.
    EXPECT_NEAR(song.music->getDuration().asSeconds(), 0.3f, 0.01f);

    EXPECT_FALSE(audio.playSong("other"));
    EXPECT_FALSE(audio.pauseSong("other"));
    EXPECT_FALSE(audio.stopSong("other"));
    // Asking for an unknown name must not create an entry for it, as a look-up with operator[]
    // would.
    EXPECT_EQ(audio.songs.count("other"), 0u);
}

TEST_F(Audio, SoundsShareTheirBufferAndReuseFinishedPlayers)
{
    AudioManager audio;
    ASSERT_TRUE(audio.playSound("tone.wav"));
    // Held, so that it is unfinished however slowly this runs.
    audio.sounds[0]->pause();
    // The first player is paused, not finished, so the same file needs a second player while the
    // buffer is shared.
    ASSERT_TRUE(audio.playSound("tone.wav"));
    EXPECT_EQ(audio.buffers.size(), 1u) << "one buffer per file";
    ASSERT_EQ(audio.sounds.size(), 2u) << "an unfinished sound is not cut off";
    EXPECT_EQ(audio.sounds[0]->getBuffer(), audio.buffers[0].get());
    EXPECT_EQ(audio.sounds[1]->getBuffer(), audio.buffers[0].get());

    // A level change reaches sounds already playing.
    audio.setVolume(AudioManager::Sounds, 40);
    // Master 100, sounds 40 and the sound's own full volume give 40. The change reaches the paused
    // player as well as the playing one.
    EXPECT_FLOAT_EQ(audio.sounds[0]->getVolume(), 40.f);
    EXPECT_FLOAT_EQ(audio.sounds[1]->getVolume(), 40.f);

    // Resumed because waitUntilQuiet does not wait for a paused sound; left paused, this player
    // would not be free for reuse.
    audio.sounds[0]->play();
    ASSERT_TRUE(waitUntilQuiet(audio));
    // The address is kept to show that the very same player object gets the next sound.
    const sf::Sound* first = audio.sounds[0].get();
    // A different file, so reuse also has to switch the player to another buffer.
    ASSERT_TRUE(audio.playSound("song.ogg"));
    EXPECT_EQ(audio.sounds.size(), 2u) << "a finished player is used again";
    EXPECT_EQ(audio.buffers.size(), 2u);
    EXPECT_EQ(first->getBuffer(), audio.buffers[1].get());
    EXPECT_EQ(first->getStatus(), sf::Sound::Playing);
}

TEST_F(Audio, FilesThatCannotBeOpenedGiveFalseAndOneLine)
{
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // anything tries to load it.
    std::ofstream("notes.wav") << "not a sound";
    AudioManager audio;
    // Opened first so that the last case fails over a working song, which must survive.
    ASSERT_TRUE(audio.openSong("theme", "song.ogg"));

    struct Case {
        const char* what;
        // The operations are stored as functions so that each can run inside its own capture of
        // the error output.
        std::function<bool()> operation;
        const char* file;
    };
    const Case cases[] = {
        {"missing sound", [&] { return audio.playSound("missing.wav"); }, "missing.wav"},
        {"sound that is no sound", [&] { return audio.playSound("notes.wav"); }, "notes.wav"},
        {"missing song", [&] { return audio.openSong("other", "missing.ogg"); }, "missing.ogg"},
        {"song that is no song, over an open one", [&] { return audio.openSong("theme", "notes.wav"); },
            "notes.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStderr();
        const bool result = c.operation();
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(result);
        const std::vector<std::string> reported = lines(errors);
        // Exactly one line, which means that SFML's own message about the file must not appear
        // beside the engine's.
        ASSERT_EQ(reported.size(), 1u) << errors;
        EXPECT_NE(reported[0].find(c.file), std::string::npos) << reported[0];
    }
    EXPECT_TRUE(audio.buffers.empty());
    EXPECT_TRUE(audio.sounds.empty());
    ASSERT_EQ(audio.songs.size(), 1u) << "a failed open adds no song";
    EXPECT_EQ(audio.songs.at("theme").path, "song.ogg") << "and keeps the one it would have replaced";
    // The old song is not merely still listed: its stream can still be played.
    EXPECT_TRUE(audio.playSong("theme"));
}

// A tone made in memory: `seconds` of `frequency` at half of full scale,
// the same in every channel.
std::vector<std::int16_t> toneSamples(double frequency, float seconds, unsigned channels, unsigned rate)
{
    const std::size_t frames = std::size_t(rate * seconds);
    // Channels are interleaved, so 0.1 s of stereo at 44.1 kHz takes 4410 frames and 8820 samples.
    std::vector<std::int16_t> samples(frames * channels);
    // Frame i lies i / rate seconds into the tone, and each of its channels gets the same value.
    for (std::size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c)
            samples[i * channels + c] = static_cast<std::int16_t>(
                32767 * kToneAmplitude * std::sin(2 * kPi * frequency * double(i) / rate));
    return samples;
}

// The strongest of `frequencies` in the recording, 8192 frames from where
// the sound begins.
double loudestOf(const Recording& r, const std::vector<double>& frequencies)
{
    std::size_t start = 0;
    // Skips the silence the device wrote before the sound began, taking the first left sample of
    // at least 0.01 as the start.
    while (start < r.left.size() && std::fabs(r.left[start]) < 0.01f)
        ++start;
    // Starting below zero lets the first frequency be taken even if its amplitude is 0.
    double loudest = 0, amplitude = -1;
    for (double f : frequencies) {
        // The extra 512 frames step past the onset. Together with the 8192 measured, the sound
        // must last 8704 frames, about 0.197 s at 44.1 kHz. The shortest tone measured this way,
        // 0.4 s played an octave up, lasts 0.2 s and just fits.
        const float a = wave::toneAmplitude(r.left, start + 512, 8192, r.rate, f);
        if (a > amplitude) {
            amplitude = a;
            loudest = f;
        }
    }
    return loudest;
}

TEST_F(Audio, SoundsMadeFromSamplesArePlayedByName)
{
    struct Case {
        const char* what;
        unsigned channels, rate;
    };
    const Case cases[] = {
        {"mono at 44.1 kHz", 1, 44100},
        {"stereo at 44.1 kHz", 2, 44100},
        {"mono at 22.05 kHz", 1, 22050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Recording r = record([&](AudioManager& audio) {
            ASSERT_TRUE(audio.addSound("beep", toneSamples(660, 0.4f, c.channels, c.rate), c.channels, c.rate));
            ASSERT_TRUE(audio.playSound("beep"));
        });
        // The other frequencies stand for typical mistakes. Samples at 22.05 kHz played at 44.1
        // kHz would sound at 1320 Hz, and so would mono read as stereo; stereo read as mono would
        // sound at 330 Hz.
        EXPECT_EQ(loudestOf(r, {330, 440, 660, 1320}), 660) << "played at its own rate";
        EXPECT_GT(r.peak, 0.1f);
    }

    // A name already in use, file or memory, takes the new samples.
    AudioManager audio;
    ASSERT_TRUE(audio.playSound("tone.wav"));
    // The name belongs to a buffer loaded from a file, which must be refilled in place: its length
    // goes from 0.3 s to 0.1 s and no second buffer appears.
    ASSERT_TRUE(audio.addSound("tone.wav", toneSamples(660, 0.1f, 1, 44100), 1, 44100));
    ASSERT_TRUE(audio.addSound("beep", toneSamples(660, 0.2f, 1, 44100), 1, 44100));
    // Length and channel count both differ from the sound being replaced, so the checks below can
    // tell which samples the buffer holds.
    ASSERT_TRUE(audio.addSound("beep", toneSamples(660, 0.3f, 2, 44100), 2, 44100));
    EXPECT_EQ(audio.buffers.size(), 2u) << "one buffer a name";
    EXPECT_NEAR(audio.buffers[0]->getDuration().asSeconds(), 0.1f, 1e-3f);
    EXPECT_NEAR(audio.buffers[1]->getDuration().asSeconds(), 0.3f, 1e-3f);
    EXPECT_EQ(audio.buffers[1]->getChannelCount(), 2u);
}

TEST_F(Audio, EachCallHasItsOwnVolumeAndPitch)
{
    // Each recording uses a new manager, which has no sounds yet, so the tone is added again every
    // time.
    const auto beep = [](AudioManager& audio) {
        ASSERT_TRUE(audio.addSound("beep", toneSamples(440, 0.4f, 1, 44100), 1, 44100));
    };
    const Recording reference = record([&](AudioManager& audio) {
        beep(audio);
        ASSERT_TRUE(audio.playSound("beep"));
    });
    ASSERT_GT(reference.peak, 0.1f);

    struct Case {
        const char* what;
        // Set through setVolume for all sounds, whereas volume and pitch below belong to the
        // single call.
        float sounds;        // the sounds' level
        float volume, pitch;
        float loudness;      // against the reference
        // 0 means that no frequency is checked, as there is none to find in silence.
        double frequency;    // heard
    };
    // Loudness is the product of both volumes after clamping: 50 of 50 gives 0.25, and 300 counts
    // as 100. Pitch multiplies the frequency and leaves the loudness alone, so 440 Hz at pitch 2
    // is heard at 880.
    const Case cases[] = {
        {"as recorded", 100, 100, 1, 1, 440},
        {"half volume", 100, 50, 1, 0.5f, 440},
        {"half volume under half the sounds' level", 50, 50, 1, 0.25f, 440},
        {"above 100 is full", 100, 300, 1, 1, 440},
        {"below 0 is silence", 100, -5, 1, 0, 0},
        {"an octave up", 100, 100, 2, 1, 880},
        {"an octave down", 100, 100, 0.5f, 1, 220},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Recording r = record([&](AudioManager& audio) {
            beep(audio);
            audio.setVolume(AudioManager::Sounds, c.sounds);
            ASSERT_TRUE(audio.playSound("beep", c.volume, c.pitch));
        });
        expectLoudness(r, reference, c.loudness);
        if (c.frequency > 0) {
            EXPECT_EQ(loudestOf(r, {220, 440, 880}), c.frequency);
        }
    }

    // A level changed while it plays keeps the sound's own volume under it,
    // and a player used again plays the next sound as recorded.
    AudioManager audio;
    beep(audio);
    ASSERT_TRUE(audio.playSound("beep", 50, 1.5f));
    audio.setVolume(AudioManager::Master, 40);
    // Master 40, sounds 100 and the call's own 50 give 20. A result of 40 would mean that the
    // level change had overwritten the sound's own volume.
    EXPECT_FLOAT_EQ(audio.sounds[0]->getVolume(), 20);
    EXPECT_FLOAT_EQ(audio.sounds[0]->getPitch(), 1.5f);
    ASSERT_TRUE(waitUntilQuiet(audio));
    ASSERT_TRUE(audio.playSound("beep"));
    // One player in all, so the values below are read from the player that had volume 50 and pitch
    // 1.5.
    ASSERT_EQ(audio.sounds.size(), 1u);
    // Back to full own volume under master 40. A player that kept its earlier setting would show
    // 20 here.
    EXPECT_FLOAT_EQ(audio.sounds[0]->getVolume(), 40);
    EXPECT_FLOAT_EQ(audio.sounds[0]->getPitch(), 1);
}

TEST_F(Audio, SamplesAndPitchesThatMakeNoSoundAreRefusedInOneLine)
{
    AudioManager audio;
    // A good sound under the same name comes first, so that the refused calls have something they
    // could damage.
    ASSERT_TRUE(audio.addSound("beep", toneSamples(440, 0.25f, 1, 44100), 1, 44100));
    const std::vector<std::int16_t> stereo = toneSamples(440, 0.1f, 2, 44100);
    struct Case {
        const char* what;
        std::function<bool()> call;
        // The complete message is compared, so a change of wording in the engine has to be made
        // here too.
        std::string line;
    };
    // Each case breaks one condition and keeps the others valid, so the message has to name that
    // one. Three samples in two channels, for instance, leave half a frame over.
    const Case cases[] = {
        {"no samples", [&] { return audio.addSound("beep", {}, 1, 44100); }, "audio: cannot make sound beep: no samples"},
        {"no channels", [&] { return audio.addSound("beep", stereo, 0, 44100); },
            "audio: cannot make sound beep: 0 channels (1 or 2 are played)"},
        {"three channels", [&] { return audio.addSound("beep", stereo, 3, 44100); },
            "audio: cannot make sound beep: 3 channels (1 or 2 are played)"},
        {"no rate", [&] { return audio.addSound("beep", stereo, 2, 0); }, "audio: cannot make sound beep: a sample rate of 0"},
        {"half a frame", [&] { return audio.addSound("beep", {1, 2, 3}, 2, 44100); },
            "audio: cannot make sound beep: 3 samples do not make whole frames of 2"},
        {"pitch 0", [&] { return audio.playSound("beep", 100, 0); },
            "audio: cannot play beep at pitch 0: a pitch is a positive number"},
        {"negative pitch", [&] { return audio.playSound("beep", 100, -1); },
            "audio: cannot play beep at pitch -1: a pitch is a positive number"},
        {"pitch NaN", [&] { return audio.playSound("beep", 100, std::nanf("")); },
            "audio: cannot play beep at pitch nan: a pitch is a positive number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<LogMessage> lines;
        // The handler writes to a vector local to this round.
        Log::setHandler([&](const LogMessage& m) { lines.push_back(m); });
        EXPECT_FALSE(c.call());
        // Removed before the assertion, which may leave the test, and before the vector goes out
        // of scope; a handler left in place would refer to a destroyed object.
        Log::setHandler({});
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, LogLevel::Error);
        EXPECT_EQ(lines[0].text, c.line);
    }
    // Covers the refused pitches: they are turned down before a player is made.
    EXPECT_TRUE(audio.sounds.empty()) << "nothing played";
    ASSERT_EQ(audio.buffers.size(), 1u);
    EXPECT_NEAR(audio.buffers[0]->getDuration().asSeconds(), 0.25f, 1e-3f) << "the sound is kept as it was";
    EXPECT_EQ(audio.buffers[0]->getChannelCount(), 1u);
    EXPECT_TRUE(audio.playSound("beep", 100, 1));
}

// A game that plays a broken sound on every event: the file is read and
// reported once, and neither it nor any other failing file opens the sound
// device again (SFML opens it with its first sound object and closes it with
// its last, which a failed file would be).
TEST_F(Audio, AFileThatFailsIsSaidOnceAndOpensNoDevice)
{
    std::ofstream("notes.wav") << "not a sound";
    AudioManager audio;
    ::testing::internal::CaptureStderr();
    // The first call may open the device for the engine's look-up, so the count is taken after it.
    EXPECT_FALSE(audio.playSound("missing.wav"));
    const int opened = deviceOpens.load();
    // The names repeat, so just the first round can add lines, and only three: missing.wav was
    // already reported by the call above.
    for (int i = 0; i < 300; ++i) {
        EXPECT_FALSE(audio.playSound("missing.wav"));
        EXPECT_FALSE(audio.playSound("notes.wav"));
        EXPECT_FALSE(audio.openSong("theme", "missing.ogg"));
        EXPECT_FALSE(audio.openSong("theme", "notes.wav"));
    }
    // Twenty new names, each failing for the first time and so each worth a line, but none worth
    // opening the device.
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(audio.playSound("missing" + std::to_string(i) + ".wav"));
    const std::vector<std::string> reported = lines(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(deviceOpens.load(), opened) << "no device opened after the first call";
    // Four lines for the repeated files and twenty for the numbered ones. notes.wav accounts for
    // two of the four, because a failure as a sound and a failure as a song are remembered
    // separately.
    ASSERT_EQ(reported.size(), 24u);
    EXPECT_EQ(reported[0], "audio: cannot load sound missing.wav; not tried again");
    EXPECT_EQ(reported[1], "audio: cannot load sound notes.wav; not tried again");
    EXPECT_EQ(reported[2], "audio: cannot open song missing.ogg; not tried again");
    EXPECT_EQ(reported[3], "audio: cannot open song notes.wav; not tried again");
    EXPECT_TRUE(audio.buffers.empty());
    EXPECT_TRUE(audio.songs.empty());

    // Good files still play, through the device already open.
    EXPECT_TRUE(audio.playSound("tone.wav"));
    EXPECT_TRUE(audio.openSong("theme", "song.ogg"));
    // The count has not moved since the first call, although a sound and a song have now really
    // been opened.
    EXPECT_EQ(deviceOpens.load(), opened);
}

// ---------------------------------------------------------------------------
// Without a sound device

const std::string kNoDeviceLine = "No sound device: sounds and music disabled\n";

TEST(NoSoundDevice, OneLineAtTheFirstSoundThenEveryCallDoesNothing)
{
    // Called before the manager exists, so that its first look for a device already finds none.
    withoutSoundDevice();
    const std::string media = std::string(BRASSLARK_SOURCE_DIR) + "/examples/media/sound/";
    AudioManager audio;

    // Calls that need no device do not look for it.
    ::testing::internal::CaptureStderr();
    // Levels are just stored numbers, so setting one needs no device; nor does playing a song that
    // was not opened.
    audio.setVolume(AudioManager::Music, 40);
    EXPECT_FALSE(audio.playSong("theme"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ::testing::internal::CaptureStderr();
    // The first call that needs a device. It looks for one, writes the line, and every call after
    // it stays silent.
    EXPECT_FALSE(audio.openSong("theme", media + "song.ogg", true));
    EXPECT_FALSE(audio.playSong("theme"));
    EXPECT_FALSE(audio.pauseSong("theme"));
    EXPECT_FALSE(audio.stopSong("theme"));
    EXPECT_FALSE(audio.playSound(media + "blip.wav"));
    EXPECT_FALSE(audio.playSound("missing.wav")) << "not even looked for";
    audio.setVolume(AudioManager::Master, 60);
    EXPECT_FALSE(AudioManager::deviceAvailable());
    // The result of the look-up is shared between managers, so a second one neither repeats the
    // line nor opens its song.
    AudioManager another;
    EXPECT_FALSE(another.openSong("theme", media + "song.ogg"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), kNoDeviceLine) << "one line, once per run";

    EXPECT_TRUE(audio.sounds.empty());
    EXPECT_TRUE(audio.buffers.empty());
    EXPECT_TRUE(audio.songs.empty());
    // Both levels were set without a device, one before the look-up and one after it, and both
    // must be there.
    EXPECT_EQ(audio.volumes[AudioManager::Master], 60) << "the levels are kept";
    EXPECT_EQ(audio.volumes[AudioManager::Music], 40);
}

TEST(NoSoundDevice, SoundsFromSamplesAndPlaysWithPitchDoNothing)
{
    withoutSoundDevice();
    AudioManager audio;
    // Valid mono samples, a tenth of a second at 44.1 kHz, so the missing device is the sole
    // reason for the refusal below.
    const std::vector<std::int16_t> samples(4410, 1000);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(audio.addSound("beep", samples, 1, 44100));
    EXPECT_FALSE(audio.playSound("beep", 50, 2));
    // No samples, seven channels and a rate of 0 would each earn an error line if a device were
    // there. The device is checked first, so none of them is reported.
    EXPECT_FALSE(audio.addSound("bad", {}, 7, 0)) << "not even looked at";
    // The same order holds for playing: a negative pitch goes unmentioned without a device.
    EXPECT_FALSE(audio.playSound("beep", 50, -1));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), kNoDeviceLine) << "the one line, nothing more";
    EXPECT_TRUE(audio.buffers.empty());
    EXPECT_TRUE(audio.sounds.empty());
}

// As on a machine without a sound card: OpenAL Soft tries ALSA, which knows
// no such device. Both libraries write their account of it; the engine keeps
// those lines out and says its own one, unless ALSOFT_LOGLEVEL asks for them.
TEST(NoSoundDevice, TheSoundLibrariesLinesAreKeptOutOfTheLookUp)
{
    // Must outlive the look-up, which reads the configuration kept in this folder.
    const TempFolder configDir("alsa");
    wave::useMissingAlsaDevice(configDir.path());
    // Cleared in case the environment running the tests sets it, which would let the libraries'
    // lines through.
    unsetenv("ALSOFT_LOGLEVEL");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(AudioManager::deviceAvailable());
    // The capture works on the process's error descriptor, so it also holds what the C libraries
    // write themselves. Equality with the one line shows that none of it got out.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), kNoDeviceLine);
}

TEST(NoSoundDevice, TheSoundLibrariesLinesAreLeftAloneWhenAskedFor)
{
    // Declared outside the block because the text is examined after the folder has been released.
    std::string said;
    {
        const TempFolder configDir("alsa");
        wave::useMissingAlsaDevice(configDir.path());
        // The last argument makes setenv replace a value that is already set.
        setenv("ALSOFT_LOGLEVEL", "1", 1);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(AudioManager::deviceAvailable());
        said = ::testing::internal::GetCapturedStderr();
    }
    // The engine's line alone means that the libraries had nothing to say, so this system cannot
    // show whether their lines pass through; the test is skipped rather than failed.
    if (said == kNoDeviceLine)
        GTEST_SKIP() << "OpenAL Soft has no ALSA output here: no lines of theirs to keep out";
    EXPECT_NE(said.find("AL lib: "), std::string::npos) << said;
    // The engine's line comes last, after the look-up has failed and the libraries have written
    // theirs.
    EXPECT_EQ(said.substr(said.size() - kNoDeviceLine.size()), kNoDeviceLine) << said;
}

} // namespace
} // namespace media_files
