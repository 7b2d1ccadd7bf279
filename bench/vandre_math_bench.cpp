// The rendering engine's math against a plain scalar loop and against Eigen,
// on the same inputs in one run:
// - arrays of points and of directions transformed by one matrix (16, 256 and
//   4096 elements, packed 12-byte records), reported per element;
// - matrices combined, a batch of 16, 256 or 4096 at a time: products into a
//   separate matrix, and in-place combination by replace, pre and post,
//   reported per matrix. The engine runs twice: on matrices with flags 0, and
//   on matrices made as the engine makes them (QvMatrixCreate: flags 0x20003
//   and whatever pad words the free list gives), which is what ships.
// Eigen works in column-vector form, so the engine's A x B (A acts first) is
// B * A there. Eigen's Map variants read and write the engine's own arrays
// (a matrix's rows are the columns of a 3x4 block with a stride of four);
// the Affine3f and Matrix4f variants hold the same values in Eigen's storage.
// Every variant is checked against the scalar loop once before it is timed.

#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/vandre/qvmathfixture.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvvector.h"

namespace {

using Points = Eigen::Map<Eigen::Matrix3Xf>;
using ConstPoints = Eigen::Map<const Eigen::Matrix3Xf>;
using Rows = Eigen::Map<Eigen::Matrix<float, 3, 4>, Eigen::Aligned16, Eigen::OuterStride<4>>;
using ConstRows =
    Eigen::Map<const Eigen::Matrix<float, 3, 4>, Eigen::Aligned16, Eigen::OuterStride<4>>;
using AffineArray = std::vector<Eigen::Affine3f>;
using Matrix4Array = std::vector<Eigen::Matrix4f>;

Points AsEigen(std::vector<QvV3d>& v) {
    return Points(reinterpret_cast<float*>(v.data()), 3, static_cast<Eigen::Index>(v.size()));
}
ConstPoints AsEigen(const std::vector<QvV3d>& v) {
    return ConstPoints(reinterpret_cast<const float*>(v.data()), 3,
                       static_cast<Eigen::Index>(v.size()));
}
Rows AsEigen(QvMatrix& m) { return Rows(reinterpret_cast<float*>(&m)); }
ConstRows AsEigen(const QvMatrix& m) { return ConstRows(reinterpret_cast<const float*>(&m)); }

Eigen::Affine3f ToAffine(const QvMatrix& m) {
    Eigen::Affine3f a = Eigen::Affine3f::Identity();
    a.matrix().topRows<3>() = AsEigen(m);
    return a;
}

Eigen::Matrix4f ToMatrix4(const QvMatrix& m) { return ToAffine(m).matrix(); }

// ---------------------------------------------------------------------------
// Inputs, the same for every variant.

float Uniform(std::mt19937& random, float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(random);
}

// Rotation by angle (radians) about a unit axis, then a scale and a translation.
QvMatrix MakeMatrix(std::mt19937& random, float scale, float translation) {
    Eigen::Vector3f axis(Uniform(random, -1, 1), Uniform(random, -1, 1), Uniform(random, -1, 1));
    axis.normalize();
    const Eigen::Matrix3f rotation =
        Eigen::AngleAxisf(Uniform(random, -3.0f, 3.0f), axis).toRotationMatrix() * scale;
    QvMatrix m = {};
    QvV3d* rows[4] = {&m.right, &m.up, &m.at, &m.pos};
    for (int i = 0; i < 3; ++i) *rows[i] = {rotation(0, i), rotation(1, i), rotation(2, i)};
    m.pos = {Uniform(random, -translation, translation), Uniform(random, -translation, translation),
             Uniform(random, -translation, translation)};
    return m;  // flags 0: no property claimed
}

std::vector<QvV3d> MakePoints(size_t count) {
    std::mt19937 random(11);
    std::vector<QvV3d> points(count);
    for (QvV3d& p : points)
        p = {Uniform(random, -100, 100), Uniform(random, -100, 100), Uniform(random, -100, 100)};
    return points;
}

const QvMatrix& TheMatrix() {
    static const QvMatrix matrix = [] {
        std::mt19937 random(3);
        return MakeMatrix(random, 1.5f, 50.0f);
    }();
    return matrix;
}

// A pure rotation: combining with it again and again keeps a matrix bounded.
const QvMatrix& TheRotation() {
    static const QvMatrix matrix = [] {
        std::mt19937 random(5);
        return MakeMatrix(random, 1.0f, 0.0f);
    }();
    return matrix;
}

std::vector<QvMatrix> MakeMatrices(size_t count) {
    std::mt19937 random(7);
    std::vector<QvMatrix> matrices(count);
    for (QvMatrix& m : matrices) m = MakeMatrix(random, Uniform(random, 0.5f, 2.0f), 100.0f);
    return matrices;
}

// Which words besides the rows the engine's matrices carry.
enum class Made : int64_t {
    Plain = 0,                 // flags 0, zero pad words
    Created = 0x20003,         // made by QvMatrixCreate, then given their rows
};

// The same rows in a matrix made by QvMatrixCreate (the modules must be open):
// its flags word stays 0x20003 and its pad words are the free list's.
QvMatrix AsMade(const QvMatrix& rows, Made made) {
    if (made == Made::Plain) return rows;
    QvMatrix* fresh = QvMatrixCreate();
    if (fresh == nullptr) return rows;
    *QvMatrixGetRight(fresh) = rows.right;
    *QvMatrixGetUp(fresh) = rows.up;
    *QvMatrixGetAt(fresh) = rows.at;
    *QvMatrixGetPos(fresh) = rows.pos;
    QvMatrix result;
    QvMatrixCopy(&result, fresh);
    QvMatrixDestroy(fresh);
    return result;
}

std::vector<QvMatrix> AsMade(std::vector<QvMatrix> matrices, Made made) {
    for (QvMatrix& m : matrices) m = AsMade(m, made);
    return matrices;
}

void LabelMade(benchmark::State& state, Made made, const char* more = nullptr) {
    std::string label = made == Made::Plain ? "flags 0" : "QvMatrixCreate, flags 0x20003";
    if (more != nullptr) label = std::string(more) + ", " + label;
    state.SetLabel(label);
}

// ---------------------------------------------------------------------------
// The plain scalar loops, over the engine's layout.

void ScalarPoints(QvV3d* out, const QvV3d* in, int32_t count, const QvMatrix& m) {
    for (int32_t i = 0; i < count; ++i) {
        const float x = in[i].x, y = in[i].y, z = in[i].z;
        out[i].x = x * m.right.x + y * m.up.x + z * m.at.x + m.pos.x;
        out[i].y = x * m.right.y + y * m.up.y + z * m.at.y + m.pos.y;
        out[i].z = x * m.right.z + y * m.up.z + z * m.at.z + m.pos.z;
    }
}

void ScalarVectors(QvV3d* out, const QvV3d* in, int32_t count, const QvMatrix& m) {
    for (int32_t i = 0; i < count; ++i) {
        const float x = in[i].x, y = in[i].y, z = in[i].z;
        out[i].x = x * m.right.x + y * m.up.x + z * m.at.x;
        out[i].y = x * m.right.y + y * m.up.y + z * m.at.y;
        out[i].z = x * m.right.z + y * m.up.z + z * m.at.z;
    }
}

// dst = a x b; dst differs from both.
void ScalarMultiply(QvMatrix* dst, const QvMatrix& a, const QvMatrix& b) {
    const QvV3d* in[4] = {&a.right, &a.up, &a.at, &a.pos};
    QvV3d* out[4] = {&dst->right, &dst->up, &dst->at, &dst->pos};
    for (int i = 0; i < 4; ++i) {
        const QvV3d v = *in[i];
        out[i]->x = v.x * b.right.x + v.y * b.up.x + v.z * b.at.x;
        out[i]->y = v.x * b.right.y + v.y * b.up.y + v.z * b.at.y;
        out[i]->z = v.x * b.right.z + v.y * b.up.z + v.z * b.at.z;
    }
    dst->pos.x += b.pos.x;
    dst->pos.y += b.pos.y;
    dst->pos.z += b.pos.z;
    dst->flags = a.flags & b.flags;
}

void ScalarTransform(QvMatrix* m, const QvMatrix& t, QvCombineOp op) {
    if (op == qvCOMBINE_REPLACE) {
        *m = t;
        return;
    }
    QvMatrix temp;
    if (op == qvCOMBINE_PRE)
        ScalarMultiply(&temp, t, *m);
    else
        ScalarMultiply(&temp, *m, t);
    *m = temp;
}

// ---------------------------------------------------------------------------
// Checks, once per benchmark before timing.

float MaxDifference(const std::vector<QvV3d>& a, const std::vector<QvV3d>& b) {
    return (AsEigen(a) - AsEigen(b)).cwiseAbs().maxCoeff();
}

float MaxDifference(const QvMatrix& a, const Eigen::Matrix<float, 3, 4>& b) {
    return (AsEigen(a) - b).cwiseAbs().maxCoeff();
}

// Values run up to a few hundred; single-precision sums of three products of
// them agree to well within this.
constexpr float kTolerance = 1e-2f;

bool Agree(benchmark::State& state, float difference) {
    if (difference <= kTolerance) return true;
    state.SkipWithError("result differs from the scalar loop");
    return false;
}

// The engine's products sum in the scalar loop's order, with contraction off:
// their rows must be the same bits in every configuration.
bool SameRows(benchmark::State& state, const std::vector<QvMatrix>& a,
              const std::vector<QvMatrix>& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        const QvV3d* x[4] = {&a[i].right, &a[i].up, &a[i].at, &a[i].pos};
        const QvV3d* y[4] = {&b[i].right, &b[i].up, &b[i].at, &b[i].pos};
        for (int row = 0; row < 4; ++row) {
            if (std::memcmp(x[row], y[row], sizeof(QvV3d)) != 0) {
                state.SkipWithError("rows differ from the scalar loop's bits");
                return false;
            }
        }
    }
    return true;
}

void PerElement(benchmark::State& state, const char* name, int64_t count) {
    state.SetItemsProcessed(state.iterations() * count);
    state.counters[name] = benchmark::Counter(static_cast<double>(count),
                                              benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
}

// ---------------------------------------------------------------------------
// Points and directions.

enum class Kind { Points, Vectors };

template <Kind kind>
struct ArrayInputs {
    explicit ArrayInputs(int64_t count)
        : in(MakePoints(static_cast<size_t>(count))), out(in.size()), expected(in.size()) {
        const int32_t n = static_cast<int32_t>(in.size());
        if constexpr (kind == Kind::Points)
            ScalarPoints(expected.data(), in.data(), n, TheMatrix());
        else
            ScalarVectors(expected.data(), in.data(), n, TheMatrix());
    }
    int32_t Count() const { return static_cast<int32_t>(in.size()); }

    std::vector<QvV3d> in;
    std::vector<QvV3d> out;
    std::vector<QvV3d> expected;
};

// Runs `run` once and, when its output agrees with the scalar loop's, times
// it over the arrays; items are the array's elements.
template <Kind kind, class Run>
void TimeAgreeing(benchmark::State& state, ArrayInputs<kind>& data, const Run& run) {
    run();
    if (!Agree(state, MaxDifference(data.out, data.expected))) return;
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(data.out.data());
        benchmark::ClobberMemory();
    }
    PerElement(state, kind == Kind::Points ? "per_point" : "per_vector", data.Count());
}

template <Kind kind>
void BM_Engine(benchmark::State& state) {
    test::EngineMathModules modules;
    if (!modules.Opened()) {
        state.SkipWithError("the engine's math modules did not open");
        return;
    }
    ArrayInputs<kind> data(state.range(0));
    const QvMatrix& m = TheMatrix();
    const auto run = [&] {
        if constexpr (kind == Kind::Points)
            QvV3dTransformPoints(data.out.data(), data.in.data(), data.Count(), &m);
        else
            QvV3dTransformVectors(data.out.data(), data.in.data(), data.Count(), &m);
    };
    TimeAgreeing(state, data, run);
}

template <Kind kind>
void BM_Scalar(benchmark::State& state) {
    ArrayInputs<kind> data(state.range(0));
    const QvMatrix& m = TheMatrix();
    for (auto _ : state) {
        if constexpr (kind == Kind::Points)
            ScalarPoints(data.out.data(), data.in.data(), data.Count(), m);
        else
            ScalarVectors(data.out.data(), data.in.data(), data.Count(), m);
        benchmark::DoNotOptimize(data.out.data());
        benchmark::ClobberMemory();
    }
    PerElement(state, kind == Kind::Points ? "per_point" : "per_vector", data.Count());
}

// Eigen's Transform over the engine's arrays: affine * points applies the
// translation, linear() * directions does not.
template <Kind kind>
void BM_EigenAffine3f(benchmark::State& state) {
    ArrayInputs<kind> data(state.range(0));
    const Eigen::Affine3f affine = ToAffine(TheMatrix());
    const auto run = [&] {
        Points out = AsEigen(data.out);
        const ConstPoints in = AsEigen(std::as_const(data.in));
        if constexpr (kind == Kind::Points)
            out = affine * in;
        else
            out.noalias() = affine.linear() * in;
    };
    TimeAgreeing(state, data, run);
}

// Eigen over the engine's matrix as well as its arrays: the 3x4 rows block
// times the points in homogeneous form.
template <Kind kind>
void BM_EigenMap(benchmark::State& state) {
    ArrayInputs<kind> data(state.range(0));
    const ConstRows m = AsEigen(TheMatrix());
    const auto run = [&] {
        Points out = AsEigen(data.out);
        const ConstPoints in = AsEigen(std::as_const(data.in));
        if constexpr (kind == Kind::Points)
            out.noalias() = m * in.colwise().homogeneous();
        else
            out.noalias() = m.leftCols<3>() * in;
    };
    TimeAgreeing(state, data, run);
}

void ArraySizes(benchmark::internal::Benchmark* b) { b->Arg(16)->Arg(256)->Arg(4096); }

BENCHMARK_TEMPLATE(BM_Engine, Kind::Points)->Name("TransformPoints/Engine")->Apply(ArraySizes);
BENCHMARK_TEMPLATE(BM_Scalar, Kind::Points)->Name("TransformPoints/Scalar")->Apply(ArraySizes);
BENCHMARK_TEMPLATE(BM_EigenAffine3f, Kind::Points)
    ->Name("TransformPoints/EigenAffine3f")
    ->Apply(ArraySizes);
BENCHMARK_TEMPLATE(BM_EigenMap, Kind::Points)->Name("TransformPoints/EigenMap")->Apply(ArraySizes);
BENCHMARK_TEMPLATE(BM_Engine, Kind::Vectors)->Name("TransformVectors/Engine")->Apply(ArraySizes);
BENCHMARK_TEMPLATE(BM_Scalar, Kind::Vectors)->Name("TransformVectors/Scalar")->Apply(ArraySizes);
BENCHMARK_TEMPLATE(BM_EigenAffine3f, Kind::Vectors)
    ->Name("TransformVectors/EigenAffine3f")
    ->Apply(ArraySizes);
BENCHMARK_TEMPLATE(BM_EigenMap, Kind::Vectors)
    ->Name("TransformVectors/EigenMap")
    ->Apply(ArraySizes);

// ---------------------------------------------------------------------------
// Matrix products: dst[i] = src[i] x parent, as a frame hierarchy does.

struct ProductInputs {
    explicit ProductInputs(int64_t count)
        : src(MakeMatrices(static_cast<size_t>(count))), dst(src.size()), expected(src.size()) {
        for (size_t i = 0; i < src.size(); ++i) ScalarMultiply(&expected[i], src[i], TheMatrix());
    }
    float MaxDifference() const {
        float worst = 0;
        for (size_t i = 0; i < dst.size(); ++i)
            worst = std::max(worst, ::MaxDifference(dst[i], AsEigen(expected[i])));
        return worst;
    }
    size_t Count() const { return src.size(); }

    std::vector<QvMatrix> src;
    std::vector<QvMatrix> dst;
    std::vector<QvMatrix> expected;
};

void BM_MultiplyEngine(benchmark::State& state) {
    test::EngineMathModules modules;
    if (!modules.Opened()) {
        state.SkipWithError("the engine's math modules did not open");
        return;
    }
    const Made made = static_cast<Made>(state.range(1));
    ProductInputs data(state.range(0));
    data.src = AsMade(data.src, made);
    const QvMatrix parent = AsMade(TheMatrix(), made);
    const auto run = [&] {
        for (size_t i = 0; i < data.Count(); ++i)
            QvMatrixMultiply(&data.dst[i], &data.src[i], &parent);
    };
    run();
    if (!SameRows(state, data.dst, data.expected)) return;
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(data.dst.data());
        benchmark::ClobberMemory();
    }
    LabelMade(state, made);
    PerElement(state, "per_matrix", static_cast<int64_t>(data.Count()));
}

void BM_MultiplyScalar(benchmark::State& state) {
    ProductInputs data(state.range(0));
    const QvMatrix& parent = TheMatrix();
    for (auto _ : state) {
        for (size_t i = 0; i < data.Count(); ++i) ScalarMultiply(&data.dst[i], data.src[i], parent);
        benchmark::DoNotOptimize(data.dst.data());
        benchmark::ClobberMemory();
    }
    PerElement(state, "per_matrix", static_cast<int64_t>(data.Count()));
}

void BM_MultiplyEigenMap(benchmark::State& state) {
    ProductInputs data(state.range(0));
    const ConstRows parent = AsEigen(TheMatrix());
    const auto run = [&] {
        for (size_t i = 0; i < data.Count(); ++i) {
            const ConstRows a = AsEigen(std::as_const(data.src[i]));
            Rows d = AsEigen(data.dst[i]);
            d.leftCols<3>().noalias() = parent.leftCols<3>() * a.leftCols<3>();
            d.col(3).noalias() = parent.leftCols<3>() * a.col(3);
            d.col(3) += parent.col(3);
        }
    };
    run();
    if (!Agree(state, data.MaxDifference())) return;
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(data.dst.data());
        benchmark::ClobberMemory();
    }
    PerElement(state, "per_matrix", static_cast<int64_t>(data.Count()));
}

template <typename Array, typename Convert>
void RunEigenProducts(benchmark::State& state, Convert convert) {
    ProductInputs data(state.range(0));
    Array src, dst(data.Count());
    for (const QvMatrix& m : data.src) src.push_back(convert(m));
    const auto parent = convert(TheMatrix());
    const auto run = [&] {
        for (size_t i = 0; i < data.Count(); ++i) dst[i] = parent * src[i];
    };
    run();
    float worst = 0;
    for (size_t i = 0; i < data.Count(); ++i) {
        const Eigen::Matrix4f d = Eigen::Matrix4f(dst[i].matrix());
        worst = std::max(worst, MaxDifference(data.expected[i], d.topRows<3>()));
    }
    if (!Agree(state, worst)) return;
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    PerElement(state, "per_matrix", static_cast<int64_t>(data.Count()));
}

void BM_MultiplyEigenAffine3f(benchmark::State& state) {
    RunEigenProducts<AffineArray>(state, ToAffine);
}

void BM_MultiplyEigenMatrix4f(benchmark::State& state) {
    RunEigenProducts<Matrix4Array>(state, ToMatrix4);
}

void ProductCases(benchmark::internal::Benchmark* b) {
    for (Made made : {Made::Plain, Made::Created})
        for (int64_t n : {16, 256, 4096}) b->Args({n, static_cast<int64_t>(made)});
    b->ArgNames({"n", "flags"});
}

BENCHMARK(BM_MultiplyEngine)->Name("MatrixMultiply/Engine")->Apply(ProductCases);
BENCHMARK(BM_MultiplyScalar)->Name("MatrixMultiply/Scalar")->Apply(ArraySizes);
BENCHMARK(BM_MultiplyEigenAffine3f)->Name("MatrixMultiply/EigenAffine3f")->Apply(ArraySizes);
BENCHMARK(BM_MultiplyEigenMatrix4f)->Name("MatrixMultiply/EigenMatrix4f")->Apply(ArraySizes);
BENCHMARK(BM_MultiplyEigenMap)->Name("MatrixMultiply/EigenMap")->Apply(ArraySizes);

// ---------------------------------------------------------------------------
// In-place combination: m[i] combined with a rotation by replace, pre or post,
// again every iteration (the rotation keeps the values bounded).

const char* OpName(QvCombineOp op) {
    switch (op) {
        case qvCOMBINE_REPLACE: return "replace";
        case qvCOMBINE_PRE: return "pre";
        default: return "post";
    }
}

// The scalar loop's results after one pass, for the checks.
std::vector<QvMatrix> CombinedOnce(const std::vector<QvMatrix>& start, QvCombineOp op) {
    std::vector<QvMatrix> result = start;
    for (QvMatrix& m : result) ScalarTransform(&m, TheRotation(), op);
    return result;
}

float MaxDifference(const std::vector<QvMatrix>& a, const std::vector<QvMatrix>& b) {
    float worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, MaxDifference(a[i], AsEigen(b[i])));
    return worst;
}

void BM_TransformEngine(benchmark::State& state) {
    test::EngineMathModules modules;
    if (!modules.Opened()) {
        state.SkipWithError("the engine's math modules did not open");
        return;
    }
    const QvCombineOp op = static_cast<QvCombineOp>(state.range(1));
    const Made made = static_cast<Made>(state.range(2));
    std::vector<QvMatrix> m = MakeMatrices(static_cast<size_t>(state.range(0)));
    const std::vector<QvMatrix> expected = CombinedOnce(m, op);
    m = AsMade(m, made);
    const QvMatrix t = AsMade(TheRotation(), made);
    const auto run = [&] {
        for (QvMatrix& each : m) QvMatrixTransform(&each, &t, op);
    };
    run();
    if (!SameRows(state, m, expected)) return;
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(m.data());
        benchmark::ClobberMemory();
    }
    LabelMade(state, made, OpName(op));
    PerElement(state, "per_matrix", static_cast<int64_t>(m.size()));
}

void BM_TransformScalar(benchmark::State& state) {
    const QvCombineOp op = static_cast<QvCombineOp>(state.range(1));
    std::vector<QvMatrix> m = MakeMatrices(static_cast<size_t>(state.range(0)));
    const QvMatrix& t = TheRotation();
    for (auto _ : state) {
        for (QvMatrix& each : m) ScalarTransform(&each, t, op);
        benchmark::DoNotOptimize(m.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(OpName(op));
    PerElement(state, "per_matrix", static_cast<int64_t>(m.size()));
}

// Column form: pre (the rotation acts first) is m * t, post is t * m.
template <typename Array, typename Convert>
void RunEigenCombines(benchmark::State& state, Convert convert) {
    const QvCombineOp op = static_cast<QvCombineOp>(state.range(1));
    const std::vector<QvMatrix> start = MakeMatrices(static_cast<size_t>(state.range(0)));
    const std::vector<QvMatrix> expected = CombinedOnce(start, op);
    Array m;
    for (const QvMatrix& each : start) m.push_back(convert(each));
    const auto t = convert(TheRotation());
    const auto run = [&] {
        for (auto& each : m) {
            if (op == qvCOMBINE_REPLACE)
                each = t;
            else if (op == qvCOMBINE_PRE)
                each = each * t;
            else
                each = t * each;
        }
    };
    run();
    float worst = 0;
    for (size_t i = 0; i < m.size(); ++i) {
        const Eigen::Matrix4f d = Eigen::Matrix4f(m[i].matrix());
        worst = std::max(worst, MaxDifference(expected[i], d.topRows<3>()));
    }
    if (!Agree(state, worst)) return;
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(m.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(OpName(op));
    PerElement(state, "per_matrix", static_cast<int64_t>(m.size()));
}

void BM_TransformEigenAffine3f(benchmark::State& state) {
    RunEigenCombines<AffineArray>(state, ToAffine);
}

void BM_TransformEigenMatrix4f(benchmark::State& state) {
    RunEigenCombines<Matrix4Array>(state, ToMatrix4);
}

void BM_TransformEigenMap(benchmark::State& state) {
    const QvCombineOp op = static_cast<QvCombineOp>(state.range(1));
    std::vector<QvMatrix> m = MakeMatrices(static_cast<size_t>(state.range(0)));
    const std::vector<QvMatrix> expected = CombinedOnce(m, op);
    const ConstRows t = AsEigen(TheRotation());
    const Eigen::Matrix4f t4 = ToMatrix4(TheRotation());
    const auto run = [&] {
        for (QvMatrix& each : m) {
            Rows rows = AsEigen(each);
            if (op == qvCOMBINE_REPLACE) {
                rows = t;
                continue;
            }
            // Eigen's 4x4 product is its fastest small product; the rows are
            // widened to 4x4 and the result's top three rows stored back.
            Eigen::Matrix4f current = Eigen::Matrix4f::Identity();
            current.topRows<3>() = rows;
            const Eigen::Matrix4f product = op == qvCOMBINE_PRE ? Eigen::Matrix4f(current * t4)
                                                                : Eigen::Matrix4f(t4 * current);
            rows = product.topRows<3>();
        }
    };
    run();
    if (!Agree(state, MaxDifference(m, expected))) return;
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(m.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(OpName(op));
    PerElement(state, "per_matrix", static_cast<int64_t>(m.size()));
}

void CombineCases(benchmark::internal::Benchmark* b) {
    for (int64_t op : {qvCOMBINE_REPLACE, qvCOMBINE_PRE, qvCOMBINE_POST})
        for (int64_t n : {16, 256, 4096}) b->Args({n, op});
    b->ArgNames({"n", "op"});
}

void EngineCombineCases(benchmark::internal::Benchmark* b) {
    for (Made made : {Made::Plain, Made::Created})
        for (int64_t op : {qvCOMBINE_REPLACE, qvCOMBINE_PRE, qvCOMBINE_POST})
            for (int64_t n : {16, 256, 4096}) b->Args({n, op, static_cast<int64_t>(made)});
    b->ArgNames({"n", "op", "flags"});
}

BENCHMARK(BM_TransformEngine)->Name("MatrixTransform/Engine")->Apply(EngineCombineCases);
BENCHMARK(BM_TransformScalar)->Name("MatrixTransform/Scalar")->Apply(CombineCases);
BENCHMARK(BM_TransformEigenAffine3f)->Name("MatrixTransform/EigenAffine3f")->Apply(CombineCases);
BENCHMARK(BM_TransformEigenMatrix4f)->Name("MatrixTransform/EigenMatrix4f")->Apply(CombineCases);
BENCHMARK(BM_TransformEigenMap)->Name("MatrixTransform/EigenMap")->Apply(CombineCases);

}  // namespace
