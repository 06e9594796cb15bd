#pragma once

struct AppContext;

// Starts the file-server worker: HTTP on `port` of all local addresses, serving output.wav from
// the program directory. Writes the launch line; a failure to bind is reported in one line and
// ends only the worker.
void start_file_server(AppContext& ctx, int port = 80);
