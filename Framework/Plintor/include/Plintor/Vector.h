/*
 * A fixed-size arithmetic vector whose N components live in the array v. The compound operators
 * (+=, -=, *=, /=) do the arithmetic in place; the binary operators take their left operand by
 * value and forward to them, so each result is built in a copy. The x() to w() accessors exist
 * only when N is large enough, through requires clauses, and the length helpers are built on
 * dot().
 */
#pragma once

#include <array>
#include <cmath>
#include <type_traits>

#include "Plintor/Types.h"

namespace Kavro {

// A fixed-size vector of N components. Vertex (a position) and Ray (a direction) are the same
// type under other names.
template <u32 N, class T>
struct Vector {
    // The empty braces value-initialise every component, so a default-constructed vector is all
    // zeros.
    std::array<T, N> v{};

    constexpr Vector() = default;
    // Enabled only for exactly N arguments and N > 1, so a single argument always picks the
    // explicit fill constructor. Each argument is cast to T, so Vector3d(1, 2, 3) with ints is
    // accepted.
    template <class... Args, class = std::enable_if_t<sizeof...(Args) == N && (N > 1)>>
    constexpr Vector(Args... args) : v{static_cast<T>(args)...} {}
    constexpr explicit Vector(T fill) { v.fill(fill); }
    // Conversion between component types must be explicit; each component goes through
    // static_cast, so double to int truncates toward zero (2.7 becomes 2).
    template <class U>
    constexpr explicit Vector(const Vector<N, U>& other) {
        for (u32 i = 0; i < N; ++i)
            v[i] = static_cast<T>(other.v[i]);
    }

    constexpr T& operator[](u32 i) noexcept { return v[i]; }
    constexpr const T& operator[](u32 i) const noexcept { return v[i]; }
    constexpr T* data() noexcept { return v.data(); }
    constexpr const T* data() const noexcept { return v.data(); }
    static constexpr u32 size() noexcept { return N; }

    constexpr T& x() noexcept { return v[0]; }
    constexpr T& y() noexcept requires(N > 1) { return v[1]; }
    constexpr T& z() noexcept requires(N > 2) { return v[2]; }
    constexpr T& w() noexcept requires(N > 3) { return v[3]; }
    constexpr const T& x() const noexcept { return v[0]; }
    constexpr const T& y() const noexcept requires(N > 1) { return v[1]; }
    constexpr const T& z() const noexcept requires(N > 2) { return v[2]; }
    constexpr const T& w() const noexcept requires(N > 3) { return v[3]; }

    constexpr Vector& operator+=(const Vector& o) noexcept {
        for (u32 i = 0; i < N; ++i)
            v[i] += o.v[i];
        return *this;
    }
    constexpr Vector& operator-=(const Vector& o) noexcept {
        for (u32 i = 0; i < N; ++i)
            v[i] -= o.v[i];
        return *this;
    }
    constexpr Vector& operator*=(T s) noexcept {
        for (u32 i = 0; i < N; ++i)
            v[i] *= s;
        return *this;
    }
    constexpr Vector& operator/=(T s) noexcept {
        for (u32 i = 0; i < N; ++i)
            v[i] /= s;
        return *this;
    }
    // The left operand arrives as a copy and is changed through the compound operator, so neither
    // argument is modified.
    friend constexpr Vector operator+(Vector a, const Vector& b) noexcept { return a += b; }
    friend constexpr Vector operator-(Vector a, const Vector& b) noexcept { return a -= b; }
    friend constexpr Vector operator*(Vector a, T s) noexcept { return a *= s; }
    friend constexpr Vector operator*(T s, Vector a) noexcept { return a *= s; }
    friend constexpr Vector operator/(Vector a, T s) noexcept { return a /= s; }
    friend constexpr Vector operator-(Vector a) noexcept {
        for (u32 i = 0; i < N; ++i)
            a.v[i] = -a.v[i];
        return a;
    }
    friend constexpr bool operator==(const Vector&, const Vector&) = default;

    constexpr T dot(const Vector& o) const noexcept {
        T sum{};
        for (u32 i = 0; i < N; ++i)
            sum += v[i] * o.v[i];
        return sum;
    }
    constexpr T magnitudeSquared() const noexcept { return dot(*this); }
    // The square root is cast back to T, so for integer T it truncates: (3, 4) gives 5, but (1, 1)
    // gives 1.
    T magnitude() const noexcept { return static_cast<T>(std::sqrt(magnitudeSquared())); }
    // The unit vector; a zero vector stays zero.
    Vector normalized() const noexcept {
        // When m is zero or NaN, the test m > 0 fails and the vector comes back unchanged.
        const T m = magnitude();
        return m > T(0) ? *this / m : *this;
    }
    // Only for N == 3. For example, (1,0,0) crossed with (0,1,0) gives (0*0-0*1, 0*1-1*0...
    // reduced to (0, 0, 1)), the right-handed z axis.
    constexpr Vector cross(const Vector& o) const noexcept requires(N == 3) {
        return {v[1] * o.v[2] - v[2] * o.v[1], v[2] * o.v[0] - v[0] * o.v[2],
                v[0] * o.v[1] - v[1] * o.v[0]};
    }
    // Each component is widened to double before the test, so integer T also compiles; for
    // integers the result is then always true.
    bool isFinite() const noexcept {
        for (u32 i = 0; i < N; ++i) {
            if (!std::isfinite(static_cast<double>(v[i])))
                return false;
        }
        return true;
    }
};

// These aliases add no distinct type: Vertex<3, double> and Ray<3, double> are both Vector<3,
// double>, so overloads cannot tell them apart.
template <u32 N, class T>
using Vertex = Vector<N, T>;
template <u32 N, class T>
using Ray = Vector<N, T>;

using Vector2d = Vector<2, double>;
using Vector3d = Vector<3, double>;
using Vector3f = Vector<3, float>;
using Vector4d = Vector<4, double>;

}  // namespace Kavro
