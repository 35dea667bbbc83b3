#include "frame/frustum.h"

#include <cmath>

namespace {

// GL rounds every product to float (relative error about 6e-8 each, a few
// dozen of them on the way to a clip coordinate); this margin stays clear of
// all of them together.
constexpr double kMargin = 1e-5;
// Beyond this GL's float arithmetic overflows; what it draws then is not ours to predict.
constexpr double kLargest = 1e30;

} // namespace

void Frustum::set(const Mat4& projection, const Mat4& view, bool clipDepth)
{
    double p[16], v[16];
    for (int k = 0; k < 16; ++k) {
        p[k] = projection.m[k];
        v[k] = view.m[k];
    }
    set(p, v, clipDepth);
}

void Frustum::set(const double projection[16], const double view[16], bool clipDepth)
{
    // Clip-space half-spaces w + x >= 0, w - x >= 0, ... as rows over (x, y, z, w).
    static const double forms[6][4] = {
        {1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1},
    };
    planeCount_ = clipDepth ? 6 : 4;
    for (int k = 0; k < planeCount_; ++k) {
        // Row L x P, signed and absolute; column-major: element (row i, column j) is m[j * 4 + i].
        double lp[4], lpAbs[4];
        for (int j = 0; j < 4; ++j) {
            lp[j] = 0;
            lpAbs[j] = 0;
            for (int i = 0; i < 4; ++i) {
                lp[j] += forms[k][i] * projection[j * 4 + i];
                lpAbs[j] += std::fabs(forms[k][i]) * std::fabs(projection[j * 4 + i]);
            }
        }
        Plane& plane = planes_[k];
        for (int j = 0; j < 4; ++j) {
            plane.signedRow[j] = 0;
            plane.absRow[j] = 0;
            for (int i = 0; i < 4; ++i) {
                plane.signedRow[j] += lp[i] * view[j * 4 + i];
                plane.absRow[j] += lpAbs[i] * std::fabs(view[j * 4 + i]);
            }
        }
    }
}

bool Frustum::outside(double cx, double cy, double cz, double ex, double ey, double ez) const
{
    for (int k = 0; k < planeCount_; ++k) {
        const double* r = planes_[k].signedRow;
        const double* a = planes_[k].absRow;
        // The largest value the plane's form takes over the box.
        const double highest = r[0] * cx + r[1] * cy + r[2] * cz + r[3] + std::fabs(r[0]) * ex
            + std::fabs(r[1]) * ey + std::fabs(r[2]) * ez;
        const double size = a[0] * (std::fabs(cx) + ex) + a[1] * (std::fabs(cy) + ey) + a[2] * (std::fabs(cz) + ez) + a[3];
        // Written so that NaN anywhere compares false: such a box is drawn.
        if (highest < -kMargin * size && size < kLargest)
            return true;
    }
    return false;
}

bool Frustum::outsideShape(const double offset[3], const double linear[3][3], bool box, double radius, double pad,
    const double extents[3]) const
{
    for (int k = 0; k < planeCount_; ++k) {
        const double* r = planes_[k].signedRow;
        const double* a = planes_[k].absRow;
        // The plane's form along each of the placement's axes.
        double reach = 0;
        for (int j = 0; j < 3; ++j) {
            const double along = r[0] * linear[0][j] + r[1] * linear[1][j] + r[2] * linear[2][j];
            reach += box ? std::fabs(along) : along * along;
        }
        reach = box ? reach : radius * std::sqrt(reach);
        const double highest = r[0] * offset[0] + r[1] * offset[1] + r[2] * offset[2] + r[3] + reach
            + (std::fabs(r[0]) + std::fabs(r[1]) + std::fabs(r[2])) * pad;
        const double size = a[0] * (std::fabs(offset[0]) + extents[0]) + a[1] * (std::fabs(offset[1]) + extents[1])
            + a[2] * (std::fabs(offset[2]) + extents[2]) + a[3];
        // Written so that NaN anywhere compares false: such a shape is drawn.
        if (highest < -kMargin * size && size < kLargest)
            return true;
    }
    return false;
}
