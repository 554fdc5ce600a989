#pragma once
// The versions the game's own files name: the bundle's property list names the release, the engine's
// data file the engine it was built with.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brimharrow {

// "CFBundleShortVersionString" of an XML or binary property list's bytes, when it is a string.
std::optional<std::string> versionDePlist(std::string_view datos);

// The engine writes its version near the start of its data file: a version counts when it starts in
// the first `ventanaUnity` bytes, and may run up to `margenUnity` bytes past them.
inline constexpr std::size_t ventanaUnity = 4096;
inline constexpr std::size_t margenUnity = 256;

// The first engine version ([0-9]{4}\.[0-9]+\.[0-9]+[abfp][0-9]+, as "2022.3.21f1") that starts in
// the window of these bytes, the file's first ones.
std::optional<std::string> versionUnityEn(std::string_view bytes);

} // namespace brimharrow
