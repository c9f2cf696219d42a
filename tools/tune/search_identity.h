// What makes a search the one it is, written into its points files so that
// shares of different searches are never merged: how the points were made,
// every parameter's values, and every recording and truth by size and
// content hash.
#ifndef HWTRACKER_TOOLS_TUNE_SEARCH_IDENTITY_H
#define HWTRACKER_TOOLS_TUNE_SEARCH_IDENTITY_H

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "search_space.h"

namespace tune {

// One line each (without the leading "# "): "search grid" or "search
// random N seed S", "parameter NAME=VALUES" per parameter, "recording K
// ..." and "truth K ..." per file with its size, hash and name. files are
// the search's RECORDING [TRUTH] arguments, read here. A parameter with
// very many values is written as its count, ends and a hash of them all,
// so that no line grows beyond reason.
std::vector<std::string> searchIdentity(const SearchSpace &space,
                                        const std::optional<int64_t> &random,
                                        uint64_t seed,
                                        const std::vector<std::string> &files,
                                        bool truth);

// Whether a line read from a points file is an identity line.
bool isIdentityLine(const std::string &line);

// Empty when a and b are the same search; otherwise what differs, as
// "recording 2: bytes=... here, bytes=... in OTHER".
std::string identityDifference(const std::vector<std::string> &here,
                               const std::vector<std::string> &other,
                               const std::string &otherName);

} // namespace tune

#endif
