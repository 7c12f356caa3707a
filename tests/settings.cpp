/*
 * Turns the difference between two termios values into text that a test failure can print. Tables
 * pair flag bits and control-character indices with their names; names() lists the set bits that a
 * table knows, and flag_changes() uses it to describe how one flag field moved. same_settings()
 * runs the four flag fields through that, then compares the control characters, and succeeds only
 * if no text was gathered.
 */
#include "settings.h"

#include <cstdio>
#include <utility>

namespace {

// A flag, or a control character's index, and its name.
struct Named {
    // A mask in the flag tables, tested with &, but a plain index in control_characters, which has
    // to be matched with == because an index may be 0.
    tcflag_t value;
    const char* name;
};

// One bit each; a field of several bits (a delay, the character size, the
// speed) differs as "other bits".
constexpr Named input_flags[] = {
    {IGNBRK, "IGNBRK"},
    {BRKINT, "BRKINT"},
    {IGNPAR, "IGNPAR"},
    {PARMRK, "PARMRK"},
    {INPCK, "INPCK"},
    {ISTRIP, "ISTRIP"},
    {INLCR, "INLCR"},
    {IGNCR, "IGNCR"},
    {ICRNL, "ICRNL"},
    {IUCLC, "IUCLC"},
    {IXON, "IXON"},
    {IXANY, "IXANY"},
    {IXOFF, "IXOFF"},
    {IMAXBEL, "IMAXBEL"},
    {IUTF8, "IUTF8"},
};
constexpr Named output_flags[] = {
    {OPOST, "OPOST"},
    {OLCUC, "OLCUC"},
    {ONLCR, "ONLCR"},
    {OCRNL, "OCRNL"},
    {ONOCR, "ONOCR"},
    {ONLRET, "ONLRET"},
    {OFILL, "OFILL"},
    {OFDEL, "OFDEL"},
};
constexpr Named control_flags[] = {
    {CSTOPB, "CSTOPB"},
    {CREAD, "CREAD"},
    {PARENB, "PARENB"},
    {PARODD, "PARODD"},
    {HUPCL, "HUPCL"},
    {CLOCAL, "CLOCAL"},
    {CRTSCTS, "CRTSCTS"},
};
// expect_single_key_mode() in terminal.h relies on ICANON, ECHO and ISIG being here: without its
// row, a flag left on would yield an empty list and pass.
constexpr Named local_flags[] = {
    {ISIG, "ISIG"},
    {ICANON, "ICANON"},
    {XCASE, "XCASE"},
    {ECHO, "ECHO"},
    {ECHOE, "ECHOE"},
    {ECHOK, "ECHOK"},
    {ECHONL, "ECHONL"},
    {NOFLSH, "NOFLSH"},
    {TOSTOP, "TOSTOP"},
    {ECHOCTL, "ECHOCTL"},
    {ECHOPRT, "ECHOPRT"},
    {ECHOKE, "ECHOKE"},
    {FLUSHO, "FLUSHO"},
    {PENDIN, "PENDIN"},
    {IEXTEN, "IEXTEN"},
    {EXTPROC, "EXTPROC"},
};
constexpr Named control_characters[] = {
    {VINTR, "VINTR"},
    {VQUIT, "VQUIT"},
    {VERASE, "VERASE"},
    {VKILL, "VKILL"},
    {VEOF, "VEOF"},
    {VTIME, "VTIME"},
    {VMIN, "VMIN"},
    {VSWTC, "VSWTC"},
    {VSTART, "VSTART"},
    {VSTOP, "VSTOP"},
    {VSUSP, "VSUSP"},
    {VEOL, "VEOL"},
    {VREPRINT, "VREPRINT"},
    {VDISCARD, "VDISCARD"},
    {VWERASE, "VWERASE"},
    {VLNEXT, "VLNEXT"},
    {VEOL2, "VEOL2"},
};

// Names come in table order, separated by single spaces. Bits that the table lacks are dropped
// silently, so flag_changes() checks those itself.
template <std::size_t N> std::string names(tcflag_t flags, const Named (&known)[N])
{
    std::string listed;
    for (const auto& [flag, name] : known)
        if ((flags & flag) != 0)
            listed += (listed.empty() ? "" : " ") + std::string(name);
    return listed;
}

// "ICANON ECHO off, were on", one phrase for each way the flags changed.
template <std::size_t N> std::string flag_changes(tcflag_t expected, tcflag_t now, const Named (&known)[N])
{
    tcflag_t named = 0;
    for (const auto& [flag, name] : known)
        named |= flag;
    std::string changes;
    const auto add = [&](const std::string& phrase) { changes += (changes.empty() ? "" : ", ") + phrase; };
    // Flag names hold no spaces, so a space in the list means at least two names.
    const auto was_or_were = [](const std::string& listed) {
        return listed.find(' ') == std::string::npos ? "was" : "were";
    };
    const std::string turned_off = names(expected & ~now, known);
    const std::string turned_on = names(now & ~expected, known);
    if (!turned_off.empty())
        add(turned_off + " off, " + was_or_were(turned_off) + " on");
    if (!turned_on.empty())
        add(turned_on + " on, " + was_or_were(turned_on) + " off");
    // Shows all the unnamed bits, not just those that changed: with Linux's usual values, CS7 to
    // CS8 at 38400 baud gives "other bits 0x3f, were 0x2f".
    if ((expected & ~named) != (now & ~named)) {
        // The longest text, with two 32-bit values, is 38 characters and the terminating null.
        char other[64];
        (void)std::snprintf(
            other,
            sizeof other,
            "other bits %#x, were %#x",
            static_cast<unsigned>(now & ~named),
            static_cast<unsigned>(expected & ~named));
        add(other);
    }
    return changes;
}

} // namespace

testing::AssertionResult same_settings(const termios& expected, const termios& now)
{
    std::string differences;
    // Fields are parted by "; " because the phrases within one already use ", ".
    const auto add = [&](const std::string& difference) {
        differences += (differences.empty() ? "" : "; ") + difference;
    };
    const std::pair<const char*, std::string> flag_fields[] = {
        {"c_iflag", flag_changes(expected.c_iflag, now.c_iflag, input_flags)},
        {"c_oflag", flag_changes(expected.c_oflag, now.c_oflag, output_flags)},
        {"c_cflag", flag_changes(expected.c_cflag, now.c_cflag, control_flags)},
        {"c_lflag", flag_changes(expected.c_lflag, now.c_lflag, local_flags)},
    };
    for (const auto& [field, changes] : flag_fields)
        if (!changes.empty())
            add(std::string(field) + ": " + changes);
    for (tcflag_t index = 0; index < NCCS; ++index) {
        if (expected.c_cc[index] == now.c_cc[index])
            continue;
        // The numbered form stays for a slot that the table does not name.
        std::string name = "c_cc[" + std::to_string(index) + "]";
        for (const auto& [known, known_name] : control_characters)
            if (known == index)
                name = known_name;
        // to_string() promotes the character to int, so Ctrl-C prints as 3 and not as a raw
        // control byte.
        add(name + " " + std::to_string(now.c_cc[index]) + ", was " + std::to_string(expected.c_cc[index]));
    }
    if (differences.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << differences;
}

std::string local_flag_names(tcflag_t flags) { return names(flags, local_flags); }
