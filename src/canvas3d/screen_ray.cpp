// The ray under a window pixel: the view drawn there, its camera's
// projection and view turned around, from the same matrices the frame
// draws with.
#include <brasslark/canvas3d.h>

#include "canvas3d/frame_builder.h"
#include "frame/view_matrices.h"
#include "messages.h"

#include <algorithm>
#include <cmath>

Collections3d::Ray Canvas3D::screenRay(float x, float y) const
{
    int w = viewWidth, h = viewHeight;
    if (w <= 0 || h <= 0) {
        messages::sayOnce(messages::screenRayNoViewSize);
        w = h = 1;
    }
    if (!std::isfinite(x) || !std::isfinite(y)) {
        messages::sayOnce(messages::screenRayNotFinite);
        return {world.camera.position, world.camera.forward()};
    }
    // The view drawn at the pixel: later views are drawn over earlier ones.
    const Collections3d::Camera* camera = &world.camera;
    PixelRect rect{0, 0, w, h};
    for (auto view = world.views.rbegin(); view != world.views.rend(); ++view) {
        PixelRect r;
        if (viewPixels(*view, w, h, r) && x + 0.5f >= r.left && x + 0.5f < r.left + r.width && y + 0.5f >= r.top
            && y + 0.5f < r.top + r.height) {
            camera = &view->camera;
            rect = r;
            break;
        }
    }
    // The projection's planes at distance 1 (whatever the near plane, even
    // one GL refuses), and the view's turn.
    const ProjectionPlanes planes = cameraPlanes(camera->fov, 1.f, camera->farPlane, rect.width, rect.height);
    const Mat4 view = viewMatrix(camera->pitch, camera->yaw, camera->roll, camera->position);
    // The pixel's centre at distance 1 in front of the camera, in its space.
    const double ndcX = 2.0 * (x - rect.left + 0.5) / rect.width - 1.0;
    const double ndcY = 1.0 - 2.0 * (y - rect.top + 0.5) / rect.height;
    const double eye[3] = {ndcX * planes.right, ndcY * planes.top, -1.0};
    // The view's rotation turned back: its transpose.
    double world3[3];
    for (int i = 0; i < 3; ++i)
        world3[i] = view.at(0, i) * eye[0] + view.at(1, i) * eye[1] + view.at(2, i) * eye[2];
    // A pixel far outside the window leaves the direction too long for a
    // float (its length would overflow to infinity, and normalising that
    // gives NaN): scaled down in double first, the ray keeps its way.
    const double longest = std::max({std::fabs(world3[0]), std::fabs(world3[1]), std::fabs(world3[2])});
    if (longest > 1e18)
        for (double& c : world3)
            c /= longest;
    const v3f direction{static_cast<float>(world3[0]), static_cast<float>(world3[1]), static_cast<float>(world3[2])};
    return {camera->position, normalize(direction)};
}
