/*
 * Shared process helpers: bookkeeping of running children under one mutex, ending processes by
 * executable name, and quoting arguments into one command line. terminate_child checks membership
 * and terminates under the same lock. kill_process lists every process and matches names, but
 * through terminate_child it only ends those recorded as children.
 */
#include "base/process.h"

#include "base/text.h"

namespace {

bool needs_quotes(const std::string& argument) {
    return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string::npos;
}

}  // namespace

// Checked and ended under the lock: a child reaped meanwhile could have passed its number on.
bool ProcessServices::terminate_child(ProcessId id) {
    std::lock_guard lock(children_->mutex);
    if (!children_->running.contains(id)) {
        return false;
    }
    terminate(id);
    return true;
}

bool ProcessServices::child_running(ProcessId id) const {
    std::lock_guard lock(children_->mutex);
    return children_->running.contains(id);
}

void ProcessServices::refuse_new_processes() {
    std::lock_guard lock(children_->mutex);
    children_->refusing = true;
}

void kill_process(ProcessServices& processes, std::string_view filename) {
    // The match is a case-insensitive substring of the whole executable path, so "Player" also
    // matches "/opt/myplayer/bin/x".
    const std::string wanted = lower_case(filename);
    std::vector<ProcessEntry> entries;
    try {
        entries = processes.list();
    } catch (const ProcessError&) {
        return;
    }
    for (const ProcessEntry& entry : entries) {
        if (lower_case(entry.executable.string()).find(wanted) == std::string::npos) {
            continue;
        }
        try {
            processes.terminate_child(entry.id);
        } catch (const ProcessError&) {
            // Gone already or not ours to end: the walk goes on.
        }
    }
}

std::string format_command_line(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        if (!line.empty()) {
            line += ' ';
        }
        if (!needs_quotes(argument)) {
            line += argument;
            continue;
        }
        line += '"';
        std::size_t backslashes = 0;
        for (char c : argument) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            if (c == '"') {
                // One backslash followed by a quote becomes three backslashes and the quote,
                // because a parser halves a run of backslashes only when a quote follows it.
                line.append(backslashes * 2 + 1, '\\');
            } else {
                line.append(backslashes, '\\');
            }
            backslashes = 0;
            line += c;
        }
        line.append(backslashes * 2, '\\');
        line += '"';
    }
    return line;
}
