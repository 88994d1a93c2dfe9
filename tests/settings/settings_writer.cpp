// Helper process for the settings store tests: several of these run at once against one file.
//
//   qx_settings_writer create FILE
//       constructs the store on FILE; prints "created" or "opened"; exit status 0 when open.
//   qx_settings_writer write FILE NAME FIRST COUNT
//       writes NAME = FIRST, FIRST + 1, ... (COUNT values, one WriteValue each); exit status 0
//       when every write returned 0.
//   qx_settings_writer limited-write FILE NAME VALUE MAX_FILE_BYTES
//       writes once with the process's file size limit (RLIMIT_FSIZE) set to MAX_FILE_BYTES, so
//       that writing the new file fails as on a full disk; prints and exits with the result.
#include "settings/registry_settings.h"

#include <sys/resource.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "create") == 0) {
        CRegistrySettings settings{std::string(argv[2])};
        std::printf("%s\n", settings.WasCreated() ? "created" : "opened");
        return settings.IsOpen() ? 0 : 1;
    }
    if (argc == 6 && std::strcmp(argv[1], "write") == 0) {
        CRegistrySettings settings{std::string(argv[2])};
        const int first = std::atoi(argv[4]);
        const int count = std::atoi(argv[5]);
        int failures = 0;
        for (int i = 0; i < count; ++i) {
            if (settings.WriteValue(argv[3], first + i) != 0) {
                ++failures;
            }
        }
        return failures == 0 ? 0 : 1;
    }
    if (argc == 6 && std::strcmp(argv[1], "limited-write") == 0) {
        CRegistrySettings settings{std::string(argv[2])};
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = std::strtoull(argv[5], nullptr, 10);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            std::perror("setrlimit");
            return 100;
        }
        const int result = settings.WriteValue(argv[3], std::atoi(argv[4]));
        std::printf("%d\n", result);
        return result;
    }
    std::fprintf(stderr, "usage: see the comment at the top of settings_writer.cpp\n");
    return 2;
}
