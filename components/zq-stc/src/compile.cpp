// The compiler driver: parse, analyse, filter the findings, generate code, link.

#include "findings.hpp"
#include "linker.hpp"

#include <fmt/format.h>
#include <st_syntax/analysis.hpp>
#include <st_syntax/parser.hpp>
#include <st_syntax/span.hpp>
#include <st_syntax/type_blocks.hpp>
#include <zq_stc/codegen.hpp>
#include <zq_stc/compile.hpp>

#include <algorithm>
#include <optional>

namespace zq_stc {

namespace {

// A parse failure is shown at a fixed place; its message says where the parser stopped.
Diagnostic parser_diagnostic(std::string message) {
    return {.severity = "error",
            .message = std::move(message),
            .line = 1,
            .col = 1,
            .end_line = 1,
            .end_col = 5,
            .source = "parser"};
}

void add_analysis(const st_syntax::Unit& unit, std::span<const st_syntax::TypeDecl> types,
                  std::string_view text, const std::string& source, std::vector<Diagnostic>& out) {
    add_findings(st_syntax::analyze(unit, {.types = types}), text, source, out);
}

bool has_error(const std::vector<Diagnostic>& diagnostics) {
    return std::any_of(diagnostics.begin(), diagnostics.end(),
                       [](const Diagnostic& d) { return d.severity == "error"; });
}

std::size_t declared_variables(const st_syntax::Unit& unit) {
    std::size_t count = 0;
    for (const st_syntax::VarBlock& block : unit.var_blocks) count += block.decls.size();
    return count;
}

struct ParsedFile {
    std::vector<st_syntax::TypeDecl> types;
    std::expected<st_syntax::Unit, st_syntax::ParseError> unit;
};

// The unit of a text and the declarations of its TYPE blocks, in one pass over the text when
// it holds exactly one unit. Otherwise the unit parser words the error, and the TYPE blocks
// still count as far as they parse. With `body`, the unit's statements go there as they are
// parsed and its body stays empty.
ParsedFile parse_file(std::string_view text, st_syntax::BodySink* body = nullptr) {
    auto file = body ? st_syntax::parse_source(text, *body) : st_syntax::parse_source(text);
    if (file && file->units.size() == 1) {
        return {std::move(file->types), std::move(file->units.front())};
    }
    ParsedFile parsed{{}, st_syntax::parse_unit(text)};
    if (auto types = st_syntax::parse_type_blocks(text)) parsed.types = std::move(*types);
    return parsed;
}

struct ParsedUnit {
    const NamedSource* file;
    st_syntax::Unit unit;
};

// Each unit as a call statement of another sees it, from its declarations alone.
std::vector<codegen::Callee> callees_of(std::span<const ParsedUnit> units,
                                        std::span<const st_syntax::TypeDecl> types) {
    std::vector<codegen::Callee> callees;
    callees.reserve(units.size());
    for (const ParsedUnit& parsed : units) {
        codegen::CodeGen generator;
        generator.register_types(types);
        generator.begin_pou(parsed.unit, parsed.file->text);
        codegen::Callee callee{parsed.unit.name, {}, {}};
        for (const st_syntax::VarBlock& block : parsed.unit.var_blocks) {
            using enum st_syntax::VarKind;
            bool input = block.kind == Input || block.kind == InOut;
            bool output = block.kind == Output || block.kind == InOut;
            if (!input && !output) continue;
            for (const st_syntax::VarDecl& decl : block.decls) {
                auto slot = generator.variable_slot(decl.name);
                if (!slot) continue;  // a function-block instance
                std::pair<std::string, std::int32_t> param{decl.name,
                                                           static_cast<std::int32_t>(*slot)};
                if (input) callee.inputs.push_back(param);
                if (output) callee.outputs.push_back(param);
            }
        }
        callees.push_back(std::move(callee));
    }
    return callees;
}

// Takes no statements, for a text's declarations alone.
class SkippedBody final : public st_syntax::BodySink {
  public:
    void begin_body(const st_syntax::Unit&, std::span<const st_syntax::TypeDecl>) override {}
    void statement(const st_syntax::Stmt&) override {}
};

// The generated module, or the code generator's errors after the analysis' findings.
void take_module(std::expected<zq_plc_types::CompiledModule, std::vector<Diagnostic>> module,
                 CompileOutput& out) {
    if (!module) {
        for (Diagnostic& d : module.error()) out.diagnostics.push_back(std::move(d));
        return;
    }
    out.module = std::move(*module);
    out.success = !has_error(out.diagnostics);
}

// TYPE blocks stay in the text: the parser reads past them, so every position is one in the
// caller's text, and a single source compiles exactly as a project of that one file would.
CompileOutput compile_whole(std::string_view source) {
    CompileOutput out;
    ParsedFile parsed = parse_file(source);
    const std::vector<st_syntax::TypeDecl>& types = parsed.types;
    auto& unit = parsed.unit;
    if (!unit) {
        out.diagnostics.push_back(parser_diagnostic(unit.error().display()));
        return out;
    }
    add_analysis(*unit, types, source, "analysis", out.diagnostics);
    out.pou_count = 1;
    out.variable_count = declared_variables(*unit);
    if (has_error(out.diagnostics)) return out;

    codegen::CodeGen generator;
    generator.register_types(types);
    take_module(generator.compile_pou(*unit, source), out);
    return out;
}

// Analyses and generates each statement of a text's one unit as the parser hands it over, so
// that the tree of one statement is held at a time rather than of the whole body. Code is
// generated only while the analysis has found no error, as a unit with one gets no code.
class StreamedUnit final : public st_syntax::BodySink {
  public:
    // Without `types`, the unit sees the TYPE declarations before it in its own text.
    explicit StreamedUnit(std::string_view source,
                          std::optional<std::span<const st_syntax::TypeDecl>> types = {},
                          std::span<const codegen::Callee> callees = {}, bool generating = true)
        : source_(source), types_(types), generating_(generating) {
        generator_.set_callees(callees);
    }

    void begin_body(const st_syntax::Unit& unit,
                    std::span<const st_syntax::TypeDecl> types_before) override {
        if (++units_ > 1) return;
        types_before_ = types_before.size();
        const std::span<const st_syntax::TypeDecl> types = types_.value_or(types_before);
        analysis_.emplace(unit, st_syntax::AnalysisContext{.types = types});
        generator_.register_types(types);
        generator_.begin_pou(unit, source_);
    }

    void statement(const st_syntax::Stmt& stmt) override {
        if (units_ > 1) return;
        std::vector<st_syntax::Diagnostic>& findings = analysis_->findings();
        const std::size_t before = findings.size();
        analysis_->statement(stmt);
        for (std::size_t i = before; i < findings.size(); ++i) {
            if (findings[i].severity == st_syntax::Severity::Error && is_shown(findings[i])) {
                generating_ = false;
            }
        }
        if (generating_) generator_.compile_body_statement(stmt);
    }

    // Whether this pass saw all that `file` needs: its one unit, and no TYPE block after its
    // start (whose types the statements before it would have missed).
    bool saw_all_of(const st_syntax::SourceFile& file) const {
        return units_ == 1 && file.types.size() == types_before_;
    }

    // The findings a build shows, under `source_name`.
    void take_findings(const std::string& source_name, std::vector<Diagnostic>& out) {
        add_findings(std::move(analysis_->findings()), source_, source_name, out);
    }

    // Whether the code of every statement was generated: no analysis error stopped it.
    bool generated() const { return generating_; }
    codegen::CodeGen& generator() { return generator_; }

    CompileOutput finish(const st_syntax::Unit& unit) {
        CompileOutput out;
        take_findings("analysis", out.diagnostics);
        out.pou_count = 1;
        out.variable_count = declared_variables(unit);
        if (has_error(out.diagnostics)) return out;
        take_module(generator_.finish_pou(unit.name), out);
        return out;
    }

  private:
    std::string_view source_;
    std::optional<std::span<const st_syntax::TypeDecl>> types_;
    std::size_t units_ = 0;
    std::size_t types_before_ = 0;
    std::optional<st_syntax::BodyAnalysis> analysis_;
    codegen::CodeGen generator_;
    bool generating_ = true;
};

}  // namespace

CompileOutput compile(std::string_view source) {
    StreamedUnit streamed(source);
    auto file = st_syntax::parse_source(source, streamed);
    if (!file) {
        CompileOutput out;
        out.diagnostics.push_back(parser_diagnostic(file.error().display()));
        return out;
    }
    if (streamed.saw_all_of(*file)) return streamed.finish(file->units.front());
    return compile_whole(source);
}

// Every file is parsed twice: first for its TYPE declarations and its unit's declarations, as
// every unit sees the types of all files and the parameters of the others; then each unit is
// analysed and generated statement by statement as its text is parsed again, and linked. A
// unit's code refers to another's parameters by their slots in that unit; they are moved to
// the linked module's slots once every unit's slots are counted.
CompileOutput compile_project(std::span<const NamedSource> files) {
    CompileOutput out;
    if (files.empty()) return out;

    std::vector<ParsedFile> parsed_files;
    parsed_files.reserve(files.size());
    std::vector<st_syntax::TypeDecl> types;
    SkippedBody skipped;
    for (const NamedSource& file : files) {
        parsed_files.push_back(parse_file(file.text, &skipped));
        for (st_syntax::TypeDecl& decl : parsed_files.back().types)
            types.push_back(std::move(decl));
    }
    std::vector<ParsedUnit> units;
    units.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (parsed_files[i].unit) units.push_back({&files[i], std::move(*parsed_files[i].unit)});
    }
    const std::vector<codegen::Callee> callees = callees_of(units, types);

    struct SlotUse {
        std::size_t instruction;  // in the linked module
        std::size_t caller;
        std::size_t callee;
    };
    std::vector<SlotUse> slot_uses;
    std::vector<std::int32_t> first_slots;
    std::vector<Diagnostic> codegen_errors;
    ModuleLinker linker;
    bool generating = units.size() == files.size();
    for (std::size_t i = 0, next_unit = 0; i < files.size(); ++i) {
        const NamedSource& file = files[i];
        if (!parsed_files[i].unit) {
            out.diagnostics.push_back(parser_diagnostic(
                fmt::format("{}: {}", file.file_name, parsed_files[i].unit.error().display())));
            continue;
        }
        const std::size_t unit = next_unit++;
        StreamedUnit streamed(file.text, types, callees, generating);
        // It parses as it did; the generator refers to its declarations until the code is done.
        const auto parsed = st_syntax::parse_source(file.text, streamed);
        streamed.take_findings(fmt::format("{}:analysis", file.file_name), out.diagnostics);
        generating = generating && streamed.generated();
        if (!generating) continue;
        const std::string& name = units[unit].unit.name;
        linker.add_entry(name);
        codegen::CodeGen& generator = streamed.generator();
        auto module = generator.finish_pou(name);
        first_slots.push_back(static_cast<std::int32_t>(linker.slot_count()));
        if (!module) {
            for (Diagnostic& d : module.error()) codegen_errors.push_back(std::move(d));
        } else {
            for (const codegen::CalleeSlotUse& use : generator.callee_slot_uses()) {
                slot_uses.push_back(
                    {linker.instruction_count() + use.instruction, unit, use.callee});
            }
            linker.append(std::move(*module), generator.instance_counts());
        }
    }
    out.pou_count = units.size();
    if (has_error(out.diagnostics)) return out;
    for (Diagnostic& d : codegen_errors) out.diagnostics.push_back(std::move(d));
    out.variable_count = linker.slot_count();
    if (has_error(out.diagnostics)) return out;
    for (const SlotUse& use : slot_uses) {
        linker.move_operand(use.instruction, first_slots[use.callee] - first_slots[use.caller]);
    }
    out.module = linker.take(units.front().unit.name);
    out.success = true;
    return out;
}

}  // namespace zq_stc
