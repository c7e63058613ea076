#pragma once

namespace tandrel_plc_lib {

// The program's entry point. Options: --serve (no window: print the page URL and serve until
// SIGINT or SIGTERM), --port N (default: a free port). Returns the exit status: 101 when
// start-up fails.
int run(int argc, char** argv);

}  // namespace tandrel_plc_lib
