#pragma once

namespace gaussblur {

struct frame_size {
    int width;
    int height;
};

inline constexpr frame_size frame_sizes[] = {{640, 480}, {1920, 1080}, {3840, 2160}};

} // namespace gaussblur
