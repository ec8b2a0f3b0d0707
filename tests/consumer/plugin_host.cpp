// Loads the plugin at run time and blurs one raw image through it:
//   plugin_host PLUGIN WIDTH HEIGHT SIGMA INPUT OUTPUT
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>

int main(int argc, char** argv)
{
    if (argc != 7) {
        (void)std::fprintf(stderr, "usage: plugin_host plugin width height sigma input output\n");
        return 2;
    }
    void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr) {
        (void)std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    using blur_raw_file = int (*)(const char*, const char*, int, int, float);
    auto* blur = reinterpret_cast<blur_raw_file>(dlsym(plugin, "blur_raw_file"));
    if (blur == nullptr) {
        (void)std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    return blur(argv[5], argv[6], static_cast<int>(std::strtol(argv[2], nullptr, 10)),
                static_cast<int>(std::strtol(argv[3], nullptr, 10)), std::strtof(argv[4], nullptr));
}
