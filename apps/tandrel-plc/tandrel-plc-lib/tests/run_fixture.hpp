/*
 * Offers two ways to give the backend a program: one stores a finished module straight in the
 * compiler's state, the other sends source through the compile_source command and requires
 * success. Either has to come before a run or scan that is meant to work, and config supplies the
 * arguments for that call. The watch lists that come back are read with watched and integer, which
 * find a row by variable name and turn its number into a signed one.
 */
#pragma once
// A backend with one page for the run and debugging commands: programs stored directly or
// built from source, run configurations, and reading the watch list.

#include "backend_fixture.hpp"

#include <fmt/format.h>
#include <json_io/parse.hpp>
#include <json_io/write.hpp>
#include <zq_plc_types/module.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tandrel_test {

// A parsed number may be held as signed or unsigned, so the accessor is chosen by what the value
// holds.
inline std::int64_t integer(const json_io::Value& v) {
    return v.is_signed() ? v.as_signed() : static_cast<std::int64_t>(v.as_unsigned());
}

// The result points into the list, so the list must outlive it. It is null when no row has the
// name.
inline const json_io::Value* watched(const json_io::Value& list, std::string_view name) {
    for (const auto& row : list.as_array()) {
        if (row.find("name")->as_string() == name) return &row;
    }
    return nullptr;
}

class RunCommands : public BackendTest {
  protected:
    void load(zq_plc_types::CompiledModule module) {
        // What lock() returns lives to the end of this statement, so the module is stored before
        // it is given up.
        backend->state().compiler->lock()->module = std::move(module);
    }
    // `extra`: other files of the project, as name and text.
    void build(std::string_view source,
               const std::vector<std::pair<std::string, std::string>>& extra = {}) {
        json_io::Value args = json_io::Value::object();
        args.insert("source", std::string(source));
        args.insert("fileName", "main.st");
        if (!extra.empty()) {
            json_io::Value files = json_io::Value::array();
            for (const auto& [name, text] : extra) {
                json_io::Value pair = json_io::Value::array();
                pair.push_back(name);
                pair.push_back(text);
                files.push_back(std::move(pair));
            }
            args.insert("extraSources", std::move(files));
        }
        auto reply = page->call("compile_source", args);
        // An ASSERT in a helper leaves just the helper; the calling test goes on unless it checks
        // for a fatal failure itself.
        ASSERT_TRUE(reply.ok && reply.value.find("success")->as_bool())
            << json_io::write_compact(reply.value);
    }
    json_io::Value config(int cycle_ms, int watchdog_ms) {
        json_io::Value args = json_io::Value::object();
        args.insert("config",
                    *json_io::parse(fmt::format(R"({{"scan_cycle_ms":{},"max_cycle_ms":{}}})",
                                                cycle_ms, watchdog_ms)));
        return args;
    }
};

}  // namespace tandrel_test
