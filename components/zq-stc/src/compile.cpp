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
#include <functional>
#include <optional>
#include <unordered_map>

namespace zq_stc {

namespace {

// A parse failure at what the parser stopped on, counted as the analysis' findings are.
Diagnostic parser_diagnostic(std::string_view text, const st_syntax::ParseError& error,
                             std::string message) {
    const st_syntax::LineIndex lines(text);
    return {.severity = "error",
            .message = std::move(message),
            .line = lines.line(error.span.start),
            .col = lines.char_column(error.span.start),
            .end_line = lines.line(error.span.end),
            .end_col = lines.char_column(error.span.end),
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
    // The text holds TYPE blocks and nothing else: a project file of shared types.
    bool types_only = false;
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
    if (file && file->units.empty() && !file->types.empty()) {
        return {std::move(file->types), std::unexpected(st_syntax::ParseError{}), true};
    }
    ParsedFile parsed{{}, st_syntax::parse_unit(text)};
    if (auto types = st_syntax::parse_type_blocks(text)) parsed.types = std::move(*types);
    return parsed;
}

struct ParsedUnit {
    const NamedSource* file;
    st_syntax::Unit unit;
};

// The function block a declaration holds an instance (or an array of instances) of.
std::optional<std::size_t> block_type(
    const st_syntax::TypeSpec& type,
    const std::unordered_map<std::string_view, std::size_t>& blocks) {
    const st_syntax::TypeSpec* element = &type;
    if (const auto* array = std::get_if<st_syntax::ArrayType>(&type.node)) {
        element = array->element.get();
    }
    const auto* named = std::get_if<st_syntax::NamedType>(&element->node);
    if (!named) return std::nullopt;
    auto it = blocks.find(named->name);
    if (it == blocks.end()) return std::nullopt;
    return it->second;
}

// The units in an order in which every function block comes before the units that hold
// instances of it, whose variables include its own. A block that holds an instance of itself,
// directly or through others, is an error.
std::vector<std::size_t> declaration_order(std::span<const ParsedUnit> units,
                                           std::vector<Diagnostic>& errors) {
    std::unordered_map<std::string_view, std::size_t> blocks;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i].unit.kind == st_syntax::UnitKind::FunctionBlock)
            blocks.try_emplace(units[i].unit.name, i);
    }
    enum class Mark { Unseen, Open, Done };
    std::vector<Mark> marks(units.size(), Mark::Unseen);
    std::vector<std::size_t> order;
    std::function<bool(std::size_t)> visit = [&](std::size_t i) {
        if (marks[i] == Mark::Done) return true;
        if (marks[i] == Mark::Open) return false;
        marks[i] = Mark::Open;
        for (const st_syntax::VarBlock& block : units[i].unit.var_blocks) {
            for (const st_syntax::VarDecl& decl : block.decls) {
                auto held = block_type(*decl.type, blocks);
                if (!held || visit(*held)) continue;
                const st_syntax::LineIndex lines(units[i].file->text);
                errors.push_back(
                    {.severity = "error",
                     .message = fmt::format("Function block '{}' holds an instance of itself",
                                            units[*held].unit.name),
                     .line = lines.line(decl.span.start),
                     .col = lines.char_column(decl.span.start),
                     .end_line = lines.line(decl.span.end),
                     .end_col = lines.char_column(decl.span.end),
                     .source = "codegen"});
                return false;
            }
        }
        marks[i] = Mark::Done;
        order.push_back(i);
        return true;
    };
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (!visit(i)) return {};
    }
    return order;
}

// Each unit as a call of another sees it, from its declarations alone.
std::vector<codegen::Callee> callees_of(std::span<const ParsedUnit> units,
                                        std::span<const st_syntax::TypeDecl> types,
                                        std::vector<Diagnostic>& errors) {
    std::vector<codegen::Callee> callees(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        callees[i].name = units[i].unit.name;
        callees[i].kind = units[i].unit.kind;
    }
    for (std::size_t i : declaration_order(units, errors)) {
        const ParsedUnit& parsed = units[i];
        codegen::CodeGen generator;
        generator.register_types(types);
        generator.set_callees(callees);
        generator.begin_pou(parsed.unit, parsed.file->text);
        codegen::Callee& callee = callees[i];
        callee.slots.assign(generator.declared_slots().begin(), generator.declared_slots().end());
        callee.slot_types.assign(generator.declared_slot_types().begin(),
                                 generator.declared_slot_types().end());
        callee.instances = generator.block_instances();
        if (parsed.unit.kind == st_syntax::UnitKind::Function) {
            if (auto slot = generator.variable_slot(parsed.unit.name))
                callee.result = static_cast<std::int32_t>(*slot);
        }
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
                if (block.kind == InOut) callee.in_outs.push_back(decl.name);
            }
        }
    }
    return callees;
}

// Every instance of a user function block runs its own copy of the block's code, and so does
// every instance inside it.
class InstanceCopier {
  public:
    InstanceCopier(ModuleLinker& linker, std::span<const codegen::Callee> callees,
                   std::span<const std::int32_t> first_slots)
        : linker_(linker), callees_(callees), first_slots_(first_slots) {}

    // False when there would be more copies than the bound.
    bool copy_instances_of(std::size_t unit) {
        return copy_nested(unit, callees_[unit].name, "", first_slots_[unit]);
    }

  private:
    static constexpr std::size_t max_copies = 4096;

    // `prefix`: how the unit's variables are named in the unit where the outermost instance
    // is declared ("a." for those of a), empty for that unit itself.
    bool copy_nested(std::size_t unit, const std::string& entry, const std::string& prefix,
                     std::int32_t first_slot) {
        for (const codegen::BlockInstance& instance : callees_[unit].instances) {
            if (++copies_ > max_copies) return false;
            const std::string inner = entry + "." + instance.path;
            const std::string inner_prefix = prefix + instance.path + ".";
            const std::int32_t inner_first = first_slot + instance.first_slot;
            std::vector<std::pair<std::string, std::string>> renames;
            const codegen::Callee& block = callees_[instance.callee];
            for (const codegen::BlockInstance& nested : block.instances) {
                renames.emplace_back(block.name + "." + nested.path, inner + "." + nested.path);
            }
            linker_.append_copy(instance.callee,
                                {inner, inner_prefix, inner_first, block.slots.size()},
                                first_slots_, renames);
            if (!copy_nested(instance.callee, inner, inner_prefix, inner_first)) return false;
        }
        return true;
    }

    ModuleLinker& linker_;
    std::span<const codegen::Callee> callees_;
    std::span<const std::int32_t> first_slots_;
    std::size_t copies_ = 0;
};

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
        out.diagnostics.push_back(parser_diagnostic(source, unit.error(), unit.error().display()));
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
        bound_.thin(findings);
        if (generating_) generator_.compile_body_statement(stmt);
    }

    // Whether this pass saw all that `file` needs: its one unit, and no TYPE block after its
    // start (whose types the statements before it would have missed).
    bool saw_all_of(const st_syntax::SourceFile& file) const {
        return units_ == 1 && file.types.size() == types_before_;
    }

    // The findings a build shows, under `source_name`; those beyond the bound go to `left_out`.
    void take_findings(const std::string& source_name, std::vector<Diagnostic>& out,
                       LeftOut& left_out) {
        add_findings(std::move(analysis_->findings()), source_, source_name, out);
        bound_.take_left_out(source_, source_name, out, left_out);
    }

    // Whether the code of every statement was generated: no analysis error stopped it.
    bool generated() const { return generating_; }
    codegen::CodeGen& generator() { return generator_; }

    CompileOutput finish(const st_syntax::Unit& unit) {
        CompileOutput out;
        LeftOut left_out;
        take_findings("analysis", out.diagnostics, left_out);
        out.pou_count = 1;
        out.variable_count = declared_variables(unit);
        if (!left_out.error && !has_error(out.diagnostics)) {
            take_module(generator_.finish_pou(unit.name), out);
        }
        bound_diagnostics(out.diagnostics, std::move(left_out));
        return out;
    }

  private:
    std::string_view source_;
    std::optional<std::span<const st_syntax::TypeDecl>> types_;
    std::size_t units_ = 0;
    std::size_t types_before_ = 0;
    std::optional<st_syntax::BodyAnalysis> analysis_;
    codegen::CodeGen generator_;
    FindingsBound bound_;
    bool generating_ = true;
};

}  // namespace

CompileOutput compile(std::string_view source) {
    StreamedUnit streamed(source);
    auto file = st_syntax::parse_source(source, streamed);
    if (!file) {
        CompileOutput out;
        out.diagnostics.push_back(parser_diagnostic(source, file.error(), file.error().display()));
        return out;
    }
    if (streamed.saw_all_of(*file)) return streamed.finish(file->units.front());
    CompileOutput out = compile_whole(source);
    bound_diagnostics(out.diagnostics, {});
    return out;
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
    const std::vector<codegen::Callee> callees = callees_of(units, types, out.diagnostics);
    std::vector<bool> instantiated(units.size(), false);
    for (const codegen::Callee& callee : callees) {
        for (const codegen::BlockInstance& instance : callee.instances)
            instantiated[instance.callee] = true;
    }

    struct SlotUse {
        std::size_t instruction;  // in the linked module
        std::size_t caller;
        std::size_t callee;
    };
    std::vector<SlotUse> slot_uses;
    std::vector<std::int32_t> first_slots;
    std::vector<Diagnostic> codegen_errors;
    LeftOut left_out;
    ModuleLinker linker;
    // A file of types alone adds no unit; the first file is the program all the same.
    const auto types_only = [&](std::size_t i) { return i > 0 && parsed_files[i].types_only; };
    std::size_t unit_files = 0;
    for (std::size_t i = 0; i < files.size(); ++i) unit_files += types_only(i) ? 0 : 1;
    bool generating = units.size() == unit_files && !has_error(out.diagnostics);
    for (std::size_t i = 0, next_unit = 0; i < files.size(); ++i) {
        const NamedSource& file = files[i];
        if (types_only(i)) continue;
        if (!parsed_files[i].unit) {
            const st_syntax::ParseError& error = parsed_files[i].unit.error();
            out.diagnostics.push_back(parser_diagnostic(
                file.text, error, fmt::format("{}: {}", file.file_name, error.display())));
            continue;
        }
        const std::size_t unit = next_unit++;
        StreamedUnit streamed(file.text, types, callees, generating);
        // It parses as it did; the generator refers to its declarations until the code is done.
        const auto parsed = st_syntax::parse_source(file.text, streamed);
        streamed.take_findings(fmt::format("{}:analysis", file.file_name), out.diagnostics,
                               left_out);
        generating = generating && streamed.generated();
        if (!generating) continue;
        const std::string& name = units[unit].unit.name;
        linker.add_entry(name);
        codegen::CodeGen& generator = streamed.generator();
        auto module = generator.finish_pou(name);
        first_slots.push_back(static_cast<std::int32_t>(linker.slot_count()));
        if (!module) {
            for (Diagnostic& d : module.error()) {
                d.source = fmt::format("{}:{}", file.file_name, d.source);
                codegen_errors.push_back(std::move(d));
            }
        } else {
            for (const codegen::CalleeSlotUse& use : generator.callee_slot_uses()) {
                slot_uses.push_back(
                    {linker.instruction_count() + use.instruction, unit, use.callee});
            }
            linker.append(std::move(*module), generator.instance_counts(),
                          generator.callee_slot_uses(), instantiated[unit]);
        }
    }
    out.pou_count = units.size();
    const auto finished = [&] {
        bound_diagnostics(out.diagnostics, std::move(left_out));
        return std::move(out);
    };
    if (left_out.error || has_error(out.diagnostics)) return finished();
    for (Diagnostic& d : codegen_errors) out.diagnostics.push_back(std::move(d));
    out.variable_count = linker.slot_count();
    if (has_error(out.diagnostics)) return finished();
    for (const SlotUse& use : slot_uses) {
        linker.move_operand(use.instruction, first_slots[use.callee] - first_slots[use.caller]);
    }
    InstanceCopier copier(linker, callees, first_slots);
    for (std::size_t unit = 0; unit < units.size(); ++unit) {
        if (copier.copy_instances_of(unit)) continue;
        out.diagnostics.push_back({.severity = "error",
                                   .message = "Too many function block instances",
                                   .source = "codegen"});
        return out;
    }
    out.module = linker.take(units.front().unit.name);
    out.success = true;
    return finished();
}

}  // namespace zq_stc
