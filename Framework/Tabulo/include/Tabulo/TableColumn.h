#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <type_traits>

#include "Plintor/Buffer.h"
#include "Plintor/String.h"
#include "Plintor/TranslatedString.h"
#include "Plintor/Types.h"
#include "Tabulo/TabuloExport.h"

namespace Kavro {

// Element type of a column; tells which TableColumnBuffer<T> a TableColumn is.
enum class ColumnType : u8 {
    e_u8 = 0,
    e_u32 = 1,
    e_i32 = 2,
    e_float = 3,
    e_double = 4,
    e_string = 5,
    e_translated_string = 6,
};

template <class T>
struct ColumnTypeOf;
template <>
struct ColumnTypeOf<u8> : std::integral_constant<ColumnType, ColumnType::e_u8> {};
template <>
struct ColumnTypeOf<u32> : std::integral_constant<ColumnType, ColumnType::e_u32> {};
template <>
struct ColumnTypeOf<i32> : std::integral_constant<ColumnType, ColumnType::e_i32> {};
template <>
struct ColumnTypeOf<float> : std::integral_constant<ColumnType, ColumnType::e_float> {};
template <>
struct ColumnTypeOf<double> : std::integral_constant<ColumnType, ColumnType::e_double> {};
template <>
struct ColumnTypeOf<String> : std::integral_constant<ColumnType, ColumnType::e_string> {};
template <>
struct ColumnTypeOf<TranslatedString>
    : std::integral_constant<ColumnType, ColumnType::e_translated_string> {};

template <class T>
class TableColumnBuffer;

// A typed column of a table: rowCount() rows of componentCount() values each, stored row after
// row. The element type is fixed at creation; as<T>() gives the typed column (null when the type
// differs). Numeric access through getDouble/setDouble works for every numeric type.
class TABULO_EXPORT TableColumn {
public:
    virtual ~TableColumn();

    ColumnType type() const noexcept { return m_type; }
    u32 componentCount() const noexcept { return m_components; }
    virtual u32 rowCount() const noexcept = 0;
    // Grows or shrinks to `rows` rows; new rows are value-initialised. Throws std::length_error
    // when rows x components does not fit in 32 bits.
    virtual void resize(u32 rows) = 0;
    virtual void clear() noexcept = 0;
    virtual std::unique_ptr<TableColumn> clone() const = 0;

    // Numeric value of one component; NaN for text columns and out-of-range positions.
    virtual double getDouble(u32 row, u32 component = 0) const noexcept = 0;
    // Sets one numeric component (converted to the column's type); out of range is ignored.
    virtual void setDouble(u32 row, u32 component, double value) noexcept = 0;

    template <class T>
    TableColumnBuffer<T>* as() noexcept {
        return m_type == ColumnTypeOf<T>::value ? static_cast<TableColumnBuffer<T>*>(this)
                                                : nullptr;
    }
    template <class T>
    const TableColumnBuffer<T>* as() const noexcept {
        return m_type == ColumnTypeOf<T>::value ? static_cast<const TableColumnBuffer<T>*>(this)
                                                : nullptr;
    }
    // Typed read; throws std::out_of_range on a wrong type or position.
    template <class T>
    const T& get(u32 row, u32 component = 0) const;

    // Counts changes announced with markModified(); views use it to know when to refresh.
    u64 revision() const noexcept { return m_revision; }
    void markModified() noexcept { ++m_revision; }

protected:
    TableColumn(ColumnType type, u32 components) : m_type(type), m_components(components) {}
    TableColumn(const TableColumn&) = default;

private:
    ColumnType m_type;
    u32 m_components;
    u64 m_revision = 0;
};

template <class T>
class TableColumnBuffer final : public TableColumn {
public:
    explicit TableColumnBuffer(u32 components = 1, u32 rows = 0)
        : TableColumn(ColumnTypeOf<T>::value, components == 0 ? 1 : components) {
        resize(rows);
    }

    u32 rowCount() const noexcept override { return m_rows; }
    void resize(u32 rows) override {
        const u64 count = u64(rows) * componentCount();
        if (count > std::numeric_limits<u32>::max()) {
            throw std::length_error("TableColumn too large");
        }
        m_data.resize(static_cast<u32>(count));
        m_rows = rows;
    }
    void clear() noexcept override {
        m_data.clear();
        m_rows = 0;
    }
    std::unique_ptr<TableColumn> clone() const override {
        return std::make_unique<TableColumnBuffer>(*this);
    }

    double getDouble(u32 row, u32 component = 0) const noexcept override {
        if constexpr (std::is_arithmetic_v<T>) {
            if (row < m_rows && component < componentCount()) {
                return static_cast<double>(m_data[row * componentCount() + component]);
            }
        }
        return std::numeric_limits<double>::quiet_NaN();
    }
    void setDouble(u32 row, u32 component, double value) noexcept override {
        if constexpr (std::is_arithmetic_v<T>) {
            if (row < m_rows && component < componentCount()) {
                if constexpr (std::is_integral_v<T>) {
                    if (!std::isfinite(value)) {
                        value = 0;
                    }
                    value = std::clamp(value, double(std::numeric_limits<T>::lowest()),
                                       double(std::numeric_limits<T>::max()));
                }
                m_data[row * componentCount() + component] = static_cast<T>(value);
            }
        }
    }

    // Unchecked element access (row-major).
    T& operator()(u32 row, u32 component = 0) noexcept {
        return m_data[row * componentCount() + component];
    }
    const T& operator()(u32 row, u32 component = 0) const noexcept {
        return m_data[row * componentCount() + component];
    }
    // Checked element access; throws std::out_of_range.
    T& at(u32 row, u32 component = 0) {
        check(row, component);
        return m_data[row * componentCount() + component];
    }
    const T& at(u32 row, u32 component = 0) const {
        check(row, component);
        return m_data[row * componentCount() + component];
    }
    void set(u32 row, u32 component, const T& value) { at(row, component) = value; }
    // First value of a row; no check.
    T* row(u32 r) noexcept { return m_data.data() + std::size_t(r) * componentCount(); }
    const T* row(u32 r) const noexcept { return m_data.data() + std::size_t(r) * componentCount(); }

    T* data() noexcept { return m_data.data(); }
    const T* data() const noexcept { return m_data.data(); }
    // The storage: rowCount() * componentCount() values.
    const Buffer<T>& values() const noexcept { return m_data; }

    // Appends one row; `values` holds componentCount() values. Returns the new row's index.
    u32 addRow(const T* values) {
        const u32 r = m_rows;
        resize(m_rows + 1);
        for (u32 c = 0; c < componentCount(); ++c) {
            (*this)(r, c) = values[c];
        }
        return r;
    }

private:
    void check(u32 row, u32 component) const {
        if (row >= m_rows || component >= componentCount()) {
            throw std::out_of_range("TableColumn position out of range");
        }
    }

    Buffer<T> m_data;
    u32 m_rows = 0;
};

template <class T>
const T& TableColumn::get(u32 row, u32 component) const {
    const TableColumnBuffer<T>* typed = as<T>();
    if (!typed) {
        throw std::out_of_range("TableColumn type mismatch");
    }
    return typed->at(row, component);
}

}  // namespace Kavro
