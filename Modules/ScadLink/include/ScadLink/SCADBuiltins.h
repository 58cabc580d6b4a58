#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/StringView.h"
#include "ScadLink/ScadLinkExport.h"

namespace Kavro {

// One built-in module or function of the SCAD language as the editor shows it. The views point
// into static text.
struct SCADLINK_EXPORT SCADBuiltinSpec {
    StringView name;
    StringView signature;
    StringView description;
    // Parameter names in order; alternatives are joined by "|" ("r1|r|d1|d").
    Buffer<StringView> params;

    SCADBuiltinSpec();
    SCADBuiltinSpec(const SCADBuiltinSpec&);
    SCADBuiltinSpec(SCADBuiltinSpec&&) noexcept;
    SCADBuiltinSpec& operator=(const SCADBuiltinSpec&);
    SCADBuiltinSpec& operator=(SCADBuiltinSpec&&) noexcept;
    ~SCADBuiltinSpec();
};

// The table (67 rows), built on first use.
SCADLINK_EXPORT const Buffer<SCADBuiltinSpec>& SCADBuiltins();
// The first row of exactly that name (case-sensitive), or null.
SCADLINK_EXPORT const SCADBuiltinSpec* FindSCADBuiltin(StringView name);

}  // namespace Kavro
