// Where a key ends, decided without a terminal: a table of byte strings,
// and every key that the system's terminal database knows.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "posix/key.h"

extern char** environ; // NOLINT(readability-redundant-declaration): POSIX leaves it to the program

namespace {

constexpr std::size_t needs_more = 0;

// Where the first key typed ahead in `bytes` ends, as the pause reads it
// byte by byte (with the key that cuts it short, if one does): its length,
// or needs_more when the bytes end before it does.
std::size_t first_key_end(std::string_view bytes)
{
    KeyProgress progress = KeyProgress::nothing_yet;
    for (std::size_t read = 0; read < bytes.size();) {
        progress = key_progress(progress, static_cast<unsigned char>(bytes[read++]));
        if (progress == KeyProgress::complete)
            return read;
    }
    return needs_more;
}

struct KeyEnd {
    const char* name;
    std::string bytes;
    std::size_t end;
};

void PrintTo(const KeyEnd& key, std::ostream* os) { *os << key.name; }

class FirstKey : public testing::TestWithParam<KeyEnd> {};

TEST_P(FirstKey, EndsWhereItsStructureEnds) { EXPECT_EQ(first_key_end(GetParam().bytes), GetParam().end); }

// A key typed ahead, followed by a command that must be left whole.
KeyEnd before_command(const char* name, const std::string& key) { return {name, key + "ls\r", key.size()}; }

// The start of a key, cut short by the whole of `next`, then a command.
KeyEnd cut_short(const char* name, const std::string& start, const std::string& next)
{
    return {name, start + next + "ls\r", start.size() + next.size()};
}

INSTANTIATE_TEST_SUITE_P(
    Keys,
    FirstKey,
    testing::Values(
        KeyEnd{"enter", "\rls\r", 1},
        before_command("letter", "x"),
        before_command("escape_then_a_blank", "\x1b "),
        before_command("arrow_up", "\x1b[A"),
        before_command("ctrl_arrow_up", "\x1b[1;5A"),
        before_command("alt_arrow_up", "\x1b\x1b[A"),
        before_command("function_key_5", "\x1b[15~"),
        before_command("function_key_9", "\x1b[20~"),
        before_command("function_key_1", "\x1bOP"),
        before_command("alt_function_key_1", "\x1b[1;3P"),
        before_command("ctrl_shift_alt_delete", "\x1b[3;8~"),
        before_command("ctrl_a_as_kitty_sends_it", "\x1b[97;5u"),
        before_command("private_parameters", "\x1b[?1;2c"),
        before_command("intermediate_blank", "\x1b[ A"),
        before_command("intermediate_slash", "\x1b[1/A"),
        before_command("console_function_key_1", "\x1b[[A"),
        before_command("console_function_key_5", "\x1b[[E"),
        before_command("console_alt_function_key_2", "\x1b\x1b[[B"),
        before_command("rxvt_shift_function_key_11", "\x1b[23$"),
        before_command("rxvt_shift_home", "\x1b[7$"),
        before_command("rxvt_shift_insert", "\x1b[2$"),
        before_command("rxvt_ctrl_function_key_1", "\x1b[11^"),
        before_command("rxvt_ctrl_shift_function_key_3", "\x1b[13@"),
        before_command("rxvt_shift_up", "\x1b[a"),
        before_command("rxvt_ctrl_up", "\x1bOa"),
        before_command("old_xterm_ctrl_function_key_1", "\x1bO5P"),
        before_command("old_xterm_ctrl_shift_function_key_4", "\x1bO6S"),
        before_command("alt_x", "\x1bx"),
        before_command("alt_e_grave", "\x1b\xc3\xa8"),
        before_command("two_byte_character", "\xc3\xa8"),
        before_command("two_byte_lowest", "\xc2\x80"),
        before_command("two_byte_highest", "\xdf\xbf"),
        before_command("three_byte_character", "\xe2\x82\xac"),
        before_command("three_byte_lowest", "\xe0\xa0\x80"),
        before_command("three_byte_highest", "\xef\xbf\xbf"),
        before_command("four_byte_character", "\xf0\x9f\x99\x82"),
        before_command("four_byte_lowest", "\xf0\x90\x80\x80"),
        before_command("four_byte_highest", "\xf4\x8f\xbf\xbf"),
        // Not UTF-8: the byte that shows it goes with the key.
        KeyEnd{"latin1_e_acute", "\xe9ls\r", 2},
        // A byte that starts a character cannot continue one.
        KeyEnd{"latin1_e_acute_then_e_grave", "\xe9\xe8ls\r", 2},
        KeyEnd{"continuation_after_its_range", "\xc3\xc0ls\r", 2},
        KeyEnd{"continuation_before_its_range", "\xc3\x7fls\r", 2},
        // First bytes at the edges of their ranges: not a character's
        // first byte, a key alone.
        KeyEnd{"lone_continuation_byte", "\x80ls\r", 1},
        KeyEnd{"overlong_first_byte", "\xc1\x80", 1},
        KeyEnd{"first_byte_past_the_last_character", "\xf5\x80", 1},
        KeyEnd{"first_byte_0xff", "\xff\x80", 1},
        // Parameter bytes 0x30 to 0x3f, intermediate bytes 0x20 to 0x2f,
        // final bytes after them.
        KeyEnd{"lowest_parameter", "\x1b[0Als", 4},
        KeyEnd{"highest_parameter", "\x1b[?Als", 4},
        KeyEnd{"lowest_final", "\x1b[1@ls", 4},
        KeyEnd{"highest_final", "\x1b[1~ls", 4},
        KeyEnd{"final_below_the_intermediates", "\x1b[1\x1fls", 4},
        KeyEnd{"final_above_the_finals", "\x1b[1\x7fls", 4},
        KeyEnd{"parameter_after_an_intermediate", "\x1b[1 2ls", 5},
        KeyEnd{"two_intermediates", "\x1b[1 !Als", 6},
        KeyEnd{"rxvt_dollar_after_an_intermediate", "\x1b[1 $ls", 5},
        KeyEnd{"rxvt_dollar_alone", "\x1b[$ls", 3},
        KeyEnd{"single_shift_with_a_bracket", "\x1bO[ls", 3},
        KeyEnd{"console_function_key_any_letter", "\x1b[[Zls", 4},
        // Escape twice: the third ESC begins the next key, and an ESC
        // followed by a letter is Alt with that letter, so the letter goes
        // too, as after a single Escape typed ahead.
        KeyEnd{"alt_escape", "\x1b\x1b\x1bls", 4},
        // A key cut short by the first byte of another: that other key goes
        // too, whole, and the command after it is left.
        cut_short("alt_bracket_then_up", "\x1b[", "\x1b[A"),
        cut_short("escape_twice_then_up", "\x1b\x1b", "\x1b[A"),
        cut_short("escape_twice_then_function_key_1", "\x1b\x1b", "\x1bOP"),
        cut_short("escape_twice_then_alt_x", "\x1b\x1b", "\x1bx"),
        cut_short("alt_shift_o_then_up", "\x1bO", "\x1b[A"),
        cut_short("latin1_e_acute_then_up", "\xe9", "\x1b[A"),
        cut_short("alt_bracket_then_e_acute", "\x1b[", "\xc3\xa9"),
        cut_short("console_function_key_introducer_then_up", "\x1b[[", "\x1b[A"),
        cut_short("parameters_then_alt_x", "\x1b[1;", "\x1bx"),
        // Keys still to be completed: the quiet time ends them.
        KeyEnd{"escape", "\x1b", needs_more},
        KeyEnd{"alt_prefix", "\x1b\x1b", needs_more},
        KeyEnd{"control_sequence_introducer", "\x1b[", needs_more},
        KeyEnd{"single_shift_introducer", "\x1bO", needs_more},
        KeyEnd{"console_function_key_introducer", "\x1b[[", needs_more},
        KeyEnd{"parameters", "\x1b[1;5", needs_more},
        KeyEnd{"intermediates", "\x1b[1 ", needs_more},
        KeyEnd{"three_byte_character_begun", "\xe2\x82", needs_more},
        KeyEnd{"four_byte_character_begun", "\xf0\x9f\x99", needs_more}),
    [](const testing::TestParamInfo<KeyEnd>& info) { return std::string(info.param.name); });

// The system's terminal database, as ncurses' own tools print it.

std::vector<char*> pointers_to(std::vector<std::string>& strings)
{
    std::vector<char*> pointers(strings.size() + 1, nullptr);
    std::transform(strings.begin(), strings.end(), pointers.begin(), [](std::string& s) { return s.data(); });
    return pointers;
}

// How a run of a program went.
struct Run {
    // The error that kept it from starting, from pipe() or posix_spawnp():
    // ENOENT when the program is not found on PATH.
    int start_error = 0;
    // Its standard output, if it ended with status 0.
    std::optional<std::string> output;
};

Run run(std::vector<std::string> args)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return {errno, std::nullopt};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = pointers_to(args);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    std::string output;
    char buffer[65536];
    ssize_t got = 0;
    while (spawned == 0
           && ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)))
        if (got > 0)
            output.append(buffer, static_cast<std::size_t>(got));
    close(pipe_ends[0]);
    if (spawned != 0)
        return {spawned, std::nullopt};
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {0, std::nullopt};
    return {0, output};
}

// The standard output of a program run with `args`, or nothing if it cannot
// be run or does not end with status 0.
std::optional<std::string> output_of(std::vector<std::string> args) { return run(std::move(args)).output; }

// Why ncurses' `tool` cannot be run, or nothing if it can be.
std::optional<std::string> cannot_run(const std::string& tool, const Run& attempt)
{
    if (attempt.start_error == 0)
        return std::nullopt;
    if (attempt.start_error == ENOENT)
        return "`" + tool + "` not found (on Debian: ncurses-bin)";
    return "`" + tool + "` cannot be run: " + std::strerror(attempt.start_error);
}

// The system's terminal database, as the tests read it: every entry's name,
// once, as `toe -a` lists them, or else why it cannot be read here.
struct TerminalDatabaseListing {
    std::vector<std::string> names;
    std::string unreadable_because;
};

TerminalDatabaseListing list_terminal_database()
{
    const Run listing = run({"toe", "-a"});
    if (auto reason = cannot_run("toe", listing))
        return {{}, *reason};
    // Each line: name, blanks or a tab, the description.
    std::set<std::string> names;
    const std::string text = listing.output.value_or("");
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t line_end = std::min(text.find('\n', at), text.size());
        const std::string_view line(text.data() + at, line_end - at);
        // toe pads short names with blanks up to a column.
        const std::size_t name_end = line.find_first_of(" \t");
        if (name_end != std::string_view::npos && name_end > 0)
            names.emplace(line.substr(0, name_end));
        at = line_end + 1;
    }
    if (names.empty())
        return {
            {},
            "no entries in the terminal database: `toe -a` lists none, or fails (on Debian: "
            "ncurses-base and ncurses-term)"};
    // Asked before any entry is read, so that a missing infocmp skips the
    // tests instead of failing them as an entry that cannot be read.
    if (auto reason = cannot_run("infocmp", run({"infocmp", "-V"})))
        return {{}, *reason};
    return {{names.begin(), names.end()}, ""};
}

// A string capability's value as the terminal sends it, from infocmp's
// escapes.
std::string unescaped(std::string_view value)
{
    std::string bytes;
    for (std::size_t at = 0; at < value.size(); ++at) {
        const char c = value[at];
        if (c == '^' && at + 1 < value.size()) {
            const char next = value[++at];
            bytes += next == '?' ? '\x7f' : static_cast<char>(next & 0x1f);
        } else if (c == '\\' && at + 1 < value.size()) {
            const char next = value[++at];
            if (next >= '0' && next <= '7' && at + 2 < value.size() && value[at + 1] >= '0'
                && value[at + 1] <= '7') {
                const int code = (next - '0') * 64 + (value[at + 1] - '0') * 8 + (value[at + 2] - '0');
                bytes += static_cast<char>(code);
                at += 2;
            } else {
                // \0 stands for a null, which terminfo stores as \200.
                static const std::map<char, char> named = {
                    {'E', '\x1b'},
                    {'e', '\x1b'},
                    {'n', '\n'},
                    {'l', '\n'},
                    {'r', '\r'},
                    {'t', '\t'},
                    {'b', '\b'},
                    {'f', '\f'},
                    {'s', ' '},
                    {'a', '\a'},
                    {'0', '\x80'}};
                const auto found = named.find(next);
                bytes += found != named.end() ? found->second : next;
            }
        } else {
            // A percent sign is written twice, as in a parameterised string.
            if (c == '%' && at + 1 < value.size() && value[at + 1] == '%')
                ++at;
            bytes += c;
        }
    }
    return bytes;
}

// Every key string of one entry: the string capabilities whose names begin
// with k, the standard ones and those an entry defines (-x), as
// `infocmp -1 -x NAME` prints them, one to a line: a tab, name=value, a
// comma. Nothing if the entry cannot be read.
std::optional<std::map<std::string, std::string>> keys_of(const std::string& terminal)
{
    const std::optional<std::string> read = output_of({"infocmp", "-1", "-x", terminal});
    if (!read)
        return std::nullopt;
    const std::string& entry = *read;
    std::map<std::string, std::string> keys;
    for (std::size_t at = 0; at < entry.size();) {
        const std::size_t line_end = std::min(entry.find('\n', at), entry.size());
        std::string_view line(entry.data() + at, line_end - at);
        at = line_end + 1;
        const std::size_t equals = line.find('=');
        if (line.size() < 3 || line[0] != '\t' || line[1] != 'k' || line.back() != ','
            || equals == std::string_view::npos)
            continue;
        line.remove_suffix(1);
        keys.emplace(line.substr(1, equals - 1), unescaped(line.substr(equals + 1)));
    }
    return keys;
}

constexpr char escape = '\x1b';

struct ByteRange {
    int low;
    int high;

    bool holds(char byte) const
    {
        const int value = static_cast<unsigned char>(byte);
        return value >= low && value <= high;
    }
};

constexpr ByteRange ascii{0x00, 0x7f};
constexpr ByteRange first_of_two{0xc2, 0xdf};
constexpr ByteRange first_of_three{0xe0, 0xef};
constexpr ByteRange first_of_four{0xf0, 0xf4};
constexpr ByteRange continuation{0x80, 0xbf};
constexpr ByteRange parameter{0x30, 0x3f};
constexpr ByteRange intermediate{0x20, 0x2f};
constexpr ByteRange final{0x40, 0x7e};
constexpr ByteRange console_function_keys{'A', 'E'};

// One byte of ASCII but Escape, or one UTF-8 character, whole.
bool is_character(std::string_view s)
{
    if (s.size() == 1)
        return ascii.holds(s[0]) && s[0] != escape;
    std::size_t length = 0;
    if (first_of_two.holds(s[0]))
        length = 2;
    else if (first_of_three.holds(s[0]))
        length = 3;
    else if (first_of_four.holds(s[0]))
        length = 4;
    return length > 0 && s.size() == length
        && std::all_of(s.begin() + 1, s.end(), [](char byte) { return continuation.holds(byte); });
}

// Whether `s` is, whole, one key of a shape that today's terminals send:
// one byte; a UTF-8 character; Escape and one of those (Alt); ESC [ or ESC O
// with parameter bytes, intermediate bytes and a final byte, where rxvt's
// '$' ends the key; the Linux console's ESC [ [ A to ESC [ [ E; each of
// these after a second Escape.
bool has_key_shape(std::string_view s)
{
    if (s.size() > 2 && s[0] == escape && s[1] == escape)
        s.remove_prefix(1);
    if (s.empty())
        return false;
    if (is_character(s))
        return true;
    if (s[0] != escape)
        return false;
    s.remove_prefix(1);
    if (s.empty())
        return false;
    if (is_character(s))
        return s != "[" && s != "O";
    if (s.size() == 3 && s.substr(0, 2) == "[[")
        return console_function_keys.holds(s[2]);
    if (s[0] != '[' && s[0] != 'O')
        return false;
    std::size_t at = 1;
    while (at < s.size() && parameter.holds(s[at]))
        ++at;
    if (at + 1 == s.size() && s[at] == '$')
        return true;
    while (at < s.size() && intermediate.holds(s[at]) && s[at] != '$')
        ++at;
    return at + 1 == s.size() && final.holds(s[at]);
}

// Why a key string is left out of the check, or nullptr if it is checked.
// Line editing is no reason: at the pause it is off, and Enter, Backspace
// or Ctrl+C are keys like any other.
const char* left_out_because(const std::string& name, const std::string& key)
{
    if (key.find_first_of("\x9b\x8f") != std::string::npos)
        return "holds an 8-bit C1 introducer, not a character in a UTF-8 terminal";
    if (key == "\x1b[" || key == "\x1bO" || key == "\x1b[[")
        return "is also the start of a longer key";
    if (name == "kmous" && !has_key_shape(key))
        return "is the prefix of a mouse report, whose own bytes follow";
    if (has_key_shape(key))
        return nullptr;
    // The shapes of older terminals, where the rule stops: the manual
    // page's Keys section lists them, with examples and what the pause
    // takes of each.
    const auto first = static_cast<unsigned char>(key[0]);
    if (first != escape && first < 0x20)
        return "older shape: a control byte other than Escape, then more";
    if (first >= 0x80)
        return "older shape: an 8-bit byte that begins no UTF-8 character, alone or then more";
    if (key.size() > 1 && (key[1] == '[' || key[1] == 'O'))
        return "older shape: a sequence without a final byte, with a control byte in its place, or with more "
               "after it";
    return "older shape: Escape and a byte, then more";
}

std::string cannot_read(const std::string& terminal)
{
    return "`infocmp -1 -x " + terminal + "` failed, for an entry that `toe -a` lists";
}

// Read in a few parts, so that each reads its share of the database's
// entries (each with its own run of infocmp) in a few seconds.
constexpr int database_parts = 8;

class TerminalDatabase : public testing::TestWithParam<int> {};

// Each key string of the shape that today's terminals send is one key by
// itself, and, followed by any other byte, ends where the string ends.
TEST_P(TerminalDatabase, EveryKeyEndsWhereItsStringEnds)
{
    const TerminalDatabaseListing database = list_terminal_database();
    if (database.names.empty())
        GTEST_SKIP() << database.unreadable_because;
    const std::vector<std::string>& names = database.names;
    // Each distinct string once, with the first terminal and key name that
    // sends it.
    std::map<std::string, std::string> checked;
    std::map<std::string, std::set<std::string>> left_out;
    for (std::size_t index = static_cast<std::size_t>(GetParam()); index < names.size();
         index += database_parts) {
        const auto keys = keys_of(names[index]);
        ASSERT_TRUE(keys) << cannot_read(names[index]);
        for (const auto& [name, key] : *keys) {
            if (const char* reason = left_out_because(name, key))
                left_out[reason].insert(key);
            else
                checked.emplace(key, names[index] + " " + name);
        }
    }
    // Every entry that `toe` lists has been read: a part that yields no key
    // string at all has read nothing.
    if (checked.empty() && left_out.empty())
        FAIL() << "no key string in this part's entries, of " << names.size()
               << " in the database: the entries were not read";
    // A small database (ncurses-base alone) may leave a part with no key of
    // these shapes.
    if (checked.empty())
        GTEST_SKIP() << "no key of these shapes in this part's entries, of " << names.size()
                     << " in the database";

    for (const auto& [key, sender] : checked) {
        ASSERT_EQ(first_key_end(key), key.size()) << sender << ", by itself";
        for (int next = 0; next <= 0xff; ++next)
            ASSERT_EQ(first_key_end(key + static_cast<char>(next)), key.size())
                << sender << ", followed by byte " << next;
    }
    std::cout << checked.size() << " distinct key strings checked, of entries " << GetParam() << ", "
              << GetParam() + database_parts << ", ... of " << names.size() << "\n";
    for (const auto& [reason, keys] : left_out)
        std::cout << keys.size() << " left out: " << reason << "\n";
}

INSTANTIATE_TEST_SUITE_P(Keys, TerminalDatabase, testing::Range(0, database_parts));

// The reading of the database, anchored on a few keys that every database
// with xterm has: a failure to read it fails here, not as keys left out.
TEST(TerminalDatabaseReading, FindsXtermsKeys)
{
    const TerminalDatabaseListing database = list_terminal_database();
    if (database.names.empty())
        GTEST_SKIP() << database.unreadable_because;
    const std::vector<std::string>& names = database.names;
    ASSERT_TRUE(std::binary_search(names.begin(), names.end(), "xterm")) << "`toe -a` does not list xterm";
    const auto keys = keys_of("xterm");
    ASSERT_TRUE(keys) << cannot_read("xterm");
    const std::map<std::string, std::string> expected = {
        {"kcuu1", "\x1bOA"}, {"kf1", "\x1bOP"}, {"kf5", "\x1b[15~"}};
    for (const auto& [name, bytes] : expected) {
        ASSERT_EQ(keys->count(name), 1U) << "xterm's " << name << " was not read";
        EXPECT_EQ(keys->at(name), bytes) << "xterm's " << name;
    }
}

} // namespace
