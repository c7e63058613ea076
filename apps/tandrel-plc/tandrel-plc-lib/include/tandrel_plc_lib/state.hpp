#pragma once
// The shared application state: four parts, thirteen handles. Each field has its own lock, so a
// command or task locks only what it uses and copies only the handles it needs.
// Lock order across fields: compiler before runtime; I/O driver before I/O configuration;
// gRPC address before gRPC client; gRPC client before runtime. All others one at a time.

#include "tandrel_plc_lib/commands/compile.hpp"
#include "tandrel_plc_lib/commands/io.hpp"
#include "tandrel_plc_lib/guarded.hpp"
#include "tandrel_plc_lib/scan_load.hpp"

#include <zq_plc_types/module.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

namespace zq_plc_runtime {
class PlcRuntime;
}
namespace zq_plc_runtime::io_manager {
class IoDriver;
}
namespace zq_grpc::client {
class PlcRuntimeClient;
}

namespace device_link {
class DeviceLinkWriter;
}

namespace tandrel_plc_lib::state {

struct CompilerState {
    std::vector<commands::compile::Diagnostic> diagnostics;
    std::optional<zq_plc_types::CompiledModule> module;
    // Counts the modules stored, so that the local runtime can tell whether it runs the latest.
    std::uint64_t module_version = 0;
};

using Flag = std::shared_ptr<std::atomic<bool>>;

struct RuntimeView;
class RuntimeEvents;

// Requests to end the scan or continue in progress: while any is open, the flag that every
// local runtime watches stays up. plc_stop and plc_run open one as soon as they arrive (they
// may wait behind earlier commands of their page) and close it once they hold the runtime.
class InterruptRequests {
  public:
    void raise() {
        std::lock_guard lock(mutex_);
        if (open_++ == 0) flag_->store(true);
    }
    void lower() {
        std::lock_guard lock(mutex_);
        if (--open_ == 0) flag_->store(false);
    }
    std::shared_ptr<const std::atomic<bool>> flag() const { return flag_; }

  private:
    std::mutex mutex_;
    std::uint64_t open_ = 0;
    Flag flag_ = std::make_shared<std::atomic<bool>>(false);
};

struct RuntimeState {
    Shared<std::unique_ptr<zq_plc_runtime::PlcRuntime>> runtime;
    Flag running;
    std::shared_ptr<InterruptRequests> interrupt;
    // What the reading commands answer (runtime_view.hpp), so that they never wait for a scan.
    Shared<std::shared_ptr<const RuntimeView>> view;
    // Which run the scan task belongs to: each plc_run starts a new one (changed under the
    // runtime lock), so a task of an earlier run ends instead of ticking beside the new one and
    // never clears the new run's flag.
    std::shared_ptr<std::atomic<std::uint64_t>> generation;
    // The `module_version` the local runtime was built from (written under the runtime lock).
    std::shared_ptr<std::atomic<std::uint64_t>> module_version;
    // Every event of the local runtime leaves through it, in order (runtime_events.hpp).
    std::shared_ptr<RuntimeEvents> events;
    std::shared_ptr<ScanLoad> scan_load;
    // Each cycle's start behind its tick, every cycle counted, sent events or not.
    std::shared_ptr<ScanLoad> start_lateness;
};

struct IoState {
    Shared<std::unique_ptr<zq_plc_runtime::io_manager::IoDriver>> driver;
    Shared<std::optional<commands::io::IoDriverConfig>> config;
    Shared<std::vector<commands::io::IoMapping>> mappings;
};

enum class TargetKind { WebSocket, Grpc };

struct TargetState {
    Shared<std::optional<std::string>> ip;
    Flag connected;
    Shared<std::shared_ptr<device_link::DeviceLinkWriter>> ws_sink;
    Shared<TargetKind> kind;
    Shared<std::shared_ptr<zq_grpc::client::PlcRuntimeClient>> grpc_client;
    Shared<std::optional<std::string>> grpc_addr;
    // Which device link is current: each target_connect starts a new one, so the reader task of
    // an older link never clears the state of a newer one.
    std::shared_ptr<std::atomic<std::uint64_t>> link_generation;
};

// Turns to compile: a compile waits for one, so that at most max_parallel_compiles run at once.
using CompileTurns = std::counting_semaphore<commands::compile::max_parallel_compiles>;

struct AppState {
    Shared<CompilerState> compiler;
    std::shared_ptr<CompileTurns> compile_turns;
    RuntimeState runtime;
    IoState io;
    TargetState target;
};

// Every field at its initial value, created in declaration order.
AppState make_app_state();

}  // namespace tandrel_plc_lib::state

namespace tandrel_plc_lib {
using state::AppState;
}

namespace tandrel_plc_lib::state {

// "WebSocket" or "Grpc".
std::string_view to_string(TargetKind kind);
// The variant name, or an object with that name as its one key and null as its value.
json_io::Status read_value(const json_io::Value& v, TargetKind& out, json_io::Origin origin);

}  // namespace tandrel_plc_lib::state
