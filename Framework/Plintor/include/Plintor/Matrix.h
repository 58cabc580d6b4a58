#pragma once

#include <array>
#include <cmath>

#include "Plintor/Vector.h"

namespace Kavro {

template <class T, u32 R, u32 C>
class Matrix;

// 4x4 transform in the row-vector convention: a point p maps to p * M, element (r, c) is stored
// at 4r + c, and the translation is row 3. Applying A then B is A * B. The memory layout equals
// that of a column-major matrix for column vectors (glTF, OpenGL).
template <class T>
class Matrix<T, 4, 4> {
public:
    constexpr Matrix() noexcept : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}
    constexpr explicit Matrix(const std::array<T, 16>& values) noexcept : m(values) {}

    static constexpr Matrix Identity() noexcept { return {}; }
    static constexpr Matrix Translation(const Vector<3, T>& t) noexcept {
        Matrix r;
        r(3, 0) = t[0];
        r(3, 1) = t[1];
        r(3, 2) = t[2];
        return r;
    }
    static constexpr Matrix Scale(const Vector<3, T>& s) noexcept {
        Matrix r;
        r(0, 0) = s[0];
        r(1, 1) = s[1];
        r(2, 2) = s[2];
        return r;
    }
    static constexpr Matrix Scale(T s) noexcept { return Scale(Vector<3, T>(s, s, s)); }
    // Rotation by `radians` about a unit `axis` (right-handed).
    static Matrix Rotation(const Vector<3, T>& axis, T radians) noexcept {
        const Vector<3, T> a = axis.normalized();
        const T c = std::cos(radians), s = std::sin(radians), t = T(1) - c;
        Matrix r;
        // Row-vector form: the transpose of the column-vector rotation.
        r(0, 0) = t * a[0] * a[0] + c;
        r(1, 0) = t * a[0] * a[1] - s * a[2];
        r(2, 0) = t * a[0] * a[2] + s * a[1];
        r(0, 1) = t * a[0] * a[1] + s * a[2];
        r(1, 1) = t * a[1] * a[1] + c;
        r(2, 1) = t * a[1] * a[2] - s * a[0];
        r(0, 2) = t * a[0] * a[2] - s * a[1];
        r(1, 2) = t * a[1] * a[2] + s * a[0];
        r(2, 2) = t * a[2] * a[2] + c;
        return r;
    }

    constexpr T& operator()(u32 row, u32 col) noexcept { return m[4 * row + col]; }
    constexpr const T& operator()(u32 row, u32 col) const noexcept { return m[4 * row + col]; }
    constexpr T& operator[](u32 i) noexcept { return m[i]; }
    constexpr const T& operator[](u32 i) const noexcept { return m[i]; }
    constexpr T* data() noexcept { return m.data(); }
    constexpr const T* data() const noexcept { return m.data(); }

    friend constexpr Matrix operator*(const Matrix& a, const Matrix& b) noexcept {
        Matrix r;
        for (u32 i = 0; i < 4; ++i) {
            for (u32 j = 0; j < 4; ++j) {
                T sum{};
                for (u32 k = 0; k < 4; ++k)
                    sum += a(i, k) * b(k, j);
                r(i, j) = sum;
            }
        }
        return r;
    }
    friend constexpr bool operator==(const Matrix&, const Matrix&) = default;

    // p * M with the homogeneous divide.
    constexpr Vector<3, T> transformPoint(const Vector<3, T>& p) const noexcept {
        Vector<3, T> out;
        for (u32 j = 0; j < 3; ++j) {
            out[j] =
                p[0] * (*this)(0, j) + p[1] * (*this)(1, j) + p[2] * (*this)(2, j) + (*this)(3, j);
        }
        const T w =
            p[0] * (*this)(0, 3) + p[1] * (*this)(1, 3) + p[2] * (*this)(2, 3) + (*this)(3, 3);
        if (w != T(1) && w != T(0)) {
            out /= w;
        }
        return out;
    }
    // A direction: no translation.
    constexpr Vector<3, T> transformVector(const Vector<3, T>& d) const noexcept {
        Vector<3, T> out;
        for (u32 j = 0; j < 3; ++j) {
            out[j] = d[0] * (*this)(0, j) + d[1] * (*this)(1, j) + d[2] * (*this)(2, j);
        }
        return out;
    }
    constexpr Vector<3, T> translation() const noexcept {
        return {(*this)(3, 0), (*this)(3, 1), (*this)(3, 2)};
    }
    // Lengths of the three basis rows (the scale of each axis).
    Vector<3, T> basisLengths() const noexcept {
        Vector<3, T> out;
        for (u32 r = 0; r < 3; ++r) {
            out[r] = Vector<3, T>((*this)(r, 0), (*this)(r, 1), (*this)(r, 2)).magnitude();
        }
        return out;
    }
    // Determinant of the upper 3x3 block (its sign tells whether the transform mirrors).
    constexpr T determinant3() const noexcept {
        const auto& a = *this;
        return a(0, 0) * (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) -
               a(0, 1) * (a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0)) +
               a(0, 2) * (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0));
    }
    constexpr Matrix transposed() const noexcept {
        Matrix r;
        for (u32 i = 0; i < 4; ++i)
            for (u32 j = 0; j < 4; ++j)
                r(i, j) = (*this)(j, i);
        return r;
    }
    // The inverse by Gauss-Jordan elimination; `ok` is false (and identity returned) when singular.
    Matrix inverse(bool* ok = nullptr) const noexcept {
        Matrix a = *this;
        Matrix inv;
        for (u32 col = 0; col < 4; ++col) {
            u32 pivot = col;
            for (u32 r = col + 1; r < 4; ++r) {
                if (std::abs(a(r, col)) > std::abs(a(pivot, col)))
                    pivot = r;
            }
            if (a(pivot, col) == T(0) || !std::isfinite(static_cast<double>(a(pivot, col)))) {
                if (ok)
                    *ok = false;
                return Matrix();
            }
            if (pivot != col) {
                for (u32 j = 0; j < 4; ++j) {
                    std::swap(a(col, j), a(pivot, j));
                    std::swap(inv(col, j), inv(pivot, j));
                }
            }
            const T scale = T(1) / a(col, col);
            for (u32 j = 0; j < 4; ++j) {
                a(col, j) *= scale;
                inv(col, j) *= scale;
            }
            for (u32 r = 0; r < 4; ++r) {
                if (r == col)
                    continue;
                const T f = a(r, col);
                if (f == T(0))
                    continue;
                for (u32 j = 0; j < 4; ++j) {
                    a(r, j) -= f * a(col, j);
                    inv(r, j) -= f * inv(col, j);
                }
            }
        }
        if (ok)
            *ok = true;
        return inv;
    }

private:
    std::array<T, 16> m;
};

using Matrix4d = Matrix<double, 4, 4>;

}  // namespace Kavro
