#pragma once

// fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2) as a second-form function:
// the parameter in register 1 and each call to itself by name, so a run
// nests one register window per call. Shared by the call tests and the
// call benchmark.

#include "tools/lumoasm/lumoasm.h"

namespace test {

inline void DefineFib(lumoasm::ActionAssembler& a) {
    using lumoasm::Constant;
    const auto recurse = a.NewLabel();
    a.BeginFunction2("fib", 2, 0, {{1, "n"}});
    a.Push({Constant::Register(1), Constant::Int(2)}).Op(0x48).Op(0x12).Branch(0x9D, recurse);
    a.Push({Constant::Register(1)}).Op(0x3E);
    a.Bind(recurse);
    a.Push({Constant::Register(1), Constant::Int(1)}).Op(0x0B);
    a.Push({Constant::Int(1), Constant::Str("fib")}).Op(0x3D);
    a.Push({Constant::Register(1), Constant::Int(2)}).Op(0x0B);
    a.Push({Constant::Int(1), Constant::Str("fib")}).Op(0x3D);
    a.Op(0x47).Op(0x3E);
    a.EndFunction();
}

}  // namespace test
