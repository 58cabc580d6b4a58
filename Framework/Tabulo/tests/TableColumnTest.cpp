/*
 * Tests typed column storage: the row-major layout, numeric conversion, typed access through the
 * base class, deep cloning, resizing and the size limit.
 */
#include "Tabulo/TableColumn.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Kavro {
namespace {

// With 3 components, position (1,1) lands at 1*3+1 = 4 in the flat storage.
TEST(TableColumnTest, RowsAndComponentsAreStoredRowMajor) {
    TableColumnBuffer<float> column(3, 2);
    column(0, 0) = 1;
    column(0, 2) = 3;
    column(1, 1) = 5;
    EXPECT_EQ(column.rowCount(), 2u);
    EXPECT_EQ(column.componentCount(), 3u);
    EXPECT_EQ(column.data()[2], 3.0f);
    EXPECT_EQ(column.data()[4], 5.0f);
    EXPECT_EQ(column.row(1)[1], 5.0f);
}

// A u8 column clamps 300 to 255 and -5 to 0, turns NaN into 0 and truncates 17.9 to 17; row 5 is
// past the single row, so that write is dropped.
TEST(TableColumnTest, NumericAccessConvertsAndChecksRange) {
    TableColumnBuffer<u8> bytes(4, 1);
    bytes.setDouble(0, 0, 300.0);  // clamped
    bytes.setDouble(0, 1, -5.0);
    bytes.setDouble(0, 2, std::nan(""));
    bytes.setDouble(0, 3, 17.9);
    bytes.setDouble(5, 0, 1.0);  // ignored
    EXPECT_EQ(bytes(0, 0), 255);
    EXPECT_EQ(bytes(0, 1), 0);
    EXPECT_EQ(bytes(0, 2), 0);
    EXPECT_EQ(bytes(0, 3), 17);
    EXPECT_TRUE(std::isnan(bytes.getDouble(1, 0)));
    EXPECT_TRUE(std::isnan(bytes.getDouble(0, 4)));
}

TEST(TableColumnTest, TypedAccessThroughBase) {
    TableColumnBuffer<String> names(1, 2);
    names(1) = "second";
    TableColumn& base = names;
    EXPECT_EQ(base.type(), ColumnType::e_string);
    EXPECT_EQ(base.get<String>(1), String("second"));
    EXPECT_EQ(base.as<float>(), nullptr);
    EXPECT_THROW(base.get<float>(0), std::out_of_range);
    EXPECT_THROW(base.get<String>(2), std::out_of_range);
    EXPECT_TRUE(std::isnan(base.getDouble(0)));
}

// The clone is read after the original changes, which shows it has its own storage; addRow returns
// 5, the row count before it grew.
TEST(TableColumnTest, CloneIsDeepAndResizeKeepsValues) {
    TableColumnBuffer<u32> column(1, 3);
    column(2) = 42;
    std::unique_ptr<TableColumn> copy = column.clone();
    column(2) = 7;
    EXPECT_EQ(copy->get<u32>(2), 42u);
    column.resize(5);
    EXPECT_EQ(column(2), 7u);
    EXPECT_EQ(column(4), 0u);
    const u32 values[1] = {9};
    EXPECT_EQ(column.addRow(values), 5u);
    EXPECT_EQ(column(5), 9u);
}

// 0x60000000 rows times 3 components needs more than 32 bits, so resize throws before touching
// storage and the row count stays 0.
TEST(TableColumnTest, OversizedResizeThrowsInsteadOfWrapping) {
    TableColumnBuffer<float> column(3);
    EXPECT_THROW(column.resize(0x60000000u), std::length_error);
    EXPECT_EQ(column.rowCount(), 0u);
}

}  // namespace
}  // namespace Kavro
