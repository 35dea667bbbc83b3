/*
 * Turns the text of a hand-written input script into a list of Line values sorted by step, or into
 * one error with its line number. Control runs one way: parse cuts the text into lines, split cuts
 * a line into words, and readAction turns the words after the step into an action and its
 * arguments. Names are looked up in three constant tables, and numbers and text go through small
 * strict converters that reject a word instead of reading part of it. An empty reason string means
 * success throughout, and the first reason given ends the parse. There is no shared mutable state
 * apart from errno around number reading.
 */
#include "engine/input_script.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace input_script {

namespace {

using K = sf::Keyboard;

// The lookup is an exact, case-sensitive comparison, so "space" does not match "Space". Left and
// Right stand here as arrow keys and again in kButtons, which is why the tables are separate:
// "press Left" is the key and "press mouse Left" the button.
const std::pair<const char*, sf::Keyboard::Key> kKeys[] = {
    {"A", K::A}, {"B", K::B}, {"C", K::C}, {"D", K::D}, {"E", K::E}, {"F", K::F}, {"G", K::G}, {"H", K::H},
    {"I", K::I}, {"J", K::J}, {"K", K::K}, {"L", K::L}, {"M", K::M}, {"N", K::N}, {"O", K::O}, {"P", K::P},
    {"Q", K::Q}, {"R", K::R}, {"S", K::S}, {"T", K::T}, {"U", K::U}, {"V", K::V}, {"W", K::W}, {"X", K::X},
    {"Y", K::Y}, {"Z", K::Z}, {"Num0", K::Num0}, {"Num1", K::Num1}, {"Num2", K::Num2}, {"Num3", K::Num3},
    {"Num4", K::Num4}, {"Num5", K::Num5}, {"Num6", K::Num6}, {"Num7", K::Num7}, {"Num8", K::Num8},
    {"Num9", K::Num9}, {"Escape", K::Escape}, {"LControl", K::LControl}, {"LShift", K::LShift},
    {"LAlt", K::LAlt}, {"LSystem", K::LSystem}, {"RControl", K::RControl}, {"RShift", K::RShift},
    {"RAlt", K::RAlt}, {"RSystem", K::RSystem}, {"Menu", K::Menu}, {"LBracket", K::LBracket},
    {"RBracket", K::RBracket}, {"Semicolon", K::Semicolon}, {"Comma", K::Comma}, {"Period", K::Period},
    {"Quote", K::Quote}, {"Slash", K::Slash}, {"Backslash", K::Backslash}, {"Tilde", K::Tilde},
    {"Equal", K::Equal}, {"Hyphen", K::Hyphen}, {"Space", K::Space}, {"Enter", K::Enter},
    {"Backspace", K::Backspace}, {"Tab", K::Tab}, {"PageUp", K::PageUp}, {"PageDown", K::PageDown},
    {"End", K::End}, {"Home", K::Home}, {"Insert", K::Insert}, {"Delete", K::Delete}, {"Add", K::Add},
    {"Subtract", K::Subtract}, {"Multiply", K::Multiply}, {"Divide", K::Divide}, {"Left", K::Left},
    {"Right", K::Right}, {"Up", K::Up}, {"Down", K::Down}, {"Numpad0", K::Numpad0}, {"Numpad1", K::Numpad1},
    {"Numpad2", K::Numpad2}, {"Numpad3", K::Numpad3}, {"Numpad4", K::Numpad4}, {"Numpad5", K::Numpad5},
    {"Numpad6", K::Numpad6}, {"Numpad7", K::Numpad7}, {"Numpad8", K::Numpad8}, {"Numpad9", K::Numpad9},
    {"F1", K::F1}, {"F2", K::F2}, {"F3", K::F3}, {"F4", K::F4}, {"F5", K::F5}, {"F6", K::F6}, {"F7", K::F7},
    {"F8", K::F8}, {"F9", K::F9}, {"F10", K::F10}, {"F11", K::F11}, {"F12", K::F12}, {"F13", K::F13},
    {"F14", K::F14}, {"F15", K::F15}, {"Pause", K::Pause},
};

const std::pair<const char*, sf::Mouse::Button> kButtons[] = {
    {"Left", sf::Mouse::Left}, {"Right", sf::Mouse::Right}, {"Middle", sf::Mouse::Middle},
    {"XButton1", sf::Mouse::XButton1}, {"XButton2", sf::Mouse::XButton2},
};

const std::pair<const char*, sf::Joystick::Axis> kAxes[] = {
    {"X", sf::Joystick::X}, {"Y", sf::Joystick::Y}, {"Z", sf::Joystick::Z}, {"R", sf::Joystick::R},
    {"U", sf::Joystick::U}, {"V", sf::Joystick::V}, {"PovX", sf::Joystick::PovX}, {"PovY", sf::Joystick::PovY},
};

// The words of a line; a quoted word keeps its spaces (with \" and \\).
bool split(const std::string& line, std::vector<std::string>& words, std::string& why)
{
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // A # starts a comment only where a word could start. In "press W#x" it is part of the
        // word, giving the unknown key name "W#x", and inside quotes it is plain text.
        if (c == '#')
            break;
        std::string word;
        if (c == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                // A backslash escapes only a quote or another backslash; before anything else it
                // is kept as it stands, so \n stays two characters. The test on i + 1 keeps a
                // backslash at the end of the line from reading past it.
                if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
                    word += line[i + 1];
                    i += 2;
                } else if (line[i] == '"') {
                    // The word ends at the closing quote even when no space follows: "ab"cd gives
                    // two words, and the word count check in readAction then turns the line down.
                    closed = true;
                    ++i;
                    break;
                } else {
                    word += line[i++];
                }
            }
            if (!closed) {
                why = "a quoted text without its closing quote";
                return false;
            }
            // A bare word can't begin with a quote, since that character leads into this branch,
            // so the mark is unambiguous. readAction tests for it and drops it with substr(1). It
            // also means a quoted key name matches no table entry.
            word.insert(word.begin(), '"');  // marks a quoted word
        } else {
            // Stopping at \r as well lets files with CRLF line ends read the same as those with
            // LF.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                word += line[i++];
        }
        words.push_back(std::move(word));
    }
    return true;
}

// Reads a decimal integer that must fill the whole word and lie within low and high, both
// included. out is written only on success.
bool whole(const std::string& word, long long low, long long high, long long& out)
{
    // Twenty characters hold a sign and the 19 digits of the largest 64-bit value, so longer words
    // are refused without converting them.
    if (word.empty() || word.size() > 20)
        return false;
    // strtoll reports overflow through errno but never clears it, so a value left by an earlier
    // call would look like a failure here.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(word.c_str(), &end, 10);
    // The end test refuses trailing characters such as "12x", and a lone "-", where nothing is
    // converted and end stays at the start. The first-character test refuses the leading white
    // space that strtoll would skip.
    if (errno != 0 || *end != '\0' || !(std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-' || word[0] == '+'))
        return false;
    if (v < low || v > high)
        return false;
    out = v;
    return true;
}

bool decimal(const std::string& word, float& out)
{
    if (word.empty() || word.size() > 40)
        return false;
    char* end = nullptr;
    const float v = std::strtof(word.c_str(), &end);
    // Overflow comes back from strtof as infinity, so the finite test covers it together with the
    // words "inf" and "nan", which strtof accepts.
    if (*end != '\0' || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// UTF-8 into code points; false for bytes that are not UTF-8.
bool decode(const std::string& s, std::u32string& out)
{
    for (std::size_t i = 0; i < s.size();) {
        // The high bits of the first byte give the number of continuation bytes, and its low bits
        // start the value. For C3 A9, more is 1 and v starts as 3; the second byte adds 0x29,
        // giving 3 * 64 + 41 = 233, which is U+00E9.
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int more = 0;
        char32_t v = 0;
        if (c < 0x80) {
            v = c;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1;
            v = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            v = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            v = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + more, so that index must exist before the loop
        // below reads it.
        if (more > 0 && i + static_cast<std::size_t>(more) >= s.size())
            return false;
        for (int k = 1; k <= more; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((d & 0xC0) != 0x80)
                return false;
            v = (v << 6) | (d & 0x3F);
        }
        // Surrogates are not characters by themselves, and Unicode ends at 10FFFF, though four
        // bytes can encode more.
        if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
            return false;
        out.push_back(v);
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

// The array is taken by reference so that its length is deduced and a table can grow without a
// count to update. The first match wins.
template <typename T, std::size_t N>
std::optional<T> named(const std::pair<const char*, T> (&table)[N], const std::string& name)
{
    for (const auto& entry : table)
        if (name == entry.first)
            return entry.second;
    return std::nullopt;
}

// Reads one line's words after "at N"; an empty string when it reads.
std::string readAction(const std::vector<std::string>& w, Line& line)
{
    // The caller guarantees at least three words, so w[2] exists; anything further must be checked
    // against n before it is indexed. On an error, line may be partly filled, and parse throws it
    // away.
    const std::size_t n = w.size();
    const std::string& verb = w[2];
    auto count = [&](std::size_t wanted) { return n == wanted; };
    long long a = 0, b = 0;
    if (verb == "press" || verb == "release") {
        const bool press = verb == "press";
        // Only the five-word form means a mouse button. "press mouse" alone goes on to the key
        // lookup and fails there as an unknown key name.
        if (n == 5 && w[3] == "mouse") {
            const auto button = named(kButtons, w[4]);
            if (!button)
                return "no mouse button named \"" + w[4] + "\" (Left, Right, Middle, XButton1, XButton2)";
            line.action = press ? Action::MousePress : Action::MouseRelease;
            line.button = *button;
            return {};
        }
        if (!count(4))
            return "\"" + verb + "\" takes a key name, or \"mouse\" and a button";
        const auto key = keyNamed(w[3]);
        if (!key)
            return "no key named \"" + w[3] + "\" (names as sf::Keyboard::Key's: A, Num1, Space, LShift, F1, ...)";
        line.action = press ? Action::Press : Action::Release;
        line.key = *key;
        return {};
    }
    if (verb == "move" || verb == "nudge" || verb == "resize") {
        const bool size = verb == "resize";
        // The count is tested first, so w[3] and w[4] are not touched on a short line. A size
        // starts at 1, while positions and offsets may be negative. Both ranges fit an int, which
        // the casts below rely on.
        if (!count(5) || !whole(w[3], size ? 1 : -100000, 100000, a) || !whole(w[4], size ? 1 : -100000, 100000, b))
            return "\"" + verb + "\" takes two whole numbers" + (size ? " from 1 to 100000" : " from -100000 to 100000");
        line.action = verb == "move" ? Action::Move : verb == "nudge" ? Action::Nudge : Action::Resize;
        line.x = static_cast<int>(a);
        line.y = static_cast<int>(b);
        return {};
    }
    if (verb == "wheel") {
        if (!count(4) || !decimal(w[3], line.amount))
            return "\"wheel\" takes one number of notches";
        line.action = Action::Wheel;
        return {};
    }
    if (verb == "text") {
        // The quote mark left by split is what proves the argument was quoted. An empty quoted
        // text is just that mark and gives an empty text.
        if (!count(4) || w[3].empty() || w[3][0] != '"')
            return "\"text\" takes one quoted text";
        if (!decode(w[3].substr(1), line.text))
            return "the text is not UTF-8";
        line.action = Action::Text;
        return {};
    }
    if (verb == "focus") {
        if (count(4) && w[3] == "lost")
            line.action = Action::FocusLost;
        else if (count(4) && w[3] == "gained")
            line.action = Action::FocusGained;
        else
            return "\"focus\" takes \"lost\" or \"gained\"";
        return {};
    }
    if (verb == "close") {
        if (!count(3))
            return "\"close\" takes nothing after it";
        line.action = Action::Close;
        return {};
    }
    if (verb == "pad") {
        // From here on at least five words are known to exist. Each form below tests its own exact
        // count, and a known word with the wrong count falls through to the usage message at the
        // end.
        if (n < 5 || !whole(w[3], 0, sf::Joystick::Count - 1, a))
            return "\"pad\" takes a gamepad number from 0 to " + std::to_string(sf::Joystick::Count - 1) + " and what it does";
        line.pad = static_cast<unsigned>(a);
        const std::string& what = w[4];
        if (what == "connect" && count(5)) {
            line.action = Action::PadConnect;
            return {};
        }
        if (what == "disconnect" && count(5)) {
            line.action = Action::PadDisconnect;
            return {};
        }
        if ((what == "press" || what == "release") && count(6)) {
            if (!whole(w[5], 0, sf::Joystick::ButtonCount - 1, b))
                return "a gamepad button is a number from 0 to " + std::to_string(sf::Joystick::ButtonCount - 1);
            line.action = what == "press" ? Action::PadPress : Action::PadRelease;
            line.padButton = static_cast<unsigned>(b);
            return {};
        }
        if (what == "axis" && count(7)) {
            const auto axis = named(kAxes, w[5]);
            if (!axis)
                return "no gamepad axis named \"" + w[5] + "\" (X, Y, Z, R, U, V, PovX, PovY)";
            // NaN has already been refused by decimal, so the two comparisons are enough to hold
            // the range.
            if (!decimal(w[6], line.amount) || line.amount < -100 || line.amount > 100)
                return "an axis position is a number from -100 to 100";
            line.action = Action::PadAxis;
            line.axis = *axis;
            return {};
        }
        return "\"pad N\" takes connect, disconnect, press B, release B or axis NAME POSITION";
    }
    return "unknown action \"" + verb + "\"";
}

} // namespace

std::optional<sf::Keyboard::Key> keyNamed(const std::string& name)
{
    return named(kKeys, name);
}

// Reads line by line and stops at the first bad one. The result then holds either the sorted lines
// and errorLine 0, or no lines and an error; a caller never gets half a script.
Parsed parse(const std::string& text)
{
    Parsed parsed;
    int number = 0;
    std::size_t from = 0;
    // The bound is inclusive because a text ending in a newline leaves from equal to the size;
    // that last empty line has no words and is skipped.
    while (from <= text.size()) {
        std::size_t to = text.find('\n', from);
        if (to == std::string::npos)
            to = text.size();
        const std::string raw = text.substr(from, to - from);
        from = to + 1;
        // Blank and comment lines count too, so the number matches what a text editor shows.
        ++number;
        std::vector<std::string> words;
        std::string why;
        Line line;
        line.number = number;
        long long step = 0;
        // The number readers work on C strings and would stop at a NUL, accepting "12" followed by
        // junk, so the line is refused before it is split.
        if (raw.find('\0') != std::string::npos)
            why = "a NUL byte in the line";
        else if (!split(raw, words, why))
            ;
        else if (words.empty())
            continue;
        else if (words[0] != "at" || words.size() < 3)
            why = "a line reads \"at STEP ACTION ...\"";
        else if (!whole(words[1], 0, INT64_MAX, step))
            why = "\"" + words[1] + "\" is not a step number";
        else {
            line.step = static_cast<std::uint64_t>(step);
            why = readAction(words, line);
        }
        if (!why.empty()) {
            parsed.lines.clear();
            parsed.errorLine = number;
            parsed.error = why;
            return parsed;
        }
        parsed.lines.push_back(std::move(line));
        if (to == text.size())
            break;
    }
    // Lines may be written in any step order. The sort has to be stable so that a press and a
    // release at the same step keep their file order.
    std::stable_sort(parsed.lines.begin(), parsed.lines.end(), [](const Line& a, const Line& b) { return a.step < b.step; });
    return parsed;
}

} // namespace input_script
