#pragma once
// The I/O panel's commands: connect one field-device driver, report it, drop it, and test-read or
// test-write one memory word through it. Failures of the driver are answers, not call errors.

#include "tandrel_plc_lib/dispatcher.hpp"

namespace tandrel_plc_lib::commands::io {

CommandResult configure_io_driver(const CommandCall& call);
CommandResult disconnect_io_driver(const CommandCall& call);
CommandResult get_io_status(const CommandCall& call);
CommandResult io_test_read(const CommandCall& call);
CommandResult io_test_write(const CommandCall& call);

}  // namespace tandrel_plc_lib::commands::io
