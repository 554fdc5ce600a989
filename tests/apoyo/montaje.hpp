#pragma once
// Mounts for tests, made in a child process's own private mount namespace: they go with the child,
// however it ends, and no other process on the machine sees them.

#include <filesystem>
#include <functional>
#include <string>

namespace brimharrow::prueba {

// The exit status of a child that could not get a mount namespace of its own.
inline constexpr int sinMontaje = 77;

// Runs `cuerpo` in a child process; its exit status (128 + the signal when killed by one, 2 when it
// threw).
int enHijo(const std::function<int()>& cuerpo);

// In a child: a private mount namespace (as root, or as the user through a user namespace); false
// when the system allows neither.
bool espacioDeMontajePropio();

// In a child that has its own namespace: a tmpfs at `punto` (`opciones` as mount(8) takes them), or
// the folder or file `origen` bind-mounted at `punto`.
bool montarTmpfs(const std::filesystem::path& punto, const std::string& opciones);
bool montarEnlazado(const std::filesystem::path& origen, const std::filesystem::path& punto);

} // namespace brimharrow::prueba
