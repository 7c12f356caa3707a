#include "signals.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <unistd.h>
#include <vector>

#include "blocking_input.h"
#include "single_key_mode.h"

namespace {

// Kept by guard_shared_state() for stop_guarding(); no handler reads them.
int guards = 0;
sigset_t handled_signals;
// What each handled signal did before, by number.
std::vector<struct sigaction> actions_before;

int highest_signal()
{
    int highest = NSIG - 1;
#ifdef SIGRTMAX
    // FreeBSD numbers its real-time signals above NSIG, up to SIGRTMAX.
    highest = std::max(highest, static_cast<int>(SIGRTMAX));
#endif
    return highest;
}

using Handler = void (*)(int);

void set_action(int signal_number, Handler handler)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    // No handler interrupts another (but SIGCONT's, let in on purpose while
    // a stop signal is sent again), nor the terminal changes they make:
    // with SIGTTOU blocked too, a change made just as the program is put in
    // the background cannot stop it.
    sigfillset(&action.sa_mask);
    // A read of input just goes on waiting after a stop and continue.
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

bool stops_by_default(int signal_number)
{
    return signal_number == SIGTSTP || signal_number == SIGTTIN || signal_number == SIGTTOU;
}

// Set by the SIGCONT handler, for stop_unless_continued().
volatile std::sig_atomic_t continued = 0;

sigset_t just(int signal_number)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    return set;
}

// Delivers the signal again with its default action: ends the program the
// way it would have without the handler, so that a parent sees the same
// status. Returns when the default action here is to do nothing.
void act_by_default(int signal_number)
{
    set_action(signal_number, SIG_DFL);
    const sigset_t this_signal = just(signal_number);
    sigprocmask(SIG_UNBLOCK, &this_signal, nullptr);
    (void)raise(signal_number);
}

// The same for a stop signal, which returns when the program continues. A
// SIGCONT sent after the stop signal must still win, as it does without a
// handler: the system discards a stop signal that has yet to act when a
// SIGCONT comes. But the handler has taken the stop signal already, and
// sending it again would discard a SIGCONT held meanwhile instead, leaving
// the program stopped for good. So SIGCONT is let in while the stop signal
// is sent again, its handler noting it, and the stop signal, still held, is
// let through only if no SIGCONT came; one that comes later discards it as
// usual. Only one sent as the program enters kill(), before the system has
// handed it over, is still lost: no program can take its signals and send
// one in a single step.
void stop_unless_continued(int signal_number)
{
    set_action(signal_number, SIG_DFL);
    const sigset_t continue_signal = just(SIGCONT);
    continued = 0;
    sigprocmask(SIG_UNBLOCK, &continue_signal, nullptr);
    // Not raise(), which holds every signal while it sends: a SIGCONT held
    // then would be discarded unnoted.
    (void)kill(getpid(), signal_number);
    // Held again, so that a continue after the stop is taken up once the
    // handler is done, as after any other.
    sigprocmask(SIG_BLOCK, &continue_signal, nullptr);
    if (continued != 0) {
        // Discarded; a new one, still held, waits for the handler put back.
        set_action(signal_number, SIG_IGN);
        return;
    }
    const sigset_t stop_signal = just(signal_number);
    sigprocmask(SIG_UNBLOCK, &stop_signal, nullptr);
}

extern "C" {
// Whatever the signal's default action on this system (SIGIO ends a program
// on Linux, and is discarded on the BSDs; SIGTSTP is discarded in an
// orphaned process group), the program leaves things as it found them if it
// ends or stops, and takes them up again if it goes on.
static void put_back_and_act(int signal_number)
{
    const int saved_errno = errno;
    put_terminal_back();
    put_input_flags_back();
    if (stops_by_default(signal_number))
        stop_unless_continued(signal_number);
    else
        act_by_default(signal_number);
    set_action(signal_number, put_back_and_act);
    make_input_blocking_again();
    take_up_single_key_mode();
    errno = saved_errno;
}

// Also after SIGSTOP, which no handler sees; meanwhile the shell may have
// put back its own settings and flags.
static void take_up_again(int /*signal_number*/)
{
    const int saved_errno = errno;
    continued = 1;
    make_input_blocking_again();
    take_up_single_key_mode();
    show_request_again();
    errno = saved_errno;
}
}

Handler handler_for(int signal_number)
{
    switch (signal_number) {
    case SIGCONT:
        return take_up_again;
    case SIGKILL: // cannot be caught
    case SIGSTOP:
    case SIGCHLD: // discarded by default everywhere: they end nothing
    case SIGURG:
    case SIGWINCH:
        return nullptr;
    default:
        return put_back_and_act;
    }
}

} // namespace

void guard_shared_state()
{
    if (guards++ > 0)
        return;
    const int highest = highest_signal();
    actions_before.resize(static_cast<std::size_t>(highest) + 1);
    sigemptyset(&handled_signals);
    for (int signal_number = 1; signal_number <= highest; ++signal_number) {
        const Handler handler = handler_for(signal_number);
        struct sigaction& before = actions_before[static_cast<std::size_t>(signal_number)];
        // Numbers the system keeps for itself fail here and are skipped.
        if (handler == nullptr || sigaction(signal_number, nullptr, &before) != 0)
            continue;
        // A signal ignored when the program started stays ignored. But a
        // stopped program continues whatever SIGCONT's disposition, and must
        // then take up what it was doing.
        if (before.sa_handler != SIG_DFL && signal_number != SIGCONT)
            continue;
        sigaddset(&handled_signals, signal_number);
        set_action(signal_number, handler);
    }
}

void stop_guarding()
{
    if (--guards > 0)
        return;
    for (int signal_number = 1; signal_number < static_cast<int>(actions_before.size()); ++signal_number)
        if (sigismember(&handled_signals, signal_number) == 1)
            sigaction(signal_number, &actions_before[static_cast<std::size_t>(signal_number)], nullptr);
}
