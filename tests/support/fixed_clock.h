// The fixed clock of the whole-system runs: libfaketime preloaded into the
// program, and the sanitizer setting that lets a sanitized build start
// with it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// The preload library of libfaketime; "" when it is not installed.
inline std::string FakeTimeLibrary() {
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/faketime/libfaketime.so.1", "/usr/local/lib/faketime/libfaketime.so.1"}) {
    if (std::filesystem::exists(path)) return path;
  }
  return "";
}

// ASAN_OPTIONS for a program run with a preload library: a sanitized
// build's runtime must not insist on coming first, or it refuses to start.
inline std::string PreloadAsanOptions() {
  std::string asan = "verify_asan_link_order=0";
  if (const char* own = std::getenv("ASAN_OPTIONS")) asan = std::string(own) + ":" + asan;
  return asan;
}
