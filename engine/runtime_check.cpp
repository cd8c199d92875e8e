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

std::optional<std::string> privateRuntimeDir()
{
#ifdef CORVANE_LLAMA_PRIVATE_RUNTIME
    // The loader is the one named in this program's own header (PT_INTERP): the build links it to
    // the provisioned prefix, the installed helper to the runtime shipped beside it. Its real
    // directory holds the whole runtime either way, so nothing else needs compiling in.
    static const std::optional<std::string> dir = [] {
        std::optional<std::string> found;
        dl_iterate_phdr(
            [](dl_phdr_info *info, size_t, void *data) {
                // The first object reported is the program itself.
                for (int i = 0; i < info->dlpi_phnum; ++i) {
                    if (info->dlpi_phdr[i].p_type != PT_INTERP) continue;
                    const auto *interp = reinterpret_cast<const char *>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                    const std::string path = canonical(interp);
                    *static_cast<std::optional<std::string> *>(data) = path.substr(0, path.rfind('/'));
                }
                return 1;
            },
            &found);
        return found;
    }();
    return dir;
#else
    return std::nullopt;
#endif
}

std::optional<std::string> foreignLibrary()
{
    const std::optional<std::string> runtime = privateRuntimeDir();
    if (!runtime)
        return std::nullopt;
    struct Scan {
        std::string prefix;
        std::optional<std::string> foreign;
    } scan{*runtime + "/", std::nullopt};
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
               *runtime + " (start corvane-engine without LD_PRELOAD or LD_LIBRARY_PATH)";
    }
    return std::nullopt;
}

std::string describeRuntime()
{
    std::string text = std::string("llama.cpp ") + llama_version() + ", ggml " + ggml_version() + ", glibc " +
                       gnu_get_libc_version();
#ifdef CORVANE_LLAMA_PRIVATE_RUNTIME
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
