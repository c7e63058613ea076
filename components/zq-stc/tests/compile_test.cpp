// The two entry points: parse, analyse, filter, generate and link, with diagnostics at exact
// positions (lines from 1, columns in characters from 0).

#include "test_support.hpp"

#include <st_syntax/analysis.hpp>

namespace zq_stc::testing {
namespace {

using zq_plc_types::PlcValue;

// Takes the expected wording from the parser itself, so the tests pin the position and source of a
// diagnostic but not its text. If the text parses after all, the test fails here and an empty
// string comes back.
std::string parse_error_of(const std::string& text) {
    auto unit = st_syntax::parse_unit(text);
    EXPECT_FALSE(unit);
    return unit ? std::string() : unit.error().display();
}

// The analysis' own wording of its finding about `text`.
std::string analysis_message(const std::string& text) {
    // Only the first finding is returned, so the text should hold just one problem. Text that does
    // not parse gives an empty string, without failing the test here.
    auto unit = st_syntax::parse_unit(text);
    if (!unit) return {};
    auto findings = st_syntax::analyze(*unit);
    return findings.empty() ? std::string() : findings.front().message;
}

// At what the parser stopped on: line 3, the semicolon at column 9 (columns from 0, as the
// analysis counts them; the message counts from 1).
TEST(Compile, TextThatDoesNotParseIsOneParserDiagnosticAtItsPlace) {
    const std::string text = "PROGRAM P\nVAR x : INT; END_VAR\n    x := ;\nEND_PROGRAM\n";
    CompileOutput out = compile(text);
    // The fields are severity, message, line and column of the start, line and column of the end,
    // and source. The end column lies one past the last character, so the single semicolon spans 9
    // to 10.
    EXPECT_EQ(out.diagnostics,
              (std::vector<Diagnostic>{{"error", parse_error_of(text), 3, 9, 3, 10, "parser"}}));
    EXPECT_FALSE(out.module);
    // Nothing was parsed, so there is no unit to count, and its variables are not counted either.
    EXPECT_EQ(out.pou_count, 0u);
    EXPECT_EQ(out.variable_count, 0u);
    EXPECT_FALSE(out.success);
}

// Once the text parses, the counts are reported even though an error keeps the module from being
// built.
TEST(Compile, AnalysisErrorKeepsCountsAndBlocksTheModule) {
    const std::string text =
        "PROGRAM P\nVAR\n    x : INT;\n    t : TON;\nEND_VAR\n    ghost := x;\nEND_PROGRAM\n";
    CompileOutput out = compile(text);
    EXPECT_EQ(out.diagnostics,
              (std::vector<Diagnostic>{{"error", analysis_message(text), 6, 4, 6, 9, "analysis"}}));
    EXPECT_FALSE(out.module);
    EXPECT_EQ(out.pou_count, 1u);
    // Counts x and t as declared. In a linked module a TON takes two slots, t.Q and t.ET, and the
    // count there goes by slots.
    EXPECT_EQ(out.variable_count, 2u);
    EXPECT_FALSE(out.success);
}

TEST(Compile, ColumnsCountCharacters) {
    const std::string text =
        "PROGRAM P\nVAR x : INT; END_VAR\n    (*\xC3\xA9\xC3\xA9*) ghost := x;\nEND_PROGRAM\n";
    CompileOutput out = compile(text);
    ASSERT_EQ(out.diagnostics.size(), 1u);
    EXPECT_EQ(out.diagnostics[0].line, 3u);
    // Four spaces, two characters to open the comment, two accented letters, two to close it and
    // one space make 11. Each accented letter is two bytes in UTF-8 but must count as one column.
    EXPECT_EQ(out.diagnostics[0].col, 11u);  // 15 bytes in
    EXPECT_EQ(out.diagnostics[0].end_col, 16u);
}

TEST(Compile, WarningsReachTheOutputAndDoNotBlock) {
    const std::string text = "PROGRAM P\nVAR\n    x : INT;\n    x : INT;\nEND_VAR\nEND_PROGRAM\n";
    CompileOutput out = compile(text);
    ASSERT_EQ(out.diagnostics.size(), 1u);
    EXPECT_EQ(out.diagnostics[0].severity, "warning");
    EXPECT_EQ(out.diagnostics[0].source, "analysis");
    EXPECT_EQ(out.diagnostics[0].line, 4u);
    EXPECT_TRUE(out.success);
    ASSERT_TRUE(out.module);
    // Both declarations get a slot, although they share a name.
    EXPECT_EQ(out.module->variable_slots.size(), 2u);
}

// Errors of the code generator need the same conversion to characters as those of the analysis.
// The range covers the whole call Foo(1), six characters from column 13 to 19, and the unit still
// counts because it was parsed.
TEST(Compile, CodegenErrorsCarryTheirPositions) {
    const std::string text =
        "PROGRAM P\nVAR x : INT; END_VAR\n  (*\xC3\xA9*) x := Foo(1);\nEND_PROGRAM\n";
    CompileOutput out = compile(text);
    EXPECT_EQ(
        out.diagnostics,
        (std::vector<Diagnostic>{{"error", "Unknown function 'Foo'", 3, 13, 3, 19, "codegen"}}));
    EXPECT_FALSE(out.module);
    EXPECT_EQ(out.pou_count, 1u);
    EXPECT_FALSE(out.success);
}

TEST(Compile, TypeBlocksAroundTheUnitKeepPositionsExact) {
    const std::string text =
        "\n  (* data type *)\nTYPE Mode : (Off, On); END_TYPE\n"
        "PROGRAM P\nVAR m : Mode; x : INT; END_VAR\n    x := Foo();\nEND_PROGRAM\n"
        "TYPE Spare : STRUCT a : INT; END_STRUCT; END_TYPE\n";
    CompileOutput out = compile(text);
    ASSERT_EQ(out.diagnostics.size(), 1u);
    EXPECT_EQ(out.diagnostics[0].line, 6u);
    EXPECT_EQ(out.diagnostics[0].col, 9u);
}

// Types declared after the unit serve it as those before it do.
TEST(Compile, TypeBlocksAfterTheUnitServeIt) {
    // The body needs both types: On has to be resolved as a value of Mode, and p.y as a field of
    // Point.
    const std::string unit =
        "PROGRAM P\nVAR m : Mode; p : Point; END_VAR\n    m := On; p.y := 2;\nEND_PROGRAM\n";
    const std::string types =
        "TYPE Mode : (Off, On); END_TYPE\nTYPE Point : STRUCT x : INT; y : INT; END_STRUCT; "
        "END_TYPE\n";
    CompileOutput before = compile(types + unit);
    CompileOutput after = compile(unit + types);
    ASSERT_TRUE(before.success);
    ASSERT_TRUE(after.success) << (after.diagnostics.empty() ? "" : after.diagnostics[0].message);
    // Instructions and slots must match exactly. The line maps are left out of the comparison
    // because two lines of types in front of the unit move its statements down.
    EXPECT_EQ(after.module->instructions, before.module->instructions);
    EXPECT_EQ(after.module->variable_slots, before.module->variable_slots);
}

// An analysis error anywhere in the body leaves the code generator's errors unreported, also
// those of statements before it.
TEST(Compile, AnAnalysisErrorAnywhereHidesCodegenErrors) {
    const std::string head = "PROGRAM P\nVAR x : INT; END_VAR\n";
    // The same two statements in both orders, so that the result cannot depend on which error
    // comes first in the text.
    for (const std::string body :
         {"    x := Foo(1);\n    ghost := x;\n", "    ghost := x;\n    x := Foo(1);\n"}) {
        CompileOutput out = compile(head + body + "END_PROGRAM\n");
        ASSERT_EQ(out.diagnostics.size(), 1u) << body;
        EXPECT_EQ(out.diagnostics[0].source, "analysis") << body;
        EXPECT_FALSE(out.module);
    }
}

// TYPE appears at the end of one name and at the start of another, and neither may be taken for
// the keyword that opens a block.
TEST(Compile, NamesThatContainTypeAreNoTypeBlocks) {
    const std::string text =
        "TYPE MY_TYPE : (A1, B1); END_TYPE\n"
        "PROGRAM P\nVAR x : MY_TYPE; y : TYPE_A; END_VAR\nEND_PROGRAM\n";
    CompileOutput out = compile(text);
    ASSERT_TRUE(out.success);
    // x starts with the first name of its enumeration. TYPE_A is declared nowhere, yet the unit
    // compiles and y becomes a DINT of 0.
    EXPECT_EQ(out.module->variable_slots,
              (std::vector<zq_plc_types::VariableSlot>{{"x", PlcValue::enumeration("A1")},
                                                       {"y", PlcValue::dint(0)}}));
}

TEST(Compile, SingleSourceAndOneFileProjectAgree) {
    const std::string text =
        "TYPE Point : STRUCT x : INT; y : INT; END_STRUCT; END_TYPE\n"
        "PROGRAM P\nVAR p : Point; s : STRING; END_VAR\n    p.x := 3; s := 'hi';\nEND_PROGRAM\n";
    CompileOutput single = compile(text);
    std::vector<NamedSource> files{{"p.st", text}};
    CompileOutput project = compile_project(files);
    ASSERT_TRUE(single.success);
    ASSERT_TRUE(project.success);
    // A linked unit returns to its caller before its closing Halt; nothing else differs.
    auto expected = *single.module;
    // Inserted in front of the last instruction, so Return takes the old position of Halt and Halt
    // moves up by one.
    expected.instructions.insert(expected.instructions.end() - 1, op(Opcode::Return));
    // The map has one entry per instruction, so its size is the index of the one just added.
    // Return and Halt carry the same line, which is why repeating the last line at the end is
    // enough.
    expected.line_map.push_back({expected.line_map.size(), expected.line_map.back().line});
    EXPECT_EQ(*project.module, expected);
}

// ---- projects

TEST(CompileProject, EmptyListGivesNothing) {
    // No input is not an error, so no diagnostic appears, but success stays false because there is
    // no module.
    CompileOutput out = compile_project({});
    EXPECT_TRUE(out.diagnostics.empty());
    EXPECT_FALSE(out.module);
    EXPECT_EQ(out.pou_count, 0u);
    EXPECT_FALSE(out.success);
}

// Main and Helper both declare x and t, so the slot names repeat in the linked module, and only
// the slot number tells them apart. Helper's code must therefore use the shifted numbers
// throughout.
TEST(CompileProject, LinksUnitsAfterOneAnother) {
    std::vector<NamedSource> files{
        {"main.st",
         "PROGRAM Main\nVAR x : INT; t : TON; END_VAR\n    t(IN := TRUE);\n    x := 1;\n"
         "    Helper();\nEND_PROGRAM\n"},
        {"helper.st",
         "PROGRAM Helper\nVAR x : INT; s : STRING; t : TON; END_VAR\n    x := x + 1;\n"
         "    s := 'hello';\n    t(IN := FALSE);\nEND_PROGRAM\n"},
    };
    CompileOutput out = compile_project(files);
    ASSERT_TRUE(out.success);
    const auto& m = *out.module;
    EXPECT_EQ(m.name, "Main");
    EXPECT_EQ(out.pou_count, 2u);
    // Three slots for Main and four for Helper, with each timer counting as its two outputs.
    EXPECT_EQ(out.variable_count, 7u);
    std::vector<std::string> names;
    for (const auto& slot : m.variable_slots) names.push_back(slot.name);
    EXPECT_EQ(names, (std::vector<std::string>{"x", "t.Q", "t.ET", "x", "s", "t.Q", "t.ET"}));
    EXPECT_EQ(m.name_constants, (std::vector<std::string>{"Helper", "hello"}));
    // Main fills positions 0 to 9: five instructions for the timer call, two for the assignment,
    // one for the call of Helper, then Return and Halt. Helper starts right after them at 10.
    EXPECT_EQ(m.pou_table, (std::vector<zq_plc_types::PouEntry>{{"Main", 0}, {"Helper", 10}}));
    std::vector<Instruction> helper(m.instructions.begin() + 10, m.instructions.end());
    // Slots, constants and timer instances continue after those of Main.
    EXPECT_EQ(helper, (std::vector<Instruction>{
                          op(Opcode::LoadVar, 3), op(Opcode::PushDint, 1), op(Opcode::Add),
                          op(Opcode::StoreVar, 3), op(Opcode::PushString, 1),
                          op(Opcode::StoreVar, 4), op(Opcode::PushTime, 0), op(Opcode::PushBool, 0),
                          op(Opcode::TonCall, 1), op(Opcode::StoreVar, 5), op(Opcode::StoreVar, 6),
                          op(Opcode::Return), op(Opcode::Halt)}));
    ASSERT_EQ(m.line_map.size(), m.instructions.size());
    EXPECT_EQ(m.line_map[10], (zq_plc_types::LineEntry{10, 3}));
    // Helper has 13 instructions, so the last index is 22. The closing Halt carries the line of
    // the last statement.
    EXPECT_EQ(m.line_map.back(), (zq_plc_types::LineEntry{22, 5}));
}

// Shared by the two tests below. The order of the inputs matters to them, since positional
// arguments go to value first and then to factor.
const NamedSource scale_unit{
    "scale.st",
    "PROGRAM Scale\nVAR_INPUT value : INT; factor : INT; END_VAR\n"
    "VAR_OUTPUT result : INT; END_VAR\n    result := value * factor;\nEND_PROGRAM\n"};

// A call of a unit passes its arguments through plain variable slots: the inputs are stored before
// CallPou, and the outputs are copied back after it. Main owns slots 0 and 1, so result => y
// becomes a load from 4 and a store to 1.
TEST(CompileProject, CallsOfUnitsBindTheirParameters) {
    std::vector<NamedSource> files{
        {"main.st",
         "PROGRAM Main\nVAR x : INT; y : INT; END_VAR\n"
         "    Scale(x, factor := 3, result => y);\nEND_PROGRAM\n"},
        scale_unit,
    };
    CompileOutput out = compile_project(files);
    ASSERT_TRUE(out.success);
    const auto& code = out.module->instructions;
    // Scale's slots follow Main's: value 2, factor 3, result 4.
    EXPECT_EQ(std::vector<Instruction>(code.begin(), code.begin() + 9),
              (std::vector<Instruction>{
                  op(Opcode::LoadVar, 0), op(Opcode::StoreVar, 2), op(Opcode::PushDint, 3),
                  op(Opcode::StoreVar, 3), op(Opcode::CallPou, 0), op(Opcode::LoadVar, 4),
                  op(Opcode::StoreVar, 1), op(Opcode::Return), op(Opcode::Halt)}));
    // CallPou names its target by an index into this table, so its operand 0 stands for Scale.
    EXPECT_EQ(out.module->name_constants[0], "Scale");
}

// All three errors are reported in one run, so code generation goes on after the first. Scale has
// two inputs, and its output takes no positional argument, so the range marks the third value
// alone. For named arguments it covers the whole binding, such as "size := 1" from column 10 to
// 19.
TEST(CompileProject, ArgumentsThatFitNoParameterAreErrors) {
    std::vector<NamedSource> files{
        {"main.st",
         "PROGRAM Main\nVAR x : INT; END_VAR\n"
         "    Scale(1, 2, 3);\n    Scale(size := 1, total => x);\nEND_PROGRAM\n"},
        scale_unit,
    };
    CompileOutput out = compile_project(files);
    EXPECT_EQ(
        out.diagnostics,
        (std::vector<Diagnostic>{
            {"error", "Too many arguments for 'Scale'", 3, 16, 3, 17, "main.st:codegen"},
            {"error", "Unknown input 'size' of 'Scale'", 4, 10, 4, 19, "main.st:codegen"},
            {"error", "Unknown output 'total' of 'Scale'", 4, 21, 4, 31, "main.st:codegen"}}));
    EXPECT_FALSE(out.success);
}

// One sound file, one with an analysis error and one that does not parse. The analysis puts the
// file name into the source field, while a parser diagnostic carries it in front of the message
// and keeps the plain source "parser".
TEST(CompileProject, DiagnosticsNameTheirFile) {
    std::vector<NamedSource> files{
        {"a.st", "PROGRAM A\nVAR x : INT; END_VAR\n    x := 1;\nEND_PROGRAM\n"},
        {"b.st", "PROGRAM B\nVAR y : INT; END_VAR\n    y := ghost;\nEND_PROGRAM\n"},
        {"c.st", "PROGRAM C\n    y := ;\nEND_PROGRAM\n"},
    };
    CompileOutput out = compile_project(files);
    EXPECT_EQ(out.diagnostics,
              (std::vector<Diagnostic>{
                  {"error", analysis_message(files[1].text), 3, 9, 3, 14, "b.st:analysis"},
                  {"error", "c.st: " + parse_error_of(files[2].text), 2, 9, 2, 10, "parser"}}));
    // A and B were parsed and count as units; C was not. No variables are counted here, although A
    // and B declare some.
    EXPECT_EQ(out.pou_count, 2u);
    EXPECT_EQ(out.variable_count, 0u);
    EXPECT_FALSE(out.module);
    EXPECT_FALSE(out.success);
}

TEST(CompileProject, CodegenFailureOfOneUnitCountsTheOthersSlots) {
    std::vector<NamedSource> files{
        {"a.st", "PROGRAM A\nVAR x : INT; y : INT; END_VAR\nEND_PROGRAM\n"},
        {"b.st", "PROGRAM B\nVAR z : INT; END_VAR\n    z := Nope();\nEND_PROGRAM\n"},
    };
    CompileOutput out = compile_project(files);
    EXPECT_EQ(out.diagnostics, (std::vector<Diagnostic>{{"error", "Unknown function 'Nope'", 3, 9,
                                                         3, 15, "b.st:codegen"}}));
    EXPECT_EQ(out.pou_count, 2u);
    // Only the two slots of A are counted, since B produced none. The error in B also keeps A from
    // giving a module.
    EXPECT_EQ(out.variable_count, 2u);
    EXPECT_FALSE(out.success);
}

// Point is declared in a later file than the one that uses it, next to a unit of its own, so types
// have to be gathered from all files before any unit is compiled.
TEST(CompileProject, TypesOfEveryFileServeEveryUnit) {
    std::vector<NamedSource> files{
        {"main.st", "PROGRAM Main\nVAR p : Point; END_VAR\n    p.y := 2;\nEND_PROGRAM\n"},
        {"types.st",
         "TYPE Point : STRUCT x : INT; y : INT; END_STRUCT; END_TYPE\n"
         "PROGRAM Other\nEND_PROGRAM\n"},
    };
    CompileOutput out = compile_project(files);
    ASSERT_TRUE(out.success);
    // The initial value holds a zero for each field; p.y := 2 takes effect only when the program
    // runs.
    EXPECT_EQ(out.module->variable_slots[0].initial_value,
              PlcValue::structure({{"x", PlcValue::int_(0)}, {"y", PlcValue::int_(0)}}));
}

// A project keeps its shared types in a file of their own, without a unit; the program comes
// first all the same, so a first file of types alone is still an error.
TEST(CompileProject, AFileOfTypesAloneServesTheUnits) {
    const NamedSource types{"types.st",
                            "TYPE Mode : (Off, Auto); END_TYPE\n"
                            "TYPE Point : STRUCT x : INT; y : INT; END_STRUCT; END_TYPE\n"};
    std::vector<NamedSource> files{
        {"main.st", "PROGRAM Main\nVAR p : Point; m : Mode; END_VAR\n    p.y := 2;\nEND_PROGRAM\n"},
        types,
    };
    CompileOutput out = compile_project(files);
    ASSERT_TRUE(out.success) << (out.diagnostics.empty() ? "" : out.diagnostics[0].message);
    // The file of types adds nothing to the number of units.
    EXPECT_EQ(out.pou_count, 1u);
    EXPECT_EQ(out.module->variable_slots[0].initial_value,
              PlcValue::structure({{"x", PlcValue::int_(0)}, {"y", PlcValue::int_(0)}}));

    // The same two files in reverse order, so only the position of the types file can make the
    // difference.
    std::vector<NamedSource> types_first{types, files[0]};
    EXPECT_FALSE(compile_project(types_first).success);
}

}  // namespace
}  // namespace zq_stc::testing
