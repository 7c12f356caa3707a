#include "signals.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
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
    // No handler interrupts another, nor the terminal changes they make:
    // with SIGTTOU blocked too, a change made just as the program is put in
    // the background cannot stop it.
    sigfillset(&action.sa_mask);
    // A read of input just goes on waiting after a stop and continue.
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

// Delivers the signal again with its default action: ends or stops the
// program the way it would have without the handler, so that a parent sees
// the same status. Returns when a stopped program continues, or when the
// default action here is to do nothing.
void act_by_default(int signal_number)
{
    set_action(signal_number, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    (void)raise(signal_number);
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
