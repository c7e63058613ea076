// Instances of user function blocks. Each holds a copy of the block's declared variables in
// the declaring unit's slots, named "a.x"; the linker gives each a copy of the block's code
// that runs on them. A call binds the instance's inputs, runs its copy and reads its outputs;
// an element of an array of instances whose index is known only at run time is chosen by
// testing the index against each element in turn.

#include "generator.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace zq_stc::codegen {

namespace {

// More copies of a block's code than this for one declaration is surely a mistake.
constexpr std::int64_t max_instances_per_variable = 1024;

// The element names of an array of instances, row-major: "arr[1]", "m[1,2]".
std::vector<std::string> element_paths(std::string_view name, const std::vector<ArrayDim>& dims) {
    // The list starts with the bare name and is expanded once per dimension, so the last index
    // varies fastest. For m with bounds 1..2 and 1..3 it goes from "m" to "m[1", "m[2", then to
    // "m[1,1", "m[1,2", "m[1,3", "m[2,1" and so on. With no dimensions the bare name is the single
    // path, which is how a plain instance is handled.
    std::vector<std::string> paths{std::string(name)};
    for (std::size_t k = 0; k < dims.size(); ++k) {
        std::vector<std::string> next;
        for (const std::string& path : paths) {
            for (std::int64_t i = 0; i < dims[k].count; ++i) {
                next.push_back(fmt::format("{}{}{}", path, k == 0 ? "[" : ",", dims[k].low + i));
            }
        }
        paths = std::move(next);
    }
    if (!dims.empty()) {
        for (std::string& path : paths) path += "]";
    }
    return paths;
}

}  // namespace

// Returns false only when the declared type is no user function block, leaving the declaration to
// the caller. After an error it still returns true, since the declaration has been dealt with,
// though no instance is recorded.
bool Generator::declare_user_instance(const st_syntax::VarDecl& decl) {
    const st_syntax::TypeSpec* element = decl.type.get();
    const auto* array = std::get_if<st_syntax::ArrayType>(&element->node);
    if (array) element = array->element.get();
    const auto* named = std::get_if<st_syntax::NamedType>(&element->node);
    const Callee* callee = named ? find_callee(named->name) : nullptr;
    if (!callee || callee->kind != st_syntax::UnitKind::FunctionBlock) return false;

    std::vector<ArrayDim> dims;
    if (array) {
        auto found = array_dims(*array, constants_);
        if (!found) {
            push_error(describe(found.error(), decl.name), decl.span);
            return true;
        }
        dims = std::move(*found);
        std::int64_t count = 1;
        // Capping after each dimension keeps the running product from growing with the number of
        // dimensions. The cap is far above the limit, so a capped count is still refused.
        for (const ArrayDim& dim : dims) count = std::min(count * dim.count, std::int64_t{1} << 40);
        if (count > max_instances_per_variable) {
            push_error(fmt::format("Too many instances in '{}': at most {}", decl.name,
                                   max_instances_per_variable),
                       decl.span);
            return true;
        }
    }
    // A null array marks a plain instance, and -1 means it has no table of element numbers. Only
    // the run-time index path of for_instance_of reads that table, after it has ruled out plain
    // instances.
    UserInstance instance{callee, array ? decl.type.get() : nullptr, {}, {}, -1};
    const std::vector<std::string> paths = element_paths(decl.name, dims);
    if (array) {
        // Element e of this hidden array holds e, so a 2 by 3 array of instances gets 0 to 5.
        // Loading from it with a run-time index yields the element number and applies the bounds
        // check on the way.
        zq_plc_types::ArrayItems numbers;
        for (std::size_t e = 0; e < paths.size(); ++e) {
            numbers.push_back(PlcValue::dint(static_cast<std::int32_t>(e)));
        }
        instance.element_numbers = static_cast<std::int32_t>(
            add_slot("_" + decl.name + "_elements", PlcValue::array(std::move(numbers)), nullptr));
    }
    for (const std::string& path : paths) {
        // An element's variables take consecutive slots in the block's own order, so first slot
        // plus slot within the block finds each of them. Nothing else may add a slot between this
        // line and the end of the inner loop.
        instance.first_slots.push_back(static_cast<std::int32_t>(slots_.size()));
        // InstanceCopier builds the same "unit.path" name for the copy it appends, so the two
        // spellings must stay in step.
        instance.entries.push_back(intern_name(unit_name_ + "." + path));
        // The block's slots already include those of instances nested in it, because callees_of
        // fills in a block before the units that hold it.
        for (std::size_t k = 0; k < callee->slots.size(); ++k) {
            add_slot(path + "." + callee->slots[k].name, callee->slots[k].initial_value,
                     callee->slot_types[k]);
        }
    }
    auto [it, fresh] = user_instances_.insert_or_assign(decl.name, std::move(instance));
    // The order list points into user_instances_, so that container must not move its elements as
    // it grows.
    user_instance_order_.emplace_back(decl.name, &it->second);
    return true;
}

const Generator::UserInstance* Generator::find_user_instance(std::string_view name) const {
    auto it = user_instances_.find(name);
    return it == user_instances_.end() ? nullptr : &it->second;
}

// Flattens arrays to one entry per element, in declaration order. The callee is given as its
// position in callee_list_, which the project build uses to index its own list of callees, so both
// must have the same order.
std::vector<BlockInstance> Generator::block_instances() const {
    std::vector<BlockInstance> out;
    const auto first = callee_list_.data();
    for (const auto& [name, instance] : user_instance_order_) {
        // A name declared twice keeps its later instance, as variables do.
        if (find_user_instance(name) != instance) continue;
        for (std::size_t e = 0; e < instance->first_slots.size(); ++e) {
            const std::string& entry =
                constants_pool_[static_cast<std::size_t>(instance->entries[e])];
            out.push_back({entry.substr(unit_name_.size() + 1),
                           static_cast<std::size_t>(instance->callee - first),
                           instance->first_slots[e]});
        }
    }
    return out;
}

// The slot returned is relative to the block, so callers add the instance's first slot. Names are
// compared exactly, and an in-out parameter is found among the inputs for reading and writing
// alike.
std::optional<std::int32_t> Generator::instance_variable(const Callee& callee,
                                                         std::string_view name, bool write) const {
    auto find = [&](const auto& params) -> std::optional<std::int32_t> {
        for (const auto& [param, slot] : params) {
            if (param == name) return slot;
        }
        return std::nullopt;
    };
    if (auto input = find(callee.inputs)) return input;
    return write ? std::nullopt : find(callee.outputs);
}

// Returns false only when the name is no instance; an error is reported and returns true. With a
// run-time index, the code of `each` is generated once for every element and one of them runs, so
// it must leave the stack the same each time. When leaves_value is set, an error pushes 0 in place
// of the value.
bool Generator::for_instance_of(std::string_view name, const st_syntax::IndexExpr* index,
                                st_syntax::Span span, const ElementCode& each, bool leaves_value) {
    const UserInstance* instance = find_user_instance(name);
    if (!instance) return false;
    auto fail = [&](std::string message) {
        push_error(std::move(message), span);
        if (leaves_value) emit(Opcode::PushDint, 0);
        return true;
    };
    if (!index) {
        if (instance->array) return fail(fmt::format("'{}' is an array of instances", name));
        each(*instance, 0);
        return true;
    }
    if (!instance->array) return fail(fmt::format("'{}' is not an array", name));
    const auto& array = std::get<st_syntax::ArrayType>(instance->array->node);
    const auto dims = array_dims(array, constants_);
    if (dims && dims->size() == index->indices.size()) {
        // Row-major strides, matching the order of element_paths: for bounds 1..2 and 1..3 they
        // are 3 and 1, so [2,3] is element 1*3 + 2 = 5.
        std::vector<std::int64_t> strides(dims->size(), 1);
        for (std::size_t k = dims->size() - 1; k > 0; --k) {
            strides[k - 1] = strides[k] * (*dims)[k].count;
        }
        if (auto position = constant_position(*index, *dims, strides)) {
            if (*position < 0 || static_cast<std::size_t>(*position) >= instance->entries.size())
                return fail(fmt::format("Index out of the bounds of '{}'", name));
            each(*instance, static_cast<std::size_t>(*position));
            return true;
        }
    }
    // The element number read at the computed position: an index outside the bounds faults
    // the scan there, as for any array.
    const auto selector =
        static_cast<std::int32_t>(add_slot("_instance_sel", PlcValue::dint(0), nullptr));
    emit(Opcode::LoadVar, instance->element_numbers);
    emit_element(Opcode::LoadArrayIndex,
                 compile_element_position(*index, instance->array, index->base->span));
    emit(Opcode::StoreVar, selector);
    std::vector<std::size_t> to_end;
    // The last element needs no test: the number is already within bounds, so failing the others
    // leaves only that one. With three elements, 0 and 1 are tested and 2 is the fall-through.
    for (std::size_t e = 0; e + 1 < instance->entries.size(); ++e) {
        emit(Opcode::LoadVar, selector);
        emit(Opcode::PushDint, static_cast<std::int32_t>(e));
        emit(Opcode::Eq);
        const std::size_t next = emit_jump(Opcode::JumpIfFalse);
        each(*instance, e);
        to_end.push_back(emit_jump(Opcode::Jump));
        patch_jump(next, here());
    }
    if (!instance->entries.empty()) each(*instance, instance->entries.size() - 1);
    // The end of the chain is known only now, so the jumps that leave each chosen element are
    // patched together here.
    for (std::size_t jump : to_end) patch_jump(jump, here());
    return true;
}

void Generator::compile_instance_call(const st_syntax::Call& call) {
    const auto* index =
        call.target ? std::get_if<st_syntax::IndexExpr>(&call.target->node) : nullptr;
    const st_syntax::Span span = call.target ? call.target->span : call.name_span;
    const bool known = for_instance_of(
        call.name, index, span,
        [&](const UserInstance& instance, std::size_t e) {
            compile_unit_call({instance.callee, instance.first_slots[e], instance.entries[e]},
                              call);
        },
        false);
    if (!known) push_error(fmt::format("Unknown function block instance '{}'", call.name), span);
}

// Strips an index, if there is one, to reach the instance's name. The result points into the
// expression tree and must not outlive it. Nothing is returned for other bases, so callers can
// treat the member as something else.
std::optional<Generator::InstanceMember> Generator::instance_member(
    const st_syntax::MemberExpr& member) const {
    const st_syntax::Expr* base = member.base.get();
    const auto* index = std::get_if<st_syntax::IndexExpr>(&base->node);
    if (index) base = index->base.get();
    const auto* id = std::get_if<st_syntax::Identifier>(&base->node);
    const UserInstance* instance = id ? find_user_instance(id->name) : nullptr;
    if (!instance) return std::nullopt;
    return InstanceMember{instance, id->name, index};
}

// a.y and arr[i].y: the instance's output or input.
bool Generator::compile_instance_member(const st_syntax::Expr& expr,
                                        const st_syntax::MemberExpr& member) {
    auto found = instance_member(member);
    if (!found) return false;
    auto slot = instance_variable(*found->instance->callee, member.member, false);
    if (!slot) {
        push_error(
            fmt::format("'{}' is not an input or output of '{}'", member.member, found->name),
            expr.span);
        emit(Opcode::PushDint, 0);
        return true;
    }
    return for_instance_of(
        found->name, found->index, expr.span,
        [&](const UserInstance& inst, std::size_t e) {
            // With the element's first slot at 20 and the variable at slot 2 of the block, this
            // loads slot 22.
            emit(Opcode::LoadVar, inst.first_slots[e] + *slot);
        },
        true);
}

// a.x := v and arr[i].x := v: only an input may be set from outside the block.
bool Generator::compile_instance_store(const st_syntax::Expr& target,
                                       const st_syntax::MemberExpr& member,
                                       const ValueCode& value) {
    auto found = instance_member(member);
    if (!found) return false;
    auto slot = instance_variable(*found->instance->callee, member.member, true);
    if (!slot) {
        push_error(fmt::format("'{}' is not an input of '{}'", member.member, found->name),
                   target.span);
        // The value's code has not been generated at this point, so nothing is left on the stack.
        return true;
    }
    return for_instance_of(
        found->name, found->index, target.span,
        [&](const UserInstance& inst, std::size_t e) {
            // The value is generated inside the chosen branch, so a run-time index is evaluated
            // before it.
            value();
            emit(Opcode::StoreVar, inst.first_slots[e] + *slot);
        },
        false);
}

const st_syntax::TypeSpec* Generator::instance_member_type(
    const st_syntax::MemberExpr& member) const {
    auto found = instance_member(member);
    if (!found) return nullptr;
    const Callee& callee = *found->instance->callee;
    auto slot = instance_variable(callee, member.member, false);
    // Slots and slot types run in parallel, so the block-relative slot indexes the types directly.
    // Null means that the member is unknown or its slot has no declared type.
    return slot ? callee.slot_types[static_cast<std::size_t>(*slot)] : nullptr;
}

}  // namespace zq_stc::codegen
