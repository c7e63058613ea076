/*
 * Passes the command line to run() and exits with its result.
 */
#include "tandrel_plc_lib/run.hpp"

int main(int argc, char** argv) {
    return tandrel_plc_lib::run(argc, argv);
}
