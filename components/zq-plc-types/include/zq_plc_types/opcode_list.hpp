#pragma once
// The instruction set, listed once. Everything else that knows an opcode (the enum and name
// table in opcode.hpp, the interpreter's handler table, the stack effects its decoder and text
// instructions read) is generated from these lists, so adding an opcode is one row here plus
// its handler in the interpreter.
//
// ZQ_PLC_OPCODES(X) calls X(name, byte, takes, gives, pure, operand, meaning) per opcode in
// ascending byte order. The high nibble of the byte is the group: push, memory, arithmetic,
// comparison, logic and bits, control, function blocks, mathematics, text, conversion,
// selection, aggregates; FF ends a unit. No opcode has the byte 0 (it ends the decoded code).
//   takes, gives  values popped and pushed; varies where the operand decides (Mux) or the
//                 instruction moves no values but control (calls)
//   pure          reads no variable other than through LoadVar, writes nothing, never jumps:
//                 the decoder may look past it while it follows an array on the stack
//   operand       what the operand means (OperandForm)

#define ZQ_PLC_OPCODES(X)                                                                        \
    X(PushBool, 0x01, 0, 1, true, Bool, "push a BOOL literal (operand 0 or 1)")                  \
    X(PushInt, 0x02, 0, 1, true, Int, "push an INT literal")                                     \
    X(PushReal, 0x03, 0, 1, true, Real, "push a REAL literal given by its bits")                 \
    X(PushTime, 0x04, 0, 1, true, Time, "push a TIME literal in milliseconds")                   \
    X(PushDint, 0x05, 0, 1, true, Dint, "push a DINT literal")                                   \
    X(PushEnum, 0x06, 0, 1, true, Name, "push the enumeration value named by a name constant")   \
    X(PushString, 0x07, 0, 1, true, Name, "push a name constant as a STRING")                    \
    X(LoadVar, 0x10, 0, 1, true, Slot, "push a variable")                                        \
    X(StoreVar, 0x11, 1, 0, false, Slot, "pop into a variable, converting to its declared type") \
    X(LoadIo, 0x12, 0, 1, true, Io, "push a process image location")                             \
    X(StoreIo, 0x13, 1, 0, false, Io, "pop into a process image location")                       \
    X(Add, 0x20, 2, 1, true, None, "a + b")                                                      \
    X(Sub, 0x21, 2, 1, true, None, "a - b")                                                      \
    X(Mul, 0x22, 2, 1, true, None, "a * b")                                                      \
    X(Div, 0x23, 2, 1, true, None, "a / b; an integer division by zero fails")                   \
    X(Modulo, 0x24, 2, 1, true, None, "a MOD b")                                                 \
    X(Pow, 0x25, 2, 1, false, None, "a ** b")                                                    \
    X(Neg, 0x26, 1, 1, true, None, "-a")                                                         \
    X(Eq, 0x30, 2, 1, true, None, "a = b")                                                       \
    X(Ne, 0x31, 2, 1, true, None, "a <> b")                                                      \
    X(Lt, 0x32, 2, 1, true, None, "a < b")                                                       \
    X(Le, 0x33, 2, 1, true, None, "a <= b")                                                      \
    X(Gt, 0x34, 2, 1, true, None, "a > b")                                                       \
    X(Ge, 0x35, 2, 1, true, None, "a >= b")                                                      \
    X(And, 0x40, 2, 1, true, None, "a AND b: logical with a BOOL, else bitwise")                 \
    X(Or, 0x41, 2, 1, true, None, "a OR b")                                                      \
    X(Xor, 0x42, 2, 1, true, None, "a XOR b")                                                    \
    X(Not, 0x43, 1, 1, true, None, "NOT a")                                                      \
    X(Shl, 0x44, 2, 1, false, None, "SHL(a, n)")                                                 \
    X(Shr, 0x45, 2, 1, false, None, "SHR(a, n)")                                                 \
    X(Rol, 0x46, 2, 1, false, None, "ROL(a, n)")                                                 \
    X(Ror, 0x47, 2, 1, false, None, "ROR(a, n)")                                                 \
    X(Jump, 0x50, 0, 0, false, Offset, "go to the instruction this far away")                    \
    X(JumpIfFalse, 0x51, 1, 0, false, Offset, "pop; jump when it is false")                      \
    X(Call, 0x52, 0, 0, false, None, "reserved; does nothing")                                   \
    X(CallPou, 0x53, varies, varies, false, Name, "call the unit named by a name constant")      \
    X(Return, 0x54, 0, 0, false, None, "return to the caller, or end the scan")                  \
    X(TonCall, 0x60, 2, 2, false, Instance, "TON instance: PT, IN -> ET, Q")                     \
    X(TofCall, 0x61, 2, 2, false, Instance, "TOF instance: PT, IN -> ET, Q")                     \
    X(TpCall, 0x62, 2, 2, false, Instance, "TP instance: PT, IN -> ET, Q")                       \
    X(CtuCall, 0x63, 3, 2, false, Instance, "CTU instance: PV, R, CU -> CV, Q")                  \
    X(CtdCall, 0x64, 3, 2, false, Instance, "CTD instance: PV, LD, CD -> CV, Q")                 \
    X(RTrigCall, 0x65, 1, 1, false, Instance, "R_TRIG instance: CLK -> Q")                       \
    X(FTrigCall, 0x66, 1, 1, false, Instance, "F_TRIG instance: CLK -> Q")                       \
    X(CtudCall, 0x67, 5, 2, false, Instance, "CTUD instance: PV, LD, R, CD, CU -> CV, Q")        \
    X(Sqrt, 0x70, 1, 1, false, None, "SQRT(a)")                                                  \
    X(Ln, 0x71, 1, 1, false, None, "LN(a)")                                                      \
    X(Log, 0x72, 1, 1, false, None, "LOG(a), base 10")                                           \
    X(Exp, 0x73, 1, 1, false, None, "EXP(a)")                                                    \
    X(Sin, 0x74, 1, 1, false, None, "SIN(a)")                                                    \
    X(Cos, 0x75, 1, 1, false, None, "COS(a)")                                                    \
    X(Tan, 0x76, 1, 1, false, None, "TAN(a)")                                                    \
    X(Asin, 0x77, 1, 1, false, None, "ASIN(a)")                                                  \
    X(Acos, 0x78, 1, 1, false, None, "ACOS(a)")                                                  \
    X(Atan, 0x79, 1, 1, false, None, "ATAN(a)")                                                  \
    X(Abs, 0x7A, 1, 1, false, None, "ABS(a)")                                                    \
    X(Trunc, 0x7B, 1, 1, false, None, "TRUNC(a): a saturating DINT")                             \
    X(Floor, 0x7C, 1, 1, false, None, "FLOOR(a): a saturating DINT")                             \
    X(Ceil, 0x7D, 1, 1, false, None, "CEIL(a): a saturating DINT")                               \
    X(Expt, 0x7E, 2, 1, false, None, "EXPT(a, b)")                                               \
    X(StrLen, 0x80, 1, 1, false, None, "LEN(s)")                                                 \
    X(StrLeft, 0x81, 2, 1, false, None, "LEFT(s, n)")                                            \
    X(StrRight, 0x82, 2, 1, false, None, "RIGHT(s, n)")                                          \
    X(StrMid, 0x83, 3, 1, false, None, "MID(s, n, p)")                                           \
    X(Concat, 0x84, 2, 1, false, None, "CONCAT(a, b)")                                           \
    X(StrInsert, 0x85, 3, 1, false, None, "INSERT(s, t, p)")                                     \
    X(StrDelete, 0x86, 3, 1, false, None, "DELETE(s, n, p)")                                     \
    X(StrReplace, 0x87, 4, 1, false, None, "REPLACE(s, t, n, p)")                                \
    X(StrFind, 0x88, 2, 1, false, None, "FIND(s, t): 1-based, 0 when absent")                    \
    X(IntToReal, 0x90, 1, 1, false, None, "INT_TO_REAL")                                         \
    X(RealToInt, 0x91, 1, 1, false, None, "REAL_TO_INT: rounded, a saturating DINT")             \
    X(IntToBool, 0x92, 1, 1, false, None, "INT_TO_BOOL")                                         \
    X(BoolToInt, 0x93, 1, 1, false, None, "BOOL_TO_INT")                                         \
    X(IntToString, 0x94, 1, 1, false, None, "INT_TO_STRING")                                     \
    X(RealToString, 0x95, 1, 1, false, None, "REAL_TO_STRING")                                   \
    X(StringToInt, 0x96, 1, 1, false, None, "STRING_TO_INT")                                     \
    X(StringToReal, 0x97, 1, 1, false, None, "STRING_TO_REAL")                                   \
    X(WordToInt, 0x98, 1, 1, false, None, "WORD_TO_INT")                                         \
    X(DwordToInt, 0x99, 1, 1, false, None, "DWORD_TO_INT")                                       \
    X(IntToWord, 0x9A, 1, 1, false, None, "INT_TO_WORD")                                         \
    X(IntToDword, 0x9B, 1, 1, false, None, "INT_TO_DWORD")                                       \
    X(DwordToReal, 0x9C, 1, 1, false, None, "DWORD_TO_REAL")                                     \
    X(RealToDword, 0x9D, 1, 1, false, None, "REAL_TO_DWORD")                                     \
    X(Sel, 0xA0, 3, 1, false, None, "SEL(g, a, b)")                                              \
    X(Mux, 0xA1, varies, 1, false, Count, "MUX(k, ...): the operand counts k and the inputs")    \
    X(Limit, 0xA2, 3, 1, false, None, "LIMIT(mn, in, mx)")                                       \
    X(Max, 0xA3, 2, 1, false, None, "MAX(a, b)")                                                 \
    X(Min, 0xA4, 2, 1, false, None, "MIN(a, b)")                                                 \
    X(Move, 0xA5, 1, 1, false, None, "MOVE(a): the value itself")                                \
    X(LoadArrayIndex, 0xB0, 2, 1, true, Name, "array[index]; faults outside the bounds named")   \
    X(StoreArrayIndex, 0xB1, 3, 1, false, Name, "array, index, value -> the changed array")      \
    X(ArrayLen, 0xB2, 1, 1, true, None, "the number of elements of an array")                    \
    X(LoadStructField, 0xB3, 1, 1, true, Field, "a field of a structure")                        \
    X(StoreStructField, 0xB4, 2, 1, false, Field, "value, structure -> the changed structure")   \
    X(Halt, 0xFF, 0, 0, false, None, "end the scan")

// ZQ_PLC_SUPERINSTRUCTIONS(X) calls X(name, byte, stands_for) per superinstruction: a short run
// of plain instructions that the interpreter executes as one outside debugging. They exist only
// in the interpreter's decoded code, never in a module; the instructions inside a run keep their
// own decoded form, so a jump into the middle of one still finds plain code, and where a run
// meets a case its fast path does not cover, it hands over to the plain instructions, so every
// rule and error stays theirs. In stands_for, "op" is Add..Modulo or a comparison, "cmp" a
// comparison, "logic" And, Or or Xor, and "lit" PushDint or PushInt (PushDint alone for
// const_operation*). Their bytes never meet an opcode's (checked where they are declared).
//
// Aggregate runs work on a variable's aggregate in place instead of a copy on the stack: the
// array's LoadVar becomes array_ref (it pushes nothing) when a few pure instructions later an
// instruction indexes that array; that instruction's operand then is the array's slot.

#define ZQ_PLC_SUPERINSTRUCTIONS(X)                                                              \
    X(var_var_push, 0xC0, "LoadVar a, LoadVar b, op")                                            \
    X(var_const_push, 0xC1, "LoadVar a, lit, op")                                                \
    X(var_var_store, 0xC2, "LoadVar a, LoadVar b, op, StoreVar")                                 \
    X(var_const_store, 0xC3, "LoadVar a, lit, op, StoreVar")                                     \
    X(var_var_branch, 0xC4, "LoadVar a, LoadVar b, cmp, JumpIfFalse")                            \
    X(var_const_branch, 0xC5, "LoadVar a, lit, cmp, JumpIfFalse")                                \
    X(array_ref, 0xC6, "LoadVar a whose array a later instruction indexes in place")             \
    X(element_of_slot, 0xC7, "LoadArrayIndex of the array left by array_ref")                    \
    X(store_element_of_slot, 0xC8, "StoreArrayIndex, StoreVar a of the array left by array_ref") \
    X(field_of_slot, 0xC9, "LoadVar v, LoadStructField f")                                       \
    X(store_field_of_slot, 0xCA, "LoadVar v, StoreStructField f, StoreVar v")                    \
    X(element_at_var, 0xCB, "array_ref, LoadVar j, LoadArrayIndex: a[j]")                        \
    X(element_at_var_const, 0xCC,                                                                \
      "array_ref, LoadVar j, lit, Add or Sub, LoadArrayIndex: a[j + c]")                         \
    X(array_ref_var, 0xCD, "array_ref, LoadVar b where the array is not read")                   \
    X(const_store, 0xCE, "a literal push, StoreVar")                                             \
    X(var_store, 0xCF, "LoadVar, StoreVar")                                                      \
    X(var_branch, 0xD0, "LoadVar, JumpIfFalse")                                                  \
    X(compare_branch, 0xD1, "cmp, JumpIfFalse")                                                  \
    X(var_operation, 0xD2, "LoadVar, op with the other operand on the stack")                    \
    X(const_operation, 0xD3, "PushDint, op with the other operand on the stack")                 \
    X(var_var_store_jump, 0xD4, "LoadVar a, LoadVar b, op, StoreVar, Jump: a FOR loop's end")    \
    X(var_const_store_jump, 0xD5, "LoadVar a, lit, op, StoreVar, Jump: a FOR loop's end")        \
    X(const_var_push, 0xD6, "lit, LoadVar b, op (as in the bound 200 - i)")                      \
    X(const_var_store, 0xD7, "lit, LoadVar b, op, StoreVar")                                     \
    X(element_at_var_store, 0xD8, "element_at_var, StoreVar")                                    \
    X(element_at_var_const_store, 0xD9, "element_at_var_const, StoreVar")                        \
    X(array_ref_var_const, 0xDA, "array_ref, then a var_const_push run (a[j - 1] := ...)")       \
    X(store_element_var_var, 0xDB,                                                               \
      "array_ref, LoadVar j, LoadVar v, store_element_of_slot: a[j] := v")                       \
    X(var_operation_store, 0xDC, "var_operation, StoreVar")                                      \
    X(const_operation_store, 0xDD, "const_operation, StoreVar")                                  \
    X(element_at_var_compare_branch, 0xDE, "element_at_var, cmp, JumpIfFalse (IF x > a[j])")     \
    X(element_at_var_const_compare_branch, 0xDF, "element_at_var_const, cmp, JumpIfFalse")       \
    X(var_logic, 0xE0, "LoadVar, logic")                                                         \
    X(logic_branch, 0xE1, "logic, JumpIfFalse")
