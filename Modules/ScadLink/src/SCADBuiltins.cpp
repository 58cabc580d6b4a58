/*
 * Holds a fixed table of SCAD built-ins (shapes, transforms, operations and functions), each with
 * a name, a signature text, a description and its parameter names, and serves it two ways.
 * SCADBuiltins() turns the constant rows into a Buffer of SCADBuiltinSpec once, splitting each
 * comma-separated parameter list. FindSCADBuiltin() builds a hash table over that buffer, also
 * once, for lookups by name. Every view points into a string literal, so it stays valid for the
 * whole program. The hash table points at rows of the buffer, which is never changed after it is
 * built.
 */
#include "ScadLink/SCADBuiltins.h"

#include <array>
#include <cstring>

namespace Kavro {

namespace {

// One row of the constant table; each pointer is a string literal, so the views made from it never
// dangle.
struct SourceRow {
    const char* name;
    const char* signature;
    const char* description;
    // The split is on commas only, so alternatives joined by | stay in one entry:
    // "h,r1|r|d1|d,r2|d2,center,$fn" gives five entries.
    const char* params;  // comma-separated, or null
};

// clang-format off
constexpr SourceRow kRows[] = {
    {"cube", "cube(size=<num> | [x,y,z], center=<bool>)", "Axis-aligned cube. size is a scalar (uniform) or a 3-vector [x,y,z].", "size,center"},
    {"sphere", "sphere(r=<num> | d=<num>, $fn=<num>, $fa=<num>, $fs=<num>)", "Sphere centered at origin. r = radius, d = diameter — supply one or the other (both are scalars, never vectors).", "r,d,$fn,$fa,$fs"},
    {"cylinder", "cylinder(h=<num>, r=<num> | d=<num>, center=<bool>, $fn=<num>)  —  cones: replace r/d with r1=<num>, r2=<num> | d1=<num>, d2=<num>", "Cylinder (or cone) along Z. r / d give uniform radius / diameter; r1+r2 (or d1+d2) give the top and bottom sizes in a cone. All radii / diameters are scalars.", "h,r1|r|d1|d,r2|d2,center,$fn"},
    {"polyhedron", "polyhedron(points=[[x,y,z], ...], faces=[[p0,p1,p2], ...], convexity=<num>)", "Solid from a list of points and the faces that join them.", "points,faces,convexity"},
    {"circle", "circle(r=<num> | d=<num>, $fn=<num>)", "2D circle centered at origin.", "r,d,$fn"},
    {"square", "square(size=<num> | [x,y], center=<bool>)", "2D square or rectangle.", "size,center"},
    {"polygon", "polygon(points=[[x,y], ...], paths=[[p0,p1,p2], ...], convexity=<num>)", "2D polygon from points, optionally with paths for holes.", "points,paths,convexity"},
    {"text", "text(text, size = 10, font, halign, valign, spacing = 1, direction = \"ltr\", language = \"en\", script = \"latin\", $fn)", "2D text glyphs.", "text,size,font,halign,valign,spacing,direction,language,script,$fn"},
    {"surface", "surface(file=<str>, center=<bool>, invert=<bool>, convexity=<num>)", "Height map read from a text or image file.", "file,center,invert,convexity"},
    {"import", "import(file=<str>, convexity=<num>, layer=<str>)", "Imports a mesh or 2D drawing from a file.", "file,convexity,layer"},
    {"translate", "translate(v=[x,y,z])", "Moves children by the vector v.", "v"},
    {"rotate", "rotate(a=<num> | [x,y,z], v=[x,y,z])", "Rotates children. Single scalar a rotates around v; vector a is treated as Euler angles [x_deg,y_deg,z_deg] applied in order.", "a,v"},
    {"scale", "scale(v=<num> | [x,y,z])", "Scales children by v per axis.", "v"},
    {"mirror", "mirror(v=[x,y,z])", "Mirrors children across the plane through the origin with normal v.", "v"},
    {"multmatrix", "multmatrix(m=[[...],[...],[...],[...]])", "Transforms children by a 4x4 matrix m.", "m"},
    {"color", "color(c=<str> | [r,g,b] | [r,g,b,a], alpha=<num>)", "Tints children. c is either a color name (\"red\") or a [r,g,b] / [r,g,b,a] vector with each channel in 0..1.", "c,alpha"},
    {"resize", "resize(newsize=[x,y,z], auto=<bool> | [<bool>,<bool>,<bool>], convexity=<num>)", "Resizes children to fit newsize bounding box. auto=true rescales empty axes proportionally; pass a 3-vector of bools to control per-axis.", "newsize,auto,convexity"},
    {"union", "union()", "Boolean union of children.", nullptr},
    {"difference", "difference()", "Subtracts every later child from the first.", nullptr},
    {"intersection", "intersection()", "Keeps what all children share.", nullptr},
    {"linear_extrude", "linear_extrude(height=<num>, center=<bool>, convexity=<num>, twist=<num>, slices=<num>, scale=<num> | [x,y], $fn=<num>)", "Extrudes a 2D shape along Z.", "height,center,convexity,twist,slices,scale,$fn"},
    {"rotate_extrude", "rotate_extrude(angle=<num>, convexity=<num>, $fn=<num>)", "Sweeps a 2D shape around the Z axis.", "angle,convexity,$fn"},
    {"projection", "projection(cut=<bool>)", "Projects a 3D shape onto the XY plane.", "cut"},
    {"offset", "offset(r=<num>)  |  offset(delta=<num>, chamfer=<bool>)", "Insets / outsets a 2D shape. r = rounded offset radius (scalar). delta = sharp offset distance (scalar) with optional chamfer. r and delta are alternatives, not both.", "r,delta,chamfer"},
    {"hull", "hull()", "Convex hull of the children.", nullptr},
    {"minkowski", "minkowski(convexity=<num>)", "Minkowski sum of the children.", "convexity"},
    {"render", "render(convexity = 1)", "Forces children to be rendered as a CGAL solid.", "convexity"},
    {"fit_mesh", "fit_mesh(target)", "Deforms children to fit target mesh.", "target"},
    {"children", "children(index=<num> | [i,j,...])", "The children passed to the current module.", "index"},
    {"assert", "assert(condition=<bool>, message=<str>)", "Stops with an error when condition is false.", "condition,message"},
    {"echo", "echo(...)", "Prints values to the console at compile time.", nullptr},
    {"str", "str(...)", "Joins its arguments into one string.", nullptr},
    {"chr", "chr(n=<num> | [n, ...])", "Characters of the given code points.", "n"},
    {"ord", "ord(s=<str>)", "Code point of a one-character string.", "s"},
    {"concat", "concat(...)", "Joins lists into one list.", nullptr},
    {"lookup", "lookup(key=<num>, table=[[k,v], ...])", "Interpolates a value from a table of key and value pairs.", "key,table"},
    {"len", "len(value=<str> | [...])", "Number of elements of a list or characters of a string.", "value"},
    {"search", "search(match_value, string_or_list, num_returns = 1, index_col_num = 0)", "Searches for matches.", "match_value,string_or_list,num_returns,index_col_num"},
    {"version", "version()", "The language version as [year, month, day].", nullptr},
    {"norm", "norm(v=[x,y,z])", "Euclidean length of a vector.", "v"},
    {"cross", "cross(v1=[x,y,z], v2=[x,y,z])", "Cross product of two vectors.", "v1,v2"},
    {"abs", "abs(x=<num>)", "Absolute value.", "x"},
    {"sign", "sign(x=<num>)", "-1, 0 or 1 by the sign of x.", "x"},
    {"sin", "sin(angle_deg=<num>)", "Sine of an angle in degrees.", "angle_deg"},
    {"cos", "cos(angle_deg=<num>)", "Cosine of an angle in degrees.", "angle_deg"},
    {"tan", "tan(angle_deg=<num>)", "Tangent of an angle in degrees.", "angle_deg"},
    {"acos", "acos(x=<num>)", "Arc cosine in degrees.", "x"},
    {"asin", "asin(x=<num>)", "Arc sine in degrees.", "x"},
    {"atan", "atan(x=<num>)", "Arc tangent in degrees.", "x"},
    {"atan2", "atan2(y=<num>, x=<num>)", "Angle of the point (x, y) in degrees.", "y,x"},
    {"floor", "floor(x=<num>)", "Largest whole number not above x.", "x"},
    {"round", "round(x=<num>)", "Nearest whole number.", "x"},
    {"ceil", "ceil(x=<num>)", "Smallest whole number not below x.", "x"},
    {"ln", "ln(x=<num>)", "Natural logarithm.", "x"},
    {"log", "log(x=<num>)", "Base-10 logarithm.", "x"},
    {"pow", "pow(base=<num>, exponent=<num>)", "base raised to exponent.", "base,exponent"},
    {"sqrt", "sqrt(x=<num>)", "Square root.", "x"},
    {"exp", "exp(x=<num>)", "e raised to x.", "x"},
    {"max", "max(...)", "Largest of the arguments or of one list.", nullptr},
    {"min", "min(...)", "Smallest of the arguments or of one list.", nullptr},
    {"rands", "rands(min=<num>, max=<num>, count=<num>, seed=<num>)", "A list of random numbers.", "min,max,count,seed"},
    {"is_undef", "is_undef(value)", "True when value is undef.", "value"},
    {"is_list", "is_list(value)", "True when value is a list.", "value"},
    {"is_num", "is_num(value)", "True when value is a number.", "value"},
    {"is_bool", "is_bool(value)", "True when value is a boolean.", "value"},
    {"is_string", "is_string(value)", "True when value is a string.", "value"},
    {"is_function", "is_function(value)", "True when value is a function literal.", "value"},
};
// clang-format on

StringView ViewOf(const char* text) {
    // A null pointer gives an empty view instead of a view built from null.
    return text ? StringView(text) : StringView();
}

}  // namespace

// Defaulted out of line; copies and moves work member by member.
SCADBuiltinSpec::SCADBuiltinSpec() = default;
SCADBuiltinSpec::SCADBuiltinSpec(const SCADBuiltinSpec&) = default;
SCADBuiltinSpec::SCADBuiltinSpec(SCADBuiltinSpec&&) noexcept = default;
SCADBuiltinSpec& SCADBuiltinSpec::operator=(const SCADBuiltinSpec&) = default;
SCADBuiltinSpec& SCADBuiltinSpec::operator=(SCADBuiltinSpec&&) noexcept = default;
SCADBuiltinSpec::~SCADBuiltinSpec() = default;

// Filled on the first call, with the thread-safe start of any function-local static, and returned
// by reference afterwards; its 67 rows keep the order of kRows.
const Buffer<SCADBuiltinSpec>& SCADBuiltins() {
    static const Buffer<SCADBuiltinSpec> table = [] {
        Buffer<SCADBuiltinSpec> rows;
        // One allocation, sized for all rows of kRows.
        rows.reserve(u32(std::size(kRows)));
        for (const SourceRow& source : kRows) {
            SCADBuiltinSpec& row = rows.emplace_back();
            row.name = ViewOf(source.name);
            row.signature = ViewOf(source.signature);
            row.description = ViewOf(source.description);
            // Rows with null params, such as union or echo, keep an empty params list.
            if (source.params) {
                const StringView list(source.params);
                u32 start = 0;
                // Splitting "size,center": a comma is found at 4, so "size" is pushed and the
                // search restarts at 5; no comma follows, so the rest, "center", is pushed. An
                // empty list would push one empty entry.
                for (;;) {
                    const u32 comma = list.indexOf(',', start);
                    if (comma == StringView::npos) {
                        row.params.push_back(list.substr(start));
                        break;
                    }
                    row.params.push_back(list.substr(start, comma - start));
                    start = comma + 1;
                }
            }
        }
        return rows;
    }();
    return table;
}

// Returns the first row whose name equals name exactly, with case counting, or null for an empty
// name or a name not in the table.
const SCADBuiltinSpec* FindSCADBuiltin(StringView name) {
    // An open-addressing table from name to the first row of that name: the highlighter asks
    // for every identifier, so a lookup hashes three bytes and compares one or two names.
    struct Slot {
        StringView name;
        const SCADBuiltinSpec* row = nullptr;  // null: empty
    };
    constexpr u32 kSlots = 256;  // well over twice the rows
    // Hashes the first byte, the last byte and the length. For "cube": 99*31 + 101*7 + 4 = 3780,
    // and 3780 % 256 = 196. It reads n[0] and n[size-1], so it must never see an empty name.
    auto slot_of = [](StringView n) {
        return (static_cast<u8>(n[0]) * 31u + static_cast<u8>(n[n.size() - 1]) * 7u + n.size()) %
               kSlots;
    };
    // Built once, on the first lookup, from the rows of SCADBuiltins(). Their addresses stay fixed
    // because that buffer is a static that is never changed after it is built.
    static const std::array<Slot, kSlots> table = [&] {
        std::array<Slot, kSlots> built{};
        for (const SCADBuiltinSpec& row : SCADBuiltins()) {
            u32 slot = slot_of(row.name);
            // Linear probing: a slot taken by another name moves the search to the next slot,
            // wrapping from 255 to 0. With 67 rows in 256 slots, a free slot is always reached.
            while (built[slot].row && built[slot].name != row.name) {
                slot = (slot + 1) % kSlots;
            }
            if (!built[slot].row) {  // the first row of a name stays
                built[slot] = Slot{row.name, &row};
            }
        }
        return built;
    }();
    // Checked before slot_of, which indexes the first and last byte of the name.
    if (name.empty()) {
        return nullptr;
    }
    // Probes from the name's home slot up to the first empty slot. Insertion never leaves a gap
    // inside a probe chain, so an unknown name stops there.
    for (u32 slot = slot_of(name); table[slot].row; slot = (slot + 1) % kSlots) {
        const StringView candidate = table[slot].name;
        // Length first, then bytes: a name that only shares its home slot, for example one with
        // the same first letter, last letter and length, is passed over.
        if (candidate.size() == name.size() &&
            std::memcmp(candidate.data(), name.data(), name.size()) == 0) {
            return table[slot].row;
        }
    }
    // Reached when the probe meets an empty slot with no match.
    return nullptr;
}

}  // namespace Kavro
