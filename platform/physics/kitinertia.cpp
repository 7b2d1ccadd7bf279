// Convex hulls of point sets and the mass properties of their solid volume.

#include <LinearMath/btConvexHullComputer.h>

#include <cmath>

#include "platform/physics/kitinternal.h"
#include "platform/physics/kitvehicle.h"

namespace PhysicsKit {

namespace {

// Turns a point set into a convex hull and derives from it either vertices with face planes or the
// volume, centre of mass and inertia tensor of a uniform solid. Both paths go through ComputeHull,
// which fills this local holder, and they leave the caller's outputs alone when it refuses the
// points. The two inertia shifts at the end need no hull: they add or take away one point-mass
// term on a tensor the caller already has.
struct Hull {
    btConvexHullComputer computer;
    bool ok = false;
};

// The hull with its faces; false (reported) when it cannot hold a volume.
bool ComputeHull(const Vector4* points, int count, Hull& hull) {
    KIT_CHECK(points != nullptr && count >= 4, false, kReportBadArgument);
    // The coordinates are packed without w, which is why the stride handed to compute is three
    // floats.
    std::vector<float> xyz;
    xyz.reserve(size_t(count) * 3);
    for (int i = 0; i < count; ++i) {
        // Tested before the hull is built, since a NaN or infinity has no usable place in its
        // ordering of points.
        KIT_CHECK(points[i].IsFinite3(), false, kReportNotFinite);
        xyz.insert(xyz.end(), {points[i].x, points[i].y, points[i].z});
    }
    hull.computer.compute(xyz.data(), int(3 * sizeof(float)), count, 0.0f, 0.0f);
    // A tetrahedron's four faces are the fewest a solid can have, so flat or collinear points that
    // passed the count test stop here.
    KIT_CHECK(hull.computer.faces.size() >= 4, false, kReportBadArgument);
    return true;
}

// Calls `triangle(a, b, c)` for a fan over every face, wound outwards.
template <typename F>
void ForEachTriangle(const btConvexHullComputer& hull, F&& triangle) {
    for (int f = 0; f < hull.faces.size(); ++f) {
        const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
        const btVector3& a = hull.vertices[first->getSourceVertex()];
        // Starts at the edge after `first` and stops at the edge that returns to the fan's corner,
        // so n edges give n - 2 triangles. A quad a, b, c, d gives (a, b, c) and (a, c, d).
        for (const btConvexHullComputer::Edge* e = first->getNextEdgeOfFace(); e->getTargetVertex() != first->getSourceVertex();
             e = e->getNextEdgeOfFace()) {
            triangle(a, hull.vertices[e->getSourceVertex()], hull.vertices[e->getTargetVertex()]);
        }
    }
}

}  // namespace

bool CreateConvexGeometry(const Vector4* points, int count, std::vector<Vector4>& vertices,
                          std::vector<Vector4>& planes) {
    Hull hull;
    if (!ComputeHull(points, count, hull)) return false;
    // Cleared only once the hull has its own copy of the input, so a failure keeps the old
    // contents.
    vertices.clear();
    planes.clear();
    for (int v = 0; v < hull.computer.vertices.size(); ++v) vertices.push_back(FromBt(hull.computer.vertices[v]));
    btVector3 inside(0, 0, 0);
    for (int v = 0; v < hull.computer.vertices.size(); ++v) inside += hull.computer.vertices[v];
    inside /= btScalar(hull.computer.vertices.size());
    for (int f = 0; f < hull.computer.faces.size(); ++f) {
        const btConvexHullComputer::Edge* e = &hull.computer.edges[hull.computer.faces[f]];
        const btVector3& a = hull.computer.vertices[e->getSourceVertex()];
        const btVector3& b = hull.computer.vertices[e->getTargetVertex()];
        const btVector3& c = hull.computer.vertices[e->getNextEdgeOfFace()->getTargetVertex()];
        btVector3 n = (b - a).cross(c - a).normalized();
        // The vertex average lies inside a convex solid, so its side of the face settles the sign
        // whatever the winding.
        if (n.dot(inside - a) > 0) n = -n;  // outwards
        // w makes n.p + w zero on the face and negative inside: a face at x = 2 gives (1, 0, 0,
        // -2), so the origin scores -2.
        planes.push_back(FromBt(n, -float(n.dot(a))));
    }
    return true;
}

bool ComputeConvexHullMassProperties(const Vector4* points, int count, float mass, MassProperties& out) {
    KIT_CHECK(std::isfinite(mass) && mass > 0.0f, false, kReportBadArgument);
    Hull hull;
    if (!ComputeHull(points, count, hull)) return false;
    // Tetrahedra from a point inside the hull to each face triangle; in
    // double, since the covariance sums many small terms.
    btVector3 inside(0, 0, 0);
    for (int v = 0; v < hull.computer.vertices.size(); ++v) inside += hull.computer.vertices[v];
    inside /= btScalar(hull.computer.vertices.size());
    double volume = 0.0, centre[3] = {0, 0, 0}, cov[3][3] = {};
    ForEachTriangle(hull.computer, [&](const btVector3& pa, const btVector3& pb, const btVector3& pc) {
        const btVector3 a = pa - inside, b = pb - inside, c = pc - inside;
        // Signed sixth of the triple product; its sign follows the winding, which the volume test
        // after the walk relies on.
        const double v = double(a.dot(b.cross(c))) / 6.0;
        volume += v;
        const btVector3 sum = a + b + c;
        for (int i = 0; i < 3; ++i) {
            // A tetrahedron's centroid is the mean of its corners; the fourth corner is the origin
            // here, hence sum / 4, weighted by volume.
            centre[i] += v * double(sum[i]) / 4.0;
            for (int j = 0; j < 3; ++j) {
                // Exact integral of x_i * x_j over the tetrahedron. For corners at the three unit
                // axis points, v = 1/6 and the xx term is 1/120 * (1 + 1) = 1/60.
                cov[i][j] += v / 20.0 *
                             (double(a[i]) * a[j] + double(b[i]) * b[j] + double(c[i]) * c[j] + double(sum[i]) * sum[j]);
            }
        }
    });
    if (volume < 0.0) {  // faces wound the other way: every term changes sign
        volume = -volume;
        for (int i = 0; i < 3; ++i) {
            centre[i] = -centre[i];
            for (double& c : cov[i]) c = -c;
        }
    }
    // Guards the two divisions by volume below; a NaN volume fails it too.
    KIT_CHECK(volume > 1e-12, false, kReportBadArgument);
    for (double& c : centre) c /= volume;
    const double density = double(mass) / volume;
    double shifted[3][3];
    for (int i = 0; i < 3; ++i) {
        // Parallel axis step: moves the second moments from `inside` to the centre of mass, then
        // scales volume to mass.
        for (int j = 0; j < 3; ++j) shifted[i][j] = (cov[i][j] - volume * centre[i] * centre[j]) * density;
    }
    const double trace = shifted[0][0] + shifted[1][1] + shifted[2][2];
    // Written only after the last check, so `out` is unchanged on failure.
    out.volume = float(volume);
    out.mass = mass;
    out.centerOfMass = {float(centre[0] + inside.x()), float(centre[1] + inside.y()), float(centre[2] + inside.z()), 0.0f};
    for (int c = 0; c < 3; ++c) {
        // Inertia is trace * identity minus the second moments. A cube of side 2 and mass 12 has
        // moments of 4 on the diagonal, so each diagonal entry is 12 - 4 = 8.
        out.inertiaTensor.col[c] = {float((c == 0 ? trace : 0.0) - shifted[0][c]), float((c == 1 ? trace : 0.0) - shifted[1][c]),
                                    float((c == 2 ? trace : 0.0) - shifted[2][c]), 0.0f};
    }
    return true;
}

namespace {

// Adds m * (|d|^2 * identity - d * d^T) in place, leaving each column's w alone. With d = (0, 0,
// 2) and m = 3, xx and yy grow by 12 and zz by 0.
void AddPointMassTerm(const Vector4& d, float scaledMass, Rotation& inertia) {
    const float dd = d.Dot3(d);
    const float v[3] = {d.x, d.y, d.z};
    for (int c = 0; c < 3; ++c) {
        Vector4& column = inertia.col[c];
        float* rows[3] = {&column.x, &column.y, &column.z};
        for (int r = 0; r < 3; ++r) *rows[r] += scaledMass * ((r == c ? dd : 0.0f) - v[r] * v[c]);
    }
}

}  // namespace

// Takes a tensor about the centre of mass to one about a point `shift` away; the term is even in
// `shift`, so its direction does not matter.
void ShiftInertiaForPointMass(const Vector4& shift, float mass, Rotation& inertia) {
    AddPointMassTerm(shift, mass, inertia);
}

// Undoes the shift above when given the same `shift` and `mass`, up to rounding; the tensor must
// already be about the shifted point.
void ShiftInertiaBackForPointMass(const Vector4& shift, float mass, Rotation& inertia) {
    AddPointMassTerm(shift, -mass, inertia);
}

}  // namespace PhysicsKit
