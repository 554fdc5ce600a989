#pragma once
// A release path ("/"-separated, relative to the game's application folder) as an entry holds it: 16
// bytes. On its own it owns a copy of its characters; in a list of a release (ListaArchivos) it refers
// to the list's own store, so that the paths of a release of many files cost their characters and
// little more. A copy, and a move from a path that refers, always owns: only the list hands out paths
// that refer, and they never outlive it.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

namespace brimharrow {

class Ruta {
  public:
    Ruta() noexcept = default;
    Ruta(std::string_view texto) { poner(texto); }
    Ruta(const std::string& texto) : Ruta(std::string_view(texto)) {}
    Ruta(const char* texto) : Ruta(std::string_view(texto)) {}
    Ruta(const Ruta& otra) : Ruta(otra.vista()) {}
    Ruta(Ruta&& otra) noexcept { tomar(otra); }
    Ruta& operator=(const Ruta& otra) {
        if (this != &otra) *this = Ruta(otra);
        return *this;
    }
    Ruta& operator=(Ruta&& otra) noexcept {
        if (this != &otra) {
            soltar();
            tomar(otra);
        }
        return *this;
    }
    Ruta& operator=(std::string_view texto) { return *this = Ruta(texto); }
    Ruta& operator=(const std::string& texto) { return *this = Ruta(std::string_view(texto)); }
    Ruta& operator=(const char* texto) { return *this = Ruta(std::string_view(texto)); }
    ~Ruta() { soltar(); }

    std::string_view vista() const noexcept { return {p_ ? p_ : "", n_}; }
    operator std::string_view() const noexcept { return vista(); }
    operator std::filesystem::path() const { return std::filesystem::path(vista()); }
    std::string str() const { return std::string(vista()); }

    const char* data() const noexcept { return vista().data(); }
    std::size_t size() const noexcept { return n_; }
    bool empty() const noexcept { return n_ == 0; }
    char front() const noexcept { return vista().front(); }
    char back() const noexcept { return vista().back(); }
    auto begin() const noexcept { return vista().begin(); }
    auto end() const noexcept { return vista().end(); }
    bool starts_with(std::string_view s) const noexcept { return vista().starts_with(s); }
    bool starts_with(char c) const noexcept { return vista().starts_with(c); }
    bool ends_with(std::string_view s) const noexcept { return vista().ends_with(s); }
    std::size_t find(std::string_view s, std::size_t desde = 0) const noexcept {
        return vista().find(s, desde);
    }
    std::size_t find(char c, std::size_t desde = 0) const noexcept { return vista().find(c, desde); }
    std::size_t rfind(char c, std::size_t desde = std::string_view::npos) const noexcept {
        return vista().rfind(c, desde);
    }
    std::string_view substr(std::size_t desde, std::size_t n = std::string_view::npos) const {
        return vista().substr(desde, n);
    }

    bool operator==(const Ruta& otra) const noexcept { return vista() == otra.vista(); }
    bool operator==(std::string_view texto) const noexcept { return vista() == texto; }
    bool operator==(const std::string& texto) const noexcept { return vista() == texto; }
    bool operator==(const char* texto) const noexcept { return vista() == texto; }
    std::strong_ordering operator<=>(const Ruta& otra) const noexcept { return vista() <=> otra.vista(); }
    std::strong_ordering operator<=>(std::string_view texto) const noexcept { return vista() <=> texto; }

    friend std::ostream& operator<<(std::ostream& os, const Ruta& r) { return os << r.vista(); }
    friend std::string operator+(const char* a, const Ruta& b) { return a + std::string(b.vista()); }
    friend std::string operator+(const Ruta& a, const char* b) { return std::string(a.vista()) + b; }

  private:
    friend class ListaArchivos;
    // Refers to `texto`, which must outlive this path: for the list's store only.
    void referir(std::string_view texto) noexcept {
        soltar();
        p_ = texto.data();
        n_ = static_cast<std::uint32_t>(texto.size());
    }
    void poner(std::string_view texto);
    void tomar(Ruta& otra) noexcept;
    void soltar() noexcept {
        if (propia_) delete[] p_;
        p_ = nullptr;
        n_ = 0;
        propia_ = false;
    }

    const char* p_ = nullptr;
    std::uint32_t n_ = 0;
    bool propia_ = false; // p_ was allocated for this path
};

} // namespace brimharrow

template <> struct std::hash<brimharrow::Ruta> {
    std::size_t operator()(const brimharrow::Ruta& r) const noexcept {
        return std::hash<std::string_view>{}(r.vista());
    }
};
