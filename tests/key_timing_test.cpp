// How long the pause waits for the rest of a key, decided without a
// terminal: the pause reads a script of bytes that arrive at given times,
// on a clock of the script's own, so that each time is exact to the
// millisecond however loaded the machine is.

#include <algorithm>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "posix/key.h"

namespace {

using std::chrono::milliseconds;

// Bytes that arrive together, `at` milliseconds after the pause begins.
// Bytes at 0 are waiting already: typed ahead.
struct Arrival {
    int at;
    std::string bytes;
};

// A terminal that receives the script's bytes at their times. Time passes
// only while the pause waits: to the next byte's arrival, or to the end of
// a wait that nothing ends.
class ScriptedInput final : public KeyInput {
public:
    explicit ScriptedInput(const std::vector<Arrival>& script)
    {
        for (const Arrival& arrival : script) {
            const Clock::time_point at = start_ + milliseconds(arrival.at);
            std::transform(
                arrival.bytes.begin(), arrival.bytes.end(), std::back_inserter(bytes_), [at](char byte) {
                    return TimedByte{at, byte};
                });
        }
    }

    Clock::time_point now() override { return now_; }

    bool input_by(Clock::time_point deadline) override
    {
        if (taken_ < bytes_.size() && bytes_[taken_].at <= std::max(deadline, now_)) {
            now_ = std::max(now_, bytes_[taken_].at);
            return true;
        }
        now_ = std::max(now_, deadline);
        return false;
    }

    // At the script's end, the end of input.
    ssize_t read(void* bytes, std::size_t size) override
    {
        if (taken_ == bytes_.size())
            return 0;
        now_ = std::max(now_, bytes_[taken_].at);
        std::size_t got = 0;
        for (; got < size && taken_ < bytes_.size() && bytes_[taken_].at <= now_; ++got, ++taken_)
            static_cast<char*>(bytes)[got] = bytes_[taken_].byte;
        return static_cast<ssize_t>(got);
    }

    std::size_t taken() const { return taken_; }
    milliseconds elapsed() const { return std::chrono::duration_cast<milliseconds>(now_ - start_); }

private:
    struct TimedByte {
        Clock::time_point at;
        char byte;
    };

    // Far from the clock's epoch, as a real steady clock is.
    Clock::time_point start_ = Clock::time_point() + std::chrono::hours(1);
    Clock::time_point now_ = start_;
    std::vector<TimedByte> bytes_;
    std::size_t taken_ = 0;
};

struct Timing {
    const char* name;
    std::vector<Arrival> script;
    // How many bytes of the script the pause takes.
    std::size_t taken;
};

void PrintTo(const Timing& timing, std::ostream* os) { *os << timing.name; }

// A key pressed, then repeated until a given time, as a held key or a line
// that never goes quiet sends it; all times in milliseconds from the start
// of the pause.
struct Held {
    // Sent with the first press, before the key.
    std::string before;
    int pressed_at;
    char byte;
    int repeats_from;
    int repeat_every;
    int repeats_until;

    std::vector<Arrival> script() const
    {
        std::vector<Arrival> script = {{pressed_at, before + byte}};
        for (int at = repeats_from; at <= repeats_until; at += repeat_every)
            script.push_back({at, std::string(1, byte)});
        return script;
    }
};

// A flood of `ESC [`, each cut short by the next, every 30 ms from the
// start of the pause.
std::vector<Arrival> cut_short_flood(int until)
{
    std::vector<Arrival> script;
    for (int at = 0; at <= until; at += 30)
        script.push_back({at, "\x1b["});
    return script;
}

class PauseTiming : public testing::TestWithParam<Timing> {};

TEST_P(PauseTiming, TakesWhatArrivesInTime)
{
    ScriptedInput input(GetParam().script);
    take_key_press(input);
    EXPECT_EQ(input.taken(), GetParam().taken)
        << "the pause ended " << input.elapsed().count() << " ms after it began";
}

INSTANTIATE_TEST_SUITE_P(
    Keys,
    PauseTiming,
    testing::Values(
        // The quiet time: 100 ms after the last byte, the key has ended.
        Timing{"pressed_then_another_byte_99_ms_later", {{10, "x"}, {109, "y"}}, 2},
        Timing{"pressed_then_another_byte_101_ms_later", {{10, "x"}, {111, "y"}}, 1},
        Timing{"pressed_sequence_then_its_rest_99_ms_later", {{10, "\x1b[1"}, {109, ";5A"}}, 6},
        Timing{"pressed_sequence_then_its_rest_101_ms_later", {{10, "\x1b[1"}, {111, ";5A"}}, 3},
        Timing{"typed_ahead_escape_then_its_rest_99_ms_later", {{0, "\x1b"}, {99, "[Als\r"}}, 3},
        Timing{"typed_ahead_escape_then_its_rest_101_ms_later", {{0, "\x1b"}, {101, "[Als\r"}}, 1},
        Timing{"typed_ahead_sequence_then_its_rest_99_ms_later", {{0, "\x1b[1"}, {99, ";5Als\r"}}, 6},
        Timing{"typed_ahead_sequence_then_its_rest_101_ms_later", {{0, "\x1b[1"}, {101, ";5Als\r"}}, 3},
        Timing{"pressed_x_then_y_125_ms_later", {{10, "x"}, {135, "y"}}, 1},
        Timing{"typed_ahead_alt_bracket_then_a_command_150_ms_later", {{0, "\x1b["}, {150, "x\r"}}, 2},
        // The cap: every byte that begins within one second of the key's
        // first byte is taken, and none after.
        Timing{"held_at_the_pause_for_850_ms", Held{"", 10, 'x', 35, 25, 860}.script(), 35},
        // Pressed at 10 ms, then from 30 ms on one repeat every 25 ms: the
        // last one within the second comes at 1005 ms.
        Timing{"held_at_the_pause_for_two_seconds", Held{"", 10, 'x', 30, 25, 2010}.script(), 41},
        // Typed ahead, then a digit every 25 ms from 20 ms on: the last one
        // within the second comes at 995 ms.
        Timing{"typed_ahead_sequence_then_a_held_digit", Held{"\x1b[", 0, '1', 20, 25, 2000}.script(), 43},
        Timing{"typed_ahead_flood_of_cut_short_sequences", cut_short_flood(3000), 68},
        // Typed ahead or pressed: bytes waiting when the pause begins make
        // one key; otherwise the pause takes everything until the terminal
        // is quiet.
        Timing{"typed_ahead_letter_then_a_command", {{0, "xls\r"}}, 1},
        Timing{"pressed_paste", {{10, "xls\r"}}, 4},
        Timing{"pressed_letter_then_a_command_within_the_quiet_time", {{10, "x"}, {60, "ls\r"}}, 4},
        Timing{"end_of_input", {}, 0}),
    [](const testing::TestParamInfo<Timing>& info) { return std::string(info.param.name); });

} // namespace
