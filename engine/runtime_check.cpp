#include "engine/runtime_check.h"

#include <ggml-backend.h>
#include <ggml.h>
#include <llama.h>

#include <gnu/libc-version.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <string_view>

namespace corvane::engine {

namespace {

std::string canonical(const char *path)
{
    char resolved[PATH_MAX];
    return realpath(path, resolved) ? std::string(resolved) : std::string(path);
}

} // namespace

std::optional<std::string> foreignLibrary()
{
#ifdef CORVANE_LLAMA_PRIVATE_PREFIX
    struct Scan {
        std::string prefix;
        std::optional<std::string> foreign;
    } scan{canonical(CORVANE_LLAMA_PRIVATE_PREFIX) + "/", std::nullopt};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto &scan = *static_cast<Scan *>(data);
            const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
            // The executable itself has no name; the kernel's vDSO is no file.
            if (name.empty() || name.starts_with("linux-vdso") || name.starts_with("linux-gate")) return 0;
            const std::string path = canonical(info->dlpi_name);
            if (!path.starts_with(scan.prefix)) {
                scan.foreign = path;
                return 1;
            }
            return 0;
        },
        &scan);
    if (scan.foreign) {
        return "the library " + *scan.foreign + " was loaded from outside the private llama.cpp runtime in " +
               CORVANE_LLAMA_PRIVATE_PREFIX + " (run scripts/setup-llama, and start corvane-engine without LD_PRELOAD or LD_LIBRARY_PATH)";
    }
#endif
    return std::nullopt;
}

std::string describeRuntime()
{
    std::string text = std::string("llama.cpp ") + llama_version() + ", ggml " + ggml_version() + ", glibc " +
                       gnu_get_libc_version();
#ifdef CORVANE_LLAMA_PRIVATE_PREFIX
    text += " (private runtime)";
#else
    text += " (system)";
#endif
    text += "; devices:";
    for (size_t i = 0; i < ggml_backend_dev_count(); ++i) {
        ggml_backend_dev_t device = ggml_backend_dev_get(i);
        text += std::string(i ? ", " : " ") + ggml_backend_dev_name(device) + " (" + ggml_backend_dev_description(device) + ")";
    }
    return text;
}

} // namespace corvane::engine
