#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/GenericOption.h"
#include "Plintor/String.h"
#include "ScadEngine/SCADToken.h"

namespace Kavro {

// The literal value of a top-level assignment: its type and its text as the customizer holds
// it (a string unescaped, a list as "[a, b]").
struct SCADLiteral {
    GenericValueType type = GenericValueType::e_number;
    String value;
};

// Reads the literal at tokens[first] (a signed number, a string, a boolean, or a list of 1 to
// 4 signed numbers) that ends right before a ";"; the index of that ";", or 0 when there is no
// such literal. The list ends with the end token.
u32 ReadSCADLiteral(const Buffer<SCADToken>& tokens, u32 first, SCADLiteral& out);

// The SCAD text of a value of `type` as openscad reads it back: a number's shortest text, a
// quoted and escaped string, "true" or "false", "[a, b]"; false when `value` is no literal of
// that type.
bool WriteSCADLiteral(GenericValueType type, StringView value, String& out);

}  // namespace Kavro
