// printf-style formatting appended to a string, whatever its length: the
// reports of the metrics unit are written through it.
#ifndef HWTRACKER_TOOLS_METRICS_APPEND_FORMAT_H
#define HWTRACKER_TOOLS_METRICS_APPEND_FORMAT_H

#include <cstdio>
#include <string>

namespace metrics {

template <typename... Args>
void appendf(std::string *out, const char *format, Args... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  if (n <= 0) {
    return;
  }
  const size_t start = out->size();
  out->resize(start + static_cast<size_t>(n) + 1);
  std::snprintf(&(*out)[start], static_cast<size_t>(n) + 1, format, args...);
  out->resize(start + static_cast<size_t>(n)); // drops the terminator
}

} // namespace metrics

#endif
