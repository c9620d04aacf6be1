// Three-component vectors: points, directions, normals and light positions.
// One template serves both widths: float for the tracer, double for vecdemo.
#pragma once

#include <cmath>
#include <type_traits>

#include "geometry/Error.h"

template <typename Real>
struct BasicVector {
    Real x, y, z;

    friend bool operator==(const BasicVector&, const BasicVector&) = default;
};

// The tracer's vector: every stored component is a 32-bit float.
using Vector = BasicVector<float>;

template <typename Real>
inline BasicVector<Real> Vector_createFromCartesian(Real x, Real y, Real z)
{
    return {x, y, z};
}

template <typename Real>
inline BasicVector<Real> Vector_add(BasicVector<Real> a, BasicVector<Real> b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

template <typename Real>
inline BasicVector<Real> Vector_subtract(BasicVector<Real> a, BasicVector<Real> b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The scalar comes first.
template <typename Real>
inline BasicVector<Real> Vector_multiply(Real s, BasicVector<Real> v)
{
    return {v.x * s, v.y * s, v.z * s};
}

// Summed x, then y, then z.
template <typename Real>
inline Real Vector_dotProduct(BasicVector<Real> a, BasicVector<Real> b)
{
    return (a.x * b.x + a.y * b.y) + a.z * b.z;
}

// Right-handed, first argument on the left: (1,0,0) x (0,1,0) = (0,0,1).
template <typename Real>
inline BasicVector<Real> Vector_crossProduct(BasicVector<Real> a, BasicVector<Real> b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The square root is taken in double; the tracer rounds it back to float.
template <typename Real>
inline Real Vector_length(BasicVector<Real> v)
{
    return static_cast<Real>(std::sqrt(static_cast<double>(Vector_dotProduct(v, v))));
}

// Each program has its own message for the zero vector.
template <typename Real>
inline constexpr const char* Vector_zeroLengthMessage =
    std::is_same_v<Real, float> ? "0" : "Can't normalize zero vector";

// Multiplies by the reciprocal of the length; only an exactly zero length is
// fatal (a NaN length passes and yields NaN components).
template <typename Real>
inline BasicVector<Real> Vector_normalize(BasicVector<Real> v)
{
    const Real length = Vector_length(v);
    if (length == Real(0))
        Error_raise(Vector_zeroLengthMessage<Real>);
    return Vector_multiply(Real(1) / length, v);
}
