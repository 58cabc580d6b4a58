#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/RGBColor.h"
#include "Plintor/String.h"
#include "ScadEngine/SCADToken.h"

namespace Kavro {

// A top-level statement that makes a shape: [start, end) of the code, and the "// Name" after
// its last token (empty when none).
struct SCADShapeStatement {
    u32 start = 0;
    u32 end = 0;
    String name;
    // The name in a leading color("name"), empty when none.
    String color_name;
};

// A named material of the "/* @materials {...} */" block.
struct SCADMaterialSpec {
    String name;
    RGBColor color{200, 200, 200};
    double shininess = -1.0;  // < 0: not given
    String shading;
};

struct SCADOutline {
    Buffer<SCADShapeStatement> shapes;
    Buffer<SCADMaterialSpec> materials;
    // Messages about the outline itself (a materials block that is no JSON object).
    Buffer<String> problems;
};

// Splits the top level of the code into statements and keeps the shape statements.
SCADOutline OutlineSCAD(StringView code, const Buffer<SCADToken>& tokens);

// The code with every color("name") whose name the materials block defines given as that
// material's colour (openscad knows only its own colour names). Lines keep their numbers.
String ResolveMaterialColors(StringView code, const Buffer<SCADMaterialSpec>& materials);

// The code with the bytes of every range but newlines turned into spaces, so lines keep their
// numbers.
String BlankRanges(StringView code, const Buffer<SCADShapeStatement>& ranges, u32 keep_index);

}  // namespace Kavro
