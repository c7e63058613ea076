#pragma once
// A compact text form of expressions and statements for assertions: (+ a (* b c)).

#include <st_syntax/ast.hpp>

#include <string>

namespace st_syntax::testing {

std::string to_text(const Expr& expr);
std::string to_text(const Stmt& stmt);
std::string to_text(const TypeSpec& type);

// The whole file's text from the test fixtures folder.
std::string read_fixture(const std::string& relative_path);

}  // namespace st_syntax::testing
