#include <csignal>

#include "app/close_sequence.h"
#include "app/startup.h"

int main() {
    AppContext ctx;
    ConsoleAlertSink console_alerts;
    ctx.alerts = &console_alerts;
    start_up(ctx);

    // Without a window the program runs until it is asked to stop, then closes as usual.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    run_close_sequence(ctx.config, ctx.processes, ctx.program_dir);
}
