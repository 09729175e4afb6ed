// Transforms as interchange files give them (interchange_scene.h's Matrix4, column vectors), put
// together from a translation, rotation and scale and taken apart again. The arithmetic is the one
// Assimp's importers use, operation for operation, so that a node the glTF reader composes here
// and the same node Assimp's glTF importer composes come out the same to the bit, and so do their
// parts: the scene builder takes every reader's transforms apart with these.
#pragma once

#include "host/maths.h"
#include "scene/interchange/interchange_scene.h"

namespace scene::interchange {

// a * b: b applies first.
Matrix4 operator*(const Matrix4& a, const Matrix4& b);
Matrix4 TranslationMatrix(const Vector3& t);
Matrix4 ScalingMatrix(const Vector3& s);
Matrix4 RotationMatrix(const Quaternion& q);
// A matrix of 16 numbers given column by column (glTF's matrix and inverse bind matrices).
Matrix4 ColumnMajor(const float* values);

// The scale (negative when the matrix mirrors), rotation and translation of a transform.
struct TransformParts {
  Vector3 scale;
  Quaternion rotation;
  Vector3 position;
};
TransformParts Decompose(const Matrix4& m);

// The transform for the host's row vectors: rows become columns.
Matrix3 HostMatrix(const Matrix4& m);
inline Point3 HostPoint(const Vector3& v) { return Point3(v.x, v.y, v.z); }
inline Quat HostQuat(const Quaternion& q) { return Quat(q.x, q.y, q.z, q.w); }

}  // namespace scene::interchange
