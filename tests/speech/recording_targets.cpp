#include "tests/speech/recording_targets.h"

#include <mutex>

#include "app/app_context.h"
#include "targets/device_control.h"
#include "targets/player_control.h"
#include "tests/support/temporary_directory.h"

namespace {

struct Recorder {
    std::mutex mutex;
    std::vector<TargetCall> calls;
    std::function<void()> on_call;
};

// A function-local static, built on first use and shared by every thread that records or reads
// calls.
Recorder& recorder() {
    static Recorder instance;
    return instance;
}

void record(const AppContext& ctx, std::string function, std::vector<std::string> arguments) {
    std::function<void()> on_call;
    {
        std::lock_guard lock(recorder().mutex);
        recorder().calls.push_back(
            {std::move(function), std::move(arguments), read_file(ctx.program_dir / "output.wav")});
        // on_call is copied under the lock and run after the lock is released. A hook that fetches
        // the file or reads the calls would otherwise deadlock on the non-recursive mutex.
        on_call = recorder().on_call;
    }
    if (on_call)
        on_call();
}

}  // namespace

std::vector<TargetCall> recorded_target_calls() {
    std::lock_guard lock(recorder().mutex);
    // Returns a copy, so callers can read it while later calls are still being recorded.
    return recorder().calls;
}

void reset_target_calls(std::function<void()> on_call) {
    std::lock_guard lock(recorder().mutex);
    recorder().calls.clear();
    recorder().on_call = std::move(on_call);
}

void control_chumby(AppContext& ctx, std::string_view action, std::string_view parameter) {
    record(ctx, "control_chumby", {std::string(action), std::string(parameter)});
}

void start_player(AppContext& ctx, const std::string& argument) {
    record(ctx, "start_player", {argument});
}
