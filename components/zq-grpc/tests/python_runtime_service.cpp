/*
 * Talks to a Python child process over its standard streams: the constructor takes the "PORT n"
 * line, and next_call() turns one later "CALL method hex peer" line into a PythonCall. Lines are
 * consumed in order, so the port line must come first.
 */
#include "python_runtime_service.hpp"

#include <sstream>

namespace zq_grpc_test {

PythonRuntimeService::PythonRuntimeService(const std::string& script_json)
    : service_({"/usr/bin/python3", ZQ_GRPC_PYTHON_SERVICE, script_json}, {.input = true}) {
    if (auto line = service_.read_line(std::chrono::seconds(20));
        line && line->starts_with("PORT ")) {
        port_ = std::stoi(line->substr(5));
    }
}

PythonRuntimeService::~PythonRuntimeService() {
    // Closing its standard input tells the service to stop.
    service_.close_input();
    service_.wait(std::chrono::seconds(20));
}

std::optional<PythonCall> PythonRuntimeService::next_call(std::chrono::milliseconds timeout) {
    auto line = service_.read_line(timeout);
    // A line of another kind is consumed too and looks the same to the caller as a timeout.
    if (!line || !line->starts_with("CALL ")) return std::nullopt;
    std::istringstream fields(line->substr(5));
    PythonCall call;
    std::string hex;
    fields >> call.method >> hex >> call.peer;
    // "-" stands for an empty request, since an empty field would make the stream read the peer as
    // the hex. "0A0178" becomes "0A 01 78".
    for (std::size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2) {
        if (!call.request_hex.empty()) call.request_hex += ' ';
        call.request_hex += hex.substr(i, 2);
    }
    return call;
}

}  // namespace zq_grpc_test
