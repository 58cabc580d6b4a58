#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/GenericOption.h"
#include "ScadEngine/SCADToken.h"
#include "ScadEngine/ScadEngineExport.h"

namespace Kavro {

// The customizer variables of SCAD code.
class SCADENGINE_EXPORT SCADCustomizer {
public:
    // Top-level assignments of a literal (number, string, boolean, a list of 1 to 4 numbers)
    // before the first "{", grouped by the last "/* [Title] */" before them ("Parameters" before
    // any; options of "[Hidden]" are not shown). The "//" comment after the ";" refines the
    // field: "[min:max]" or "[min:step:max]" a slider, "[a, b, c]" a dropdown ("[10:S, 20:M]"
    // with labels), a lone number the step of a number or the maximum length of a text. When
    // there is any option, a group "Resolution" with "resolution_fn", "resolution_fa" and
    // "resolution_fs" follows.
    static Buffer<GenericOptionGroup> extractGroupedOptions(const Buffer<SCADToken>& tokens);

    // The names of the resolution options and the special variables they set.
    static constexpr StringView kResolutionGroup = "Resolution";
    static bool IsResolutionOption(StringView name);
    // "$fn" for "resolution_fn" and so on; empty for other names.
    static StringView SpecialVariableFor(StringView name);
};

// Reading and writing SCAD literal values as the engine hands them to openscad.
namespace SCADValue {

// A finite number in the whole text (no "nan", "inf", "1e400", "1,5"); false otherwise.
SCADENGINE_EXPORT bool ParseNumber(StringView text, double& out);
// The shortest text that reads back as the same number.
SCADENGINE_EXPORT String FormatNumber(double value);
// "[a, b, c]" of finite numbers.
SCADENGINE_EXPORT bool ParseVector(StringView text, Buffer<double>& out);
// The body of a string literal as openscad reads it: \n \t \r, \xHH (00-7F), \uHHHH,
// \UHHHHHH (NUL, surrogates and values past U+10FFFF give a space), a backslash before a
// newline joins the lines, any other escaped character stands for itself.
SCADENGINE_EXPORT String UnescapeString(StringView body);
// A string literal (quotes included) holding `text`, which UnescapeString reads back; false for
// a NUL byte.
SCADENGINE_EXPORT bool QuoteString(StringView text, String& out);
// True for a name openscad reads as one identifier ("2d_mode" is one, "2e5" is a number).
SCADENGINE_EXPORT bool IsIdentifier(StringView name);

}  // namespace SCADValue

}  // namespace Kavro
