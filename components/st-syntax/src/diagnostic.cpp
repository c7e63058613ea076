/*
 * Maps a severity to a fixed lowercase word; a value outside the three cases also reads as
 * "error".
 */
#include <st_syntax/diagnostic.hpp>

namespace st_syntax {

std::string_view severity_name(Severity severity) {
    switch (severity) {
        case Severity::Error:
            return "error";
        case Severity::Warning:
            return "warning";
        case Severity::Hint:
            return "hint";
    }
    return "error";
}

}  // namespace st_syntax
