#pragma once

namespace gaussblur {

struct frame_size {
    int width;
    int height;
};

inline constexpr frame_size frame_sizes[] = {{640, 480}, {1920, 1080}, {3840, 2160}};

// The frames of the public entries' rows, up to images whose bands outgrow a
// core's second-level cache, and OpenCV's beside them.
inline constexpr frame_size public_frame_sizes[] = {
    {640, 480}, {1920, 1080}, {3840, 2160}, {8000, 8000}, {16000, 4000}};

} // namespace gaussblur
