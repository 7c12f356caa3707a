// A person at a terminal: prompts appear before the typing, the pause takes
// one key without Enter or echo, and the terminal is left as it was found,
// whatever arrives at the pause and whatever signal ends it.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <vector>

#include "expected.h"
#include "program.h"

namespace {

using std::chrono::milliseconds;

// A key press may take up to a second; anything the pause does on its own,
// it has done by then.
constexpr milliseconds longer_than_a_key(1500);

// What the terminal shows of standard output: each line end as CR LF.
std::string on_screen(std::string_view written)
{
    std::string shown;
    for (char c : written)
        c == '\n' ? shown.append("\r\n") : shown.append(1, c);
    return shown;
}

std::string signal_name(int signal_number)
{
    const char* abbreviation = sigabbrev_np(signal_number);
    return abbreviation != nullptr ? abbreviation : "SIG" + std::to_string(signal_number);
}

// What the program left in its terminal for the next reader.
std::string left_in_terminal(int terminal)
{
    std::string left;
    pollfd waiting = {terminal, POLLIN, 0};
    char bytes[4096];
    ssize_t got = 0;
    while (poll(&waiting, 1, 0) > 0 && (got = read(terminal, bytes, sizeof bytes)) > 0)
        left.append(bytes, static_cast<std::size_t>(got));
    return left;
}

class Terminal : public testing::Test {
protected:
    explicit Terminal(const Options& options = terminal_options(nullptr)) : program(options)
    {
        tcgetattr(program.terminal(), &settings_before);
    }

    // A terminal for standard input and output, with what a fixture changes.
    static Options terminal_options(const std::function<void(Options&)>& adjust)
    {
        Options options;
        options.on_terminal = true;
        if (adjust)
            adjust(options);
        return options;
    }

    // Types the seven numbers, one line each, and waits for the pause.
    void type_numbers_up_to_the_pause()
    {
        std::string screen;
        for (int number = 1; number <= 7; ++number) {
            screen += on_screen(prompt_lines(number, number));
            ASSERT_TRUE(program.wait_for_output(screen));
            ASSERT_TRUE(program.wait_until_reading_input());
            ASSERT_EQ(program.output(), screen);
            program.send(std::to_string(number * 11) + "\r");
            screen += std::to_string(number * 11) + "\r\n"; // the terminal's echo
        }
        screen += pause_request;
        ASSERT_TRUE(program.wait_for_output(screen));
        ASSERT_TRUE(program.wait_until_reading_input());
        ASSERT_EQ(program.output(), screen);
    }

    // Answers six prompts on one line and waits at the seventh, so that
    // whatever is sent after the seventh number is typed ahead of the pause.
    void answer_up_to_the_seventh_prompt()
    {
        ASSERT_TRUE(program.wait_for_output(on_screen(prompt_lines(1, 1))));
        ASSERT_TRUE(program.wait_until_reading_input());
        program.send("1 2 3 4 5 6\r");
        ASSERT_TRUE(program.wait_for_output(on_screen(prompt_lines(7, 7))));
        ASSERT_TRUE(program.wait_until_reading_input());
    }

    termios settings() const
    {
        termios now{};
        EXPECT_EQ(tcgetattr(program.terminal(), &now), 0);
        return now;
    }

    void expect_settings_as_before() { EXPECT_TRUE(same_settings(settings_before, settings())); }

    // Keys one by one, unechoed, and none of them acted on by the terminal.
    void expect_single_key_mode()
    {
        const termios now = settings();
        EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG), 0U) << "the terminal is not in single-key mode";
    }

    // Still at the pause a while later, well past the time a key may take.
    void expect_still_waiting()
    {
        std::this_thread::sleep_for(longer_than_a_key);
        ASSERT_TRUE(program.wait_until_reading_input());
        expect_single_key_mode();
    }

    // The key and the end of the run, with the terminal put back and
    // nothing typed left behind.
    void expect_pause_ends_on_key()
    {
        const std::string output_before_key = program.output();
        program.send("x");
        const Outcome outcome = program.finish();
        EXPECT_EQ(outcome.out, output_before_key + "\r\n");
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.status, 0);
        expect_settings_as_before();
        EXPECT_EQ(left_in_terminal(program.terminal()), "");
    }

    // Waits until `traced`, a process that the test traces, stops, and
    // returns its wait status; 0 if it ended first, or came to wait for the
    // test instead.
    int traced_stop(pid_t traced)
    {
        int status = 0;
        pid_t reported = 0;
        const bool stopped = program.wait_until(
            [&] {
                reported = waitpid(traced, &status, WNOHANG | __WALL);
                return reported != 0;
            },
            "waited for the traced program to stop",
            [&] { return program.can_go_on(); },
            milliseconds(1));
        return stopped && reported == traced && WIFSTOPPED(status) ? status : 0;
    }

    Program program;
    termios settings_before{};
};

TEST_F(Terminal, FirstPromptIsShownBeforeAnythingIsTyped)
{
    ASSERT_TRUE(program.wait_for_output(on_screen(prompt_lines(1, 1))));
    ASSERT_TRUE(program.wait_until_reading_input());
    EXPECT_EQ(program.output(), on_screen(prompt_lines(1, 1)));
}

TEST_F(Terminal, EmptyLinesAskForNothingNew)
{
    ASSERT_TRUE(program.wait_for_output(on_screen(prompt_lines(1, 1))));
    program.send("\r\r");
    program.send("5\r");
    ASSERT_TRUE(program.wait_for_output(on_screen(prompt_lines(2, 2))));
    EXPECT_EQ(
        program.output(), on_screen(prompt_lines(1, 1)) + "\r\n\r\n5\r\n" + on_screen(prompt_lines(2, 2)));
}

struct Key {
    const char* name;
    std::vector<std::string> pieces;
    // Between one piece and the next, as a slow link, a terminal multiplexer
    // or a person delivers them: piece i comes i gaps after the program has
    // read the first.
    milliseconds gap = milliseconds(3);
    // Between the request and the first piece.
    milliseconds delay = milliseconds(0);
    // What the pause leaves in the terminal for the next reader.
    std::string left{};
    // Sent to the program between the first two pieces.
    int signal_between = 0;
};

void PrintTo(const Key& key, std::ostream* os) { *os << key.name; }

// Lines of shell commands.
std::string paste_text(int lines)
{
    std::string text;
    for (int line = 1; line <= lines; ++line)
        text += "echo pasted line " + std::to_string(line) + "\r";
    return text;
}

// A few hundred lines, cut where a terminal's writes would cut them.
std::vector<std::string> paste()
{
    const std::string text = paste_text(300);
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < text.size(); at += 512)
        pieces.push_back(text.substr(at, 512));
    return pieces;
}

class PauseKey : public Terminal, public testing::WithParamInterface<Key> {};

// One key ends the pause: no Enter, no echo, nothing left behind for the
// next reader of the terminal, however its bytes arrive.
TEST_P(PauseKey, EndsThePauseAlone)
{
    const Key& key = GetParam();
    ASSERT_NO_FATAL_FAILURE(type_numbers_up_to_the_pause());
    const std::string before_key = program.output();
    if (key.delay.count() > 0) {
        std::this_thread::sleep_for(key.delay);
        ASSERT_TRUE(program.wait_until_reading_input());
    }
    // Timed from the program's read of the first piece, seen within a
    // millisecond: the terminal passes bytes on in its own time.
    std::chrono::steady_clock::time_point first_read;
    for (std::size_t i = 0; i < key.pieces.size(); ++i) {
        const std::string& piece = key.pieces[i];
        if (i > 0)
            std::this_thread::sleep_until(first_read + i * key.gap);
        const long long read_before = program.bytes_read();
        program.send(piece);
        if (i + 1 < key.pieces.size()) {
            ASSERT_TRUE(program.wait_until(
                [&] { return program.bytes_read() >= read_before + static_cast<long long>(piece.size()); },
                "waited for the program to read what was sent",
                {},
                milliseconds(1)));
        }
        if (i == 0) {
            first_read = std::chrono::steady_clock::now();
            if (key.signal_between != 0) {
                ASSERT_TRUE(program.signal(key.signal_between));
            }
        }
    }
    // The pause ends 100 ms after the key, a second after its first byte
    // at most: far less than this bound, which only a wait miscounted (in
    // seconds for milliseconds, say) overruns.
    const Outcome outcome = program.finish(std::chrono::seconds(5), "the key's last byte");

    // After the line end, nothing but the terminal's own echo of the keys
    // left for the next reader, as far as it has come. A continue shows the
    // request again.
    const std::string shown_again = key.signal_between == SIGCONT ? "\r" + std::string(pause_request) : "";
    const std::string screen = before_key + shown_again + "\r\n" + on_screen(key.left);
    EXPECT_EQ(
        outcome.out,
        screen.substr(0, std::max(before_key.size() + shown_again.size() + 2, outcome.out.size())));
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    expect_settings_as_before();
    EXPECT_EQ(left_in_terminal(program.terminal()), key.left);
}

INSTANTIATE_TEST_SUITE_P(
    Keys,
    PauseKey,
    testing::Values(
        Key{"letter", {"x"}},
        Key{"enter", {"\r"}},
        Key{"space", {" "}},
        Key{"interrupt", {"\x03"}},
        Key{"quit", {"\x1c"}},
        Key{"suspend", {"\x1a"}},
        Key{"stop_output", {"\x13"}},
        Key{"end_of_file", {"\x04"}},
        Key{"literal_next", {"\x16"}},
        Key{"escape", {"\x1b"}},
        Key{"arrow_up", {"\x1b[A"}},
        Key{"function_key_5", {"\x1b[15~"}},
        Key{"arrow_up_in_two_pieces", {"\x1b", "[A"}},
        Key{"arrow_up_in_pieces_50ms_apart", {"\x1b", "[A"}, milliseconds(50)},
        Key{"function_key_5_byte_by_byte", {"\x1b", "[", "1", "5", "~"}},
        Key{"held_key", {"x", "x", "x", "x", "x", "x"}},
        Key{"arrow_up_in_pieces_after_a_while", {"\x1b", "[A"}, milliseconds(50), longer_than_a_key},
        Key{"arrow_up_in_pieces_with_a_continue_between", {"\x1b", "[A"}, milliseconds(50), {}, "", SIGCONT},
        Key{"paste", paste()},
        Key{"paste_over_half_a_second", paste(), milliseconds(30)},
        // As fast as the terminal takes it.
        Key{"paste_of_3_megabytes", {paste_text(120000)}},
        Key{"letter_after_a_while", {"x"}, milliseconds(0), longer_than_a_key},
        Key{"second_key_half_a_second_later", {"x", "y\r"}, milliseconds(500), milliseconds(0), "y\n"}),
    [](const testing::TestParamInfo<Key>& info) { return std::string(info.param.name); });

// A held key, one byte every 25 ms, far within the quiet time, from its
// first byte until well past the one second that a key may last: the key
// ends at that second, and what comes after it is left for the next reader,
// with a key typed last. Decided from the times the bytes were actually
// sent, which a loaded machine stretches.
TEST_F(Terminal, HeldKeyEndsAfterOneSecond)
{
    using Clock = std::chrono::steady_clock;
    ASSERT_NO_FATAL_FAILURE(type_numbers_up_to_the_pause());
    const std::string before_key = program.output();
    const long long read_before = program.bytes_read();
    const Clock::time_point first_sent = Clock::now();
    program.send("x");
    ASSERT_TRUE(program.wait_until(
        [&] { return program.bytes_read() > read_before; },
        "waited for the program to read the first byte",
        {},
        milliseconds(1)));
    // The program counts the second from its read, which comes between
    // these two.
    const Clock::time_point first_read_seen = Clock::now();
    // Each later byte: when its write began, and when it was done.
    std::vector<std::pair<Clock::time_point, Clock::time_point>> sends;
    while (Clock::now() < first_read_seen + milliseconds(1600)) {
        std::this_thread::sleep_until(first_sent + (sends.size() + 1) * milliseconds(25));
        const Clock::time_point begun = Clock::now();
        program.send("x");
        sends.emplace_back(begun, Clock::now());
    }
    program.send("y\r");
    const Outcome outcome = program.finish(std::chrono::seconds(5), "the key's last byte");

    const std::string left = left_in_terminal(program.terminal());
    const std::size_t held_left = left.find_first_not_of('x');
    ASSERT_EQ(left.substr(held_left == std::string::npos ? left.size() : held_left), "y\n");
    // Every byte sent well after the second had run out is left. The key
    // tests pin the second itself; here a loaded machine may hold the
    // program between its wait and its read, and let it take bytes sent a
    // little after the second.
    const auto after_the_limit = std::count_if(sends.begin(), sends.end(), [&](const auto& send) {
        return send.first >= first_read_seen + milliseconds(1300);
    });
    EXPECT_GE(static_cast<long>(held_left), static_cast<long>(after_the_limit));
    // Every byte sent well within the second, with no gap near the quiet
    // time before it, is taken with the key.
    Clock::time_point previous = first_sent;
    long taken = 0;
    for (const auto& [begun, done] : sends) {
        if (done >= first_sent + milliseconds(700) || done - previous >= milliseconds(60))
            break;
        previous = begun;
        ++taken;
    }
    EXPECT_LE(static_cast<long>(held_left), static_cast<long>(sends.size()) - taken);
    // After the line end, only the terminal's own echo of what was left:
    // of the part that came after single-key mode, as far as it has come.
    ASSERT_EQ(outcome.out.substr(0, before_key.size() + 2), before_key + "\r\n");
    EXPECT_NE(on_screen(left).find(outcome.out.substr(before_key.size() + 2)), std::string::npos)
        << "after the line end: " << outcome.out.substr(before_key.size() + 2);
    EXPECT_EQ(outcome.status, 0);
    expect_settings_as_before();
}

// Keys typed before the request appears were meant one each for whoever
// reads next: the pause takes the first key alone.
struct TypedAhead {
    const char* name;
    // Typed right after the seventh number's Enter.
    std::string keys;
    std::string left;
    // Typed between the seventh number and its Enter.
    std::string before_enter{};
    // Sent a moment after the program has read all the keys typed ahead:
    // by default far within the quiet time, the rest of a key whose first
    // bytes were typed ahead.
    std::string later{};
    milliseconds later_after{10};
};

void PrintTo(const TypedAhead& typed, std::ostream* os) { *os << typed.name; }

class TypedAheadKey : public Terminal, public testing::WithParamInterface<TypedAhead> {};

TEST_P(TypedAheadKey, EndsThePauseAndLeavesTheRest)
{
    ASSERT_NO_FATAL_FAILURE(answer_up_to_the_seventh_prompt());
    const std::string typed = "7" + GetParam().before_enter + "\r" + GetParam().keys;
    const long long read_before = program.bytes_read();
    program.send(typed);
    if (!GetParam().later.empty()) {
        // The terminal keeps back what was typed before the Enter.
        const long long taken = static_cast<long long>(typed.size() - GetParam().before_enter.size());
        ASSERT_TRUE(program.wait_until(
            [&] { return program.bytes_read() >= read_before + taken; },
            "waited for the program to read what was typed ahead",
            {},
            milliseconds(1)));
        const auto read_seen = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(GetParam().later_after);
        program.send(GetParam().later);
        const auto gap = std::chrono::steady_clock::now() - read_seen;
        if (GetParam().later_after < milliseconds(100) && gap >= milliseconds(90))
            GTEST_SKIP() << "the machine held the test "
                         << std::chrono::duration_cast<milliseconds>(gap).count()
                         << " ms between the keys typed ahead and the rest: the row cannot tell";
    }
    const Outcome outcome = program.finish();

    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find(pause_request), std::string::npos);
    expect_settings_as_before();
    EXPECT_EQ(left_in_terminal(program.terminal()), GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(
    Keys,
    TypedAheadKey,
    testing::Values(
        TypedAhead{"second_enter", "\r", ""},
        TypedAhead{"enter_then_a_command", "\rls\r", "ls\n"},
        TypedAhead{"letter_then_a_command", "xls\r", "ls\n"},
        TypedAhead{"escape_alone", "\x1b", ""},
        TypedAhead{"escape_then_the_rest_a_moment_later", "\x1b", "ls\n", "", "[Als\r"},
        // Alt+[ alone: what comes after the quiet time is the next reader's.
        TypedAhead{
            "alt_bracket_then_a_command_after_the_quiet_time",
            "\x1b[",
            "xls\n",
            "",
            "xls\r",
            milliseconds(250)},
        TypedAhead{"arrow_up", "\x1b[Als\r", "ls\n"},
        TypedAhead{"ctrl_arrow_up", "\x1b[1;5Als\r", "ls\n"},
        TypedAhead{"alt_arrow_up", "\x1b\x1b[Als\r", "ls\n"},
        TypedAhead{"function_key_5", "\x1b[15~ls\r", "ls\n"},
        TypedAhead{"function_key_9", "\x1b[20~ls\r", "ls\n"},
        TypedAhead{"function_key_1", "\x1bOPls\r", "ls\n"},
        TypedAhead{"alt_function_key_1", "\x1b[1;3Pls\r", "ls\n"},
        TypedAhead{"ctrl_shift_alt_delete", "\x1b[3;8~ls\r", "ls\n"},
        TypedAhead{"ctrl_a_as_kitty_sends_it", "\x1b[97;5uls\r", "ls\n"},
        // Parameter and intermediate bytes at the ends of their ranges.
        TypedAhead{"private_parameters", "\x1b[?1;2cls\r", "ls\n"},
        TypedAhead{"intermediate_blank", "\x1b[ Als\r", "ls\n"},
        TypedAhead{"intermediate_slash", "\x1b[1/Als\r", "ls\n"},
        // The Linux text console's function keys, and with Alt.
        TypedAhead{"console_function_key_1", "\x1b[[Als\r", "ls\n"},
        TypedAhead{"console_function_key_5", "\x1b[[Els\r", "ls\n"},
        TypedAhead{"console_alt_function_key_2", "\x1b\x1b[[Bls\r", "ls\n"},
        // rxvt: Shift ends in '$', Ctrl in '^', Ctrl+Shift in '@'.
        TypedAhead{"rxvt_shift_function_key_11", "\x1b[23$ls\r", "ls\n"},
        TypedAhead{"rxvt_shift_home", "\x1b[7$ls\r", "ls\n"},
        TypedAhead{"rxvt_shift_insert", "\x1b[2$ls\r", "ls\n"},
        TypedAhead{"rxvt_ctrl_function_key_1", "\x1b[11^ls\r", "ls\n"},
        TypedAhead{"rxvt_ctrl_shift_function_key_3", "\x1b[13@ls\r", "ls\n"},
        TypedAhead{"rxvt_shift_up", "\x1b[als\r", "ls\n"},
        TypedAhead{"rxvt_ctrl_up", "\x1bOals\r", "ls\n"},
        // Older xterms: a modifier as a parameter of a single shift.
        TypedAhead{"old_xterm_ctrl_function_key_1", "\x1bO5Pls\r", "ls\n"},
        TypedAhead{"old_xterm_ctrl_shift_function_key_4", "\x1bO6Sls\r", "ls\n"},
        TypedAhead{"alt_x", "\x1bxls\r", "ls\n"},
        TypedAhead{"alt_e_grave", "\x1b\xc3\xa8ls\r", "ls\n"},
        TypedAhead{"two_byte_character", "\xc3\xa8ls\r", "ls\n"},
        TypedAhead{"two_byte_lowest", "\xc2\x80ls\r", "ls\n"},
        TypedAhead{"two_byte_highest", "\xdf\xbfls\r", "ls\n"},
        TypedAhead{"three_byte_character", "\xe2\x82\xacls\r", "ls\n"},
        TypedAhead{"three_byte_lowest", "\xe0\xa0\x80ls\r", "ls\n"},
        TypedAhead{"three_byte_highest", "\xef\xbf\xbfls\r", "ls\n"},
        TypedAhead{"four_byte_character", "\xf0\x9f\x99\x82ls\r", "ls\n"},
        TypedAhead{"four_byte_lowest", "\xf0\x90\x80\x80ls\r", "ls\n"},
        TypedAhead{"four_byte_highest", "\xf4\x8f\xbf\xbfls\r", "ls\n"},
        // Not UTF-8: the byte that shows it goes with the key.
        TypedAhead{"latin1_e_acute", "\xe9ls\r", "s\n"},
        // A byte that starts a character cannot continue one.
        TypedAhead{"latin1_e_acute_then_e_grave", "\xe9\xe8ls\r", "ls\n"},
        // A key cut short by the start of another: that other key goes too,
        // and none of it is left before the command.
        TypedAhead{"alt_bracket_then_up", "\x1b[\x1b[Aecho hi\r", "echo hi\n"},
        TypedAhead{"latin1_e_acute_then_up", "\xe9\x1b[Aecho hi\r", "echo hi\n"},
        // Output stopped as the pause begins: single-key mode starts it
        // again, so that the request shows and a key ends the pause.
        TypedAhead{"output_stopped_then_a_key", "x", "", "\x13"}),
    [](const testing::TestParamInfo<TypedAhead>& info) { return std::string(info.param.name); });

// Input that never goes quiet, from the key's first byte on.
struct Endless {
    const char* name;
    // Typed ahead, right after the seventh number's Enter, or else sent at
    // the pause.
    bool typed_ahead;
    std::string first;
    std::string repeated;
    // Between one repeat and the next.
    milliseconds gap{20};
};

void PrintTo(const Endless& endless, std::ostream* os) { *os << endless.name; }

class EndlessInput : public Terminal, public testing::WithParamInterface<Endless> {};

// Ends the pause all the same, within a second of its first byte, and the
// 100 ms quiet time that may follow.
TEST_P(EndlessInput, EndsThePause)
{
    const Endless& endless = GetParam();
    if (endless.typed_ahead) {
        ASSERT_NO_FATAL_FAILURE(answer_up_to_the_seventh_prompt());
        program.send("7\r" + endless.first);
        ASSERT_TRUE(program.wait_for_output(pause_request));
    } else {
        ASSERT_NO_FATAL_FAILURE(type_numbers_up_to_the_pause());
        const long long read_before = program.bytes_read();
        program.send(endless.first);
        ASSERT_TRUE(program.wait_until(
            [&] { return program.bytes_read() > read_before; },
            "waited for the first byte to be read",
            {},
            milliseconds(1)));
    }
    // Far more than a loaded machine adds, far less than a limit of 5 s.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (program.running() && std::chrono::steady_clock::now() < give_up) {
        program.send(endless.repeated);
        std::this_thread::sleep_for(endless.gap);
    }
    EXPECT_FALSE(program.running()) << "the pause still takes input 3 s after its first byte";
    const Outcome outcome = program.finish();

    EXPECT_EQ(outcome.status, 0);
    expect_settings_as_before();
}

INSTANTIATE_TEST_SUITE_P(
    Keys,
    EndlessInput,
    testing::Values(
        Endless{"held_key", false, "x", "x"},
        // Alt+[ typed ahead, then a held digit, or line noise that a
        // control sequence could hold.
        Endless{"typed_ahead_sequence_then_a_held_digit", true, "\x1b[", "1"},
        Endless{"typed_ahead_sequence_then_noise", true, "\x1b[", "0;?<=>"},
        Endless{
            "typed_ahead_sequence_then_a_flood_of_digits",
            true,
            "\x1b[",
            std::string(4096, '1'),
            milliseconds(0)}),
    [](const testing::TestParamInfo<Endless>& info) { return std::string(info.param.name); });

class PauseSignal : public Terminal, public testing::WithParamInterface<int> {};

// Any signal that ends the program during the pause puts the terminal back
// first, then ends the program as that signal would have.
TEST_P(PauseSignal, LeavesTheTerminalAsItWas)
{
    if (program_is_emulated() && GetParam() == SIGABRT)
        GTEST_SKIP()
            << "qemu-user ends at once on a SIGABRT sent to it, without passing it on to the program";
    if (program_is_emulated() && GetParam() == SIGRTMIN)
        GTEST_SKIP() << "qemu-user keeps signal " << SIGRTMIN << " for itself: the program never sees it";
    if (program_uses_musl() && GetParam() >= 32 && GetParam() <= 34)
        GTEST_SKIP() << "musl keeps signals 32 to 34 for itself: no program built on it can catch signal "
                     << GetParam() << ", which ends it as SIGKILL does";
    ASSERT_NO_FATAL_FAILURE(type_numbers_up_to_the_pause());
    ASSERT_TRUE(program.signal(GetParam()));
    const Outcome outcome = program.finish(std::chrono::seconds(5), "the signal");

    EXPECT_EQ(outcome.status, -GetParam());
    expect_settings_as_before();
    EXPECT_EQ(program.input_flags(), program.input_flags_at_start())
        << "standard input's status flags were not left as they were";
}

// Every signal whose default action ends a process, but SIGPIPE, which the
// program ignores throughout, and the C library's own, which no program
// built on it can catch and which end it as SIGKILL does: 32 and 33 for
// glibc, 32 to 34 for musl (this driver's SIGRTMIN, 34, is skipped for a
// musl program above). The real-time signals between SIGRTMIN and SIGRTMAX
// are handled as those two are.
INSTANTIATE_TEST_SUITE_P(
    Signals,
    PauseSignal,
    testing::Values(
        SIGHUP,
        SIGINT,
        SIGQUIT,
        SIGILL,
        SIGTRAP,
        SIGABRT,
        SIGBUS,
        SIGFPE,
        SIGUSR1,
        SIGSEGV,
        SIGUSR2,
        SIGALRM,
        SIGTERM,
        SIGSTKFLT,
        SIGXCPU,
        SIGXFSZ,
        SIGVTALRM,
        SIGPROF,
        SIGIO,
        SIGPWR,
        SIGSYS,
        SIGRTMIN,
        SIGRTMAX),
    [](const testing::TestParamInfo<int>& info) { return signal_name(info.param); });

class IgnoredSignal : public Terminal, public testing::WithParamInterface<int> {
protected:
    IgnoredSignal()
        : Terminal(terminal_options([](Options& options) { options.ignored_signals = {GetParam()}; }))
    {
    }
};

// A signal ignored when the program starts, as nohup or `trap '' SIG`
// leave it, is still ignored at the pause: the key ends the run as usual.
TEST_P(IgnoredSignal, StaysIgnoredAtThePause)
{
    ASSERT_NO_FATAL_FAILURE(type_numbers_up_to_the_pause());
    ASSERT_TRUE(program.signal(GetParam()));
    program.send("x");
    const Outcome outcome = program.finish();

    EXPECT_EQ(outcome.status, 0);
    expect_settings_as_before();
}

INSTANTIATE_TEST_SUITE_P(
    Signals,
    IgnoredSignal,
    testing::Values(SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1),
    [](const testing::TestParamInfo<int>& info) { return signal_name(info.param); });

class HarmlessSignal : public Terminal, public testing::WithParamInterface<int> {};

// A signal that ends nothing by default (a resize, a child, urgent data, a
// continue) leaves the pause waiting for its key, in single-key mode.
TEST_P(HarmlessSignal, LeavesThePauseWaiting)
{
    ASSERT_NO_FATAL_FAILURE(type_numbers_up_to_the_pause());
    const std::string before_signal = program.output();
    ASSERT_TRUE(program.signal(GetParam()));
    ASSERT_NO_FATAL_FAILURE(expect_still_waiting());
    // A continued pause says again what it waits for.
    const std::string shown_again = GetParam() == SIGCONT ? "\r" + std::string(pause_request) : "";
    EXPECT_EQ(program.output(), before_signal + shown_again);
    expect_pause_ends_on_key();
}

INSTANTIATE_TEST_SUITE_P(
    Signals,
    HarmlessSignal,
    // And the stop signals, which a program that no shell controls (an
    // orphaned process group) is not stopped by: the pause goes on.
    testing::Values(SIGWINCH, SIGCHLD, SIGURG, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU),
    [](const testing::TestParamInfo<int>& info) { return signal_name(info.param); });

class ContinueStream : public Terminal {
protected:
    // A sanitizer's leak check at the end stops the program with ptrace,
    // and would never finish under a stream of continues: it is left out.
    ContinueStream()
        : Terminal(terminal_options([](Options& options) {
              const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
              options.env = {
                  "ASAN_OPTIONS=" + std::string(sanitizer_options != nullptr ? sanitizer_options : "")
                  + ":detect_leaks=0"};
          }))
    {
    }
};

// A continue that arrives as the pause ends, even just after the terminal is
// put back, leaves the terminal as it was found.
TEST_F(ContinueStream, AsThePauseEndsLeavesTheTerminalAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(type_numbers_up_to_the_pause());
    program.send("x");
    // From the moment the terminal is put back until the program has gone.
    ASSERT_TRUE(program.wait_until(
        [&] { return same_settings(settings_before, settings()); },
        "waited for the terminal to be put back",
        {},
        milliseconds(0)));
    ASSERT_TRUE(program.wait_until(
        [&] { return !program.running() || !program.signal(SIGCONT); },
        "waited for the program to end under a stream of continues",
        {},
        milliseconds(0)));
    const Outcome outcome = program.finish();

    EXPECT_EQ(outcome.status, 0);
    expect_settings_as_before();
}

// A stream of continues while the pause takes a key typed ahead: the key
// is taken alone, and the terminal is put back.
TEST_F(ContinueStream, WithAKeyTypedAheadLeavesTheRest)
{
    ASSERT_NO_FATAL_FAILURE(answer_up_to_the_seventh_prompt());
    program.send("7\rxls\r");
    // Continues take a moment each, and the key ends the pause at once.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    ASSERT_TRUE(program.wait_until(
        [&] { return !program.running() || !program.signal(SIGCONT); },
        "waited 10 s for the program to end under a stream of continues",
        [&] { return std::chrono::steady_clock::now() < give_up; },
        milliseconds(0)));
    const Outcome outcome = program.finish();

    EXPECT_EQ(outcome.status, 0);
    expect_settings_as_before();
    EXPECT_EQ(left_in_terminal(program.terminal()), "ls\n");
}

// A signal that ends the program just as single-key mode begins still puts
// the terminal back.
TEST_F(Terminal, SignalAsSingleKeyModeBeginsLeavesTheTerminalAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(answer_up_to_the_seventh_prompt());
    program.send("7\r");
    ASSERT_TRUE(program.wait_until(
        [&] { return (settings().c_lflag & ICANON) == 0; },
        "waited for single-key mode",
        {},
        milliseconds(0)));
    ASSERT_TRUE(program.signal(SIGTERM));
    const Outcome outcome = program.finish(std::chrono::seconds(5), "the signal");

    EXPECT_EQ(outcome.status, -SIGTERM);
    expect_settings_as_before();
}

// The program held the moment the terminal is in single-key mode, before it
// does anything else, while a signal is sent. Run as a job, it is the test's
// grandchild: the driver, which waits for its own child, never takes the
// reports that tracing it brings.
class SingleKeyModeBegins : public Terminal {
protected:
    SingleKeyModeBegins() : Terminal(terminal_options([](Options& options) { options.as_job = true; })) {}

    // Types the seventh number and lets the program run one system call at a
    // time, whatever their numbers on its machine, until the terminal is
    // seen in single-key mode after one: the call that changed it. The
    // program is left there, traced and held.
    void hold_as_single_key_mode_begins()
    {
        ASSERT_NO_FATAL_FAILURE(answer_up_to_the_seventh_prompt());
        job = child_of(program.pid());
        ASSERT_GT(job, 0);
        ASSERT_EQ(ptrace(PTRACE_SEIZE, job, nullptr, PTRACE_O_TRACESYSGOOD), 0) << std::strerror(errno);
        ASSERT_EQ(ptrace(PTRACE_INTERRUPT, job, nullptr, nullptr), 0) << std::strerror(errno);
        ASSERT_EQ(traced_stop(job) >> 16, PTRACE_EVENT_STOP) << "the program was not held";
        shown_before_seventh = program.output();
        program.send("7\r");
        int signal_passed_on = 0;
        for (;;) {
            ASSERT_EQ(ptrace(PTRACE_SYSCALL, job, nullptr, signal_passed_on), 0) << std::strerror(errno);
            const int status = traced_stop(job);
            ASSERT_TRUE(WIFSTOPPED(status)) << "the program ended, or waited, before single-key mode";
            if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
                signal_passed_on = 0;
                if ((settings().c_lflag & ICANON) == 0)
                    return;
            } else {
                // A signal on its way goes on as it would have.
                signal_passed_on = status >> 16 == 0 ? WSTOPSIG(status) : 0;
            }
        }
    }

    void let_go() { ASSERT_EQ(ptrace(PTRACE_DETACH, job, nullptr, 0), 0) << std::strerror(errno); }

    pid_t job = -1;
    std::string shown_before_seventh;
};

// A signal that ends the program the moment single-key mode begins still
// puts the terminal back.
TEST_F(SingleKeyModeBegins, EndingSignalPutsTheTerminalBack)
{
    ASSERT_NO_FATAL_FAILURE(hold_as_single_key_mode_begins());
    ASSERT_TRUE(program.signal(job, SIGTERM));
    ASSERT_NO_FATAL_FAILURE(let_go());
    const Outcome outcome = program.finish(std::chrono::seconds(5), "the signal");

    EXPECT_EQ(outcome.status, -SIGTERM);
    expect_settings_as_before();
}

// A continue the moment single-key mode begins, before the request is
// shown: the request is shown once, and the pause takes its key.
TEST_F(SingleKeyModeBegins, ContinueShowsTheRequestOnce)
{
    ASSERT_NO_FATAL_FAILURE(hold_as_single_key_mode_begins());
    ASSERT_TRUE(program.signal(job, SIGCONT));
    ASSERT_NO_FATAL_FAILURE(let_go());
    ASSERT_TRUE(program.wait_for_output(pause_request));
    ASSERT_TRUE(program.wait_until_reading_input(job));
    EXPECT_EQ(program.output(), shown_before_seventh + "7\r\n" + std::string(pause_request));
    expect_single_key_mode();
    expect_pause_ends_on_key();
}

// A stream of resizes while keys arrive at the pause: none of them is ever
// echoed, nor left for the next reader.
TEST_F(Terminal, ResizesAtThePauseNeverEchoAKey)
{
    ASSERT_NO_FATAL_FAILURE(type_numbers_up_to_the_pause());
    const std::string before_keys = program.output();
    // A held key's repeats, 5 ms apart, taken as one key press, under
    // resizes as fast as they can be sent.
    for (int repeat = 0; repeat < 60 && program.running(); ++repeat) {
        program.send("x");
        const auto next_key = std::chrono::steady_clock::now() + milliseconds(5);
        while (std::chrono::steady_clock::now() < next_key && program.running())
            program.signal(SIGWINCH);
    }
    const Outcome outcome = program.finish();

    EXPECT_EQ(outcome.out, before_keys + "\r\n");
    EXPECT_EQ(outcome.status, 0);
    expect_settings_as_before();
    EXPECT_EQ(left_in_terminal(program.terminal()), "");
}

// Another process that shares standard input makes it non-blocking while
// the program is stopped at the pause. Continued, the pause still waits for
// its key, and the flag, which is not the program's, stays as it was set.
TEST_F(Terminal, SomeoneElsesNonblockingFlagLeavesThePauseWaiting)
{
    ASSERT_NO_FATAL_FAILURE(type_numbers_up_to_the_pause());
    ASSERT_TRUE(program.stop());
    program.set_input_nonblocking(true);
    ASSERT_TRUE(program.signal(SIGCONT));
    ASSERT_NO_FATAL_FAILURE(expect_still_waiting());
    expect_pause_ends_on_key();
    EXPECT_NE(program.input_flags() & O_NONBLOCK, 0) << "the flag, not the program's, was cleared";
}

// Started as a shell starts a job, where a stop signal stops the program
// (one that leads its own session would discard it).
class StopSignal : public Terminal, public testing::WithParamInterface<int> {
protected:
    StopSignal() : Terminal(terminal_options([](Options& options) { options.as_job = true; })) {}

    // Sends the job the stop signal under test, and a SIGCONT while its
    // handler of the signal runs: the job is held by tracing it at the
    // first system call after the signal is delivered, and let go once the
    // SIGCONT is on its way.
    void continue_while_the_stop_is_handled(pid_t job)
    {
        ASSERT_EQ(ptrace(PTRACE_SEIZE, job, nullptr, nullptr), 0) << std::strerror(errno);
        ASSERT_TRUE(program.signal(job, GetParam()));
        ASSERT_EQ(WSTOPSIG(traced_stop(job)), GetParam()) << "the signal was not delivered";
        ASSERT_EQ(ptrace(PTRACE_SYSCALL, job, nullptr, GetParam()), 0) << std::strerror(errno);
        ASSERT_EQ(WSTOPSIG(traced_stop(job)), SIGTRAP) << "no system call was made";
        ASSERT_TRUE(program.signal(job, SIGCONT));
        ASSERT_EQ(ptrace(PTRACE_DETACH, job, nullptr, 0), 0) << std::strerror(errno);
    }
};

// A continue sent after a stop signal wins, as it does for a program that
// leaves stop signals alone, even when it comes while the program is
// putting the terminal back to stop: the pause goes on, shows its request
// again and takes its key. It is never left stopped.
TEST_P(StopSignal, OvertakenByAContinueLeavesThePauseGoingOn)
{
    ASSERT_NO_FATAL_FAILURE(type_numbers_up_to_the_pause());
    const pid_t job = child_of(program.pid());
    ASSERT_GT(job, 0);
    const std::size_t shown = program.output().size();
    ASSERT_NO_FATAL_FAILURE(continue_while_the_stop_is_handled(job));
    ASSERT_TRUE(program.wait_until(
        [&] { return program.output().find("\r" + std::string(pause_request), shown) != std::string::npos; },
        "waited for the request again",
        // Continued already, a program that stops stays stopped.
        [&] { return process_state(job) != 'T'; }));
    ASSERT_TRUE(program.wait_until_reading_input(job));
    expect_single_key_mode();
    expect_pause_ends_on_key();
}

// The stop signal again while the continued pause shows its request again,
// held up there by the terminal's stopped output: the program stops once
// more with the terminal put back, and goes on when continued.
TEST_P(StopSignal, AgainAsThePauseGoesOnStopsWithTheTerminalPutBack)
{
    ASSERT_NO_FATAL_FAILURE(type_numbers_up_to_the_pause());
    const pid_t job = child_of(program.pid());
    ASSERT_GT(job, 0);
    ASSERT_TRUE(program.stop(job, GetParam()));
    ASSERT_EQ(tcflow(program.terminal(), TCOOFF), 0);
    ASSERT_TRUE(program.signal(job, SIGCONT));
    ASSERT_TRUE(program.wait_until(
        [&] { return program.writing_output(); }, "waited for the request again to be held up"));
    ASSERT_TRUE(program.signal(job, GetParam()));
    ASSERT_EQ(tcflow(program.terminal(), TCOON), 0);
    ASSERT_TRUE(program.wait_until(
        [&] { return process_stopped(job); },
        "waited for the program to stop again",
        [&] { return program.can_go_on(); }));
    expect_settings_as_before();
    ASSERT_TRUE(program.signal(job, SIGCONT));
    ASSERT_TRUE(program.wait_until_reading_input(job));
    expect_single_key_mode();
    expect_pause_ends_on_key();
}

INSTANTIATE_TEST_SUITE_P(
    Signals,
    StopSignal,
    testing::Values(SIGTSTP, SIGTTIN, SIGTTOU),
    [](const testing::TestParamInfo<int>& info) { return signal_name(info.param); });

// Signals after the pause has ended, while the line end that follows it is
// held up because the terminal's output is stopped (Ctrl-S), then resumed.
struct AfterPause {
    const char* name;
    bool input_nonblocking;
    std::vector<int> signals;
    int status;
};

void PrintTo(const AfterPause& after, std::ostream* os) { *os << after.name; }

class SignalAfterThePause : public Terminal, public testing::WithParamInterface<AfterPause> {
protected:
    SignalAfterThePause()
        : Terminal(terminal_options(
            [](Options& options) { options.input_nonblocking = GetParam().input_nonblocking; }))
    {
    }
};

TEST_P(SignalAfterThePause, LeavesAllAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(type_numbers_up_to_the_pause());
    ASSERT_EQ(tcflow(program.terminal(), TCOOFF), 0);
    program.send("x");
    ASSERT_TRUE(program.wait_until(
        [&] { return program.writing_output(); }, "waited for the line end to be held up"));
    for (const int signal_number : GetParam().signals) {
        if (signal_number == SIGSTOP)
            ASSERT_TRUE(program.stop());
        else
            ASSERT_TRUE(program.signal(signal_number));
    }
    ASSERT_EQ(tcflow(program.terminal(), TCOON), 0);
    const Outcome outcome = program.finish(std::chrono::seconds(10), "the signals and the output resumed");

    EXPECT_EQ(outcome.status, GetParam().status);
    expect_settings_as_before();
    if (GetParam().input_nonblocking) {
        EXPECT_NE(program.input_flags() & O_NONBLOCK, 0) << "the flag was not put back";
        EXPECT_EQ(program.input_flags(), program.input_flags_at_start())
            << "the other flags were not left alone";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals,
    SignalAfterThePause,
    testing::Values(
        AfterPause{"term", false, {SIGTERM}, -SIGTERM},
        AfterPause{"term_with_nonblocking_input", true, {SIGTERM}, -SIGTERM},
        AfterPause{"stop_and_continue", false, {SIGSTOP, SIGCONT}, 0},
        AfterPause{"stop_and_continue_with_nonblocking_input", true, {SIGSTOP, SIGCONT}, 0},
        AfterPause{
            "stop_continue_and_term_with_nonblocking_input", true, {SIGSTOP, SIGCONT, SIGTERM}, -SIGTERM}),
    [](const testing::TestParamInfo<AfterPause>& info) { return std::string(info.param.name); });

class OutputToPipe : public Terminal {
protected:
    OutputToPipe() : Terminal(terminal_options([](Options& options) { options.output_to_pipe = true; })) {}

    void answer_up_to_the_pause()
    {
        ASSERT_TRUE(program.wait_for_output(prompt_lines(1, 1)));
        ASSERT_TRUE(program.wait_until_reading_input());
        program.send("1 2 3 4 5 6 7\r");
        ASSERT_TRUE(program.wait_for_output(pause_request));
        ASSERT_TRUE(program.wait_until_reading_input());
    }
};

// `elementi > file`: the terminal is still standard input, so the pause
// still takes a single key there.
TEST_F(OutputToPipe, PauseTakesOneKey)
{
    ASSERT_NO_FATAL_FAILURE(answer_up_to_the_pause());
    program.send("x");
    const Outcome outcome = program.finish();

    expect_complete_run(outcome);
    expect_settings_as_before();
}

// Stopped and continued, the pause shows its request again on the terminal
// only: a redirected output's bytes stay as they are.
TEST_F(OutputToPipe, ContinuedPauseWritesNothingMore)
{
    ASSERT_NO_FATAL_FAILURE(answer_up_to_the_pause());
    ASSERT_TRUE(program.stop());
    ASSERT_TRUE(program.signal(SIGCONT));
    ASSERT_TRUE(program.wait_until_reading_input());
    program.send("x");
    const Outcome outcome = program.finish();

    expect_complete_run(outcome);
    expect_settings_as_before();
}

// `elementi | head -8`: the reader quits at the pause, and the key still
// ends the run normally.
TEST_F(OutputToPipe, ReaderQuittingAtThePauseDoesNotEndTheRun)
{
    ASSERT_NO_FATAL_FAILURE(answer_up_to_the_pause());
    program.close_output();
    program.send("x");
    const Outcome outcome = program.finish();

    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    expect_settings_as_before();
}

class NotControllingTerminal : public Terminal {
protected:
    NotControllingTerminal()
        : Terminal(terminal_options([](Options& options) { options.controlling_terminal = false; }))
    {
    }
};

// `setsid -w elementi`: standard input is a terminal, though not the
// program's controlling one, and the pause takes one key there all the same.
TEST_F(NotControllingTerminal, PauseTakesOneKey)
{
    ASSERT_NO_FATAL_FAILURE(type_numbers_up_to_the_pause());
    expect_single_key_mode();
    expect_pause_ends_on_key();
}

// However the program is started on a terminal, the pause takes one key,
// and, stopped and continued, shows its request again where it shows on
// that terminal, and nowhere else.
struct Setup {
    const char* name;
    std::function<void(Options&)> adjust;
    bool request_shown_again;
    // The program runs as a child of the command started.
    bool started_by_the_command = false;
    // How standard output shows a line end.
    const char* line_end = "\r\n";
};

void PrintTo(const Setup& setup, std::ostream* os) { *os << setup.name; }

class PauseSetup : public Terminal, public testing::WithParamInterface<Setup> {
protected:
    PauseSetup() : Terminal(terminal_options(GetParam().adjust)) {}
};

// `sh -c` with the program's file as $0.
std::function<void(Options&)> shell_command(const char* script)
{
    return [script](Options& options) { options.command = {"/bin/sh", "-c", script, program_file()}; };
}

TEST_P(PauseSetup, PauseTakesOneKeyAfterAStop)
{
    ASSERT_TRUE(program.wait_until_reading_input());
    program.send("1 2 3 4 5 6 7\r");
    ASSERT_TRUE(program.wait_for_output(pause_request));
    ASSERT_TRUE(program.wait_until_reading_input());
    expect_single_key_mode();
    const pid_t elementi = GetParam().started_by_the_command ? child_of(program.pid()) : program.pid();

    ASSERT_TRUE(program.stop(elementi));
    ASSERT_TRUE(program.signal(elementi, SIGCONT));
    if (GetParam().request_shown_again) {
        ASSERT_TRUE(program.wait_for_output(std::string(pause_request) + "\r" + std::string(pause_request)));
    }
    ASSERT_TRUE(program.wait_until_reading_input());
    expect_single_key_mode();
    program.send("x");
    const Outcome outcome = program.finish();

    const std::string again = GetParam().request_shown_again ? "\r" + std::string(pause_request) : "";
    const std::size_t request = outcome.out.find(pause_request);
    ASSERT_NE(request, std::string::npos);
    EXPECT_EQ(outcome.out.substr(request), std::string(pause_request) + again + GetParam().line_end);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    expect_settings_as_before();
}

INSTANTIATE_TEST_SUITE_P(
    Setups,
    PauseSetup,
    testing::Values(
        Setup{"terminal", {}, true},
        Setup{"input_from_dev_tty", shell_command("exec \"$0\" </dev/tty"), true},
        Setup{"output_to_dev_tty", shell_command("exec \"$0\" >/dev/tty"), true},
        Setup{"both_on_dev_tty", shell_command("exec \"$0\" </dev/tty >/dev/tty"), true},
        // As make or a script starts it: in the shell's process group.
        Setup{"started_by_a_script", shell_command("\"$0\"; exit 0"), true, true},
        Setup{
            "output_to_a_pipe", [](Options& options) { options.output_to_pipe = true; }, false, false, "\n"},
        Setup{
            "output_to_another_terminal",
            [](Options& options) { options.output_to_other_terminal = true; },
            false},
        // `elementi < /dev/pts/5`: the request shows on the controlling
        // terminal, which another process may be using meanwhile.
        Setup{
            "input_from_another_terminal",
            [](Options& options) {
                options.output_to_other_terminal = true;
                options.other_terminal_controls = true;
            },
            false},
        Setup{
            "not_controlling_terminal", [](Options& options) { options.controlling_terminal = false; }, true},
        // A parent's signal mask, inherited: the continue is still seen.
        Setup{"continue_blocked", [](Options& options) { options.blocked_signals = {SIGCONT}; }, true}),
    [](const testing::TestParamInfo<Setup>& info) { return std::string(info.param.name); });

} // namespace
