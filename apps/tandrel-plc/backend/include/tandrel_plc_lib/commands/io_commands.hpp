#pragma once
// The I/O panel's commands: connect one field-device driver, report it, drop it, and test-read or
// test-write one memory word through it. Failures of the driver are answers, not call errors.

#include "tandrel_plc_lib/dispatcher.hpp"

namespace tandrel_plc_lib::commands::io {

void register_commands(Dispatcher& dispatcher);

}  // namespace tandrel_plc_lib::commands::io
