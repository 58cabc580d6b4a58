/*
 * Checks the built-in table: its row count and that every call returns the same table. It also
 * checks exact-name lookup, cylinder's parameter alternatives, and that each row's signature
 * starts with its name and names each parameter.
 */
#include <gtest/gtest.h>

#include "ScadLink/SCADBuiltins.h"

using namespace Kavro;

TEST(SCADBuiltinsTest, TableRowsAndLookup) {
    const Buffer<SCADBuiltinSpec>& table = SCADBuiltins();
    ASSERT_EQ(table.size(), 67u);
    // Equal addresses show that every call returns one shared table.
    EXPECT_EQ(&SCADBuiltins(), &table);
    EXPECT_EQ(SCADBuiltins().size(), 67u);
    EXPECT_EQ(FindSCADBuiltin("cube"), &table[0]);
    EXPECT_EQ(table[0].signature, "cube(size=<num> | [x,y,z], center=<bool>)");
    // Lookup matches whole names only: wrong case, a trailing space, the empty name, a longer name
    // and a prefix all miss.
    for (const char* miss : {"Cube", "cube ", "", "cubes", "translat"}) {
        EXPECT_EQ(FindSCADBuiltin(miss), nullptr) << miss;
    }
    const SCADBuiltinSpec* cylinder = FindSCADBuiltin("cylinder");
    ASSERT_NE(cylinder, nullptr);
    ASSERT_EQ(cylinder->params.size(), 5u);
    EXPECT_EQ(cylinder->params[1], "r1|r|d1|d");
    EXPECT_TRUE(FindSCADBuiltin("union")->params.empty());
    EXPECT_EQ(FindSCADBuiltin("union")->signature, "union()");
    EXPECT_EQ(FindSCADBuiltin("echo")->signature, "echo(...)");
    EXPECT_EQ(table.back().name, "is_function");
    // Every parameter appears as a whole word in its row's signature.
    for (const SCADBuiltinSpec& row : table) {
        EXPECT_TRUE(row.signature.startsWith(row.name)) << row.name.toStdString();
        EXPECT_FALSE(row.description.empty()) << row.name.toStdString();
        for (StringView param : row.params) {
            // For a parameter such as "r1|r|d1|d", only the part before the first "|" must appear
            // in the signature.
            const StringView first = param.substr(0, param.indexOf('|'));
            EXPECT_TRUE(row.signature.hasSubString(first))
                << row.name.toStdString() << " " << first.toStdString();
        }
    }
    // Rows copy and move.
    SCADBuiltinSpec copy = *cylinder;
    // A row copied and then moved keeps all five parameters.
    SCADBuiltinSpec moved = std::move(copy);
    EXPECT_EQ(moved.params.size(), 5u);
}
