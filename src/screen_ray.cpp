// The ray under a window pixel: the 3D canvas's projection and camera
// turned around, in the arithmetic Canvas3D::apply() sets them up with.
#include <brasslark/canvas3d.h>

#include <cmath>
#include <iostream>

Collections3d::Ray Canvas3D::screenRay(float x, float y) const
{
    int w = viewWidth, h = viewHeight;
    if (w <= 0 || h <= 0) {
        static bool said = false;
        if (!said)
            std::cout << "screenRay sem tamanho de vista conhecido: usando 1 x 1 pixel\n";
        said = true;
        w = h = 1;
    }
    const Collections3d::Camera& camera = world.camera;
    constexpr double kPi = 3.141592653589793;
    const float aspect = static_cast<float>(w) / static_cast<float>(h);
    const float fovRadians = static_cast<float>(kPi * static_cast<double>(camera.fov) / 180.0);
    const float top = std::tan(fovRadians / 2.f);
    const float right = top * aspect;
    // The pixel's centre on the view plane at distance 1.
    const float ndcX = 2.f * (x + 0.5f) / static_cast<float>(w) - 1.f;
    const float ndcY = 1.f - 2.f * (y + 0.5f) / static_cast<float>(h);
    const v3f view{ndcX * right, ndcY * top, -1.f};
    // The view turns the world by pitch, then yaw, then roll (outermost
    // first); the world direction undoes them in the opposite order.
    const Mat4 turn = Mat4::rotationZ(-camera.roll) * Mat4::rotationY(-camera.yaw) * Mat4::rotationX(-camera.pitch);
    return {camera.position, normalize(turn.transformDirection(view))};
}
